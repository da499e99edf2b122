/*
 * Folds one profile's settings into merged defaults that may already hold those of earlier
 * profiles, so the result can depend on the order of the calls. mergeWith drives the work: it
 * settles the simple preferences with small helpers for "true wins", "false wins" and "copy if
 * present", then leaves always-on, trusted-network and certificate-store settings to steps of
 * their own. Between calls the object itself remembers just m_serviceDisableLatch; the rest of the
 * state is carried by the merged settings.
 */
#include "Api/Config/ProfileSettingsMerge.h"

#include "Api/Config/HostInitSettings.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

void ProfileSettingsMerge::mergeSet(HostInitSettings& merged, PreferenceId id, const std::string& value)
{
    // The element must be made active first: setActiveElementValue takes no id and works on the
    // element named last.
    merged.setActiveElement(id);
    merged.setActiveElementValue(value);
}

void ProfileSettingsMerge::mergeSetAttribute(HostInitSettings& merged, PreferenceId id, PreferenceAttribute attribute,
                                             const std::string& value)
{
    merged.setActiveElement(id);
    merged.setAttribute(PreferenceBase::getAttributeNameFromId(attribute), value);
}

void ProfileSettingsMerge::mergeCopy(HostInitSettings& merged, const HostInitSettings& other, PreferenceId id)
{
    // A preference the profile does not hold leaves the merged value standing, so a missing entry
    // cannot erase what an earlier profile set.
    const PreferenceOverlay::Found preference = HostInitSettings::lookUp(other, id);
    if (preference)
    {
        mergeSet(merged, id, preference.getPreferenceValue());
    }
}

void ProfileSettingsMerge::mergeOr(HostInitSettings& merged, const HostInitSettings& other, PreferenceId id)
{
    // True wins: merged false and profile true gives true, and a later profile's false does not
    // undo it.
    if (!merged.isEnabled(id) && other.isEnabled(id))
    {
        mergeSet(merged, id, HostInitSettings::TrueString);
    }
}

void ProfileSettingsMerge::mergeAnd(HostInitSettings& merged, const HostInitSettings& other, PreferenceId id)
{
    // False wins, the mirror of mergeOr: one profile that does not enable the preference turns it
    // off, and a later true cannot bring it back through this step.
    if (merged.isEnabled(id) && !other.isEnabled(id))
    {
        mergeSet(merged, id, HostInitSettings::FalseString);
    }
}

void ProfileSettingsMerge::mergeAttribute(HostInitSettings& merged, const HostInitSettings& other, PreferenceId id,
                                          PreferenceAttribute attribute)
{
    // Same rule as mergeOr, applied to an attribute of the preference instead of its value.
    if (!merged.isEnabled(id, attribute) && other.isEnabled(id, attribute))
    {
        mergeSetAttribute(merged, id, attribute, HostInitSettings::TrueString);
    }
}

void ProfileSettingsMerge::mergeWith(HostInitSettings& merged, const HostInitSettings& other)
{
    // Profiles with ServiceDisable true, false, true merge to true, then to false with the latch
    // set, and the third profile's true is then ignored. Without the latch the last profile would
    // decide.
    if (!other.isEnabled(ServiceDisable))
    {
        m_serviceDisableLatch = true;
        mergeSet(merged, ServiceDisable, HostInitSettings::FalseString);
    }
    if (!m_serviceDisableLatch && other.isEnabled(ServiceDisable))
    {
        mergeSet(merged, ServiceDisable, HostInitSettings::TrueString);
    }

    // The value and its user control merge in opposite directions: one profile is enough to switch
    // the preference on, but the user keeps control of it only while each merged profile grants
    // it.
    mergeOr(merged, other, AutoConnectOnStart);
    if (merged.isEnabled(AutoConnectOnStart, UserControllable) &&
        !other.isEnabled(AutoConnectOnStart, UserControllable))
    {
        mergeSetAttribute(merged, AutoConnectOnStart, UserControllable, HostInitSettings::FalseString);
    }
    mergeAnd(merged, other, AllowLocalProxyConnections);
    mergeOr(merged, other, CaptivePortalRemediationBrowserFailover);
    mergeAnd(merged, other, AllowManualHostInput);
    mergeOr(merged, other, ShowPreConnectMessage);

    // A profile with the native proxy setting has no say here. Among the others the last one
    // merged wins, since its value replaces the merged one without a comparison.
    if (!other.compareValue(ProxySettings, PreferenceBase::ProxyNative))
    {
        const PreferenceOverlay::Found proxy = HostInitSettings::lookUp(other, ProxySettings);
        if (proxy)
        {
            mergeSet(merged, ProxySettings, proxy.getPreferenceValue());
            // The proxy address is taken over only together with the override setting that uses
            // it.
            if (proxy.getPreferenceValue() == PreferenceBase::ProxyOverride)
            {
                mergeCopy(merged, other, PublicProxyServerAddress);
            }
        }
    }

    // The first profile that enables server selection also supplies its two tuning values. Once
    // the merged value is true, later profiles skip this block, so their tuning values are not
    // mixed in.
    if (!merged.isEnabled(EnableAutomaticServerSelection) && other.isEnabled(EnableAutomaticServerSelection))
    {
        mergeSet(merged, EnableAutomaticServerSelection, HostInitSettings::TrueString);
        mergeCopy(merged, other, AutoServerSelectionImprovement);
        mergeCopy(merged, other, AutoServerSelectionSuspendTime);
    }
    mergeAttribute(merged, other, EnableAutomaticServerSelection, Available);
    mergeAttribute(merged, other, EnableAutomaticServerSelection, UserControllable);

    // The whole automatic-policy group, always-on included, is skipped where this preference is
    // not a valid one.
    if (PreferenceBase::isValidPreference(AutomaticVPNPolicy))
    {
        mergeAttribute(merged, other, AutomaticVPNPolicy, Available);
        mergeAttribute(merged, other, AutomaticVPNPolicy, UserControllable);
        mergeAlwaysOn(merged, other);
        // Enabling the policy alone is not enough: without trusted-network rules in the profile,
        // neither the policy value nor the rules are merged here. mergeAlwaysOn may already have
        // switched the policy on by itself.
        if (other.isEnabled(AutomaticVPNPolicy) && other.isTNDRulesConfigured())
        {
            mergeSet(merged, AutomaticVPNPolicy, HostInitSettings::TrueString);
            mergeTrustedNetwork(merged, other);
            if (other.isEnabledSecureTND())
            {
                mergeOr(merged, other, DisableUntrustedInterfaces);
            }
        }
    }

    mergeCertificateStore(merged, other);
}

void ProfileSettingsMerge::mergeAlwaysOn(HostInitSettings& merged, const HostInitSettings& other)
{
    // Always-on counts only when the profile enables the automatic policy too, so a lone AlwaysOn
    // value is ignored.
    const bool profileAlwaysOn = other.isEnabled(AutomaticVPNPolicy) && other.isEnabled(AlwaysOn);
    // Taken for the first always-on profile; afterwards merged AlwaysOn is true, and later
    // profiles no longer change the failure policy, the remediation settings or the disconnect
    // setting.
    if (!merged.isEnabled(AlwaysOn) && profileAlwaysOn)
    {
        mergeSet(merged, AutomaticVPNPolicy, HostInitSettings::TrueString);
        mergeSet(merged, AlwaysOn, HostInitSettings::TrueString);
        const PreferenceOverlay::Found failurePolicy = other.findPreference(ConnectFailurePolicy);
        const PreferenceOverlay::Found remediation = other.findPreference(AllowCaptivePortalRemediation);
        const PreferenceOverlay::Found timeout = other.findPreference(CaptivePortalRemediationTimeout);
        const PreferenceOverlay::Found lastRules = other.findPreference(ApplyLastVPNLocalResourceRules);
        // The four dependent settings are taken over as a group or not at all. When one is absent
        // an error is logged, but always-on itself, set above, stays on.
        if (failurePolicy && remediation && timeout && lastRules)
        {
            mergeSet(merged, ConnectFailurePolicy, failurePolicy.getPreferenceValue());
            // Only true is carried over; a profile's false leaves the merged value as it is. The
            // last-rules setting below works the same way.
            if (remediation.getPreferenceValue() == HostInitSettings::TrueString)
            {
                mergeSet(merged, AllowCaptivePortalRemediation, HostInitSettings::TrueString);
            }
            mergeSet(merged, CaptivePortalRemediationTimeout, timeout.getPreferenceValue());
            if (lastRules.getPreferenceValue() == HostInitSettings::TrueString)
            {
                mergeSet(merged, ApplyLastVPNLocalResourceRules, HostInitSettings::TrueString);
            }
        }
        else
        {
            VQC_LOG_RETURN_CODE_AS("mergeWith", 'E', "PreferenceInfo::getPreference", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                   "ConnectFailurePolicy");
        }
        const PreferenceOverlay::Found allowDisconnect = other.findPreference(AllowVPNDisconnect);
        // Here only false is carried over, so an always-on profile can take away the right to
        // disconnect but cannot grant it.
        if (allowDisconnect && allowDisconnect.getPreferenceValue() == HostInitSettings::FalseString)
        {
            mergeSet(merged, AllowVPNDisconnect, HostInitSettings::FalseString);
        }
    }
    if (profileAlwaysOn)
    {
        const PreferenceOverlay::Found mine = merged.findPreference(AllowedHosts);
        const PreferenceOverlay::Found theirs = other.findPreference(AllowedHosts);
        // Runs for each always-on profile, not just the first. Two differing host lists are not
        // joined: the later profile's text replaces the merged one.
        if (mine && theirs && mine.getPreferenceValue() != theirs.getPreferenceValue())
        {
            mergeSet(merged, AllowedHosts, theirs.getPreferenceValue());
        }
        mergeOr(merged, other, SuppressConnectionRetries);
    }
}

void ProfileSettingsMerge::mergeTrustedNetwork(HostInitSettings& merged, const HostInitSettings& other)
{
    const PreferenceOverlay::Found trusted = HostInitSettings::lookUp(other, TrustedNetworkPolicy);
    const PreferenceOverlay::Found untrusted = HostInitSettings::lookUp(other, UntrustedNetworkPolicy);
    if (!trusted || !untrusted)
    {
        return;
    }
    const std::string profileTrusted = trusted.getPreferenceValue();
    const std::string profileUntrusted = untrusted.getPreferenceValue();
    const bool configured = merged.isTNDRulesConfigured();
    // True only when the profile would add something: it has secure detection with a server list,
    // and the merged settings lack one or the other.
    const bool secure = other.isEnabledSecureTND() && other.findPreference(TrustedHttpsServerList) &&
                        (!merged.isEnabledSecureTND() || !merged.findPreference(TrustedHttpsServerList));
    // The same pair of policies with no secure detection to gain leaves nothing to merge, and no
    // conflict is logged.
    if (configured && merged.compareValue(TrustedNetworkPolicy, profileTrusted) &&
        merged.compareValue(UntrustedNetworkPolicy, profileUntrusted) && !secure)
    {
        return;
    }
    std::string mergedTrusted;
    std::string mergedUntrusted;
    const PreferenceOverlay::Found myTrusted = HostInitSettings::lookUp(merged, TrustedNetworkPolicy);
    const PreferenceOverlay::Found myUntrusted = HostInitSettings::lookUp(merged, UntrustedNetworkPolicy);
    if (myTrusted && myUntrusted)
    {
        mergedTrusted = myTrusted.getPreferenceValue();
        mergedUntrusted = myUntrusted.getPreferenceValue();
    }
    const char* suffix = secure ? " (with secure TND enabled)" : "";
    // The lower getTNDPRL rank wins, and the untrusted policy is compared first. With untrusted
    // ranks of 1 in the profile and 2 in the merged settings, the profile wins whatever its
    // trusted policy. With equal untrusted policies the trusted ranks decide, or secure detection
    // does. Merged settings without rules always give way.
    const bool profileWins =
        HostInitSettings::getTNDPRL(profileUntrusted) < HostInitSettings::getTNDPRL(mergedUntrusted) || !configured ||
        (profileUntrusted == mergedUntrusted &&
         (HostInitSettings::getTNDPRL(profileTrusted) < HostInitSettings::getTNDPRL(mergedTrusted) || secure));
    // The losing profile is dropped as a whole, so its domains, servers and trusted server list
    // are not merged either.
    if (!profileWins)
    {
        VQC_LOG_DEBUG_AS(
            "mergeWith", 'W', "Conflicting Trusted/Untrusted policy settings found. Using %s/%s instead of %s/%s%s",
            mergedTrusted.c_str(), mergedUntrusted.c_str(), profileTrusted.c_str(), profileUntrusted.c_str(), suffix);
        return;
    }
    // Replacing rules that were not configured is no conflict and is not logged.
    if (configured)
    {
        VQC_LOG_DEBUG_AS(
            "mergeWith", 'W', "Conflicting Trusted/Untrusted policy settings found. Using %s/%s%s instead of %s/%s",
            profileTrusted.c_str(), profileUntrusted.c_str(), suffix, mergedTrusted.c_str(), mergedUntrusted.c_str());
    }
    mergeSet(merged, TrustedNetworkPolicy, profileTrusted);
    mergeSet(merged, UntrustedNetworkPolicy, profileUntrusted);
    mergeOr(merged, other, BypassConnectUponSessionTimeout);
    // The lists follow the winning policies, but a list the profile does not hold leaves the
    // merged one in place.
    mergeCopy(merged, other, TrustedDNSDomains);
    mergeCopy(merged, other, TrustedDNSServers);
    if (other.findPreference(TrustedHttpsServerList) && other.isEnabledSecureTND())
    {
        // The servers are handed over as a list object, not as text through mergeSet. The pointer
        // is followed only after both checks above.
        merged.setTrustedServerList(*other.getTrustedServerList());
    }
}

void ProfileSettingsMerge::mergeCertificateStore(HostInitSettings& merged, const HostInitSettings& other)
{
    // All stores is the unrestricted choice, so a profile that names it never widens a narrower
    // store set by another profile.
    if (other.compareValue(CertificateStoreLinux, PreferenceBase::AllStores))
    {
        return;
    }
    const PreferenceOverlay::Found theirs = HostInitSettings::lookUp(other, CertificateStoreLinux);
    if (!theirs)
    {
        return;
    }
    const PreferenceOverlay::Found mine = merged.findPreference(CertificateStoreLinux);
    const std::string mergedStore = mine ? mine.getPreferenceValue() : std::string();
    const std::string profileStore = theirs.getPreferenceValue();
    // A warning is due only when one specific store replaces another; narrowing from all stores is
    // silent. Either way the profile merged last decides.
    if (mergedStore != PreferenceBase::AllStores && mergedStore != profileStore)
    {
        VQC_LOG_DEBUG_AS("mergeWith", 'W', "Conflicting %s settings found. Using %s instead of %s",
                         "CertificateStoreLinux", profileStore.c_str(), mergedStore.c_str());
    }
    mergeSet(merged, CertificateStoreLinux, profileStore);
}

// HostInitSettings::mergeWith: how the settings of several profiles combine into
// the merged defaults. Every change goes through the reader callbacks, so the
// same value and user-control checks apply as when a profile is read.

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/SecureTNDServerList.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

// The element is made active first because the value callback takes no id: it can only apply the
// text to whatever element was set last. Every helper below that changes a value ends here.
void HostInitSettings::mergeSet(PreferenceId id, const std::string& value)
{
    setActiveElement(id);
    setActiveElementValue(value);
}

// Same two steps as mergeSet, but the text goes to an attribute of the preference and its value
// stays as it was.
void HostInitSettings::mergeSetAttribute(PreferenceId id, PreferenceAttribute attribute, const std::string& value)
{
    setActiveElement(id);
    setAttribute(PreferenceBase::getAttributeNameFromId(attribute), value);
}

// The profile's value replaces the merged one whatever it was. When the profile's set lacks the
// preference, the merged value stays.
void HostInitSettings::mergeCopy(const HostInitSettings& other, PreferenceId id)
{
    const PreferenceOverlay::Found preference = lookUp(other, id);
    if (preference)
    {
        mergeSet(id, preference.getPreferenceValue());
    }
}

// True wins: merged false with profile true gives true, while merged true stays true whatever the
// profile holds. A preference missing from the profile reads as false and changes nothing.
void HostInitSettings::mergeOr(const HostInitSettings& other, PreferenceId id)
{
    if (!isEnabled(id) && other.isEnabled(id))
    {
        mergeSet(id, TrueString);
    }
}

// False wins: one profile without the permission withdraws it for the merge. Since isEnabled is
// false for a missing preference, a profile whose set lacks it withdraws it too.
void HostInitSettings::mergeAnd(const HostInitSettings& other, PreferenceId id)
{
    if (isEnabled(id) && !other.isEnabled(id))
    {
        mergeSet(id, FalseString);
    }
}

// The rule of mergeOr applied to an attribute: one profile that grants it is enough, and a later
// one cannot take it back here.
void HostInitSettings::mergeAttribute(const HostInitSettings& other, PreferenceId id, PreferenceAttribute attribute)
{
    if (!isEnabled(id, attribute) && other.isEnabled(id, attribute))
    {
        mergeSetAttribute(id, attribute, TrueString);
    }
}

void HostInitSettings::mergeWith(HostInitSettings& other)
{
    // The service is disabled only while every merged profile asks for it. The latch remembers the
    // first profile that does not, so profiles with true, false, true give true, false, false.
    if (!other.isEnabled(ServiceDisable))
    {
        m_serviceDisableLatch = true;
        mergeSet(ServiceDisable, FalseString);
    }
    if (!m_serviceDisableLatch && other.isEnabled(ServiceDisable))
    {
        mergeSet(ServiceDisable, TrueString);
    }

    mergeOr(other, AutoConnectOnStart);
    // User control follows the opposite rule to the value: one profile that withholds it withdraws
    // it from the merged setting, so mergeAttribute, which can only grant, does not fit here.
    if (isEnabled(AutoConnectOnStart, UserControllable) && !other.isEnabled(AutoConnectOnStart, UserControllable))
    {
        mergeSetAttribute(AutoConnectOnStart, UserControllable, FalseString);
    }
    mergeAnd(other, AllowLocalProxyConnections);
    mergeOr(other, CaptivePortalRemediationBrowserFailover);
    mergeAnd(other, AllowManualHostInput);
    mergeOr(other, ShowPreConnectMessage);

    // A profile with the native setting leaves an earlier choice in place; among the others the
    // last one merged wins. The address is copied only with the override setting.
    if (!other.compareValue(ProxySettings, PreferenceBase::ProxyNative))
    {
        const PreferenceOverlay::Found proxy = lookUp(other, ProxySettings);
        if (proxy)
        {
            mergeSet(ProxySettings, proxy.getPreferenceValue());
            if (proxy.getPreferenceValue() == PreferenceBase::ProxyOverride)
            {
                mergeCopy(other, PublicProxyServerAddress);
            }
        }
    }

    // The two tuning values come from the profile that switches selection on. Once the merged
    // value is true, later profiles skip this block, so values of different profiles are not
    // mixed.
    if (!isEnabled(EnableAutomaticServerSelection) && other.isEnabled(EnableAutomaticServerSelection))
    {
        mergeSet(EnableAutomaticServerSelection, TrueString);
        mergeCopy(other, AutoServerSelectionImprovement);
        mergeCopy(other, AutoServerSelectionSuspendTime);
    }
    mergeAttribute(other, EnableAutomaticServerSelection, Available);
    mergeAttribute(other, EnableAutomaticServerSelection, UserControllable);

    if (PreferenceBase::isValidPreference(AutomaticVPNPolicy))
    {
        mergeAttribute(other, AutomaticVPNPolicy, Available);
        mergeAttribute(other, AutomaticVPNPolicy, UserControllable);
        // This runs before the trusted-network step and outside its condition, since an always-on
        // profile counts even when it has no trusted DNS domains or servers.
        mergeAlwaysOn(other);
        if (other.isEnabled(AutomaticVPNPolicy) && other.isTNDRulesConfigured())
        {
            mergeSet(AutomaticVPNPolicy, TrueString);
            mergeTrustedNetwork(other);
            // Taken only from a profile that carries a trusted HTTPS server list, whether or not
            // its policies won in mergeTrustedNetwork.
            if (other.isEnabledSecureTND())
            {
                mergeOr(other, DisableUntrustedInterfaces);
            }
        }
    }

    mergeCertificateStore(other);
}

void HostInitSettings::mergeAlwaysOn(const HostInitSettings& other)
{
    // AlwaysOn counts only together with an enabled AutomaticVPNPolicy; a profile with AlwaysOn
    // true and the policy off is treated as not always-on.
    const bool profileAlwaysOn = other.isEnabled(AutomaticVPNPolicy) && other.isEnabled(AlwaysOn);
    // Only the profile that first turns AlwaysOn on in the merge supplies the settings in this
    // block.
    if (!isEnabled(AlwaysOn) && profileAlwaysOn)
    {
        mergeSet(AutomaticVPNPolicy, TrueString);
        mergeSet(AlwaysOn, TrueString);
        const PreferenceOverlay::Found failurePolicy = other.findPreference(ConnectFailurePolicy);
        const PreferenceOverlay::Found remediation = other.findPreference(AllowCaptivePortalRemediation);
        const PreferenceOverlay::Found timeout = other.findPreference(CaptivePortalRemediationTimeout);
        const PreferenceOverlay::Found lastRules = other.findPreference(ApplyLastVPNLocalResourceRules);
        // The four settings are taken as a group: if one is missing from the profile, an error is
        // logged and none of them changes.
        if (failurePolicy && remediation && timeout && lastRules)
        {
            mergeSet(ConnectFailurePolicy, failurePolicy.getPreferenceValue());
            // Only true is carried over; a profile with false leaves the merged value as it is.
            // ApplyLastVPNLocalResourceRules below works the same way.
            if (remediation.getPreferenceValue() == TrueString)
            {
                mergeSet(AllowCaptivePortalRemediation, TrueString);
            }
            mergeSet(CaptivePortalRemediationTimeout, timeout.getPreferenceValue());
            if (lastRules.getPreferenceValue() == TrueString)
            {
                mergeSet(ApplyLastVPNLocalResourceRules, TrueString);
            }
        }
        else
        {
            VQC_LOG_RETURN_CODE_AS("mergeWith", 'E', "PreferenceInfo::getPreference", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                   "ConnectFailurePolicy");
        }
        const PreferenceOverlay::Found allowDisconnect = other.findPreference(AllowVPNDisconnect);
        // Here only the restriction is carried over: false forbids disconnecting, while true
        // leaves the merged value alone.
        if (allowDisconnect && allowDisconnect.getPreferenceValue() == FalseString)
        {
            mergeSet(AllowVPNDisconnect, FalseString);
        }
    }
    // Unlike the block above, this runs for each always-on profile. AllowedHosts is replaced, not
    // joined: "a" followed by "b" leaves "b".
    if (profileAlwaysOn)
    {
        const PreferenceOverlay::Found mine = findPreference(AllowedHosts);
        const PreferenceOverlay::Found theirs = other.findPreference(AllowedHosts);
        if (mine && theirs && mine.getPreferenceValue() != theirs.getPreferenceValue())
        {
            mergeSet(AllowedHosts, theirs.getPreferenceValue());
        }
        mergeOr(other, SuppressConnectionRetries);
    }
}

void HostInitSettings::mergeTrustedNetwork(const HostInitSettings& other)
{
    const PreferenceOverlay::Found trusted = lookUp(other, TrustedNetworkPolicy);
    const PreferenceOverlay::Found untrusted = lookUp(other, UntrustedNetworkPolicy);
    if (!trusted || !untrusted)
    {
        return;
    }
    const std::string profileTrusted = trusted.getPreferenceValue();
    const std::string profileUntrusted = untrusted.getPreferenceValue();
    const bool configured = isTNDRulesConfigured();
    // True when the profile brings a trusted HTTPS server list that the merge does not have yet.
    // That alone can make otherwise equal policies worth taking.
    const bool secure = other.isEnabledSecureTND() && other.findPreference(TrustedHttpsServerList) &&
                        (!isEnabledSecureTND() || !findPreference(TrustedHttpsServerList));
    // With equal policies and no new HTTPS list, the merged rules stay, and the profile's DNS
    // domains and servers are not added to them.
    if (configured && compareValue(TrustedNetworkPolicy, profileTrusted) &&
        compareValue(UntrustedNetworkPolicy, profileUntrusted) && !secure)
    {
        return;
    }
    // These stay empty when the merged set lacks either policy. An empty word ranks 4 in
    // getTNDPRL, below the four known policies.
    std::string mergedTrusted;
    std::string mergedUntrusted;
    const PreferenceOverlay::Found myTrusted = lookUp(*this, TrustedNetworkPolicy);
    const PreferenceOverlay::Found myUntrusted = lookUp(*this, UntrustedNetworkPolicy);
    if (myTrusted && myUntrusted)
    {
        mergedTrusted = myTrusted.getPreferenceValue();
        mergedUntrusted = myUntrusted.getPreferenceValue();
    }
    const char* suffix = secure ? " (with secure TND enabled)" : "";
    // The lower rank wins, untrusted policy first. Profile Connect (0) beats merged DoNothing (3)
    // whatever the trusted policies are. With equal untrusted policies, trusted Pause (1) beats
    // Disconnect (2), and a new HTTPS list wins at any trusted rank. Without merged rules the
    // profile wins outright.
    const bool profileWins =
        getTNDPRL(profileUntrusted) < getTNDPRL(mergedUntrusted) || !configured ||
        (profileUntrusted == mergedUntrusted && (getTNDPRL(profileTrusted) < getTNDPRL(mergedTrusted) || secure));
    if (!profileWins)
    {
        VQC_LOG_DEBUG_AS(
            "mergeWith", 'W', "Conflicting Trusted/Untrusted policy settings found. Using %s/%s instead of %s/%s%s",
            mergedTrusted.c_str(), mergedUntrusted.c_str(), profileTrusted.c_str(), profileUntrusted.c_str(), suffix);
        return;
    }
    // Without earlier rules nothing is displaced, so there is no conflict to report.
    if (configured)
    {
        VQC_LOG_DEBUG_AS(
            "mergeWith", 'W', "Conflicting Trusted/Untrusted policy settings found. Using %s/%s%s instead of %s/%s",
            profileTrusted.c_str(), profileUntrusted.c_str(), suffix, mergedTrusted.c_str(), mergedUntrusted.c_str());
    }
    // The winner's policies and DNS lists move together, so the merged rules do not pair one
    // profile's policy with another's domains. Only BypassConnectUponSessionTimeout keeps a true
    // from an earlier profile.
    mergeSet(TrustedNetworkPolicy, profileTrusted);
    mergeSet(UntrustedNetworkPolicy, profileUntrusted);
    mergeOr(other, BypassConnectUponSessionTimeout);
    mergeCopy(other, TrustedDNSDomains);
    mergeCopy(other, TrustedDNSServers);
    if (other.findPreference(TrustedHttpsServerList) && other.isEnabledSecureTND())
    {
        // An existing list object is assigned in place, so a pointer from getTrustedServerList
        // stays valid. The source is not null, because isEnabledSecureTND was just checked.
        if (m_pTrustedServers == nullptr)
        {
            m_pTrustedServers = std::make_unique<SecureTNDServerList>();
        }
        *m_pTrustedServers = *other.m_pTrustedServers;
        m_inTrustedServers = false;
        // Written straight to the preference, not through the callbacks. The text is formatted
        // from the merged copy, so list and preference agree; a set without the preference still
        // keeps the list.
        PreferenceOverlay::Edited mine = editPreference(TrustedHttpsServerList);
        if (mine)
        {
            mine.setPreferenceValue(m_pTrustedServers->getFormattedPrefValue());
        }
    }
}

void HostInitSettings::mergeCertificateStore(const HostInitSettings& other)
{
    // AllStores in a profile does not undo a specific store chosen by an earlier one.
    if (other.compareValue(CertificateStoreLinux, PreferenceBase::AllStores))
    {
        return;
    }
    const PreferenceOverlay::Found theirs = lookUp(other, CertificateStoreLinux);
    if (!theirs)
    {
        return;
    }
    const PreferenceOverlay::Found mine = findPreference(CertificateStoreLinux);
    const std::string mergedStore = mine ? mine.getPreferenceValue() : std::string();
    const std::string profileStore = theirs.getPreferenceValue();
    // Two different specific stores conflict and the later profile wins, with a warning. Replacing
    // AllStores is no conflict and stays silent.
    if (mergedStore != PreferenceBase::AllStores && mergedStore != profileStore)
    {
        VQC_LOG_DEBUG_AS("mergeWith", 'W', "Conflicting %s settings found. Using %s instead of %s",
                         "CertificateStoreLinux", profileStore.c_str(), mergedStore.c_str());
    }
    mergeSet(CertificateStoreLinux, profileStore);
}

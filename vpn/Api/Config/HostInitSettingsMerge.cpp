// HostInitSettings::mergeWith: how the settings of several profiles combine into
// the merged defaults. Every change goes through the reader callbacks, so the
// same value and user-control checks apply as when a profile is read.

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/SecureTNDServerList.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

void HostInitSettings::mergeSet(PreferenceId id, const std::string& value)
{
    setActiveElement(id);
    setActiveElementValue(value);
}

void HostInitSettings::mergeSetAttribute(PreferenceId id, PreferenceAttribute attribute, const std::string& value)
{
    setActiveElement(id);
    setAttribute(PreferenceBase::getAttributeNameFromId(attribute), value);
}

void HostInitSettings::mergeCopy(const HostInitSettings& other, PreferenceId id)
{
    const Preference* preference = lookUp(other, id);
    if (preference != nullptr)
    {
        mergeSet(id, preference->getPreferenceValue());
    }
}

void HostInitSettings::mergeOr(const HostInitSettings& other, PreferenceId id)
{
    if (!isEnabled(id) && other.isEnabled(id))
    {
        mergeSet(id, TrueString);
    }
}

void HostInitSettings::mergeAnd(const HostInitSettings& other, PreferenceId id)
{
    if (isEnabled(id) && !other.isEnabled(id))
    {
        mergeSet(id, FalseString);
    }
}

void HostInitSettings::mergeAttribute(const HostInitSettings& other, PreferenceId id, PreferenceAttribute attribute)
{
    if (!isEnabled(id, attribute) && other.isEnabled(id, attribute))
    {
        mergeSetAttribute(id, attribute, TrueString);
    }
}

void HostInitSettings::mergeWith(HostInitSettings& other)
{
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
    if (isEnabled(AutoConnectOnStart, UserControllable) && !other.isEnabled(AutoConnectOnStart, UserControllable))
    {
        mergeSetAttribute(AutoConnectOnStart, UserControllable, FalseString);
    }
    mergeAnd(other, AllowLocalProxyConnections);
    mergeOr(other, CaptivePortalRemediationBrowserFailover);
    mergeAnd(other, AllowManualHostInput);
    mergeOr(other, ShowPreConnectMessage);

    if (!other.compareValue(ProxySettings, PreferenceBase::ProxyNative))
    {
        const Preference* proxy = lookUp(other, ProxySettings);
        if (proxy != nullptr)
        {
            mergeSet(ProxySettings, proxy->getPreferenceValue());
            if (proxy->getPreferenceValue() == PreferenceBase::ProxyOverride)
            {
                mergeCopy(other, PublicProxyServerAddress);
            }
        }
    }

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
        mergeAlwaysOn(other);
        if (other.isEnabled(AutomaticVPNPolicy) && other.isTNDRulesConfigured())
        {
            mergeSet(AutomaticVPNPolicy, TrueString);
            mergeTrustedNetwork(other);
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
    const bool profileAlwaysOn = other.isEnabled(AutomaticVPNPolicy) && other.isEnabled(AlwaysOn);
    if (!isEnabled(AlwaysOn) && profileAlwaysOn)
    {
        mergeSet(AutomaticVPNPolicy, TrueString);
        mergeSet(AlwaysOn, TrueString);
        const Preference* failurePolicy = other.findPreference(ConnectFailurePolicy);
        const Preference* remediation = other.findPreference(AllowCaptivePortalRemediation);
        const Preference* timeout = other.findPreference(CaptivePortalRemediationTimeout);
        const Preference* lastRules = other.findPreference(ApplyLastVPNLocalResourceRules);
        if (failurePolicy != nullptr && remediation != nullptr && timeout != nullptr && lastRules != nullptr)
        {
            mergeSet(ConnectFailurePolicy, failurePolicy->getPreferenceValue());
            if (remediation->getPreferenceValue() == TrueString)
            {
                mergeSet(AllowCaptivePortalRemediation, TrueString);
            }
            mergeSet(CaptivePortalRemediationTimeout, timeout->getPreferenceValue());
            if (lastRules->getPreferenceValue() == TrueString)
            {
                mergeSet(ApplyLastVPNLocalResourceRules, TrueString);
            }
        }
        else
        {
            VQC_LOG_RETURN_CODE_AS("mergeWith", 'E', "PreferenceInfo::getPreference", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                   "ConnectFailurePolicy");
        }
        const Preference* allowDisconnect = other.findPreference(AllowVPNDisconnect);
        if (allowDisconnect != nullptr && allowDisconnect->getPreferenceValue() == FalseString)
        {
            mergeSet(AllowVPNDisconnect, FalseString);
        }
    }
    if (profileAlwaysOn)
    {
        const Preference* mine = findPreference(AllowedHosts);
        const Preference* theirs = other.findPreference(AllowedHosts);
        if (mine != nullptr && theirs != nullptr && mine->getPreferenceValue() != theirs->getPreferenceValue())
        {
            mergeSet(AllowedHosts, theirs->getPreferenceValue());
        }
        mergeOr(other, SuppressConnectionRetries);
    }
}

void HostInitSettings::mergeTrustedNetwork(const HostInitSettings& other)
{
    const Preference* trusted = lookUp(other, TrustedNetworkPolicy);
    const Preference* untrusted = lookUp(other, UntrustedNetworkPolicy);
    if (trusted == nullptr || untrusted == nullptr)
    {
        return;
    }
    const std::string profileTrusted = trusted->getPreferenceValue();
    const std::string profileUntrusted = untrusted->getPreferenceValue();
    const bool configured = isTNDRulesConfigured();
    const bool secure = other.isEnabledSecureTND() && other.findPreference(TrustedHttpsServerList) != nullptr &&
                        (!isEnabledSecureTND() || findPreference(TrustedHttpsServerList) == nullptr);
    if (configured && compareValue(TrustedNetworkPolicy, profileTrusted) &&
        compareValue(UntrustedNetworkPolicy, profileUntrusted) && !secure)
    {
        return;
    }
    std::string mergedTrusted;
    std::string mergedUntrusted;
    const Preference* myTrusted = lookUp(*this, TrustedNetworkPolicy);
    const Preference* myUntrusted = lookUp(*this, UntrustedNetworkPolicy);
    if (myTrusted != nullptr && myUntrusted != nullptr)
    {
        mergedTrusted = myTrusted->getPreferenceValue();
        mergedUntrusted = myUntrusted->getPreferenceValue();
    }
    const char* suffix = secure ? " (with secure TND enabled)" : "";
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
    if (configured)
    {
        VQC_LOG_DEBUG_AS(
            "mergeWith", 'W', "Conflicting Trusted/Untrusted policy settings found. Using %s/%s%s instead of %s/%s",
            profileTrusted.c_str(), profileUntrusted.c_str(), suffix, mergedTrusted.c_str(), mergedUntrusted.c_str());
    }
    mergeSet(TrustedNetworkPolicy, profileTrusted);
    mergeSet(UntrustedNetworkPolicy, profileUntrusted);
    mergeOr(other, BypassConnectUponSessionTimeout);
    mergeCopy(other, TrustedDNSDomains);
    mergeCopy(other, TrustedDNSServers);
    if (other.findPreference(TrustedHttpsServerList) != nullptr && other.isEnabledSecureTND())
    {
        if (m_pTrustedServers == nullptr)
        {
            m_pTrustedServers = std::make_unique<SecureTNDServerList>();
        }
        *m_pTrustedServers = *other.m_pTrustedServers;
        m_inTrustedServers = false;
        Preference* mine = editPreference(TrustedHttpsServerList);
        if (mine != nullptr)
        {
            mine->setPreferenceValue(m_pTrustedServers->getFormattedPrefValue());
        }
    }
}

void HostInitSettings::mergeCertificateStore(const HostInitSettings& other)
{
    if (other.compareValue(CertificateStoreLinux, PreferenceBase::AllStores))
    {
        return;
    }
    const Preference* theirs = lookUp(other, CertificateStoreLinux);
    if (theirs == nullptr)
    {
        return;
    }
    const Preference* mine = findPreference(CertificateStoreLinux);
    const std::string mergedStore = mine != nullptr ? mine->getPreferenceValue() : std::string();
    const std::string profileStore = theirs->getPreferenceValue();
    if (mergedStore != PreferenceBase::AllStores && mergedStore != profileStore)
    {
        VQC_LOG_DEBUG_AS("mergeWith", 'W', "Conflicting %s settings found. Using %s instead of %s",
                         "CertificateStoreLinux", profileStore.c_str(), mergedStore.c_str());
    }
    mergeSet(CertificateStoreLinux, profileStore);
}

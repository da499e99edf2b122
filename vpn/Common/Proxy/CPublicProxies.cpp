/*
 * Turns the user's proxy preferences into the text and the preference value that the base
 * discovery works from, and answers that discovery's questions about DNS servers, reachability and
 * address families. ObtainProxySettings resets the old state, reads the preferences, with
 * readOverrideText supplying the text for an override, and hands the outcome to CProxyCommonInfo.
 * The three question methods ask the callback when there is one and otherwise fall back to a fixed
 * answer or the preference manager. The callback pointer is kept but not owned, so it must outlive
 * the object's use of it.
 */
#include "Common/Proxy/CPublicProxies.h"

#include <memory>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Proxy/IPublicProxiesCB.h"
#include "Common/ProxyRecord/CLinuxProxyUtility.h"
#include "StatusCodes.h"

CPublicProxies::CPublicProxies(long& result, IPublicProxiesCB* callback, bool singleton)
    : CPublicProxiesCommon(result, singleton), m_pCallback(callback)
{
}

long CPublicProxies::CreateSingletonInstance(CPublicProxies*& out, IPublicProxiesCB* callback)
{
    long result = 0;
    out = new CPublicProxies(result, callback, true);
    // The constructor reports through result, so the object exists even when it was not registered
    // and still has to be given back.
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CPublicProxies", static_cast<unsigned>(result), nullptr, nullptr);
        // Not the instance: released means deleted.
        out->releaseInstance();
        out = nullptr;
    }
    return result;
}

CPublicProxies* CPublicProxies::acquireInstance()
{
    CPublicProxiesCommon* instance = CPublicProxiesCommon::acquireInstance();
    auto* proxies = dynamic_cast<CPublicProxies*>(instance);
    // The base call has already taken a reference. A caller that receives null could not give it
    // back, so that is done here.
    if (instance != nullptr && proxies == nullptr)
    {
        instance->releaseInstance();
    }
    return proxies;
}

CPublicProxies::PrivateInstance CPublicProxies::CreatePrivateInstance(IPublicProxiesCB* callback)
{
    long result = 0;
    // The result needs no check: with singleton false the base constructor sets it to 0 and
    // returns before it touches the registry.
    return PrivateInstance(new CPublicProxies(result, callback, false));
}

long CPublicProxies::ObtainProxySettings(bool flag)
{
    // Both resets come before the preferences are read, so an early return below cannot leave the
    // settings of a former call in force.
    ClearCachedProxySettings();
    ResetProxyState();
    std::string text;
    PROXY_PREFERENCE preference = PROXY_PREFERENCE_NATIVE;
    {
        CInstanceSmartPtr<PreferenceMgr> preferences;
        if (!preferences)
        {
            VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>",
                                static_cast<unsigned>(PREFERENCEMGR_ERROR_NO_INSTANCE), nullptr, nullptr);
            return PREFERENCEMGR_ERROR_NO_INSTANCE;
        }
        std::string setting;
        long result = preferences->getPreferenceValue(ProxySettings, setting);
        // Both conditions count: a missing value is taken as "ignore the proxy" when the platform
        // does not know the preference at all. If the preference is valid here, the same code is a
        // failure and goes to the next branch.
        if (result == PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND && !PreferenceBase::isValidPreference(ProxySettings))
        {
            VQC_LOG_DEBUG('W', "ProxySettings preference not supported on this platform.");
            setting = PreferenceBase::ProxyIgnoreProxy;
        }
        else if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", static_cast<unsigned>(result), nullptr,
                                "ProxySettings");
            return result;
        }
        if (setting == PreferenceBase::ProxyIgnoreProxy)
        {
            return 0;
        }
        if (setting == PreferenceBase::ProxyOverride)
        {
            // The text and the preference value are settled together: an override without text
            // falls back to native, so the discovery is not given an override with nothing in it.
            result = readOverrideText(*preferences, text);
            if (result != 0)
            {
                return result;
            }
            preference = text.empty() ? PROXY_PREFERENCE_NATIVE : PROXY_PREFERENCE_OVERRIDE;
        }
    }
    // For a setting other than the two tested above, the text is still empty and the preference
    // still native.
    const long result = CProxyCommonInfo::ObtainProxySettings(text, preference, flag);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('I', "CPublicProxiesCommon::ObtainProxySettings", static_cast<unsigned>(result), nullptr,
                            nullptr);
    }
    return result;
}

long CPublicProxies::readOverrideText(PreferenceMgr& preferences, std::string& text)
{
    text.clear();
    std::unique_ptr<Preference> address;
    long result = preferences.getPreference(PublicProxyServerAddress, address);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreference", static_cast<unsigned>(result), nullptr,
                            "PublicProxyServerAddress");
        return result;
    }
    text = address->getPreferenceValue();
    // An address in the preference wins; the global file is asked when that address is empty and
    // the user may control it.
    if (text.empty() && address->getPreferenceAttribute(UserControllable))
    {
        std::shared_ptr<UserPreferences> global;
        result = preferences.getParsedPreferenceFile(PreferenceScopeGlobal, global);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getParsedPreferenceFile", static_cast<unsigned>(result), nullptr,
                                nullptr);
            return result;
        }
        std::string host = global->getProxyHost();
        if (!host.empty())
        {
            // Done before the parse, so that the failure message below, which prints the host,
            // does not carry the user name and password into the log.
            CLinuxProxyUtility::removeCredentialsFromProxyString(host);
            URL url;
            result = url.setURL(host);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "URL", static_cast<unsigned>(result), nullptr, "Invalid proxy host %s",
                                    host.c_str());
                return result;
            }
            // The host and port are joined again from their parts: host "proxy1" with port 8080
            // gives "proxy1:8080;", and without a port "proxy1;".
            text = url.getHostFragment();
            if (const std::string port = global->getProxyPort(); !port.empty())
            {
                text += ":" + port;
            }
            text += ";";
        }
    }
    if (text.empty())
    {
        VQC_LOG_DEBUG('W', "Invalid public proxy settings, Proxy Override selected without a valid proxy address");
    }
    // An empty text still counts as success; the caller tells it apart by testing the text.
    return 0;
}

long CPublicProxies::GetDnsServersForNameResolution(CIPAddrList& servers)
{
    // Emptied before the callback test, so the not-implemented return leaves no old servers
    // either.
    servers.clear();
    if (m_pCallback == nullptr)
    {
        return GLOBAL_ERROR_NOT_IMPLEMENTED;
    }
    return m_pCallback->GetDnsServersForNameResolution(servers);
}

bool CPublicProxies::IsProxyConnectionFeasible(const CIPAddr& address)
{
    return m_pCallback == nullptr || m_pCallback->IsProxyConnectionFeasible(address);
}

long CPublicProxies::GetProxySupportedIPProtocols(ADDR_FAMILY& primary, ADDR_FAMILY& secondary)
{
    // Set before anything can fail, so the return without a preference manager still leaves both
    // families defined.
    primary = ADDR_FAMILY_IPV4;
    secondary = ADDR_FAMILY_NONE;
    if (m_pCallback != nullptr)
    {
        return m_pCallback->GetProxySupportedIPProtocols(primary, secondary);
    }
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>",
                            static_cast<unsigned>(PREFERENCEMGR_ERROR_NO_INSTANCE), nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    // The call needs these two outputs; their values are not used here.
    bool ipv6OnlyOverridden = false;
    bool mixedOverridden = false;
    const long result = preferences->GetSupportedIPProtocols(primary, secondary, ipv6OnlyOverridden, mixedOverridden);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::GetSupportedIPProtocols", static_cast<unsigned>(result), nullptr,
                            nullptr);
    }
    return result;
}

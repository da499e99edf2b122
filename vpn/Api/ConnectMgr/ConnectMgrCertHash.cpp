// The client certificate the gateway confirms after login: its hash, read from
// the gateway's configuration, becomes the remembered client thumbprint.

#include <memory>
#include <string>

#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Gateway/CConfigCookie.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"
#include "Common/Foundation/Xml/XmlHierarchicalMgr.h"

// Under aggregate authentication the hash is looked up in the stored configuration XML, below
// vpn-base-config; otherwise it comes from the configuration cookie. A failed parse, a missing
// base element and an empty cookie all give an empty string, so the caller has a single "no hash"
// case to handle.
std::string ConnectMgr::getClientAuthCertHash()
{
    if (isAggAuthEnabled())
    {
        long status = 0;
        const XmlHierarchicalMgr config(status, m_aggAuth.getConfigStr(), false, true);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "XmlHierarchicalMgr::XmlHierarchicalMgr", status, nullptr, nullptr);
            return {};
        }
        const XmlHierarchicalElement* base = config.getDescendant("vpn-base-config", "", "");
        if (base == nullptr)
        {
            VQC_LOG_DEBUG('E', "Profile manifest not present");
            return {};
        }
        return base->getDescendantValue("client-cert-hash");
    }
    const std::string& text = m_connectIfcData.getConfigCookie();
    if (text.empty())
    {
        return {};
    }
    CConfigCookie cookie;
    if (const long status = cookie.ParseConfigCookie(text); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CConfigCookie::ParseConfigCookie", status, nullptr, nullptr);
        return {};
    }
    return cookie.GetCfgCookieValue(QVX_CFG_COOKIE_CH);
}

// An empty hash drops the client certificate from the connection data and leaves the remembered
// thumbprint as it was. The preferences are stored in both cases, and the result of storing them
// is discarded, so a failure there does not reach the caller.
void ConnectMgr::rememberAuthenticatedClientCert()
{
    const std::string hash = getClientAuthCertHash();
    const std::shared_ptr<UserPreferences> preferences = getUserPreferences();
    if (hash.empty())
    {
        m_connectIfcData.clearClientAuthCert();
    }
    else if (preferences != nullptr)
    {
        preferences->setClientCertThumbprint(hash);
    }
    if (preferences != nullptr)
    {
        static_cast<void>(preferences->storeAutomaticPreferences());
    }
}

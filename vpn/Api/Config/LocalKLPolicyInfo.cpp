/*
 * Fills and edits the plain value that carries the local policy settings. Construction and Reset
 * end in the same defaults, because the constructor does nothing but call Reset. The caching
 * restriction is a row of flags indexed by option number, which RestrictPrefCaching sets and
 * RestrictPrefCachingStr turns into words from the name table.
 */
#include "Api/Config/LocalKLPolicyInfo.h"

const char* const RestrictPrefCachingOptionNames[RESTRICT_PREF_CACHING_OPTION_COUNT] = {
    "false", "Credentials", "Thumbprints", "CredentialsAndThumbprints", "AutomaticServerSelection", "All"};

LocalKLPolicyInfo::LocalKLPolicyInfo()
{
    Reset();
}

LocalKLPolicyInfo& LocalKLPolicyInfo::operator=(const LocalKLPolicyInfo& other) = default;

void LocalKLPolicyInfo::Reset()
{
    m_klVersion.clear();
    m_fipsMode = false;
    m_bypassDownloader = false;
    m_bypassDefaultLocalization = false;
    m_restrictScriptWebDeploy = false;
    m_restrictHelpWebDeploy = false;
    m_restrictResourceWebDeploy = false;
    m_restrictLocalizationWebDeploy = false;
    m_restrictWebLaunch = false;
    m_strictCertTrust = false;
    m_crlCheck = false;
    m_ocspRevocation = false;
    // Gives the flag vector its full length before any element is indexed; the setter and the text
    // builder both rely on that length.
    m_restrictPrefCaching.assign(RESTRICT_PREF_CACHING_OPTION_COUNT, false);
    m_restrictPrefCaching[RESTRICT_PREF_CACHING_FALSE] = true;
    m_restrictTunnelProtocols = RESTRICT_TUNNEL_PROTOCOL_NONE;
    m_excludedCertStores = 0;
    m_restrictServerCertStore = false;
    m_softwareUpdate = true;
    m_complianceModuleUpdate = true;
    m_vpnProfileUpdate = true;
    m_mgmtVpnProfileUpdate = true;
    m_orvidProfileUpdate = true;
    m_serviceProfileUpdate = true;
    m_scriptUpdate = true;
    m_helpUpdate = true;
    m_resourceUpdate = true;
    m_localizationUpdate = true;
    m_authorizedServers.clear();
}

void LocalKLPolicyInfo::RestrictPrefCaching(RestrictPrefCachingOption option)
{
    // An int-based enum can carry any int, so a value outside 0 to 5 is dropped here and the flags
    // stay as they were.
    if (option < RESTRICT_PREF_CACHING_FALSE || option >= RESTRICT_PREF_CACHING_OPTION_COUNT)
    {
        return;
    }
    if (option == RESTRICT_PREF_CACHING_FALSE)
    {
        m_restrictPrefCaching.assign(RESTRICT_PREF_CACHING_OPTION_COUNT, false);
    }
    m_restrictPrefCaching[option] = true;
}

std::string LocalKLPolicyInfo::RestrictPrefCachingStr() const
{
    std::string text;
    // Right after Reset only flag 0 is set, so the text is "false" with no comma.
    for (int option = 0; option < RESTRICT_PREF_CACHING_OPTION_COUNT; ++option)
    {
        if (m_restrictPrefCaching[option])
        {
            if (!text.empty())
            {
                text += ",";
            }
            text += RestrictPrefCachingOptionNames[option];
        }
    }
    return text;
}

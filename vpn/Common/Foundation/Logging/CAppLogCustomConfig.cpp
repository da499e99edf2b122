/*
 * Reads the verbose level of the log components from a JSON file and keeps it for lookups by
 * component number. Construction fills the name, number and default maps from one fixed table,
 * then loads the file over a copy of the defaults and either logs the result or falls back to the
 * defaults. The maps have to be filled first, because the loader resolves names and takes its
 * starting levels from them. A missing file is an ordinary case and is reported apart from real
 * failures.
 */
#include "Common/Foundation/Logging/CAppLogCustomConfig.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "StatusCodes.h"

namespace
{

const char kInstallDirectory[] = "/opt/varek/qorvelclient";
const char kConfigurationFileName[] = "debuglogconfig.json";
constexpr CUST_LOG_LEVEL kHighestLevel = 3;

} // namespace

// Both lookup maps are built from this table. The size is written out, so an entry added or
// removed must change it here and in the class: a short list would leave a null name, from which
// no map key can be made.
const std::pair<const char*, CUST_LOG_COMPONENT> CAppLogCustomConfig::sm_componentsList[24] = {
    {"vpn_ipsec_ikev2", LOG_COMPONENT_VPN_IPSEC_IKEV2},
    {"vpn_android_ani", LOG_COMPONENT_VPN_ANDROID_ANI},
    {"vpn_pbr", LOG_COMPONENT_VPN_PBR},
    {"canopex_config", LOG_COMPONENT_CANOPEX_CONFIG},
    {"vpn_strap", LOG_COMPONENT_VPN_STRAP},
    {"vpn_network_env", LOG_COMPONENT_VPN_NETWORK_ENV},
    {"vpn_curl", LOG_COMPONENT_VPN_CURL},
    {"vpn_dtls_mtu", LOG_COMPONENT_VPN_DTLS_MTU},
    {"vpn_saml", LOG_COMPONENT_VPN_SAML},
    {"vpn_state", LOG_COMPONENT_VPN_STATE},
    {"web_helper", LOG_COMPONENT_WEB_HELPER},
    {"kl_local_policy", LOG_COMPONENT_KL_LOCAL_POLICY},
    {"vpn_api", LOG_COMPONENT_VPN_API},
    {"kl_profiles", LOG_COMPONENT_KL_PROFILES},
    {"shared_access_lock", LOG_COMPONENT_SHARED_ACCESS_LOCK},
    {"vpn_proxy", LOG_COMPONENT_VPN_PROXY},
    {"file_watcher", LOG_COMPONENT_FILE_WATCHER},
    {"vpn_downloader", LOG_COMPONENT_VPN_DOWNLOADER},
    {"vpn_ipc", LOG_COMPONENT_VPN_IPC},
    {"virtual_adapter_mgr", LOG_COMPONENT_VIRTUAL_ADAPTER_MGR},
    {"virtual_adapter_hostbndq", LOG_COMPONENT_VIRTUAL_ADAPTER_HOSTBNDQ},
    {"virtual_adapter_ntwkbndq", LOG_COMPONENT_VIRTUAL_ADAPTER_NTWKBNDQ},
    {"vpn_plap", LOG_COMPONENT_VPN_PLAP},
    {"certificate", LOG_COMPONENT_CERTIFICATE},
};

CAppLogCustomConfig::CAppLogCustomConfig()
{
    initConfigurationMap();
}

void CAppLogCustomConfig::initConfigurationMap()
{
    for (const auto& [name, component] : sm_componentsList)
    {
        m_names[name] = component;
        m_ids[component] = name;
        m_defaults[component] = 0;
    }
    // After a first run the map has an entry for each listed component, even when loading failed,
    // so a second call keeps the levels and does not read the file again.
    if (!m_configuration.empty())
    {
        return;
    }

    const long result = loadConfigurationFromFile(m_configuration);
    if (result == 0)
    {
        logConfigurationMap();
        return;
    }
    if (result != APPLOGCUSTOMCONFIG_ERROR_CONFIG_FILE_NOT_FOUND)
    {
        VQC_LOG_RETURN_CODE('E', "CAppLogCustomConfig::loadConfigurationFromFile", result, nullptr, nullptr);
    }
    // Loading writes straight into m_configuration and may have stopped halfway. With {"vpn_api":
    // 2, "vpn_saml": "x"} vpn_api is already 2 when the second value throws; this puts it back to
    // 0.
    m_configuration = m_defaults;
}

long CAppLogCustomConfig::loadConfigurationFromFile(std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL>& configuration)
{
    // Components the file does not mention keep level 0.
    configuration = m_defaults;

    std::string contents;
    const long result = getConfigurationFileContents(contents);
    if (result == APPLOGCUSTOMCONFIG_ERROR_CONFIG_FILE_NOT_FOUND)
    {
        VQC_LOG_DEBUG('I', "Custom debug logging is disabled. Configuration json file is not present.");
        return result;
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CAppLogCustomConfig::getConfigurationFileContents", result, nullptr, nullptr);
        return result;
    }
    // read_json would throw on an empty text; here it counts as a file without settings and
    // succeeds with the defaults.
    if (contents.empty())
    {
        return 0;
    }

    try
    {
        std::istringstream stream(contents);
        boost::property_tree::ptree tree;
        boost::property_tree::read_json(stream, tree);
        // Entries are taken in file order, so for a repeated name the later one wins. An unknown
        // name or a level out of range costs only that entry, whereas a value that cannot be read
        // as an integer ends the whole load.
        for (const auto& [name, value] : tree)
        {
            const auto known = m_names.find(name);
            if (known == m_names.end())
            {
                VQC_LOG_DEBUG('E', "Skipping entry because of unknown component: %s.", name.c_str());
                continue;
            }
            // Throws for a value that is not a whole number (text, fraction, object).
            const int level = value.get_value<int>();
            if (level < 0 || level > kHighestLevel)
            {
                VQC_LOG_DEBUG('E', "Unexpected value for component \"%s\". Default value will be used.", name.c_str());
                // Not redundant with the defaults: it also undoes a level set by an earlier entry
                // of the same name.
                configuration[known->second] = 0;
                continue;
            }
            configuration[known->second] = level;
        }
    }
    catch (const boost::property_tree::ptree_error& error)
    {
        VQC_LOG_DEBUG('E', "Failed to parse configuration file (%s).", error.what());
        return APPLOGCUSTOMCONFIG_ERROR_UNEXPECTED;
    }
    return 0;
}

// Builds the dump as one text so that it stays a single log entry. The longest name has 24 bytes,
// which makes a line at most 29 and the 24 lines less than 700, well within the log's text buffer.
void CAppLogCustomConfig::logConfigurationMap()
{
    std::string text;
    for (const auto& [name, component] : sm_componentsList)
    {
        const auto found = m_configuration.find(component);
        const CUST_LOG_LEVEL level = found == m_configuration.end() ? 0 : found->second;
        text.append(name).append(" : ").append(std::to_string(level)).append("\n");
    }
    VQC_LOG_DEBUG('I', "Custom debug log configuration file found:\n%s", text.c_str());
}

CUST_LOG_COMPONENT CAppLogCustomConfig::GetComponentID(const std::string& name) const
{
    const auto found = m_names.find(name);
    return found == m_names.end() ? 0 : found->second;
}

// Uses find() rather than indexing, so asking for an unlisted number does not add it to the map.
std::string CAppLogCustomConfig::GetComponentName(CUST_LOG_COMPONENT component) const
{
    const auto found = m_ids.find(component);
    return found == m_ids.end() ? "unknown" : found->second;
}

const std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL>& CAppLogCustomConfig::GetConfiguration() const
{
    return m_configuration;
}

void CAppLogCustomConfig::getConfigurationFilePath(std::string& path)
{
    path = std::string(kInstallDirectory) + "/" + kConfigurationFileName;
}

// Existence is tested first so that a missing file, which merely means the feature is not in use,
// is told apart from one that is there but cannot be used. contents is emptied at the start and
// stays empty on the failure returns.
long CAppLogCustomConfig::getConfigurationFileContents(std::string& contents)
{
    contents.clear();
    std::string path;
    getConfigurationFilePath(path);
    if (!fileExists(path))
    {
        return APPLOGCUSTOMCONFIG_ERROR_CONFIG_FILE_NOT_FOUND;
    }
    if (!fileIsReadable(path))
    {
        VQC_LOG_DEBUG('E', "The configuration file for customizing debug logs is empty or is not readable.");
        return APPLOGCUSTOMCONFIG_ERROR_CONFIG_FILE_NOT_READABLE;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
    {
        VQC_LOG_DEBUG('E', "Unable to open the configuration file for customizing debug logs.");
        return APPLOGCUSTOMCONFIG_ERROR_UNABLE_TO_OPEN_CONFIG_FILE;
    }
    contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return 0;
}

/*
 * Looks up log components by name or by id through two maps, one per direction, and gives read
 * access to the configured levels.
 */
#include "Common/Logging/CAppLogCustomConfig.h"

CAppLogCustomConfig::CAppLogCustomConfig()
{
    initConfigurationMap();
}

void CAppLogCustomConfig::initConfigurationMap() {}

long CAppLogCustomConfig::loadConfigurationFromFile(std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL>& configuration)
{
    configuration = m_defaults;
    return 0;
}

void CAppLogCustomConfig::logConfigurationMap() {}

// An unknown name gives 0, so callers have to read 0 as not found; find leaves the map unchanged.
CUST_LOG_COMPONENT CAppLogCustomConfig::GetComponentID(const std::string& name) const
{
    const auto found = m_names.find(name);
    return found == m_names.end() ? 0 : found->second;
}

std::string CAppLogCustomConfig::GetComponentName(CUST_LOG_COMPONENT component) const
{
    const auto found = m_ids.find(component);
    return found == m_ids.end() ? "unknown" : found->second;
}

// The reference is valid only as long as this object lives.
const std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL>& CAppLogCustomConfig::GetConfiguration() const
{
    return m_configuration;
}

void CAppLogCustomConfig::getConfigurationFilePath(std::string& path)
{
    path = "/opt/varek/qorvelclient/debuglogconfig.json";
}

long CAppLogCustomConfig::getConfigurationFileContents(std::string& contents)
{
    contents.clear();
    return 0;
}

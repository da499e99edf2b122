#pragma once

#include <map>
#include <string>

#include "Common/Logging/LoggingTypes.h"

// The verbose level of every log component, read once from "debuglogconfig.json"
// in the install directory. Without an entry a component is at level 0 (off).
class CAppLogCustomConfig
{
public:
    CAppLogCustomConfig();

    // Loads the file into the configuration unless it already holds entries.
    void initConfigurationMap();
    long loadConfigurationFromFile(std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL>& configuration);
    void logConfigurationMap();

    CUST_LOG_COMPONENT GetComponentID(const std::string& name) const;
    std::string GetComponentName(CUST_LOG_COMPONENT component) const;
    const std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL>& GetConfiguration() const;

    static void getConfigurationFilePath(std::string& path);
    static long getConfigurationFileContents(std::string& contents);

private:
    std::map<std::string, CUST_LOG_COMPONENT> m_names;
    std::map<CUST_LOG_COMPONENT, std::string> m_ids;
    std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL> m_defaults;
    std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL> m_configuration;
};

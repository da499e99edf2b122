#pragma once

#include <map>
#include <string>
#include <utility>

#include "Common/Foundation/Logging/LoggingTypes.h"

// The verbose level of every log component, read once from "debuglogconfig.json"
// in the install directory: one JSON object mapping component names to levels 0
// to 3. Without a file, or with any problem in it, every component is at 0 (off).
class CAppLogCustomConfig
{
public:
    // Builds the component maps and loads the file at once.
    CAppLogCustomConfig();

    // Loads the file into the configuration unless it already holds entries; logs
    // the levels in force, or falls back to the defaults when loading failed.
    void initConfigurationMap();
    // Parses the file into configuration (first set to the defaults): 0, or
    // APPLOGCUSTOMCONFIG_ERROR_CONFIG_FILE_NOT_FOUND, _NOT_READABLE,
    // _UNABLE_TO_OPEN_CONFIG_FILE or _UNEXPECTED (not valid JSON, or a level that
    // is not a whole number).
    [[nodiscard]] long loadConfigurationFromFile(std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL>& configuration);
    // Logs one "name : level" line per component, in table order.
    void logConfigurationMap();

    // The number of a component name, 0 when unknown.
    CUST_LOG_COMPONENT GetComponentID(const std::string& name) const;
    // The name of a component number, "unknown" when absent.
    std::string GetComponentName(CUST_LOG_COMPONENT component) const;
    // The levels in force.
    const std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL>& GetConfiguration() const;

    static void getConfigurationFilePath(std::string& path);
    // The file's whole content: 0, or _NOT_FOUND, _NOT_READABLE (empty, not a
    // regular file or without the owner-read bit) or _UNABLE_TO_OPEN_CONFIG_FILE.
    [[nodiscard]] static long getConfigurationFileContents(std::string& contents);

    // The components and their numbers, in the order of the configuration dump.
    static const std::pair<const char*, CUST_LOG_COMPONENT> sm_componentsList[24];

private:
    std::map<std::string, CUST_LOG_COMPONENT> m_names;
    std::map<CUST_LOG_COMPONENT, std::string> m_ids;
    std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL> m_defaults;
    std::map<CUST_LOG_COMPONENT, CUST_LOG_LEVEL> m_configuration;
};

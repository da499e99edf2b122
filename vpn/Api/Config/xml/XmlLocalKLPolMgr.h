#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "Api/Config/LocalKLPolicyInfo.h"
#include "Common/Foundation/Utility/CAcquiredInstance.h"
#include "Common/Foundation/Xml/XmlMgr.h"

// One row of the policy table: the element an abbreviation stands for, whether it
// belongs in "UpdatePolicy", and the values the generator accepts (empty: any).
struct LocalPolicySetting
{
    std::string elementName;
    bool inUpdatePolicy = false;
    std::list<std::string> allowedValues;
};

// Reads the machine's local policy file "KestrelinkLocalPolicy.xml" from the
// install root into a LocalKLPolicyInfo, and can generate that file. A process-wide
// singleton with an acquisition count.
//
// The FIPS mode in force is latched by the first load that parses a policy file
// and kept for the manager's life; later loads only record that the file now asks
// for the other mode. The settings have no lock: loading and copying must not
// overlap (the preference manager serializes them under its data lock).
class XmlLocalKLPolMgr : public XmlMgr, public CAcquiredInstance<XmlLocalKLPolMgr>
{
public:
    XmlLocalKLPolMgr();
    ~XmlLocalKLPolMgr() override = default;
    XmlLocalKLPolMgr(const XmlLocalKLPolMgr&) = delete;
    XmlLocalKLPolMgr& operator=(const XmlLocalKLPolMgr&) = delete;

    // A new singleton with a count of one, or XMLLOCALKLPOLMGR_ERROR_ALREADY_INITIALIZED
    // (and null) while one exists or is still held.
    [[nodiscard]] static long createSingletonInstance(XmlLocalKLPolMgr*& instance);

    // Resets the settings and reads the file when there is one: 0, or the parser's
    // GLOBAL_ERROR_UNEXPECTED when the file is not well formed.
    [[nodiscard]] long LoadLocalKestrelinkPolicy();
    void ResetLocalPolicyInfo();
    LocalKLPolicyInfo GetLocalPolicyInfo() const { return m_settings; }
    // True when the last load that parsed the file found it asking for the other
    // FIPS mode than the one in force.
    bool FipsModeModifiedOnDisk() const { return m_fipsChangedOnDisk; }

    // The install root and "KestrelinkLocalPolicy.xml"; on failure the directory is
    // empty, the file name untouched, and the storage path's code is returned.
    [[nodiscard]] long GetLocalPolicyLocation(std::string& directory, std::string& fileName) const;
    bool LocalPolicyFileExists() const;
    [[nodiscard]] long getLocalSecurityPolicyDir(std::string& directory) const;
    std::string getLocalSecurityPolicyDir() const;

    std::map<std::string, LocalPolicySetting> GetPolicyTransTable() const { return m_policyTable; }
    // True when the setting accepts the value ignoring letter case; the value then
    // takes the allowed spelling. A setting without allowed values accepts any.
    bool valueIsAllowed(const LocalPolicySetting& setting, std::string& value) const;
    // Writes the policy file from "abbreviation=value" arguments. Without overwrite
    // an existing file is kept (and the result is true).
    bool GenerateLocalPolicy(char** arguments, int count, bool overwrite);
    // Writes the policy file from element name to value maps; true on success.
    bool writeLocalPolicy(const std::map<std::string, std::string>& settings,
                          const std::map<std::string, std::string>& updatePolicySettings) const;

    void addElement(const std::string& name) override;
    void endElement(const std::string& name) override;
    void setElementValue(const std::string& value) override;
    void addAttribute(const std::string& name, const std::string& value) override;

    static const char* const PolicyFileName;
    // The version of this client, against which a file's "klversion" is compared.
    static const char* const ClientVersion;

private:
    void initializePolicyMap();
    void applyFipsLatch();
    void applyPreferenceCaching(const std::string& text);
    void applyTunnelProtocols(const std::string& text);
    bool applyUpdatePermission(const std::string& text);

    bool m_fipsAsked = false;
    int m_fipsLatch = 0; // 0 not yet fixed, 1 enabled, 2 disabled
    bool m_fipsChangedOnDisk = false;
    std::string m_currentElement;
    bool m_inAuthorizedServerList = false;
    bool m_inUpdatePolicy = false;
    LocalKLPolicyInfo m_settings;
    std::map<std::string, LocalPolicySetting> m_policyTable;
};

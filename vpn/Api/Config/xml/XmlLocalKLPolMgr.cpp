/*
 * Reads and writes the client's local policy file and holds its settings in memory. A load resets
 * m_settings and runs an XML parser whose callbacks share the current element's name and two
 * nesting flags, and turn each recognised text into a setting. FIPS mode is treated apart: the
 * first file parsed without error fixes it for this object, and later files can only be reported
 * as differing. Generating goes the other way, from arguments such as "fm=true" through a table of
 * abbreviations to a new file; the settings in memory stay as they are until the next load.
 */
#include "Api/Config/xml/XmlLocalKLPolMgr.h"

#include <strings.h>

#include <functional>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Foundation/Utility/Version.h"
#include "Common/Foundation/Xml/QVXSaxWriter.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "Common/i18n/MsgCatalog.h"
#include "ProductVersion.h"
#include "StatusCodes.h"

const char* const XmlLocalKLPolMgr::PolicyFileName = "KestrelinkLocalPolicy.xml";
// The generator writes this version into the root element's klversion attribute, and addAttribute
// compares a loaded file's klversion with it.
const char* const XmlLocalKLPolMgr::ClientVersion = kProductVersion;

namespace
{

// The parser callbacks and the writer share these names. Changing a spelling changes what is
// generated and also leaves that element unrecognised in files already on disk.
const char kRootElement[] = "KestrelinkLocalPolicy";
const char kUpdatePolicy[] = "UpdatePolicy";
const char kAuthorizedServerList[] = "AuthorizedServerList";
const char kServerName[] = "ServerName";
const char kFipsMode[] = "FipsMode";
const char kRestrictPreferenceCaching[] = "RestrictPreferenceCaching";
const char kRestrictTunnelProtocols[] = "RestrictTunnelProtocols";
const char kSoapEncodingNamespace[] = "http://schemas.xmlsoap.org/soap/encoding/";
const char kSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

using BoolSetter = void (LocalKLPolicyInfo::*)(bool);

// Settings that take "true" as true and any other text as false.
const std::map<std::string, BoolSetter>& booleanSettings()
{
    // setElementValue finds the setter by exact element name, and a name it knows nowhere is
    // ignored without a log entry. A new boolean setting needs a row here to be read and a row
    // with the same name in m_policyTable to be generated.
    static const std::map<std::string, BoolSetter> table = {
        {"BypassDownloader", &LocalKLPolicyInfo::BypassDownloader},
        {"BypassDefaultLocalization", &LocalKLPolicyInfo::BypassDefaultLocalization},
        {"RestrictScriptWebDeploy", &LocalKLPolicyInfo::RestrictScriptWebDeploy},
        {"RestrictHelpWebDeploy", &LocalKLPolicyInfo::RestrictHelpWebDeploy},
        {"RestrictResourceWebDeploy", &LocalKLPolicyInfo::RestrictResourceWebDeploy},
        {"RestrictLocalizationWebDeploy", &LocalKLPolicyInfo::RestrictLocalizationWebDeploy},
        {"RestrictWebLaunch", &LocalKLPolicyInfo::RestrictWebLaunchMode},
        {"StrictCertificateTrust", &LocalKLPolicyInfo::StrictCertTrustMode},
        {"EnableCRLCheck", &LocalKLPolicyInfo::EnableCRLCheck},
        {"OCSPRevocation", &LocalKLPolicyInfo::EnableOCSPRevocation},
        {"RestrictServerCertStore", &LocalKLPolicyInfo::SetRestrictServerCertStore},
    };
    return table;
}

// The update permissions, which count only inside "UpdatePolicy".
const std::map<std::string, BoolSetter>& updatePermissions()
{
    // The setters are named after locks, but the element's value is handed over without inversion:
    // the text "true" calls the setter with true.
    static const std::map<std::string, BoolSetter> table = {
        {"AllowSoftwareUpdatesFromAnyServer", &LocalKLPolicyInfo::SetSoftwareUpdateLock},
        {"AllowComplianceModuleUpdatesFromAnyServer", &LocalKLPolicyInfo::SetComplianceModuleSoftwareUpdateLock},
        {"AllowVPNProfileUpdatesFromAnyServer", &LocalKLPolicyInfo::SetVPNProfileUpdateLock},
        {"AllowManagementVPNProfileUpdatesFromAnyServer", &LocalKLPolicyInfo::SetMgmtVPNProfileUpdateLock},
        {"AllowOrvidProfileUpdatesFromAnyServer", &LocalKLPolicyInfo::SetOrvidProfileUpdateLock},
        {"AllowServiceProfileUpdatesFromAnyServer", &LocalKLPolicyInfo::SetServiceProfileUpdateLock},
        {"AllowScriptUpdatesFromAnyServer", &LocalKLPolicyInfo::SetScriptUpdateLock},
        {"AllowHelpUpdatesFromAnyServer", &LocalKLPolicyInfo::SetHelpUpdateLock},
        {"AllowResourceUpdatesFromAnyServer", &LocalKLPolicyInfo::SetResourceUpdateLock},
        {"AllowLocalizationUpdatesFromAnyServer", &LocalKLPolicyInfo::SetLocalizationUpdateLock},
    };
    return table;
}

// The certificate stores each exclusion element leaves out.
const std::map<std::string, std::uint32_t>& storeExclusions()
{
    static const std::map<std::string, std::uint32_t> table = {
        {"ExcludeFirefoxNSSCertStore", LocalKLPolicyInfo::kNssStores},
        {"ExcludePemFileCertStore", LocalKLPolicyInfo::kPemFileStores},
        {"ExcludeMacNativeCertStore", LocalKLPolicyInfo::kMacNativeStores},
        {"ExcludeWinNativeCertStore", LocalKLPolicyInfo::kWinNativeStores},
    };
    return table;
}

// Answers the message catalogue, which cannot link this library, whether the
// default localization is bypassed; false when no local-policy manager exists.
bool queryBypassDefaultLocalization(bool& bypass)
{
    // The pointer is empty while no manager is registered. The bypass argument then stays
    // untouched, so a caller may use it only after a true result.
    CInstanceSmartPtr<XmlLocalKLPolMgr> policy;
    if (!policy)
    {
        return false;
    }
    bypass = policy->GetLocalPolicyInfo().BypassDefaultLocalization();
    return true;
}

} // namespace

XmlLocalKLPolMgr::XmlLocalKLPolMgr()
{
    initializePolicyMap();
}

void XmlLocalKLPolMgr::initializePolicyMap()
{
    const std::list<std::string> falseTrue = {"false", "true"};
    const std::list<std::string> trueFalse = {"true", "false"};
    // Each row maps a command-line abbreviation to its element name, to whether the element
    // belongs inside "UpdatePolicy", and to the accepted values. An empty list accepts any text.
    // The spelling in the list is what reaches the file, so it must be one that the reading side
    // understands; the order within a list has no effect on the check.
    m_policyTable = {
        {"fm", {kFipsMode, false, falseTrue}},
        {"bd", {"BypassDownloader", false, falseTrue}},
        {"bdl", {"BypassDefaultLocalization", false, falseTrue}},
        {"rswd", {"RestrictScriptWebDeploy", false, falseTrue}},
        {"rhwd", {"RestrictHelpWebDeploy", false, falseTrue}},
        {"rrwd", {"RestrictResourceWebDeploy", false, falseTrue}},
        {"rlwd", {"RestrictLocalizationWebDeploy", false, falseTrue}},
        {"rwl", {"RestrictWebLaunch", false, falseTrue}},
        {"sct", {"StrictCertificateTrust", false, falseTrue}},
        {"ecc", {"EnableCRLCheck", false, trueFalse}},
        {"orc", {"OCSPRevocation", false, falseTrue}},
        {"rpc", {kRestrictPreferenceCaching, false, {}}},
        {"rtp", {kRestrictTunnelProtocols, false, {"false", "TLS", "IPSec"}}},
        {"efn", {"ExcludeFirefoxNSSCertStore", false, falseTrue}},
        {"epf", {"ExcludePemFileCertStore", false, falseTrue}},
        {"emn", {"ExcludeMacNativeCertStore", false, falseTrue}},
        {"ewn", {"ExcludeWinNativeCertStore", false, falseTrue}},
        {"rsc", {"RestrictServerCertStore", false, falseTrue}},
        {"upsu", {"AllowSoftwareUpdatesFromAnyServer", true, trueFalse}},
        {"upcu", {"AllowComplianceModuleUpdatesFromAnyServer", true, trueFalse}},
        {"upvp", {"AllowVPNProfileUpdatesFromAnyServer", true, trueFalse}},
        {"upmv", {"AllowManagementVPNProfileUpdatesFromAnyServer", true, trueFalse}},
        {"upop", {"AllowOrvidProfileUpdatesFromAnyServer", true, trueFalse}},
        {"upsp", {"AllowServiceProfileUpdatesFromAnyServer", true, trueFalse}},
        {"upscr", {"AllowScriptUpdatesFromAnyServer", true, trueFalse}},
        {"uphlp", {"AllowHelpUpdatesFromAnyServer", true, trueFalse}},
        {"upres", {"AllowResourceUpdatesFromAnyServer", true, trueFalse}},
        {"uploc", {"AllowLocalizationUpdatesFromAnyServer", true, trueFalse}},
        {"upal", {kAuthorizedServerList, true, {}}},
    };
}

// On success the caller gets the new manager. When one is already registered, the call returns an
// error, leaves the output null and changes neither the manager nor the catalogue's query.
long XmlLocalKLPolMgr::createSingletonInstance(XmlLocalKLPolMgr*& instance)
{
    instance = nullptr;
    {
        CAutoLock lock(instanceLock());
        // The check and the registration share one hold of the lock; otherwise two threads could
        // both find no instance and each create one.
        if (hasInstance())
        {
            return XMLLOCALKLPOLMGR_ERROR_ALREADY_INITIALIZED;
        }
        instance = new XmlLocalKLPolMgr();
        registerInstance(instance);
    }
    // Outside the instance lock: the catalogue calls the query under its own lock,
    // and the query takes the instance lock.
    MsgCatalog::setLocalPolicyQuery(&queryBypassDefaultLocalization);
    return 0;
}

// Returns 0 for a missing file as well as for a parsed one; an unreadable or malformed file gives
// an error code, with whatever settings were read before the error still in m_settings.
long XmlLocalKLPolMgr::LoadLocalKestrelinkPolicy()
{
    // The reset comes before the existence test, so that settings from an earlier load do not
    // survive the deletion of the file.
    ResetLocalPolicyInfo();
    if (!LocalPolicyFileExists())
    {
        return 0;
    }
    // An earlier parse that stopped at an error may have left an element or a section open.
    // Clearing m_fipsAsked also matters for a file without a "FipsMode" element, which must count
    // as not asking for FIPS.
    m_fipsAsked = false;
    m_currentElement.clear();
    m_inAuthorizedServerList = false;
    m_inUpdatePolicy = false;

    const std::string path = getLocalSecurityPolicyDir() + PolicyFileName;
    // This value stands when the file exists but cannot be read, so that case takes the same error
    // path as a failed parse.
    long result = GLOBAL_ERROR_UNEXPECTED;
    if (fileIsReadable(path))
    {
        XmlParser parser(this, true);
        result = parser.parseFile(path);
    }
    // The latch is not decided on this path. If the very first load fails, FIPS mode is off for
    // now, but the latch stays 0 and the next successful load can still decide it.
    if (result != 0)
    {
        // A broken file must not switch FIPS mode off once a load has latched it on.
        m_settings.UseFIPSMode(m_fipsLatch == 1);
        VQC_LOG_RETURN_CODE('E', "XmlParser::parseFile", result, nullptr,
                            "Local policy file %s could not be parsed. Kept: the defaults plus the settings read "
                            "before the error; FIPS mode %s, preference caching restriction %s, excluded "
                            "certificate stores 0x%X, %zu authorized servers.",
                            path.c_str(), m_settings.UseFIPSMode() ? "enabled" : "disabled",
                            m_settings.RestrictPrefCachingStr().c_str(), m_settings.ExcludeCertStores(),
                            m_settings.GetAuthorizedServerList().size());
        return result;
    }
    applyFipsLatch();
    VQC_LOG_DEBUG('I', "FIPS mode is %s.", m_settings.UseFIPSMode() ? "enabled" : "disabled");
    return 0;
}

// m_fipsLatch is 0 while undecided, 1 for on and 2 for off. Only the first call decides it; later
// calls put the latched mode back into m_settings, which the load has just reset.
void XmlLocalKLPolMgr::applyFipsLatch()
{
    if (m_fipsLatch == 0)
    {
        m_fipsLatch = m_fipsAsked ? 1 : 2;
    }
    const bool fipsInForce = m_fipsLatch == 1;
    m_settings.UseFIPSMode(fipsInForce);
    // Example: the first file says "false", so the latch becomes 2. A later file says "true": FIPS
    // mode stays off and this flag becomes true. If the file returns to "false", the flag is
    // cleared again.
    m_fipsChangedOnDisk = m_fipsAsked != fipsInForce;
}

void XmlLocalKLPolMgr::ResetLocalPolicyInfo()
{
    m_settings.Reset();
}

// On failure the directory is emptied and fileName keeps what the caller had in it, so the result
// code must be checked first.
long XmlLocalKLPolMgr::GetLocalPolicyLocation(std::string& directory, std::string& fileName) const
{
    const long result = getLocalSecurityPolicyDir(directory);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "XmlLocalKLPolMgr::getLocalSecurityPolicyDir", result, nullptr, nullptr);
        directory.clear();
        return result;
    }
    fileName = PolicyFileName;
    return 0;
}

bool XmlLocalKLPolMgr::LocalPolicyFileExists() const
{
    // No separator is inserted between the two parts, here or in the load, so the directory must
    // already end with one.
    return fileExists(getLocalSecurityPolicyDir() + PolicyFileName);
}

long XmlLocalKLPolMgr::getLocalSecurityPolicyDir(std::string& directory) const
{
    CInstanceSmartPtr<CStoragePath> storagePath;
    // The directory comes from the CStoragePath instance, so that instance has to exist before the
    // policy can be located.
    if (!storagePath)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<StoragePath>", CSTORAGEPATH_ERROR_NO_INSTANCE, nullptr, nullptr);
        directory.clear();
        return CSTORAGEPATH_ERROR_NO_INSTANCE;
    }
    directory = storagePath->GetMainPath();
    return 0;
}

// This form reports a failure only in the log and returns an empty string. Callers that must tell
// the failure apart use the overload with a result code.
std::string XmlLocalKLPolMgr::getLocalSecurityPolicyDir() const
{
    std::string directory;
    const long result = getLocalSecurityPolicyDir(directory);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "XmlLocalKLPolMgr::getLocalSecurityPolicyDir", result, nullptr, nullptr);
    }
    return directory;
}

// Remembers which element the next text belongs to. An empty m_currentElement means that text is
// to be ignored, which is how misplaced elements are dropped. It is a single name and not a stack,
// so once a child has started, later text directly inside the parent is not credited to the
// parent.
void XmlLocalKLPolMgr::addElement(const std::string& name)
{
    m_currentElement.clear();
    if (name == kUpdatePolicy)
    {
        m_inUpdatePolicy = true;
        m_currentElement = name;
    }
    else if (name == kAuthorizedServerList)
    {
        // Only the flag is set and the current element stays empty, so line breaks between the
        // server entries are not taken for a value. A list outside "UpdatePolicy" does not set the
        // flag, and its server names are then skipped too.
        if (m_inUpdatePolicy)
        {
            m_inAuthorizedServerList = true;
        }
    }
    else if (name == kServerName)
    {
        if (m_inAuthorizedServerList)
        {
            m_currentElement = name;
        }
    }
    else
    {
        m_currentElement = name;
    }
}

// Clearing the name keeps text after the end tag, such as the line break before the next element,
// from being applied as a second value. After "FipsMode" with "true", a line break would otherwise
// count as false.
void XmlLocalKLPolMgr::endElement(const std::string& name)
{
    m_currentElement.clear();
    if (name == kUpdatePolicy)
    {
        m_inUpdatePolicy = false;
    }
    else if (name == kAuthorizedServerList)
    {
        m_inAuthorizedServerList = false;
    }
}

// Looks for the current element among the single names and the tables and applies the text. The
// comparison with "true" is exact, so "True" or a word with blanks around it counts as false.
void XmlLocalKLPolMgr::setElementValue(const std::string& value)
{
    if (m_currentElement.empty())
    {
        return;
    }
    const bool isTrue = value == "true";
    if (m_currentElement == kFipsMode)
    {
        // The wish is only noted here. applyFipsLatch decides what reaches m_settings, after the
        // whole file has parsed.
        m_fipsAsked = isTrue;
    }
    else if (const auto setter = booleanSettings().find(m_currentElement); setter != booleanSettings().end())
    {
        (m_settings.*(setter->second))(isTrue);
    }
    else if (const auto exclusion = storeExclusions().find(m_currentElement); exclusion != storeExclusions().end())
    {
        // Only "true" acts. A "false" does not take back an exclusion, so it cannot undo one made
        // earlier in the same file.
        if (isTrue)
        {
            m_settings.ExcludeCertStores(exclusion->second);
        }
    }
    else if (const auto permission = updatePermissions().find(m_currentElement);
             permission != updatePermissions().end())
    {
        // A permission outside its section is logged and dropped, and its setting keeps the value
        // it had; parsing goes on with the next element.
        if (!m_inUpdatePolicy)
        {
            VQC_LOG_DEBUG('W', "Local Policy XML structure is incorrect.");
            return;
        }
        (m_settings.*(permission->second))(isTrue);
    }
    else if (m_currentElement == kRestrictPreferenceCaching)
    {
        applyPreferenceCaching(value);
    }
    else if (m_currentElement == kRestrictTunnelProtocols)
    {
        applyTunnelProtocols(value);
    }
    else if (m_currentElement == kServerName)
    {
        m_settings.AddToAuthorizedServerList(value);
    }
}

// Reads a comma-separated list of caching options and passes them to m_settings one by one, in the
// order of the text.
void XmlLocalKLPolMgr::applyPreferenceCaching(const std::string& text)
{
    // Blanks around a word and empty pieces (a doubled or trailing comma) are not
    // words, and must not lift a restriction the administrator set.
    for (const std::string& rawPiece : CStringUtils::tokenize(text, ','))
    {
        const std::string piece = CStringUtils::removeLeadingAndTrailingWhitespacesA(rawPiece);
        if (piece.empty())
        {
            continue;
        }
        // A word that matches no option name keeps this start value and is handled like the false
        // option: it is passed on and ends the reading, so words after it have no effect.
        RestrictPrefCachingOption option = RESTRICT_PREF_CACHING_FALSE;
        for (int candidate = 0; candidate < RESTRICT_PREF_CACHING_OPTION_COUNT; ++candidate)
        {
            if (piece == RestrictPrefCachingOptionNames[candidate])
            {
                option = static_cast<RestrictPrefCachingOption>(candidate);
                break;
            }
        }
        m_settings.RestrictPrefCaching(option);
        if (option == RESTRICT_PREF_CACHING_FALSE)
        {
            return;
        }
    }
}

// Text other than these spellings, for example "Tls", changes nothing, and the value from the
// reset remains.
void XmlLocalKLPolMgr::applyTunnelProtocols(const std::string& text)
{
    // The generator writes "TLS" and "IPSec"; the lower-case words are read too.
    if (text == "false")
    {
        m_settings.RestrictTunnelProtocols(RESTRICT_TUNNEL_PROTOCOL_NONE);
    }
    else if (text == "tls" || text == "TLS")
    {
        m_settings.RestrictTunnelProtocols(RESTRICT_TUNNEL_PROTOCOL_TLS);
    }
    else if (text == "ipsec" || text == "IPSec")
    {
        m_settings.RestrictTunnelProtocols(RESTRICT_TUNNEL_PROTOCOL_IPSEC);
    }
}

// Depends on the parser announcing an element before its attributes, because the root is
// recognised by m_currentElement, which addElement sets.
void XmlLocalKLPolMgr::addAttribute(const std::string& name, const std::string& value)
{
    if (name != "klversion" || m_currentElement != kRootElement)
    {
        return;
    }
    m_settings.KLVersion(value);
    // A newer file only causes a warning; its settings are still loaded. For an equal or older
    // version nothing is logged.
    if (Version(value, ".,").compare(Version(ClientVersion, ".,")) > 0)
    {
        VQC_LOG_DEBUG('W', "The parsed Local Security Policy File version is newer than the current Varek "
                           "Qorvel Client. Unexpected behaviors can result.");
    }
}

// Matches without regard to case and then replaces value with the table's spelling: "TRUE" becomes
// "true". The reading side compares exactly, so the file must not carry the user's spelling.
bool XmlLocalKLPolMgr::valueIsAllowed(const LocalPolicySetting& setting, std::string& value) const
{
    if (setting.allowedValues.empty())
    {
        return true;
    }
    for (const std::string& allowed : setting.allowedValues)
    {
        if (::strcasecmp(allowed.c_str(), value.c_str()) == 0)
        {
            value = allowed;
            return true;
        }
    }
    return false;
}

// Bad arguments are skipped one by one and do not make the call fail; false means that the
// argument array was invalid or that the write failed. With no usable argument the file holds just
// the root element. An existing file is not read, so with overwrite its settings are not merged
// into the new one.
bool XmlLocalKLPolMgr::GenerateLocalPolicy(char** arguments, int count, bool overwrite)
{
    if (arguments == nullptr || count < 0)
    {
        VQC_LOG_DEBUG('E', "Invalid Arguments");
        return false;
    }
    // An existing file that may not be overwritten counts as success, so true does not prove that
    // the arguments were applied.
    if (!overwrite && LocalPolicyFileExists())
    {
        VQC_LOG_DEBUG('W', "Local Security Policy file already exists and therefore will not be generated");
        return true;
    }
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> updatePolicySettings;
    for (int i = 0; i < count; ++i)
    {
        if (arguments[i] == nullptr)
        {
            continue;
        }
        const std::string argument = arguments[i];
        // The split is at the first equals sign; later ones stay part of the value.
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos)
        {
            VQC_LOG_DEBUG('W', "ignoring invalid argument %s. Arguments in the form policy_abbreviation=value expected",
                          argument.c_str());
            continue;
        }
        const std::string abbreviation = argument.substr(0, equals);
        std::string value = argument.substr(equals + 1);
        if (value.empty())
        {
            continue;
        }
        const auto row = m_policyTable.find(abbreviation);
        if (row == m_policyTable.end())
        {
            VQC_LOG_DEBUG('W', "ignoring undefined abbreviation %s", abbreviation.c_str());
            continue;
        }
        const LocalPolicySetting& setting = row->second;
        if (!valueIsAllowed(setting, value))
        {
            VQC_LOG_DEBUG('W', "%s is not an allowed value for policy %s", value.c_str(), setting.elementName.c_str());
            continue;
        }
        auto& target = setting.inUpdatePolicy ? updatePolicySettings : settings;
        // emplace keeps the entry already present, so the first accepted value wins. A rejected
        // value never gets this far: "fm=maybe" followed by "fm=true" stores "true".
        if (!target.emplace(setting.elementName, value).second)
        {
            VQC_LOG_DEBUG('W', "ignoring duplicate policy arg %s. The first value will be used",
                          setting.elementName.c_str());
        }
    }
    return writeLocalPolicy(settings, updatePolicySettings);
}

// Builds the document in the writer and saves it at the end. Both maps are sorted by element name,
// so the order of the arguments does not show in the file.
bool XmlLocalKLPolMgr::writeLocalPolicy(const std::map<std::string, std::string>& settings,
                                        const std::map<std::string, std::string>& updatePolicySettings) const
{
    QVXSaxWriter writer(getLocalSecurityPolicyDir(), PolicyFileName, kRootElement);
    // The schema location is a pair, a namespace followed by its schema file, so its first half
    // must stay equal to the default namespace above it.
    XmlAttributeList rootAttributes = {
        {"xmlns", kSoapEncodingNamespace},
        {"xmlns:xsi", kSchemaInstanceNamespace},
        {"xsi:schemaLocation", std::string(kSoapEncodingNamespace) + " KestrelinkLocalPolicy.xsd"},
        {"klversion", ClientVersion},
    };
    // The writer refuses only invalid names; these are the policy's own, and writeDocument reports the outcome.
    static_cast<void>(writer.startDocument(&rootAttributes));
    const auto writeElement = [&writer](const std::string& name, const std::string& text)
    {
        // The writer refuses only invalid names; these are the policy's own, and writeDocument reports the outcome.
        static_cast<void>(writer.startElement(name, nullptr));
        static_cast<void>(writer.characters(text));
        static_cast<void>(writer.endElement(name));
    };
    for (const auto& [name, value] : settings)
    {
        writeElement(name, value);
    }
    // The section is left out when no update setting was given, so the defaults for these settings
    // apply on loading.
    if (!updatePolicySettings.empty())
    {
        // The writer refuses only invalid names; these are the policy's own, and writeDocument reports the outcome.
        static_cast<void>(writer.startElement(kUpdatePolicy, nullptr));
        for (const auto& [name, value] : updatePolicySettings)
        {
            if (name != kAuthorizedServerList)
            {
                writeElement(name, value);
                continue;
            }
            // The writer refuses only invalid names; these are the policy's own, and writeDocument reports the outcome.
            static_cast<void>(writer.startElement(name, nullptr));
            std::string::size_type start = 0;
            // Splits the server list at commas and semicolons and skips empty pieces. For "a;b,"
            // the pieces are "a" from 0 to 1 and "b" from 2 to 3; the start then becomes 4, the
            // length, yields nothing, and moves to 5, which ends the loop. Blanks are not trimmed,
            // so "a, b" gives a second name with a leading blank.
            while (start <= value.length())
            {
                const std::string::size_type end = std::min(value.find_first_of(",;", start), value.length());
                if (end > start)
                {
                    writeElement(kServerName, value.substr(start, end - start));
                }
                start = end + 1;
            }
            // The writer refuses only invalid names; these are the policy's own, and writeDocument reports the outcome.
            static_cast<void>(writer.endElement(name));
        }
        static_cast<void>(writer.endElement(kUpdatePolicy));
    }
    static_cast<void>(writer.endDocument());
    const long result = writer.writeDocument();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "QVXSaxWriter::writeDocument", result, nullptr, nullptr);
        return false;
    }
    return true;
}

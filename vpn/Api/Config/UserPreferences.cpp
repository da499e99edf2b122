/*
 * Keeps the remembered connection values and the user-controllable preferences in memory and in
 * one XML file. The constructor picks the directory and loads the file; setters then change
 * m_current or m_workingSet and raise m_pending, while m_saved and m_storedSet hold the last
 * accepted state. Each of the two store methods writes a complete file, pairing its own new half
 * with the accepted state of the other, so unsaved changes of one kind are not written by accident
 * with the other. Caching restrictions are applied when writing, not when a value is set. m_lock
 * guards this state and is taken again by nested calls.
 */
#include "Api/Config/UserPreferences.h"

#include <filesystem>
#include <fstream>

#include "Api/Config/Preference.h"
#include "Api/Config/xml/XmlPrefMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Foundation/Xml/QVXSaxWriter.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "StatusCodes.h"

// These are the element names written to the file, so changing one changes the file format.
const std::string UserPreferences::DefaultUser = "DefaultUser";
const std::string UserPreferences::DefaultSecondUser = "DefaultSecondUser";
const std::string UserPreferences::DefaultHost = "DefaultHost";
const std::string UserPreferences::DefaultHostName = "DefaultHostName";
const std::string UserPreferences::DefaultHostAddress = "DefaultHostAddress";
const std::string UserPreferences::DefaultGroup = "DefaultGroup";
const std::string UserPreferences::ProxyHost = "ProxyHost";
const std::string UserPreferences::ProxyPort = "ProxyPort";
const std::string UserPreferences::SDITokenType = "SDITokenType";
// Must stay a key of m_tokenTypes: it is the starting token type and the fallback for an unknown
// one.
const std::string UserPreferences::NoSDIToken = "none";
const std::string UserPreferences::ClientCertThumbprint = "ClientCertificateThumbprint";
const std::string UserPreferences::MultiClientCertThumbprints = "MultipleClientCertificateThumbprints";
const std::string UserPreferences::MultiClientCertThumbprintEntry = "Thumbprint";
const std::string UserPreferences::ServerCertThumbprint = "ServerCertificateThumbprint";
const std::string UserPreferences::HeadendSelectionCache = "HeadendSelectionCache";
const std::string UserPreferences::ControllablePreferences = "ControllablePreferences";
const std::string UserPreferences::KestrelinkPreferences = "KestrelinkPreferences";

namespace
{

// Declared as an array so that sizeof gives its length: 14 letters and the terminating zero, 15 in
// all, which extractAHSCache relies on.
const char kSelectionEntry[] = "SelectionEntry";

constexpr auto kCredentials = RESTRICT_PREF_CACHING_CREDENTIALS;
constexpr auto kThumbprints = RESTRICT_PREF_CACHING_THUMBPRINTS;
constexpr auto kCredentialsAndThumbprints = RESTRICT_PREF_CACHING_CREDENTIALS_AND_THUMBPRINTS;
constexpr auto kServerSelection = RESTRICT_PREF_CACHING_AUTOMATIC_SERVER_SELECTION;
constexpr auto kAll = RESTRICT_PREF_CACHING_ALL;

} // namespace

UserPreferences::UserPreferences(PreferenceScope scope, const std::vector<bool>& cachingRestriction,
                                 const std::string& userName)
    : m_fileName(scope == PreferenceScopeUser ? ".kestrelink" : ".kestrelink_global"),
      m_tokenTypes{{"none", SDI_TOKEN_NONE}, {"hardware", SDI_TOKEN_HARDWARE}, {"software", SDI_TOKEN_SOFTWARE}},
      m_cachingRestriction(cachingRestriction)
{
    // isRestricted indexes this vector without a bounds check, so it needs a slot for each option.
    // Options the caller did not pass count as unrestricted.
    m_cachingRestriction.resize(RESTRICT_PREF_CACHING_OPTION_COUNT, false);
    m_current.tokenType = NoSDIToken;
    m_directory = getPreferenceDir(scope, userName, false);
    // An existing file in the legacy directory is used only when the normal directory has none.
    // m_directory then points there, so later writes go to the legacy place as well. With no file
    // in either, the normal directory is kept.
    if (!m_directory.empty() && !fileExists(m_directory + m_fileName))
    {
        const std::string legacyDirectory = getPreferenceDir(scope, userName, true);
        if (!legacyDirectory.empty() && fileExists(legacyDirectory + m_fileName))
        {
            m_directory = legacyDirectory;
        }
    }
    m_workingSet.setPreferencesType(scope);
    m_storedSet.setPreferencesType(scope);
    // Without a directory the object still works in memory, but writePreferences will refuse to
    // write.
    if (m_directory.empty())
    {
        VQC_LOG_RETURN_CODE('W', "UserPreferences::getPreferenceDir", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Preferences directory not found");
        return;
    }
    loadPreferences();
}

// An empty result means no directory, whether the storage instance is missing or the scope is
// unsupported; the log tells the two apart.
std::string UserPreferences::getPreferenceDir(PreferenceScope scope, const std::string& userName, bool legacy)
{
    CInstanceSmartPtr<CStoragePath> storagePath;
    if (!storagePath)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<StoragePath>", CSTORAGEPATH_ERROR_NO_INSTANCE, nullptr, nullptr);
        return std::string();
    }
    if (scope > PreferenceScopeGlobal)
    {
        VQC_LOG_DEBUG('E', "Unsupported preference scope while getting directory");
        return std::string();
    }
    return storagePath->GetPreferencePath(scope == PreferenceScopeUser, PREFERENCE_SUBPATH_VPN, userName, legacy);
}

// Returns an empty string for an unreadable, oversized or broken file, which loadPreferences
// treats like a file with no content.
std::string UserPreferences::getPreferenceXml(const std::string& path)
{
    if (!fileIsReadable(path))
    {
        return std::string();
    }
    std::error_code error;
    // The overload with an error code does not throw. If the size cannot be found out, the limit
    // is not applied and the read goes ahead.
    if (const auto size = std::filesystem::file_size(path, error); !error && size > kMaxXmlDocumentBytes)
    {
        VQC_LOG_DEBUG('E', "Preference file %s is larger than %zu bytes, not read.", path.c_str(),
                      kMaxXmlDocumentBytes);
        return std::string();
    }
    std::ifstream stream(path, std::ios::binary);
    std::string text;
    std::string line;
    // getline drops the line ends and the lines are joined without a gap, so the parser sees the
    // document as one line.
    while (std::getline(stream, line))
    {
        text += line;
    }
    // A normal loop end sets the end-of-file state. Stopping without it, as when the file could
    // not be opened, means the text is incomplete and must not be parsed.
    if (stream.bad() || !stream.eof())
    {
        VQC_LOG_DEBUG('E', "Error reading file %s.", path.c_str());
        return std::string();
    }
    // Text after the first zero character is cut off; when there is none, find returns npos and
    // the whole text is kept.
    return text.substr(0, text.find('\0'));
}

void UserPreferences::loadPreferences()
{
    CAutoLock lock(m_lock);
    // The parts are joined without a separator, so m_directory has to end with one.
    const std::string path = m_directory + m_fileName;
    const std::string text = getPreferenceXml(path);
    if (text.empty())
    {
        return;
    }
    // The reader works on this object, so the file's values arrive here during the parse.
    XmlPrefMgr reader(*this);
    const long result = XmlParser(&reader, true).parseXml(text);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "XmlParser::parseXml", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Preference file %s could not be parsed", path.c_str());
        return;
    }
    // After a good parse the loaded state becomes the accepted one. m_pending is lowered last
    // because the setters raise it whenever a value differs from the one held.
    backupAutomaticPreferences();
    m_storedSet.deepCopy(m_workingSet);
    m_pending = false;
}

// The options are separate flags: setting the one for everything does not set the narrower ones.
// Callers therefore list each option that covers their value, and one match is enough.
bool UserPreferences::isRestricted(std::initializer_list<RestrictPrefCachingOption> options) const
{
    for (RestrictPrefCachingOption option : options)
    {
        if (m_cachingRestriction[option])
        {
            return true;
        }
    }
    return false;
}

// Takes no lock itself; both store methods call it with m_lock held. Returns 0 on success. Values
// left out because of a restriction disappear from the file, since the document is built anew on
// each write.
long UserPreferences::writePreferences(const AutomaticValues& values, const PreferenceInfo& controllable) const
{
    if (m_directory.empty())
    {
        VQC_LOG_RETURN_CODE('E', "UserPreferences::getPreferenceDir", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Preferences directory not found");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    QVXSaxWriter writer(m_directory, m_fileName, KestrelinkPreferences);
    // The writer refuses only invalid names; these are constants, and writeDocument reports the outcome.
    static_cast<void>(writer.startDocument(nullptr));
    // This restriction drops all the remembered values, yet the controllable preferences further
    // down are still written.
    if (isRestricted({kAll}))
    {
        VQC_LOG_DEBUG('I', "Local policy setting restricts caching preference information.");
    }
    else
    {
        // The combined restriction covers both groups at once; otherwise user names and
        // thumbprints are tested separately, so one group can be written without the other.
        if (isRestricted({kCredentialsAndThumbprints}))
        {
            VQC_LOG_DEBUG('I', "Local policy setting restricts caching user names, certificates thumbprint "
                               "preference information.");
        }
        else
        {
            if (isRestricted({kCredentials}))
            {
                VQC_LOG_DEBUG('I', "Local policy setting restricts caching user names preference information.");
            }
            else
            {
                StoreAttribute(writer, DefaultUser, values.defaultUser);
                StoreAttribute(writer, DefaultSecondUser, values.defaultSecondUser);
            }
            if (isRestricted({kThumbprints}))
            {
                VQC_LOG_DEBUG('I', "Local policy setting restricts caching certificates thumbprint preference "
                                   "information.");
            }
            else
            {
                StoreAttribute(writer, ClientCertThumbprint, values.clientCertThumbprint);
                // The writer refuses only invalid names; these are constants, and writeDocument reports the outcome.
                static_cast<void>(writer.startElement(MultiClientCertThumbprints, nullptr));
                // With no thumbprints the enclosing element is still written, just empty.
                for (const std::string& thumbprint : values.clientCertThumbprints)
                {
                    StoreAttribute(writer, MultiClientCertThumbprintEntry, thumbprint);
                }
                // The writer refuses only invalid names; these are constants, and writeDocument reports the outcome.
                static_cast<void>(writer.endElement(MultiClientCertThumbprints));
                StoreAttribute(writer, ServerCertThumbprint, values.serverCertThumbprint);
            }
        }
        // Host, group, proxy and token type are held back only by the restriction on everything,
        // which matches the options their setters pass.
        StoreAttribute(writer, DefaultHostName, values.defaultHostName);
        StoreAttribute(writer, DefaultHostAddress, values.defaultHostAddress);
        StoreAttribute(writer, DefaultGroup, values.defaultGroup);
        StoreAttribute(writer, ProxyHost, values.proxyHost);
        StoreAttribute(writer, ProxyPort, values.proxyPort);
        StoreAttribute(writer, SDITokenType, values.tokenType);
        if (isRestricted({kServerSelection}))
        {
            VQC_LOG_DEBUG('I', "Local policy setting restricts caching automatic headend selection "
                               "information.");
        }
        else if (!values.headendSelectionCache.empty())
        {
            StoreAttribute(writer, HeadendSelectionCache, values.headendSelectionCache);
        }
    }
    // The writer refuses only invalid names; these are constants, and writeDocument reports the outcome.
    static_cast<void>(writer.startElement(ControllablePreferences, nullptr));
    // Only the top-level preferences are listed here; each one writes its own children.
    for (const Preference* preference : controllable.getListPreferences())
    {
        StoreControllablePreference(writer, *preference);
    }
    static_cast<void>(writer.endElement(ControllablePreferences));
    static_cast<void>(writer.endDocument());
    return writer.writeDocument();
}

bool UserPreferences::storeAutomaticPreferences()
{
    CAutoLock lock(m_lock);
    if (!m_pending)
    {
        return true;
    }
    // Writes m_storedSet, not m_workingSet, so controllable changes that have not been stored yet
    // stay out of the file.
    const long result = writePreferences(m_current, m_storedSet);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "QVXSaxWriter::writeDocument", result, nullptr, "Write of user preferences failed.");
    }
    // The values become the saved ones whether or not they reached the file.
    backupAutomaticPreferences();
    return result == 0;
}

bool UserPreferences::storeControllablePreferences()
{
    CAutoLock lock(m_lock);
    if (!m_pending)
    {
        return true;
    }
    // Starts from the saved values so that an unsaved user name or host is not written along with
    // the controllable preferences. The server thumbprint and the selection cache are the
    // exceptions and go out with their current values.
    AutomaticValues values = m_saved;
    values.serverCertThumbprint = m_current.serverCertThumbprint;
    values.headendSelectionCache = m_current.headendSelectionCache;
    if (writePreferences(values, m_workingSet) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserPreferences::storePreferences", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Write of user preferences failed.");
        // Unlike storeAutomaticPreferences, a failed write leaves the accepted set as it was.
        return false;
    }
    // Updated only after the write succeeded, so m_storedSet keeps matching what was written.
    m_storedSet.deepCopy(m_workingSet);
    return true;
}

void UserPreferences::clearPendingPreferences()
{
    CAutoLock lock(m_lock);
    // Rolls back the automatic values to the last backup; the working set of controllable
    // preferences is not touched.
    m_current = m_saved;
    m_pending = false;
}

void UserPreferences::backupAutomaticPreferences()
{
    // Both loadPreferences and storeAutomaticPreferences call this with m_lock already held, so
    // the lock must let the same thread enter again.
    CAutoLock lock(m_lock);
    m_saved = m_current;
}

// Cuts the selection entries out of a larger text, from the first opening tag to the last closing
// one, and stores them as the cache. Text without an entry leaves the cache unchanged.
void UserPreferences::extractAHSCache(const std::string& text)
{
    const std::size_t first = text.find(kSelectionEntry);
    if (first == std::string::npos)
    {
        return;
    }
    const std::size_t last = text.rfind(kSelectionEntry);
    // One step back takes in the "<" before the name. At position 0 there is none, and subtracting
    // would wrap around.
    const std::size_t begin = first > 0 ? first - 1 : 0;
    // The array size of 15 covers the 14 letters and the ">" after them. In
    // "<X><SelectionEntry>a</SelectionEntry></X>" the name is found at 4 and 22, so characters 3
    // to 36 are kept. The minimum guards against text that ends right after the name.
    const std::size_t end = std::min(last + sizeof(kSelectionEntry), text.length());
    setAHSCacheXML(text.substr(begin, end - begin));
}

bool UserPreferences::hasUpdates() const
{
    CAutoLock lock(m_lock);
    return m_pending;
}

void UserPreferences::hasUpdates(bool pending)
{
    CAutoLock lock(m_lock);
    // Sets the flag directly: lowering it makes both store methods return true without writing,
    // and raising it makes them write even unchanged values.
    m_pending = pending;
}

void UserPreferences::setControllablePreference(const std::string& name, const std::string& value,
                                                std::map<std::string, std::string>& attributes,
                                                const std::string& parentName)
{
    CAutoLock lock(m_lock);
    // A refused preference leaves m_pending as it was, so changes already waiting are not
    // forgotten.
    if (m_workingSet.addNewPreference(name, value, attributes, parentName))
    {
        m_pending = true;
    }
}

// Writes the element with its value first and then, by recursion, its children inside it, so the
// nesting in the file follows the preference tree to its full depth.
void UserPreferences::StoreControllablePreference(SaxWriterIfc& writer, const Preference& preference)
{
    const std::string name = PreferenceBase::getPreferenceNameFromId(preference.getPreferenceId());
    // The writer refuses only invalid names; these come from the preference catalogue, and writeDocument reports the
    // outcome.
    static_cast<void>(writer.startElement(name, nullptr));
    static_cast<void>(writer.characters(preference.getPreferenceValue()));
    for (const Preference* child : preference.getChildren())
    {
        StoreControllablePreference(writer, *child);
    }
    static_cast<void>(writer.endElement(name));
}

// Despite the name, the value becomes the text of an element, not an XML attribute. An empty value
// still gives an element.
void UserPreferences::StoreAttribute(SaxWriterIfc& writer, const std::string& name, const std::string& value)
{
    // The writer refuses only invalid names; these come from the preference catalogue, and writeDocument reports the
    // outcome.
    static_cast<void>(writer.startElement(name, nullptr));
    static_cast<void>(writer.characters(value));
    static_cast<void>(writer.endElement(name));
}

// The selection cache is the single value reachable by id; another id is logged and reads as
// empty.
std::string UserPreferences::getAutomaticPreferenceValue(AutoPreferenceId id) const
{
    if (id != AutoPreferenceHeadendSelectionCache)
    {
        VQC_LOG_DEBUG('E', "Unknown automatic preference id %d", static_cast<int>(id));
        return std::string();
    }
    return getAHSCacheXML();
}

long UserPreferences::setAutomaticPreferenceValue(AutoPreferenceId id, const std::string& value)
{
    if (id != AutoPreferenceHeadendSelectionCache)
    {
        VQC_LOG_DEBUG('E', "Unknown automatic preference id %d", static_cast<int>(id));
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // Goes through the normal setter, so the restriction check and m_pending apply here too. The
    // result 0 says the value was accepted, not that it was written.
    setAHSCacheXML(value);
    return 0;
}

// The parameter is a reference on purpose: the field is copied by the return while the lock is
// held. Passing it by value would copy it before the lock is taken, while another thread might be
// changing it.
std::string UserPreferences::getValue(const std::string& value) const
{
    CAutoLock lock(m_lock);
    return value;
}

// The field is a member of m_current, passed by reference and compared and changed only under the
// lock. A restricted value is still kept in memory for use in this run; the write leaves it out.
// An empty value is never treated as restricted, as there is nothing to drop from the file.
void UserPreferences::setValue(std::string& field, const std::string& value,
                               std::initializer_list<RestrictPrefCachingOption> restrictingOptions)
{
    CAutoLock lock(m_lock);
    // A restricted value marks the file even when unchanged, so the next write drops it.
    if (!value.empty() && isRestricted(restrictingOptions))
    {
        m_pending = true;
    }
    if (value != field)
    {
        field = value;
        m_pending = true;
    }
}

std::string UserPreferences::getDefaultUser() const
{
    return getValue(m_current.defaultUser);
}

void UserPreferences::setDefaultUser(const std::string& value)
{
    // The options listed by a setter must match the conditions under which writePreferences leaves
    // the value out. If the two drift apart, a newly restricted value may not trigger the write
    // that removes it.
    setValue(m_current.defaultUser, value, {kCredentials, kCredentialsAndThumbprints, kAll});
}

std::string UserPreferences::getDefaultSecondUser() const
{
    return getValue(m_current.defaultSecondUser);
}

void UserPreferences::setDefaultSecondUser(const std::string& value)
{
    setValue(m_current.defaultSecondUser, value, {kCredentials, kCredentialsAndThumbprints, kAll});
}

std::string UserPreferences::getClientCertThumbprint() const
{
    return getValue(m_current.clientCertThumbprint);
}

void UserPreferences::setClientCertThumbprint(const std::string& value)
{
    setValue(m_current.clientCertThumbprint, value, {kThumbprints, kCredentialsAndThumbprints, kAll});
}

bool UserPreferences::hasClientCertThumbprint() const
{
    CAutoLock lock(m_lock);
    return !m_current.clientCertThumbprint.empty();
}

std::list<std::string> UserPreferences::getMultiClientCertThumbprints() const
{
    // Locks directly because getValue handles only strings; the list is copied before the lock is
    // released.
    CAutoLock lock(m_lock);
    return m_current.clientCertThumbprints;
}

void UserPreferences::setMultiClientCertThumbprints(const std::list<std::string>& thumbprints)
{
    CAutoLock lock(m_lock);
    // Follows the same two rules as setValue, for a list: a restricted value that is not empty
    // marks the file even if unchanged.
    if (!thumbprints.empty() && isRestricted({kThumbprints, kCredentialsAndThumbprints, kAll}))
    {
        m_pending = true;
    }
    // The comparison depends on order, so the same thumbprints in another sequence count as a
    // change.
    if (thumbprints != m_current.clientCertThumbprints)
    {
        m_current.clientCertThumbprints = thumbprints;
        m_pending = true;
    }
}

bool UserPreferences::hasMultiClientCertThumbprints() const
{
    CAutoLock lock(m_lock);
    return !m_current.clientCertThumbprints.empty();
}

std::string UserPreferences::getServerCertThumbprint() const
{
    return getValue(m_current.serverCertThumbprint);
}

void UserPreferences::setServerCertThumbprint(const std::string& value)
{
    setValue(m_current.serverCertThumbprint, value, {kThumbprints, kCredentialsAndThumbprints, kAll});
}

bool UserPreferences::hasServerCertThumbprint() const
{
    CAutoLock lock(m_lock);
    return !m_current.serverCertThumbprint.empty();
}

std::string UserPreferences::getDefaultHostName() const
{
    return getValue(m_current.defaultHostName);
}

void UserPreferences::setDefaultHostName(const std::string& value)
{
    // Only the restriction on everything applies; restrictions on user names or thumbprints do not
    // affect host values.
    setValue(m_current.defaultHostName, value, {kAll});
}

std::string UserPreferences::getDefaultHostAddress() const
{
    return getValue(m_current.defaultHostAddress);
}

void UserPreferences::setDefaultHostAddress(const std::string& value)
{
    setValue(m_current.defaultHostAddress, value, {kAll});
}

std::string UserPreferences::getDefaultGroup() const
{
    return getValue(m_current.defaultGroup);
}

void UserPreferences::setDefaultGroup(const std::string& value)
{
    setValue(m_current.defaultGroup, value, {kAll});
}

std::string UserPreferences::getProxyHost() const
{
    return getValue(m_current.proxyHost);
}

void UserPreferences::setProxyHost(const std::string& value)
{
    setValue(m_current.proxyHost, value, {kAll});
}

std::string UserPreferences::getProxyPort() const
{
    return getValue(m_current.proxyPort);
}

void UserPreferences::setProxyPort(const std::string& value)
{
    setValue(m_current.proxyPort, value, {kAll});
}

enum SDITokenType UserPreferences::getSDITokenType() const
{
    // The type is kept as its file text and converted on each read, so an unknown word taken from
    // the file is logged here, not while loading.
    return convertSDITokenType(getValue(m_current.tokenType));
}

// The keyword enum is needed in the parameter: within the class, the string constant SDITokenType
// hides the type of the same name.
void UserPreferences::setSDITokenType(enum SDITokenType type)
{
    setValue(m_current.tokenType, convertSDITokenType(type), {kAll});
}

std::string UserPreferences::getAHSCacheXML() const
{
    return getValue(m_current.headendSelectionCache);
}

void UserPreferences::setAHSCacheXML(const std::string& value)
{
    // The selection cache has a restriction of its own, separate from those on user names and
    // thumbprints.
    setValue(m_current.headendSelectionCache, value, {kServerSelection, kAll});
}

enum SDITokenType UserPreferences::convertSDITokenType(const std::string& text) const
{
    // Empty text simply means no token and is not logged, whereas an unknown word is an error.
    // Both end as SDI_TOKEN_NONE, so callers need no failure case.
    if (text.empty())
    {
        return SDI_TOKEN_NONE;
    }
    const auto entry = m_tokenTypes.find(text);
    if (entry == m_tokenTypes.end())
    {
        VQC_LOG_RETURN_CODE('E', "UserPreferences::convertSDITokenType", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Invalid sdi token - %s", text.c_str());
        return SDI_TOKEN_NONE;
    }
    return entry->second;
}

std::string UserPreferences::convertSDITokenType(enum SDITokenType type) const
{
    // The table is keyed by text, so this direction has to search the values. A type that is not
    // in it is logged and stored as "none", which keeps unknown words out of the file.
    for (const auto& [text, value] : m_tokenTypes)
    {
        if (value == type)
        {
            return text;
        }
    }
    VQC_LOG_RETURN_CODE('E', "UserPreferences::convertSDITokenType", GLOBAL_ERROR_UNEXPECTED, nullptr,
                        "Invalid sdi type - %d", static_cast<int>(type));
    return NoSDIToken;
}

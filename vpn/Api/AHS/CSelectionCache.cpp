/*
 * Keeps the ranked headends of each known network in a map and mirrors that map as XML text in the
 * global preferences. Construction registers the instance, loads the settings, parses the stored
 * text and then works out the key items of the present network, on which later lookups and stores
 * depend. A lookup finds an entry by one shared key item and then checks its headends and its age.
 * A store files the entry under a key built from all the items and writes the whole map out again.
 * Both loading and writing ask the local policy first.
 */
#include "Api/AHS/CSelectionCache.h"

#include <algorithm>
#include <memory>

#include "Api/AHS/XmlAHSMgr.h"
#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SystemUtilities.h"
#include "Common/Foundation/Xml/QVXSaxWriter.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "Common/Network/CNetInterface.h"
#include "StatusCodes.h"

namespace
{

constexpr std::uint64_t kSecondsPerDay = 86400;
const std::string kDelimiter = ";";

bool isCachingRestricted(const LocalKLPolicyInfo& policy)
{
    const std::vector<bool> restriction = policy.RestrictPrefCaching();
    // An option beyond the end of the policy's list counts as not set, so a short or empty list
    // restricts nothing and is not indexed out of range.
    const auto isSet = [&restriction](RestrictPrefCachingOption option)
    { return static_cast<std::size_t>(option) < restriction.size() && restriction[option]; };
    return isSet(RESTRICT_PREF_CACHING_AUTOMATIC_SERVER_SELECTION) || isSet(RESTRICT_PREF_CACHING_ALL);
}

// The preference manager's global file and local policy, each failure logged for function: 0, or the cache's
// status of the one that could not be read (the global file or the local policy).
long globalFileAndPolicy(PreferenceMgr& preferences, std::shared_ptr<UserPreferences>& file, LocalKLPolicyInfo& policy,
                         const char* function)
{
    long rc = preferences.getParsedPreferenceFile(PreferenceScopeGlobal, file);
    // A null file fails even when the status is 0, because both callers use the pointer without
    // checking it again.
    if (rc != 0 || !file)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', "PreferenceMgr::getParsedPreferenceFile", rc, nullptr, nullptr);
        return SELECTIONCACHE_ERROR_UNABLE_TO_READ_PREFS;
    }
    rc = preferences.getLocalPolicyInfo(policy);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', "PreferenceMgr::getLocalPolicyInfo", rc, nullptr, nullptr);
        return SELECTIONCACHE_ERROR_UNABLE_TO_READ_LOCAL_POLICY;
    }
    return 0;
}

} // namespace

long CSelectionCache::createSingletonInstance(CSelectionCache*& instance)
{
    // Held across both the check and the construction, so that no other thread can register an
    // instance in between. The constructor takes the same lock again on this thread, so the lock
    // has to allow re-entry.
    CAutoLock lock(instanceLock());
    instance = nullptr;
    if (hasInstance())
    {
        return SELECTIONCACHE_ERROR_ALREADY_INITIALIZED;
    }
    long status = 0;
    auto* created = new CSelectionCache(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSelectionCache::CSelectionCache", status, nullptr, nullptr);
        // A failed load happens after registerInstance, so the object is given back through
        // releaseInstance to undo that registration; otherwise the next call could find an
        // instance that nobody owns.
        created->releaseInstance();
        return status;
    }
    instance = created;
    return 0;
}

CSelectionCache::CSelectionCache(long& status)
{
    CAutoLock lock(instanceLock());
    if (hasInstance())
    {
        status = SELECTIONCACHE_ERROR_INSTANCE_ALREADY_EXISTS;
        return;
    }
    registerInstance(this);
    // The settings must be in place before the load, since hasExpired judges any entry passed to
    // AddEntry by uiCacheLifetimeDays.
    CAHSSettings::GetSettings(m_settings);
    // Both failures of the load, the unreadable file and the unreadable policy, reach the caller
    // as this one status.
    if (buildCacheFromPrefs() != 0)
    {
        status = SELECTIONCACHE_ERROR_UNABLE_TO_READ_PREFS;
        return;
    }
    // Without key items the cache finds and stores nothing; the selection still runs.
    static_cast<void>(calculateKey(m_keyItems));
    status = 0;
}

long CSelectionCache::buildCacheFromPrefs()
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return SELECTIONCACHE_ERROR_UNABLE_TO_READ_PREFS;
    }
    std::shared_ptr<UserPreferences> file;
    LocalKLPolicyInfo policy;
    const long rc = globalFileAndPolicy(*preferences, file, policy, "buildCacheFromPrefs");
    if (rc != 0)
    {
        return rc;
    }
    const std::string stored = file->getAHSCacheXML();
    // A restriction is not a failure: the status stays 0 and nothing is loaded, so the selection
    // goes on to probe. The stored text is left alone here; updateCache empties it at the next
    // store.
    if (isCachingRestricted(policy))
    {
        if (!stored.empty())
        {
            VQC_LOG_DEBUG('I', "Local policy setting restricts using automatic headend selection cache information.");
        }
        return 0;
    }
    XmlAHSMgr reader(*this);
    XmlParser parser(&reader, false);
    // The stored text is a run of sibling elements, while an XML document needs a single root, so
    // one is wrapped around it. With the wrapper, an empty stored text is also a well-formed
    // document.
    const long parsed = parser.parseXml("<HeadendSelectionCache>" + stored + "</HeadendSelectionCache>");
    if (parsed != 0)
    {
        // Whatever was read before the fault goes too; the next write stores a whole cache.
        VQC_LOG_RETURN_CODE('E', "buildCacheFromPrefs", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Unable to parse OGS cache xml");
        m_entries.clear();
    }
    return 0;
}

long CSelectionCache::calculateKey(std::vector<std::string>& items)
{
    // Cleared first, so that each failure below leaves an empty list, which findDnsCacheEntry and
    // AddEntry take to mean that the network is unknown.
    items.clear();
    long rc = 0;
    CNetInterface interfaces(rc, nullptr);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface", rc, nullptr, nullptr);
        return SELECTIONCACHE_ERROR_UNABLE_TO_GET_DNS_INFO;
    }
    std::vector<CNetInterfaceBase::CInterfaceInfo> records;
    rc = interfaces.EnumerateInterfaces(records, true, true, true);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface::EnumerateInterfaces", rc, nullptr, nullptr);
        return SELECTIONCACHE_ERROR_UNABLE_TO_GET_DNS_INFO;
    }
    items = keyItems(records);
    return items.empty() ? SELECTIONCACHE_ERROR_UNABLE_TO_GET_DNS_INFO : 0;
}

std::vector<std::string> CSelectionCache::keyItems(const std::vector<CNetInterfaceBase::CInterfaceInfo>& records)
{
    std::vector<std::string> items;
    for (const CNetInterfaceBase::CInterfaceInfo& record : records)
    {
        for (const CIPAddr& server : record.dnsServers)
        {
            // Site-local addresses are not unique between sites, so the same one could make two
            // unrelated networks look alike.
            if (!server.IsIPv6SiteLocalAddress())
            {
                items.push_back(record.dnsDomain + "|" + server.getIPAddrStr());
            }
        }
    }
    return items;
}

// Walks the items from last to first and keeps the first sighting of each: "a|1", "b|2", "a|1"
// becomes "a|1;b|2;". The closing delimiter matters, because splitString ignores a last piece that
// lacks one.
std::string CSelectionCache::entryKey(const std::vector<std::string>& items)
{
    std::string key;
    std::vector<std::string> taken;
    for (auto item = items.rbegin(); item != items.rend(); ++item)
    {
        // Compared whole: an item that only occurs inside another ("a|1.1.1.1" in
        // "xa|1.1.1.1") is a different network and keeps its place in the key.
        if (std::find(taken.begin(), taken.end(), *item) == taken.end())
        {
            taken.push_back(*item);
            key += *item + kDelimiter;
        }
    }
    return key;
}

void CSelectionCache::splitString(const std::string& text, const std::string& delimiter,
                                  std::vector<std::string>& pieces)
{
    // An empty delimiter would be found at the same position again and again, and the loop below
    // would not end.
    if (delimiter.empty())
    {
        return;
    }
    std::size_t start = 0;
    // With ";" the text "a;b;c" yields "a" and "b" but not "c", and ";;" yields two empty pieces.
    for (std::size_t end = text.find(delimiter); end != std::string::npos; end = text.find(delimiter, start))
    {
        pieces.push_back(text.substr(start, end - start));
        start = end + delimiter.length();
    }
}

bool CSelectionCache::findDnsCacheEntry(std::string& key, CCacheEntry& entry) const
{
    key.clear();
    if (m_keyItems.empty() || m_entries.empty())
    {
        return false;
    }
    for (const auto& [entryKeyText, cached] : m_entries)
    {
        std::vector<std::string> pieces;
        splitString(entryKeyText, kDelimiter, pieces);
        for (const std::string& piece : pieces)
        {
            if (std::find(m_keyItems.begin(), m_keyItems.end(), piece) != m_keyItems.end())
            {
                key = entryKeyText;
                entry = cached;
                return true;
            }
        }
    }
    return false;
}

// Sorting makes the order of the headends irrelevant, but repeats count: "a;a;" does not equal
// "a;". Only the given text is lower-cased here, so an entry has to hold its known headends in
// lower case already to match.
bool CSelectionCache::isCacheCurrent(const std::string& knownHeadends, const CCacheEntry& entry)
{
    std::vector<std::string> given;
    splitString(CStringUtils::toLower(knownHeadends), kDelimiter, given);
    std::vector<std::string> stored;
    splitString(entry.GetKnownHeadends(), kDelimiter, stored);
    if (given.size() != stored.size())
    {
        return false;
    }
    std::sort(given.begin(), given.end());
    std::sort(stored.begin(), stored.end());
    return given == stored;
}

bool CSelectionCache::hasExpired(std::uint64_t timestamp) const
{
    // The days are widened to 64 bits before multiplying. Fourteen days make 1209600 seconds, so
    // an entry stamped 1000000 is still valid at 2209600 and expires one second later.
    const std::uint64_t lifetime = static_cast<std::uint64_t>(m_settings.uiCacheLifetimeDays) * kSecondsPerDay;
    return timestamp + lifetime < static_cast<std::uint64_t>(GetCurrentTimeSeconds());
}

bool CSelectionCache::IsInCache(const std::string& knownHeadends, CCacheEntry& entry)
{
    std::string key;
    CCacheEntry found;
    if (!findDnsCacheEntry(key, found))
    {
        return false;
    }
    if (!isCacheCurrent(knownHeadends, found) || hasExpired(found.GetTimestamp()))
    {
        // Only the map changes here; the preference text keeps the entry until updateCache next
        // runs. The caller's entry stays untouched on this path.
        m_entries.erase(key);
        return false;
    }
    entry = found;
    return true;
}

long CSelectionCache::AddEntry(CCacheEntry& entry)
{
    if (m_keyItems.empty())
    {
        return SELECTIONCACHE_ERROR_UNABLE_TO_GET_DNS_INFO;
    }
    // An expired entry is turned away before updateCache, so the stored text is not rewritten for
    // it.
    const long rc = AddEntry(entry, entryKey(m_keyItems));
    if (rc != 0)
    {
        return rc;
    }
    return updateCache();
}

long CSelectionCache::AddEntry(CCacheEntry& entry, const std::string& key)
{
    // Zero means not yet stamped and has to skip this test, because counted from zero the entry
    // would look long expired.
    if (entry.GetTimestamp() != 0 && hasExpired(entry.GetTimestamp()))
    {
        return SELECTIONCACHE_ERROR_CACHE_ENTRY_HAS_EXPIRED;
    }
    // An entry that brings its own stamp keeps it, so adding it again does not extend its life.
    if (entry.GetTimestamp() == 0)
    {
        entry.SetTimestamp(static_cast<std::uint64_t>(GetCurrentTimeSeconds()));
    }
    m_entries.insert_or_assign(key, entry);
    return 0;
}

void CSelectionCache::storeAttribute(SaxWriterIfc* writer, const std::string& name, const std::string& value)
{
    // The names are constants, so the writer takes them; its document reports the outcome.
    static_cast<void>(writer->startElement(name, nullptr));
    static_cast<void>(writer->characters(value));
    static_cast<void>(writer->endElement(name));
}

long CSelectionCache::updateCache()
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return SELECTIONCACHE_ERROR_UNABLE_TO_READ_PREFS;
    }
    std::shared_ptr<UserPreferences> file;
    LocalKLPolicyInfo policy;
    const long rc = globalFileAndPolicy(*preferences, file, policy, "updateCache");
    if (rc != 0)
    {
        return rc;
    }
    // The policy is read afresh at each write, so a restriction that came into force after loading
    // still empties the stored text. The entries in memory are kept.
    if (isCachingRestricted(policy))
    {
        VQC_LOG_DEBUG('I', "Local policy setting restricts caching automatic headend selection information.");
        file->setAHSCacheXML("");
        file->hasUpdates(true);
        return 0;
    }
    QVXSaxWriter writer("", "", "");
    // The whole map is written, not just the newest entry, so entries that IsInCache erased
    // disappear from the stored text at this point.
    for (const auto& [key, entry] : m_entries)
    {
        // An empty key splits into no pieces and could not be matched by any network.
        if (key.empty())
        {
            continue;
        }
        static_cast<void>(writer.startElement("SelectionEntry", nullptr));
        storeAttribute(&writer, "DNS", key);
        std::vector<CHeadendRTT> headends;
        static_cast<void>(entry.GetHeadendList(headends));
        for (const CHeadendRTT& headend : headends)
        {
            static_cast<void>(writer.startElement("HeadendRTTInfo", nullptr));
            storeAttribute(&writer, "Headend", headend.GetHeadend());
            storeAttribute(&writer, "RTT", std::to_string(headend.GetRTT()));
            static_cast<void>(writer.endElement("HeadendRTTInfo"));
        }
        storeAttribute(&writer, "KnownHeadends", entry.GetKnownHeadends());
        // The value is the time of storing, despite the element's name. hasExpired adds the
        // lifetime when it checks, so a changed uiCacheLifetimeDays also applies to entries stored
        // earlier.
        storeAttribute(&writer, "Expiration", std::to_string(entry.GetTimestamp()));
        static_cast<void>(writer.endElement("SelectionEntry"));
    }
    file->setAHSCacheXML(writer.getDocument());
    file->hasUpdates(true);
    return 0;
}

std::string CSelectionCache::toString() const
{
    std::string text;
    for (const auto& [key, entry] : m_entries)
    {
        text += key + " ->\n" + entry.toString() + "\n";
    }
    return text;
}

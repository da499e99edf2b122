#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Api/AHS/AHSSettings.h"
#include "Api/AHS/CCacheEntry.h"
#include "Common/Foundation/Utility/CAcquiredInstance.h"
#include "Common/Network/CNetInterfaceBase.h"

class SaxWriterIfc;

// The outcomes of earlier headend selections, per network, kept as the
// headend-selection cache XML of the global preference file (a sequence of
// "SelectionEntry" elements, read when the cache is created and rewritten whenever
// it gains an entry). The local policy's caching restriction (AutomaticServerSelection
// or All) keeps it from being read and empties it when written.
//
// A network is known by its key items, "<DNS domain>|<DNS server>" for each DNS
// server of each interface record (IPv6 site-local servers left out). An entry is
// stored under a key made of the items; it serves a network that shares one item
// with that key exactly, while the profile offers the same headends, for
// uiCacheLifetimeDays after it was stored. A stored text that does not parse is
// discarded and rebuilt at the next write.
//
// A process-wide singleton with an acquisition count, created for each selection
// and released with it. The instance lock guards the registration; the entries have no
// lock: a selection calls the cache from one thread at a time (the finishing lock
// orders the timer's thread after the selection's).
class CSelectionCache : public CAcquiredInstance<CSelectionCache>
{
public:
    // Creates, loads and registers the one instance (count 1). SELECTIONCACHE_ERROR_
    // ALREADY_INITIALIZED while one exists; SELECTIONCACHE_ERROR_UNABLE_TO_READ_PREFS
    // (no instance left behind) when the preferences or the local policy cannot be
    // read. The key items are computed here; without DNS data they stay empty and
    // the cache finds and stores nothing.
    [[nodiscard]] static long createSingletonInstance(CSelectionCache*& instance);
    // The same steps for an object made by its caller, which gives it back with
    // releaseInstance whatever the status: registers it as the instance (count 1)
    // unless one exists (SELECTIONCACHE_ERROR_INSTANCE_ALREADY_EXISTS, nothing
    // registered), loads it (SELECTIONCACHE_ERROR_UNABLE_TO_READ_PREFS) and computes
    // the key items.
    explicit CSelectionCache(long& status);

    // Whether a valid entry serves the present network and these known headends; a
    // stale or expired entry found on the way is removed (in memory).
    bool IsInCache(const std::string& knownHeadends, CCacheEntry& entry);
    // Stores the entry for the present network (stamping it when unstamped) and
    // rewrites the cache XML in the global preference file (in memory; saving the
    // file is the caller's). SELECTIONCACHE_ERROR_UNABLE_TO_GET_DNS_INFO without key
    // items.
    [[nodiscard]] long AddEntry(CCacheEntry& entry);
    // Stores the entry under the key, replacing one of the same key;
    // SELECTIONCACHE_ERROR_CACHE_ENTRY_HAS_EXPIRED (nothing stored) for an expired one.
    [[nodiscard]] long AddEntry(CCacheEntry& entry, const std::string& key);

    // The first entry, in key order, one of whose key pieces equals a key item.
    bool findDnsCacheEntry(std::string& key, CCacheEntry& entry) const;
    // The given known headends (lower-cased) and the entry's, each as a sorted list
    // of pieces, are equal.
    static bool isCacheCurrent(const std::string& knownHeadends, const CCacheEntry& entry);
    [[nodiscard]] long buildCacheFromPrefs();
    [[nodiscard]] long updateCache();
    // The present network's key items from the host's interfaces;
    // SELECTIONCACHE_ERROR_UNABLE_TO_GET_DNS_INFO when there are none.
    [[nodiscard]] static long calculateKey(std::vector<std::string>& items);
    // The key items of interface records, in record and server order.
    static std::vector<std::string> keyItems(const std::vector<CNetInterfaceBase::CInterfaceInfo>& records);
    // The entry key: the items in reverse order, each followed by ";", an item left
    // out when it equals one already in the key.
    static std::string entryKey(const std::vector<std::string>& items);
    // Appends each piece of text that is followed by the delimiter; text after the
    // last delimiter is not taken.
    static void splitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces);
    // One element with text.
    static void storeAttribute(SaxWriterIfc* writer, const std::string& name, const std::string& value);
    // Every entry in key order: its key, " ->", its toString. Diagnostic.
    std::string toString() const;

    // The key items computed at creation.
    const std::vector<std::string>& getKeyItems() const { return m_keyItems; }

    CSelectionCache(const CSelectionCache&) = delete;
    CSelectionCache& operator=(const CSelectionCache&) = delete;

private:
    friend class CAcquiredInstance<CSelectionCache>;

    ~CSelectionCache() = default;

    bool hasExpired(std::uint64_t timestamp) const;

    std::map<std::string, CCacheEntry> m_entries;
    HS_SETTINGS m_settings;
    std::vector<std::string> m_keyItems;
};

// The selection cache against the global preference file and the DNS data of a
// network made in a private namespace (one interface; the resolver's domain
// "corp.test" and server 192.0.2.53 give the key item "corp.test|192.0.2.53").

#include <ctime>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AhsNamespace.h"
#include "Api/AHS/CSelectionCache.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

using ahs_test::inNamespace;

// An entry's key is a list of items, each closed by a semicolon. getKeyItems returns the same item
// without it.
const std::string kNetworkKey = "corp.test|192.0.2.53;";

// Leaves out the elements whose argument is empty, so a test can store an entry with missing
// values. Nothing is escaped: arguments must already be valid XML text.
std::string entryXml(const std::string& key, const std::string& headends, const std::string& known,
                     const std::string& expiration)
{
    std::string text = "<SelectionEntry><DNS>" + key + "</DNS>" + headends;
    if (!known.empty())
    {
        text += "<KnownHeadends>" + known + "</KnownHeadends>";
    }
    if (!expiration.empty())
    {
        text += "<Expiration>" + expiration + "</Expiration>";
    }
    return text + "</SelectionEntry>";
}

// An empty rtt drops the whole RTT element instead of writing an empty one.
std::string headendXml(const std::string& headend, const std::string& rtt)
{
    return "<HeadendRTTInfo><Headend>" + headend + "</Headend>" + (rtt.empty() ? "" : "<RTT>" + rtt + "</RTT>") +
           "</HeadendRTTInfo>";
}

// The global file holding the cache text as the client stores it.
std::string globalWithCache(const std::string& cache)
{
    // CDATA lets the cache's own markup pass through the preference file as plain text. The cache
    // text must therefore not contain the closing sequence of a CDATA section.
    return ahs_test::globalFile("<HeadendSelectionCache><![CDATA[" + cache + "]]></HeadendSelectionCache>");
}

// Seconds since the epoch as decimal text, the form of the Expiration element. The value is the
// time the entry was made, not when it runs out.
std::string secondsAgo(std::time_t seconds)
{
    return std::to_string(std::time(nullptr) - seconds);
}

// Runs body with the network, the preferences and a created cache->
// The body may release the cache and create another in its place.
void withCache(vqc_test::PrivateNamespace& ns,
               const std::function<void(ahs_test::Preferences&, CSelectionCache*&)>& body,
               const std::string& resolvConf = "nameserver 192.0.2.53\nsearch corp.test\n")
{
    ns.writeFile(ahs_test::kProfileDir + "corp.xml", ahs_test::profile({{"Gate", "gate.test"}}));
    inNamespace(ns,
                [&body, &resolvConf]
                {
                    // An empty resolvConf selects the case without DNS data: no network is made at
                    // all.
                    if (!resolvConf.empty())
                    {
                        ahs_test::makeNetwork(resolvConf);
                    }
                    else
                    {
                        vqc_test::noSystemBus();
                    }
                    // Created before the cache, which loads its text from the preferences, and
                    // still alive when the cache is released below.
                    ahs_test::Preferences preferences;
                    CSelectionCache* cache = nullptr;
                    ASSERT_EQ(CSelectionCache::createSingletonInstance(cache), 0);
                    body(preferences, cache);
                    // A body that releases the cache must put a new one or null into the
                    // reference, or the old pointer would be released a second time here.
                    if (cache != nullptr)
                    {
                        cache->releaseInstance();
                    }
                });
}

TEST(SelectionCacheFile, EachEntryIsReadFromItsOwnValuesAndExpiredOnesAreDropped)
{
    vqc_test::PrivateNamespace ns;
    // The first entry lacks a time; the second lacks its RTT and known headends,
    // which must not come from the first; the third is older than 14 days.
    ns.writeFile(
        ahs_test::kGlobalPath,
        globalWithCache(entryXml("x|10.0.0.9;", headendXml("a.test", "40"), "a.test;", "") +
                        entryXml(kNetworkKey, headendXml("c.test", ""), "", secondsAgo(100)) +
                        entryXml("old|10.0.0.2;", headendXml("d.test", "5"), "d.test;", secondsAgo(15 * 86400))));
    // Taken before the cache loads, as the lower bound for the time given to the entry that was
    // stored without one.
    const std::time_t before = std::time(nullptr);
    withCache(ns,
              [before](ahs_test::Preferences&, CSelectionCache*& cache)
              {
                  // One item per interface record, repeats kept.
                  EXPECT_THAT(cache->getKeyItems(), testing::Each(std::string("corp.test|192.0.2.53")));
                  // Each also holds for an empty list, so the check above needs this one to mean
                  // anything.
                  EXPECT_FALSE(cache->getKeyItems().empty());
                  CCacheEntry entry;
                  // The stored entry has no known headends, and the empty list asked for matches
                  // that. Had "a.test;" leaked in from the entry before it, the lookup would fail.
                  ASSERT_TRUE(cache->IsInCache("", entry));
                  std::vector<CHeadendRTT> headends;
                  EXPECT_EQ(entry.GetHeadendList(headends), 0);
                  ASSERT_EQ(headends.size(), 1u);
                  EXPECT_EQ(headends[0].GetHeadend(), "c.test");
                  // A missing RTT reads as 0, not as the 40 of the first entry.
                  EXPECT_EQ(headends[0].GetRTT(), 0u);
                  const std::string text = cache->toString();
                  // 15 days are 1296000 seconds, past the 1209600 of 14 days, so the third entry
                  // is dropped while loading.
                  EXPECT_EQ(text.find("old|"), std::string::npos) << text;
                  std::smatch stamp;
                  // Finds the first entry by its key, skips two lines and captures the digits of
                  // its timestamp line.
                  ASSERT_TRUE(std::regex_search(text, stamp,
                                                std::regex(R"(x\|10\.0\.0\.9; ->\n[^\n]*\n[^\n]*\ntimestamp: (\d+))")))
                      << text;
                  EXPECT_GE(std::stoll(stamp[1].str()), static_cast<long long>(before));
              });
}

TEST(SelectionCacheFile, AnEntryServesTheNetworkThroughAnyKeyItemWhileTheProfileOffersTheSameHeadends)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(
        ahs_test::kGlobalPath,
        globalWithCache(entryXml("x|9.9.9.9;" + kNetworkKey, headendXml("b.test", "30") + headendXml("a.test", "60"),
                                 "a.test;b.test;", secondsAgo(100))));
    withCache(ns,
              [](ahs_test::Preferences&, CSelectionCache*& cache)
              {
                  CCacheEntry entry;
                  // The key matches by its second item, and the headends are compared as a set:
                  // neither order nor letter case counts. The list read back below keeps its
                  // stored form.
                  EXPECT_TRUE(cache->IsInCache("B.TEST;a.test;", entry));
                  EXPECT_EQ(entry.GetListSize(), 2u);
                  EXPECT_EQ(entry.GetKnownHeadends(), "a.test;b.test;");
                  // Another profile: the entry is stale and goes.
                  EXPECT_FALSE(cache->IsInCache("a.test;c.test;", entry));
                  // This list matched a moment ago. That it now fails shows the entry was removed
                  // by the mismatch, not merely passed over.
                  EXPECT_FALSE(cache->IsInCache("a.test;b.test;", entry));
              });
}

TEST(SelectionCacheFile, AStoredEntryIsWrittenAsTextTheNextCacheReadsBack)
{
    vqc_test::PrivateNamespace ns;
    withCache(ns,
              [](ahs_test::Preferences& preferences, CSelectionCache*& cache)
              {
                  // The port's colon and the characters & and < test the escaping: written raw,
                  // the last two would make the stored XML unreadable.
                  CCacheEntry entry(std::vector<CHeadendRTT>{{"b.test:8443", 30}, {"odd&<name", 60}});
                  entry.SetKnownHeadends("odd&<name;b.test:8443;");
                  const std::time_t before = std::time(nullptr);
                  ASSERT_EQ(cache->AddEntry(entry), 0);
                  // The time is read from the caller's own entry after the call, not from a copy
                  // fetched from the cache.
                  EXPECT_GE(entry.GetTimestamp(), static_cast<std::uint64_t>(before));
                  const std::string text = preferences.global()->getAHSCacheXML();
                  // rfind with position 0 can match at the start alone, so this checks how the
                  // text begins.
                  EXPECT_EQ(text.rfind("\n<SelectionEntry>\n<DNS>" + kNetworkKey + "</DNS>", 0), 0u) << text;
                  // Adding an entry changes the preferences in memory and marks them. The file is
                  // written by saveGlobal, which has to run before the reload below.
                  EXPECT_TRUE(preferences.global()->hasUpdates());
                  preferences.saveGlobal();
                  // The old instance must be gone before another can be created, and the new one
                  // then has to get the entry from the reloaded file.
                  cache->releaseInstance();

                  preferences.reload();
                  ASSERT_EQ(CSelectionCache::createSingletonInstance(cache), 0);
                  CCacheEntry found;
                  EXPECT_TRUE(cache->IsInCache("b.test:8443;odd&<name;", found));
                  EXPECT_EQ(found.toString(), entry.toString());
              });
}

TEST(SelectionCacheFile, AMalformedStoredCacheIsDiscardedAndRebuilt)
{
    vqc_test::PrivateNamespace ns;
    // The HeadendRTTInfo element is never closed, which makes the text malformed XML.
    ns.writeFile(ahs_test::kGlobalPath,
                 globalWithCache("<SelectionEntry><DNS>" + kNetworkKey + "</DNS><HeadendRTTInfo></SelectionEntry>"));
    ns.writeFile(ahs_test::kProfileDir + "corp.xml", ahs_test::profile({{"Gate", "gate.test"}}));
    inNamespace(ns,
                []
                {
                    ahs_test::makeNetwork();
                    ahs_test::Preferences preferences;
                    // The log must be listening before the cache is created, because the parse
                    // error is written during loading. withCache creates the cache itself, so it
                    // is not used here.
                    vqc_test::LogCapture log;
                    CSelectionCache* cache = nullptr;
                    // An unreadable cache is not an error for the caller: creation succeeds and
                    // starts with no entries.
                    ASSERT_EQ(CSelectionCache::createSingletonInstance(cache), 0);
                    EXPECT_EQ(log.count("Unable to parse OGS cache xml"), 1u);
                    CCacheEntry entry;
                    EXPECT_FALSE(cache->IsInCache("", entry));
                    CCacheEntry fresh(std::vector<CHeadendRTT>{{"a.test", 10}});
                    fresh.SetKnownHeadends("a.test;");
                    ASSERT_EQ(cache->AddEntry(fresh), 0);
                    cache->releaseInstance();

                    // Reads the text AddEntry left in the same preferences object; nothing was
                    // saved or reloaded. The count of parse errors staying at 1 shows that the
                    // malformed text was replaced.
                    ASSERT_EQ(CSelectionCache::createSingletonInstance(cache), 0);
                    EXPECT_TRUE(cache->IsInCache("a.test;", entry));
                    EXPECT_EQ(log.count("Unable to parse"), 1u);
                    cache->releaseInstance();
                });
}

TEST(SelectionCacheFile, LocalPolicyRestrictionKeepsTheCacheOutOfTheFile)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kPolicyPath, ahs_test::localPolicy("AutomaticServerSelection"));
    // Without the policy this entry would be found: right network, right headends, 100 seconds
    // old.
    ns.writeFile(ahs_test::kGlobalPath,
                 globalWithCache(entryXml(kNetworkKey, headendXml("a.test", "10"), "a.test;", secondsAgo(100))));
    withCache(ns,
              [](ahs_test::Preferences& preferences, CSelectionCache*& cache)
              {
                  // Started after the cache was loaded, so the single restriction line counted
                  // below comes from the calls in this body.
                  vqc_test::LogCapture log;
                  CCacheEntry entry;
                  EXPECT_FALSE(cache->IsInCache("a.test;", entry));
                  CCacheEntry fresh(std::vector<CHeadendRTT>{{"a.test", 10}});
                  // The restriction is reported as success and a log line, not as an error code.
                  // The text in the preferences stays empty.
                  EXPECT_EQ(cache->AddEntry(fresh), 0);
                  EXPECT_EQ(
                      log.count("Local policy setting restricts caching automatic headend selection information."), 1u);
                  EXPECT_EQ(preferences.global()->getAHSCacheXML(), "");
              });
}

TEST(SelectionCacheFile, WithoutDnsDataNothingIsFoundOrStored)
{
    vqc_test::PrivateNamespace ns;
    withCache(
        ns,
        [](ahs_test::Preferences& preferences, CSelectionCache*& cache)
        {
            EXPECT_TRUE(cache->getKeyItems().empty());
            CCacheEntry entry(std::vector<CHeadendRTT>{{"a.test", 10}});
            // With no key given, AddEntry builds one from the DNS data and fails when there is
            // none.
            EXPECT_EQ(cache->AddEntry(entry), SELECTIONCACHE_ERROR_UNABLE_TO_GET_DNS_INFO);
            EXPECT_EQ(preferences.global()->getAHSCacheXML(), "");
            // An expired entry is refused under any key.
            CCacheEntry old(std::vector<CHeadendRTT>{{"a.test", 10}});
            // The entry comes with its own key, so missing DNS data cannot be the cause of the
            // refusal; its age of 15 days is.
            old.SetTimestamp(static_cast<std::uint64_t>(std::time(nullptr) - 15 * 86400));
            EXPECT_EQ(cache->AddEntry(old, "k;"), SELECTIONCACHE_ERROR_CACHE_ENTRY_HAS_EXPIRED);
            // One instance at a time, however it is made.
            CSelectionCache* second = nullptr;
            // A second creation fails and leaves the caller's pointer null, so there is nothing to
            // release.
            EXPECT_EQ(CSelectionCache::createSingletonInstance(second), SELECTIONCACHE_ERROR_ALREADY_INITIALIZED);
            EXPECT_EQ(second, nullptr);
            long status = 0;
            // The constructor cannot return an error, so it reports through status. The rejected
            // object still exists and is given up through releaseInstance; the registered instance
            // is not disturbed, as the next check shows.
            auto* constructed = new CSelectionCache(status);
            EXPECT_EQ(status, SELECTIONCACHE_ERROR_INSTANCE_ALREADY_EXISTS);
            constructed->releaseInstance();
            // Acquiring adds a reference to the registered instance, which the following release
            // gives back.
            EXPECT_EQ(CSelectionCache::acquireInstance(), cache);
            cache->releaseInstance();

            // Once the instance is gone, a constructed cache loads and registers itself.
            cache->releaseInstance();
            // Assigned through the reference, so withCache releases this new instance at the end.
            cache = new CSelectionCache(status);
            EXPECT_EQ(status, 0);
            // Construction counts as the first acquisition, so one release is enough to end it.
            EXPECT_EQ(CSelectionCache::GetAcquisitionCount(), 1u);
            EXPECT_EQ(cache->AddEntry(entry), SELECTIONCACHE_ERROR_UNABLE_TO_GET_DNS_INFO);
        },
        "");
}

} // namespace

// The parts of headend selection that need no network and no preferences: the
// cache's network key and its comparison of known headends, the cache entry record,
// the metric of one headend's probe times and the probe's text helper.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/AHS/AHSSettings.h"
#include "Api/AHS/CCacheEntry.h"
#include "Api/AHS/CHeadendSelection.h"
#include "Api/AHS/CSelectionCache.h"
#include "Api/AHS/CSelectionThread.h"
#include "Common/Http/HttpProbe.h"
#include "LogCapture.h"
#include "StatusCodes.h"

using testing::ElementsAre;

namespace
{

// Calls the static functions and plain records of headend selection directly, with no preferences
// loaded, so where loading is attempted the tests expect the error or the defaults. Interface
// records become "domain|server" items, the items become a network key, and separate tables cover
// the comparison of known headends, the setting setters and the probe metric. A table row's name
// becomes the suffix of its test, so names must be unique within a table and hold only letters,
// digits or underscores. The cache singleton is shared by the whole process, so the test that
// registers one must also give it back.
CNetInterfaceBase::CInterfaceInfo record(const std::string& domain, const std::vector<std::string>& servers)
{
    CNetInterfaceBase::CInterfaceInfo info;
    info.dnsDomain = domain;
    for (const std::string& server : servers)
    {
        // The status is passed on but not looked at, so callers have to give well-formed address
        // literals.
        long rc = 0;
        info.dnsServers.emplace_back(rc, server.c_str());
    }
    return info;
}

TEST(SelectionCacheKey, ItemsFollowRecordsAndServersAndLeaveOutSiteLocalServers)
{
    // fec0::1 lies in the site-local range fec0::/10 and gives no item. The other four servers
    // give one each in record order, the repeated one included, and an empty domain still leaves
    // its bar in front of the address.
    const std::vector<std::string> items =
        CSelectionCache::keyItems({record("a", {"1.1.1.1", "fec0::1"}), record("b", {"2.2.2.2"}),
                                   record("", {"3.3.3.3"}), record("a", {"1.1.1.1"})});
    EXPECT_THAT(items, ElementsAre("a|1.1.1.1", "b|2.2.2.2", "|3.3.3.3", "a|1.1.1.1"));
    // The key is built from the back and a repeat is skipped when it is met again: a, the empty
    // domain, b, then the first a is left out. Keeping first occurrences and reversing them would
    // put a last instead.
    EXPECT_EQ(CSelectionCache::entryKey(items), "a|1.1.1.1;|3.3.3.3;b|2.2.2.2;");
}

struct KeyCase
{
    const char* name;
    std::vector<std::string> items;
    // A semicolon ends each item, the last one too; no items give an empty key.
    const char* key;
};

class SelectionCacheKeys : public testing::TestWithParam<KeyCase>
{
};

TEST_P(SelectionCacheKeys, KeyNamesEveryDistinctItemInReverseOrder)
{
    EXPECT_EQ(CSelectionCache::entryKey(GetParam().items), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelectionCacheKeys,
    testing::Values(KeyCase{"TwoInterfaces", {"a|1.1.1.1", "b|2.2.2.2"}, "b|2.2.2.2;a|1.1.1.1;"},
                    KeyCase{"RepeatedItemOnce", {"a|1.1.1.1", "a|1.1.1.1"}, "a|1.1.1.1;"},
                    // A plain text search would take "a|1.1.1.1" for part of "xa|1.1.1.1"
                    // and leave that network out of the key.
                    KeyCase{"ItemInsideAnotherStays", {"xa|1.1.1.1", "a|1.1.1.1"}, "a|1.1.1.1;xa|1.1.1.1;"},
                    KeyCase{"NoItems", {}, ""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

struct CurrentCase
{
    const char* name;
    const char* given;
    // Only the given list is lowered, so this one has to be in lower case already to match.
    const char* stored;
    bool current;
};

class SelectionCacheCurrency : public testing::TestWithParam<CurrentCase>
{
};

TEST_P(SelectionCacheCurrency, KnownHeadendsCompareAsSortedLowerCaseLists)
{
    CCacheEntry entry;
    entry.SetKnownHeadends(GetParam().stored);
    EXPECT_EQ(CSelectionCache::isCacheCurrent(GetParam().given, entry), GetParam().current);
}

// Lowering has to come before sorting: in byte order "Host-B" sorts before "host-a", so sorting
// first would leave host-b ahead of host-a and miss the match. The RepeatsCount row rules out
// merely looking up each given name in the stored list, which would accept host-a twice.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionCacheCurrency,
    testing::Values(CurrentCase{"OrderDoesNotMatter", "host-b;host-a;", "host-a;host-b;", true},
                    CurrentCase{"GivenUpperCaseIsLowered", "HOST-A;HOST-B;", "host-a;host-b;", true},
                    CurrentCase{"GivenMixedCaseIsLoweredBeforeSorting", "Host-B;host-a;", "host-a;host-b;", true},
                    CurrentCase{"StoredUpperCaseNeverMatches", "host-a;", "HOST-A;", false},
                    CurrentCase{"AnotherHeadend", "host-a;host-c;", "host-a;host-b;", false},
                    CurrentCase{"OneMore", "host-a;host-b;host-c;", "host-a;host-b;", false},
                    CurrentCase{"RepeatsCount", "host-a;host-a;", "host-a;host-b;", false},
                    CurrentCase{"BothEmpty", "", "", true}),
    [](const testing::TestParamInfo<CurrentCase>& info) { return info.param.name; });

TEST(SelectionSettingsWithoutPreferences, AreTheDefaults)
{
    vqc_test::LogCapture log;
    HS_SETTINGS settings;
    // A value that is not the default shows that GetSettings writes 20 itself instead of leaving
    // what the caller had.
    settings.uiImprovementPercent = 99;
    CAHSSettings::GetSettings(settings);
    EXPECT_FALSE(settings.bEnabled);
    EXPECT_EQ(settings.uiImprovementPercent, 20u);
    EXPECT_EQ(settings.uiCacheLifetimeDays, 14u);
    EXPECT_EQ(settings.uiProbeCount, 3u);
    EXPECT_EQ(log.count("PreferenceMgr::acquireInstance failed"), 1u);
}

struct NumberCase
{
    const char* name;
    const char* text;
    // 4 is the default, which stays when the text is refused or empty.
    std::uint32_t suspendTime;
    std::uint32_t improvementPercent;
    // Counts the messages of both setters together, so one text can give 0, 1 or 2.
    std::size_t refusals;
};

class SelectionSettingNumbers : public testing::TestWithParam<NumberCase>
{
};

// Both setters get the same text, which lets one row show their different limits: "9" is a valid
// suspend time but too small an improvement, so the first becomes 9, the second stays 20 and one
// refusal is logged. Empty text also keeps both defaults, but without a message.
TEST_P(SelectionSettingNumbers, NonZeroSuspendTimeAndImprovementOfTenOrMoreAreTaken)
{
    const NumberCase& c = GetParam();
    vqc_test::LogCapture log;
    HS_SETTINGS settings;
    CAHSSettings::setSuspendTime(settings, c.text);
    CAHSSettings::setImprovementPercent(settings, c.text);
    EXPECT_EQ(settings.uiSuspendTime, c.suspendTime);
    EXPECT_EQ(settings.uiImprovementPercent, c.improvementPercent);
    EXPECT_EQ(log.count("Invalid value"), c.refusals);
}

INSTANTIATE_TEST_SUITE_P(Table, SelectionSettingNumbers,
                         testing::Values(NumberCase{"Fifty", "50", 50, 50, 0}, NumberCase{"Ten", "10", 10, 10, 0},
                                         NumberCase{"Nine", "9", 9, 20, 1}, NumberCase{"Zero", "0", 4, 20, 2},
                                         NumberCase{"NotANumber", "abc", 4, 20, 2}, NumberCase{"Empty", "", 4, 20, 0}),
                         [](const testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

TEST(SelectionSettingsWithoutPreferences, CreationFailsAndLeavesNoInstanceBehind)
{
    CSelectionCache* cache = nullptr;
    EXPECT_EQ(CSelectionCache::createSingletonInstance(cache), SELECTIONCACHE_ERROR_UNABLE_TO_READ_PREFS);
    EXPECT_EQ(cache, nullptr);
    EXPECT_EQ(CSelectionCache::acquireInstance(), nullptr);
    // A second attempt meets the same error, so the failed first one does not change what later
    // callers get.
    EXPECT_EQ(CSelectionCache::createSingletonInstance(cache), SELECTIONCACHE_ERROR_UNABLE_TO_READ_PREFS);

    // A cache its caller constructs stays registered after the failed load until
    // it is given back.
    long status = 0;
    // The constructor registers the object even though loading fails, which is why the count is 1
    // here. The release ends that registration, and the pointer must not be used afterwards.
    auto* constructed = new CSelectionCache(status);
    EXPECT_EQ(status, SELECTIONCACHE_ERROR_UNABLE_TO_READ_PREFS);
    EXPECT_EQ(CSelectionCache::GetAcquisitionCount(), 1u);
    constructed->releaseInstance();
    EXPECT_EQ(CSelectionCache::GetAcquisitionCount(), 0u);
    EXPECT_EQ(CSelectionCache::acquireInstance(), nullptr);
}

TEST(CacheEntry, CopyCarriesStampAndKnownHeadendsWhileAListAloneHasNeither)
{
    CCacheEntry entry(std::vector<CHeadendRTT>{{"b.test", 20}});
    // Appended behind b.test and expected to stay there, although a.test has the shorter time and
    // the lower name: the entry keeps insertion order.
    entry.AddHeadend(CHeadendRTT("a.test", 10));
    EXPECT_EQ(entry.GetTimestamp(), 0u);
    EXPECT_EQ(entry.GetKnownHeadends(), "");
    entry.SetTimestamp(1700000000);
    entry.SetKnownHeadends("a.test;b.test;");
    // Copied only after both setters have run, so the checks below show that stamp and known
    // headends travel with the list.
    const CCacheEntry copy(entry);
    std::vector<CHeadendRTT> headends;
    EXPECT_EQ(copy.GetHeadendList(headends), 0);
    ASSERT_EQ(copy.GetListSize(), 2u);
    EXPECT_EQ(headends[0].GetHeadend(), "b.test");
    EXPECT_EQ(headends[1].GetHeadend(), "a.test");
    EXPECT_EQ(copy.GetTimestamp(), 1700000000u);
    EXPECT_EQ(copy.GetKnownHeadends(), "a.test;b.test;");
    // The text holds the list and the stamp but not the known headends.
    EXPECT_EQ(copy.toString(), "headend list: \n\theadend: b.test, rtt: 20\n\theadend: a.test, rtt: 10\n"
                               "timestamp: 1700000000\n");
}

TEST(ProbeText, MakeLowercaseLowersOnlyAsciiLetters)
{
    EXPECT_EQ(MakeLowercase("VPN.Corp-1.EXAMPLE:443"), "vpn.corp-1.example:443");
    // The explicit length keeps the bytes after the embedded zero, which would otherwise end the
    // string. The bytes C4 and E9 are letters in Latin-1, and a lowering that followed such a
    // locale would turn C4 into E4; here both must stay.
    EXPECT_EQ(MakeLowercase(std::string("A\0B\xC4\xE9", 5)), std::string("a\0b\xC4\xE9", 5));
    EXPECT_EQ(MakeLowercase(""), "");
}

struct MetricCase
{
    const char* name;
    // The number of probes planned; times can hold fewer when some gave no result.
    unsigned probeCount;
    std::vector<unsigned> times;
    std::uint32_t metric;
};

class ProbeMetric : public testing::TestWithParam<MetricCase>
{
};

TEST_P(ProbeMetric, SmallestNonZeroTimeCappedWithZeroOnlyForEveryProbeAtZero)
{
    // Without preferences the selection cannot run, but its probe threads can be made.
    long status = 0;
    // Construction reports an error, yet the object is still good enough to own a thread. It is
    // declared before the thread and so outlives it.
    CHeadendSelection owner(status, nullptr, "", CHeadendSelection::REASON_CONNECTION);
    EXPECT_NE(status, 0);
    const CHeadendSelection::CSelectionThread thread(owner, URL(), GetParam().probeCount, 1000, 1000);
    EXPECT_EQ(thread.calculateRTTMetric(GetParam().times), GetParam().metric);
}

// Zeros are skipped while another time exists, so {0, 80, 0} gives 80. With zeros only, the metric
// is 0 when there are as many as planned probes; two zeros for three probes give 9999. The cap
// applies to the smallest time: 10000 becomes 9999. No times for no probes count as complete and
// give 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeMetric,
    testing::Values(MetricCase{"Smallest", 3, {120, 80, 95}, 80}, MetricCase{"ZeroTimesSkipped", 3, {0, 80, 0}, 80},
                    MetricCase{"EveryProbeAtZero", 3, {0, 0, 0}, 0},
                    MetricCase{"ZerosButAProbeMissing", 3, {0, 0}, 9999}, MetricCase{"Capped", 3, {12000, 10000}, 9999},
                    MetricCase{"NoneWithoutProbes", 0, {}, 0}, MetricCase{"NoneWithProbes", 3, {}, 9999}),
    [](const testing::TestParamInfo<MetricCase>& info) { return info.param.name; });

} // namespace

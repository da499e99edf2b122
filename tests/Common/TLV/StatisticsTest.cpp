/*
 * Covers the counter collection and the message that carries it. Counters are stored under
 * category, sub-category and type; they are summed into totals, written out as 16-byte records,
 * and read back from such records. The message tests wrap those records in a single attribute and
 * follow them in both directions. Much of the checking concerns limits: 64 records at most,
 * lengths in multiples of 16, and existing counters that survive a refused read.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Common/TLV/CStatisticsTlv.h"
#include "LogCapture.h"
#include "MessageTestSupport.h"
#include "StatusCodes.h"

using namespace vqc_test;

namespace
{

// Builds one record as it is serialized: the key in bytes 0 to 3, four zero bytes, then the value
// in bytes 8 to 15. Both numbers are copied in the byte order of the host.
Bytes Record(std::uint32_t key, std::uint64_t value)
{
    Bytes out(16, 0);
    std::memcpy(out.data(), &key, 4);
    std::memcpy(out.data() + 8, &value, 8);
    return out;
}

// Totals are recomputed from the user-visible counters, not added to, so calling Aggregate
// repeatedly changes nothing.
TEST(CExtensibleStatsTest, AggregateSumsEachTypeOverSubCategoriesAndIsIdempotent)
{
    long status = -1;
    CExtensibleStats stats(status);
    ASSERT_EQ(status, 0);
    stats.AddUserVisibleStat(static_cast<StatSubCategory>(3), STAT_BYTES_SENT, 10);
    stats.AddUserVisibleStat(static_cast<StatSubCategory>(4), STAT_BYTES_SENT, 32);
    stats.AddStat(static_cast<StatSubCategory>(9), STAT_BYTES_RECEIVED, 5);
    stats.Aggregate();
    // The second call would turn 42 into 84 if the sum were added to the previous total.
    stats.Aggregate();
    EXPECT_EQ(stats.getStat(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, STAT_BYTES_SENT), 42u);
    EXPECT_EQ(stats.getStat(STAT_CATEGORY_USER_VISIBLE, static_cast<StatSubCategory>(3), STAT_BYTES_SENT), 10u);
    // Category 0 counters are not user visible and do not count.
    EXPECT_FALSE(stats.ContainsStat(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, STAT_BYTES_RECEIVED));
    // Reading an absent counter gives 0 and must not create it, which the next line confirms.
    EXPECT_EQ(stats.getStat(STAT_CATEGORY_USER_VISIBLE, STAT_SUBCATEGORY_TOTAL, STAT_SESSION_DISCONNECT), 0u);
    EXPECT_FALSE(stats.ContainsStat(STAT_CATEGORY_USER_VISIBLE, STAT_SUBCATEGORY_TOTAL, STAT_SESSION_DISCONNECT));

    // A total whose user-visible entries are gone drops back to 0.
    stats.RemoveStat(STAT_CATEGORY_USER_VISIBLE, static_cast<StatSubCategory>(3), STAT_BYTES_SENT);
    stats.RemoveStat(STAT_CATEGORY_USER_VISIBLE, static_cast<StatSubCategory>(4), STAT_BYTES_SENT);
    stats.Aggregate();
    EXPECT_TRUE(stats.ContainsStat(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, STAT_BYTES_SENT));
    EXPECT_EQ(stats.getStat(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, STAT_BYTES_SENT), 0u);

    // Adding wraps around like any unsigned number: the largest value plus 2 gives 1.
    stats.SetUserVisibleStat(STAT_SUBCATEGORY_TOTAL, STAT_TIME_CONNECTED, ~0ul);
    stats.AddUserVisibleStat(STAT_SUBCATEGORY_TOTAL, STAT_TIME_CONNECTED, 2);
    EXPECT_EQ(stats.getStat(STAT_CATEGORY_USER_VISIBLE, STAT_SUBCATEGORY_TOTAL, STAT_TIME_CONNECTED), 1u);
}

// Serialization is capped at 64 records of 16 bytes, 1024 in total, and sorted by key.
TEST(CExtensibleStatsTest, SerializesAtMost64RecordsInKeyOrder)
{
    long status = -1;
    CExtensibleStats stats(status);
    unsigned char* data = nullptr;
    // A stale length shows that an empty collection sets the length to 0 and still reports
    // success.
    unsigned length = 99;
    ASSERT_EQ(stats.GetSerialized(data, length), 0);
    EXPECT_EQ(length, 0u);

    // The types are inserted from 64 down to 1, so ascending output can only come from ordering by
    // key, not from the order of insertion.
    for (unsigned type = 64; type >= 1; --type)
    {
        stats.SetUserVisibleStat(STAT_SUBCATEGORY_TOTAL, static_cast<StatType>(type), type * 100);
    }
    ASSERT_EQ(stats.GetSerialized(data, length), 0);
    ASSERT_EQ(length, 1024u);
    EXPECT_EQ(Bytes(data, data + 16), Record(0x01070001, 100));
    // The last record starts at 63 * 16 = 1008. Its type is 64, or 0x40 in the low part of the
    // key, with the value 64 * 100 = 6400.
    EXPECT_EQ(Bytes(data + 1008, data + 1024), Record(0x01070040, 6400));

    // The 65th counter makes the whole call fail. Both outputs are cleared, so the caller is not
    // left with the earlier pointer and length.
    stats.SetUserVisibleStat(STAT_SUBCATEGORY_TOTAL, static_cast<StatType>(65), 1);
    EXPECT_EQ(stats.GetSerialized(data, length), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
}

// Input is refused as a whole before anything is stored. Accepted records are merged into the
// collection, and counters they do not mention stay.
TEST(CExtensibleStatsTest, DeserializeRefusesMalformedInputAndKeepsOtherEntries)
{
    long status = -1;
    CExtensibleStats stats(status);
    stats.SetUserVisibleStat(STAT_SUBCATEGORY_TOTAL, STAT_TIME_CONNECTED, 7);
    const Bytes record = Record(0x02070005, 1000);
    const Bytes big(1040, 0);
    struct Case
    {
        const unsigned char* data;
        unsigned length;
    };
    // The lengths are chosen one by one: 24 is not a multiple of 16, and 1040 would be 65 records.
    // In the second case the vector holds only 16 bytes, so the length must be rejected before the
    // data is read.
    for (const Case& bad : {Case{nullptr, 16}, Case{record.data(), 24}, Case{big.data(), 1040}})
    {
        EXPECT_EQ(stats.DeSerialize(bad.data, bad.length), GLOBAL_ERROR_BAD_PARAMETER);
    }
    EXPECT_FALSE(stats.ContainsStat(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, STAT_BYTES_SENT));
    ASSERT_EQ(stats.DeSerialize(record.data(), 16), 0);
    EXPECT_EQ(stats.getStat(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, STAT_BYTES_SENT), 1000u);
    EXPECT_EQ(stats.getStat(STAT_CATEGORY_USER_VISIBLE, STAT_SUBCATEGORY_TOTAL, STAT_TIME_CONNECTED), 7u);
}

// One counter of 60 seconds appears twice after Aggregate, once user-visible and once as a total,
// and both records travel in a single attribute 1.
TEST(CStatisticsTlvTest, GoldenFrameCarriesTheRecordsBothWays)
{
    long status = -1;
    CExtensibleStats stats(status);
    stats.SetUserVisibleStat(STAT_SUBCATEGORY_TOTAL, STAT_TIME_CONNECTED, 60);
    stats.Aggregate();
    CStatisticsTlv built(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(built.SetStatisticsInfo(stats), 0);
    Bytes golden;
    Bytes records = Record(0x01070015, 60);
    const Bytes total = Record(0x02070015, 60);
    // The order follows the keys: 0x01070015 sorts before 0x02070015, which differs only in the
    // leading byte for the category.
    records.insert(records.end(), total.begin(), total.end());
    Attr(golden, 1, records);
    OwnedFrame frame;
    FrameOf(built, frame);
    EXPECT_EQ((*frame).getBytes()[36], 8);
    EXPECT_EQ((*frame).getBytes()[37], 4);
    EXPECT_EQ(frame.payload(), golden);

    CStatisticsTlv parsed(status, *frame);
    ASSERT_EQ(status, 0);
    CExtensibleStats read(status);
    ASSERT_EQ(parsed.GetStatisticsInfo(read), 0);
    EXPECT_EQ(read.getStat(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, STAT_TIME_CONNECTED), 60u);
}

// Each bad attribute fails at its own step, and in every case the counter already in the
// collection keeps its value of 3.
TEST(CStatisticsTlvTest, ReadingRefusesMissingOversizedAndMisalignedCounters)
{
    struct Case
    {
        Bytes payload;
        long expected;
    };
    Bytes oversized;
    // 65 records exceed the 1024 bytes that a message may hold, which is reported as a buffer
    // error.
    Attr(oversized, 1, Bytes(1040, 0));
    Bytes misaligned;
    // 24 bytes fit the limit but leave half a record, so this one is refused with the error code
    // of DeSerialize.
    Attr(misaligned, 1, Bytes(24, 0));
    Bytes empty;
    // An attribute that is present but has no bytes counts as zero records and succeeds, unlike an
    // absent one.
    Attr(empty, 1, {});
    const Case cases[] = {
        {{}, TLV_ERROR_NO_ATTRIBUTE},
        {oversized, TLV_ERROR_INSUFFICIENT_BUFFER},
        {misaligned, GLOBAL_ERROR_BAD_PARAMETER},
        {empty, 0},
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        OwnedFrame frame;
        RawFrame(IPC_MSG_STATISTICS, IPC_MSG_TYPE_SESSION_INFO, c.payload, frame);
        long status = -1;
        CStatisticsTlv parsed(status, *frame);
        ASSERT_EQ(status, 0);
        CExtensibleStats stats(status);
        stats.SetUserVisibleStat(STAT_SUBCATEGORY_TOTAL, STAT_BYTES_SENT, 3);
        EXPECT_EQ(parsed.GetStatisticsInfo(stats), c.expected);
        EXPECT_EQ(stats.getStat(STAT_CATEGORY_USER_VISIBLE, STAT_SUBCATEGORY_TOTAL, STAT_BYTES_SENT), 3u);
    }
    // The capture spans all four cases, yet only a single entry names DeSerialize: the oversized
    // and the missing attribute are turned down without one.
    EXPECT_EQ(log.count("CExtensibleStats::DeSerialize"), 1u);

    OwnedFrame wrong;
    RawFrame(IPC_MSG_STATISTICS, IPC_MSG_TYPE_STATE, {}, wrong);
    long status = 0;
    CStatisticsTlv refused(status, *wrong);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
}

} // namespace

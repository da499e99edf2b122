/*
 * Checks the message catalogue, which is split into sets of consecutive numbers, each with a first
 * number and an array of entries. One test walks the sets and looks up each entry by its number,
 * the next ties chosen numbers to names and severities, and the last one probes numbers between
 * and beyond the sets.
 */
#include "Common/Foundation/Logging/CLoggingMessages.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace
{

TEST(CLoggingMessagesTest, SetsCoverTheNumberRanges)
{
    struct Range
    {
        Logging::MessageID first;
        size_t count;
    };
    // A message's number is the first number plus its position, so {2000, 162} covers 2000 to
    // 2161. The order matters too, as the sets are compared by index.
    const Range expected[] = {{0, 4},    {101, 3},   {201, 3},   {301, 3},   {400, 6},  {2000, 162}, {3000, 38},
                              {4000, 2}, {5000, 23}, {5900, 23}, {6100, 18}, {6200, 7}, {6300, 1},   {7000, 8}};
    size_t count = 0;
    const CLoggingMessages::MessageSet* sets = CLoggingMessages::getTables(count);
    // Has to be fatal, because count also bounds the index into expected.
    ASSERT_EQ(count, std::size(expected));

    std::set<std::string> names;
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(sets[i].first, expected[i].first);
        EXPECT_EQ(sets[i].count, expected[i].count) << "set " << sets[i].first;
        for (size_t j = 0; j < sets[i].count; ++j)
        {
            // Kept as a reference so that the address comparison below shows the lookup returning
            // this very entry and not merely an equal one.
            const CLoggingMessages::Message& message = sets[i].messages[j];
            ASSERT_NE(message.name, nullptr);
            ASSERT_NE(message.format, nullptr);
            EXPECT_TRUE(names.insert(message.name).second) << "duplicate " << message.name;
            // A number finds its own entry.
            EXPECT_EQ(&CLoggingMessages::GetLogMessage(sets[i].first + static_cast<Logging::MessageID>(j)), &message);
        }
        total += sets[i].count;
    }
    EXPECT_EQ(total, 301u);
}

TEST(CLoggingMessagesTest, NumbersNameTheirEntries)
{
    struct Case
    {
        Logging::MessageID id;
        const char* name;
        Logging::Severity severity;
    };
// #id turns the constant's own spelling into the expected name, so number and text cannot drift
// apart within a case.
#define CASE(id, severity)                                                                                             \
    {                                                                                                                  \
        id, #id, Logging::severity                                                                                     \
    }
    // The letter in a name does not decide the severity: the proxy entry with _W_ is logged as
    // ERROR.
    const Case cases[] = {
        CASE(MID_UNKNOWN, NOTICE),
        CASE(MID_VERBOSE_MESSAGE_WITH_TID_PID, DEBUG),
        CASE(MID_QVXAPI_I_LOADING_DEFAULT_PREFERENCES, NOTICE),
        CASE(MID_QVXAPI_E_POSTURE_ASSESSMENT_FAILED, ERROR),
        CASE(MID_QVXAPI_W_LOCAL_PROXY_CONNECT_DISALLOWED, ERROR),
        CASE(MID_QVXAPI_I_STOPPED_API, NOTICE),
        CASE(MID_QVXCOMMONCRYPT_E_ALGORITHM_NOT_SUPPORTED, ERROR),
        CASE(MID_QVXCOMMONCRYPT_I_CERT_PIN_CHECK_SUCCESS, NOTICE),
    };
#undef CASE
    for (const Case& c : cases)
    {
        const CLoggingMessages::Message& message = CLoggingMessages::GetLogMessage(c.id);
        EXPECT_STREQ(message.name, c.name);
        EXPECT_EQ(message.severity, c.severity) << c.name;
    }
    // 2161 and 7007 are the last numbers of their sets, so an entry added or removed earlier in
    // the set would shift a different name here.
    EXPECT_STREQ(CLoggingMessages::GetLogMessage(2161).name,
                 "MID_QVXAGENT_W_VPN_PROXY_SETTINGS_SKIP_NO_AUTO_PROXY_SERVICE");
    EXPECT_STREQ(CLoggingMessages::GetLogMessage(7007).name, "MID_MRX_DBG");
}

TEST(CLoggingMessagesTest, NumbersOutsideTheSetsFallBack)
{
    // 4, 2162, 6301 and 7008 lie one past the end of a set and 100 one before a start; the largest
    // value would expose an overflow in the range check.
    for (const Logging::MessageID id : {4u, 100u, 150u, 2162u, 6301u, 7008u, 0xFFFFFFFFu})
    {
        const CLoggingMessages::Message& message = CLoggingMessages::GetLogMessage(id);
        EXPECT_STREQ(message.name, "UNKNOWN") << id;
        EXPECT_EQ(message.severity, Logging::DEBUG) << id;
        // The format is an empty string and not null, so it can go to the formatter like that of a
        // real entry.
        EXPECT_STREQ(message.format, "") << id;
    }
}

} // namespace

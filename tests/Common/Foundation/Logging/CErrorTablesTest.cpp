/*
 * Checks how 32-bit status codes turn into names, first in the raw tables and then through
 * CAppLog::GetStatusText. The low nine bits of the upper half pick a family and the lower half is
 * the index in that family's list: 0xFE01000C is family 1, index 12. The lookup works only once a
 * log instance has existed, so the test for the empty state has to come before those that create
 * one. The later tests therefore build an instance around a sink that discards its lines.
 */
#include "Common/Foundation/Logging/CErrorTables.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Logging/CAppLog.h"
#include "StatusCodes.h"

namespace
{

class SilentLogger : public ILogger
{
public:
    long Log(Logging::Severity, const char*, const char*, Logging::MessageID, Logging::DebugImportance) override
    {
        return 0;
    }
};

// An entry may carry an explanation after a colon: "EVENT_ERROR_WAIT_TIMEOUT:A wait on..." gives
// "EVENT_ERROR_WAIT_TIMEOUT". Without a colon find() returns npos and substr() keeps the whole
// text.
std::string nameOnly(const char* entry)
{
    const std::string text(entry);
    return text.substr(0, text.find(':'));
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.length(), prefix) == 0;
}

// The family name is what index 0 holds before "_SUCCESS".
std::string familyName(const CErrorTable& table)
{
    // Needs a first entry that ends in "_SUCCESS", which the caller asserts beforehand;
    // "NETINTERFACE_SUCCESS" gives "NETINTERFACE".
    const std::string first = table.names[0];
    return first.substr(0, first.length() - std::string("_SUCCESS").length());
}

// Runs first: once a log instance has existed the table stays installed.
TEST(StatusTextWithoutLogTest, NoCodeHasANameBeforeTheFirstLogInstance)
{
    // The same code reads as GLOBAL_ERROR_BAD_PARAMETER further down, so the empty answer comes
    // from the missing instance and not from the code.
    EXPECT_EQ(CAppLog::GetStatusText(0xFE000002), "");
}

// A regular list holds the success name at index 0, the nine common errors at 1 to 9, its own
// errors from 10 on and the unknown error at the end. Codes are positions in these lists, so an
// entry inserted in the middle changes the meaning of all codes after it.
TEST(CErrorTablesTest, EveryRegularFamilyFollowsTheCommonLayout)
{
    // Families whose lists deliberately repeat a block or end in another name.
    const std::set<unsigned> irregular = {67, 109, 146, 262};
    const char* const common[] = {"NOT_IMPLEMENTED", "BAD_PARAMETER",       "BAD_HANDLE",
                                  "MEMALLOC_FAILED", "NULL_POINTER",        "INSUFFICIENT_BUFFER",
                                  "NOT_INITIALIZED", "ALREADY_INITIALIZED", "UNEXPECTED"};
    unsigned count = 0;
    const CErrorTable* tables = GetErrorTables(count);
    // Fatal on purpose, since the loop below reads as many families as the table claims to have.
    ASSERT_EQ(count, 267U);
    for (unsigned family = 0; family < count; ++family)
    {
        SCOPED_TRACE("family " + std::to_string(family));
        const CErrorTable& table = tables[family];
        // This family is a placeholder without a list, so it has to be skipped before the null
        // check on names.
        if (family == 266)
        {
            EXPECT_EQ(table.count, 0U);
            EXPECT_EQ(table.names, nullptr);
            continue;
        }
        ASSERT_NE(table.names, nullptr);
        ASSERT_GT(table.count, 0U);
        for (unsigned i = 0; i < table.count; ++i)
        {
            ASSERT_NE(table.names[i], nullptr) << "index " << i;
        }
        // A family with a single entry has no success name, so familyName() could not be applied
        // to it.
        if (table.count == 1)
        {
            EXPECT_STREQ(table.names[0], "DUMMY_ERROR_NOT_IMPLEMENTED");
            continue;
        }
        // Eleven is the success name, the nine common errors and the closing unknown error.
        ASSERT_GE(table.count, 11U);
        ASSERT_TRUE(std::string(table.names[0]).ends_with("_SUCCESS")) << table.names[0];
        const std::string name = familyName(table);
        for (unsigned i = 1; i <= 9; ++i)
        {
            EXPECT_EQ(nameOnly(table.names[i]), name + "_ERROR_" + common[i - 1]);
        }
        // The irregular families are checked up to index 9 and leave here, because the rules for
        // the end and the middle of the list do not hold for them.
        if (irregular.count(family) != 0)
        {
            continue;
        }
        EXPECT_EQ(nameOnly(table.names[table.count - 1]), name + "_ERROR_UNKNOWN");
        // Stops before the last entry, which was checked above. An unknown error in the middle
        // would mean that a second block starts inside the list.
        for (unsigned i = 10; i + 1 < table.count; ++i)
        {
            EXPECT_TRUE(startsWith(table.names[i], name + "_ERROR_")) << table.names[i];
            EXPECT_FALSE(std::string(table.names[i]).ends_with("_ERROR_UNKNOWN")) << table.names[i];
        }
    }
}

struct TextCase
{
    unsigned code;
    const char* text;
};

class StatusTextTest : public ::testing::Test
{
protected:
    void SetUp() override { m_log = std::make_unique<CAppLog>(m_result, "test", new SilentLogger()); }
    void TearDown() override { m_log.reset(); }

    long m_result = -1;
    std::unique_ptr<CAppLog> m_log;
};

TEST_F(StatusTextTest, CodesReadAsTheirNames)
{
    // 0xFE6D0018 is family 109, index 24, which closes one block; index 25 is a success name
    // again, so this list contains its block twice. Family 111 has one entry, and its indexes 5
    // and 65535 both read as that entry: an index past the end gives the last name, not an empty
    // text.
    const TextCase cases[] = {
        {0xFE000002, "GLOBAL_ERROR_BAD_PARAMETER"},
        {0xFE000009, "GLOBAL_ERROR_UNEXPECTED"},
        {0xFE00000A, "GLOBAL_ERROR_NO_INSTANCE"},
        {0xFE01000C, "EVENT_ERROR_WAIT_TIMEOUT:A wait on an event or a list of events timed out."},
        {0xFE0F0063, "TIMER_ERROR_UNKNOWN"},
        {0xFE0E0000, "NETINTERFACE_SUCCESS"},
        {0xFF070002, "VERIFYTEMPLATEIDENTIFIER_ERROR_BAD_PARAMETER"},
        {0xFF080002, "TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER"},
        {0xFE050010, "IPCDEPOT_ERROR_DID_NOT_BIND_TO_CORRECT_ADDRESS:A socket bind resulted in an incorrect address."},
        {0xFE6F0005, "DUMMY_ERROR_NOT_IMPLEMENTED"},
        {0xFE6FFFFF, "DUMMY_ERROR_NOT_IMPLEMENTED"},
        {0xFE430014, "FILEWATCHER_ERROR_UNKNOWN"},
        {0xFE430000, "FILESYSTEMWATCHER_SUCCESS"},
        {0xFE6D0018, "SCEPMGR_ERROR_UNKNOWN"},
        {0xFE6D0019, "SCEPMGR_SUCCESS"},
        {0xFE6D002D, "SCEPMGR_ERROR_LEGACY_ENROLLMENT_NOT_SUPPORTED"},
        {0xFE6D0032, "SCEPMGR_ERROR_UNKNOWN"},
        {0xFE92000F, "JNIPRIVATEAPI_ERROR_UNKNOWN"},
        {0xFE920010, "JNIPRIVATEAPI_SUCCESS"},
        {0xFE92001F, "JNIPRIVATEAPI_ERROR_UNKNOWN"},
        {0xFF06000B, "VERIFYCTRULECONTEXT_ERROR_UNKNOWN"},
        {0xFE07000A, "QVXCONFIG_ERROR_BAD_KEEP"},
        {0xFEA7000A, "VPNSTATSWRITER_ERROR_STRINGSTEAM_FAILURE:* The Statistics could not be written properly */"},
        {0xFE110010, "TLV_ERROR_NO_ATTRIBUTE"},
        {0xFEB2000B, "CERTIFICATEINFO_ERROR_NO_DATA:No certificate data was found"},
        {0xFE25000D, "SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED"},
        {0xFE4B0017, "TND_ERROR_UNKNOWN"},
        {0xFF090001, "PACKAGEKITHELPER_ERROR_NOT_IMPLEMENTED"},
    };
    for (const TextCase& c : cases)
    {
        EXPECT_EQ(CAppLog::GetStatusText(c.code), c.text) << std::hex << c.code;
    }
}

TEST_F(StatusTextTest, CodesWithoutANameHaveNoText)
{
    // Plain zero belongs to no family and has no text, unlike index 0 of a family such as
    // 0xFE0E0000, which reads as a success name.
    EXPECT_EQ(CAppLog::GetStatusText(0), "");
    EXPECT_EQ(CAppLog::GetStatusText(0xFF0A0001), "") << "family 266 is empty";
    // 0xFF0B gives family 267, which equals the number of families and so is the first one out of
    // range.
    EXPECT_EQ(CAppLog::GetStatusText(0xFF0B0000), "") << "family 267 is past the table";
    EXPECT_EQ(CAppLog::GetStatusText(0xFFFFFFFF), "") << "family 511";
}

TEST_F(StatusTextTest, ErrorNumbersReadAsTheCLibraryText)
{
    char work[256] = {};
    // Compares with the returned pointer, as the GNU strerror_r may return a constant string and
    // leave the work buffer unused.
    EXPECT_EQ(CAppLog::GetStatusText(ENOENT), strerror_r(ENOENT, work, sizeof(work)));
}

// The constants and the name lists are separate, so each constant is looked up to show that its
// number still points at its own name.
TEST(StatusCodesTest, ConstantsMatchTheirNames)
{
    long result = 0;
    CAppLog log(result, "test", new SilentLogger());
    // A braced initializer rejects a negative constant for an unsigned field, hence the casts;
    // -33554430 becomes 0xFE000002.
    const TextCase cases[] = {
        {static_cast<unsigned>(GLOBAL_ERROR_UNKNOWN), "GLOBAL_ERROR_UNKNOWN"},
        {static_cast<unsigned>(EVENT_ERROR_EVENT_TYPE_INVALID_FOR_LISTS),
         "EVENT_ERROR_EVENT_TYPE_INVALID_FOR_LISTS:Attempted to place an event, with an event type that is not valid "
         "for lists, on an event list."},
        {static_cast<unsigned>(TLV_ERROR_IPC_MSG_MAX_SIZE_EXCEEDED), "TLV_ERROR_IPC_MSG_MAX_SIZE_EXCEEDED"},
        {static_cast<unsigned>(PROCESS_API_ERROR_TERMINATE_FAILED), "PROCESS_API_ERROR_TERMINATE_FAILED"},
        {static_cast<unsigned>(APPLOGCUSTOMCONFIG_ERROR_CONFIG_FILE_NOT_FOUND),
         "APPLOGCUSTOMCONFIG_ERROR_CONFIG_FILE_NOT_FOUND"},
        {static_cast<unsigned>(EVENTMGR_ERROR_SSO_LOGOUT_PENDING),
         "EVENTMGR_ERROR_SSO_LOGOUT_PENDING:Current state/prompt could not be updated due to a pending SSO logout "
         "prompt"},
    };
    for (const TextCase& c : cases)
    {
        EXPECT_EQ(CAppLog::GetStatusText(c.code), c.text) << std::hex << c.code;
    }
}

} // namespace

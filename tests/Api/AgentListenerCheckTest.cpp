#include "Api/Engine/AgentListenerCheck.h"

#include <cerrno>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace
{
const char* const kHeader = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                            "timeout inode\n";

// One line of the table: local address and port in the kernel's hex form, state, owner uid.
std::string row(const std::string& local, const std::string& state, int uid)
{
    return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000 " +
           std::to_string(uid) + "        0 4711 1 0000000000000000 100 0 0 10 0\n";
}

struct Case
{
    const char* name;
    std::string table;
    unsigned found;
    bool trusted;
};

constexpr uid_t kUser = 1000;

class ScanTableTest : public testing::TestWithParam<Case>
{
};

TEST_P(ScanTableTest, FindsListenersAndJudgesOwners)
{
    std::istringstream table(kHeader + GetParam().table);
    unsigned found = 0;
    bool trusted = true;
    ASSERT_EQ(AgentListenerCheck::ScanTable(table, 29754, kUser, found, trusted), 0);
    EXPECT_EQ(found, GetParam().found);
    EXPECT_EQ(trusted, GetParam().trusted);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ScanTableTest,
    testing::Values(Case{"RootOnLoopback", row("0100007F:743A", "0A", 0), 1, true},
                    Case{"CurrentUser", row("0100007F:743A", "0A", kUser), 1, true},
                    Case{"OtherUserOnLoopback", row("0100007F:743A", "0A", 1001), 1, false},
                    Case{"OtherUserOnWildcard", row("00000000:743A", "0A", 1001), 1, false},
                    Case{"OtherUserOnIpv6Wildcard", row("00000000000000000000000000000000:743A", "0A", 1001), 1, false},
                    Case{"OtherUserOnMappedLoopback", row("0000000000000000FFFF00000100007F:743A", "0A", 1001), 1,
                         false},
                    // A second listener sharing the port makes the port untrusted even beside the agent's.
                    Case{"SharedPort", row("0100007F:743A", "0A", 0) + row("0100007F:743A", "0A", 1001), 2, false},
                    // Connected sockets, other ports and other addresses are not listeners for the agent.
                    Case{"EstablishedOnly", row("0100007F:743A", "01", 1001), 0, true},
                    Case{"OtherPort", row("0100007F:743B", "0A", 1001), 0, true},
                    Case{"OtherLoopbackAddress", row("0200007F:743A", "0A", 1001), 0, true},
                    Case{"Empty", "", 0, true}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(AgentListenerCheckTest, UnreadableListenerLineIsAnError)
{
    std::istringstream table(std::string(kHeader) + "   0: 0100007F:743A 00000000:0000 0A\n");
    unsigned found = 0;
    bool trusted = true;
    EXPECT_EQ(AgentListenerCheck::ScanTable(table, 29754, kUser, found, trusted), EINVAL);
}
} // namespace

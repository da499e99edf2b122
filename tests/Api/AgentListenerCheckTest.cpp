/*
 * Feeds hand-built input to the two parsers of the agent listener check: text laid out like
 * /proc/net/tcp for ScanTable, and netlink reply buffers for ScanDiagReply. row builds table
 * lines, while append, record and done build messages that operator+ joins into one reply. Both
 * parameterized suites look for listeners on port 29754 with uid 1000 as the trusted user, and
 * compare found and trusted over largely the same situations. Two further tests check that
 * malformed input gives an errno value.
 */
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentListenerCheckProbe.h"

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
    // Expected to be true also when found is 0, because no listener was there to clear it.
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
    ASSERT_EQ(AgentListenerCheckProbe::ScanTable(table, 29754, kUser, found, trusted), 0);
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
    // The line stops after the state, so it matches as a listener on the port but has no uid to
    // judge. Skipping it would leave found at 0, as if nobody were listening.
    std::istringstream table(std::string(kHeader) + "   0: 0100007F:743A 00000000:0000 0A\n");
    unsigned found = 0;
    bool trusted = true;
    EXPECT_EQ(AgentListenerCheckProbe::ScanTable(table, 29754, kUser, found, trusted), EINVAL);
}

// The socket diagnostics' records, as the kernel sends them in one reply buffer.
using Reply = std::vector<unsigned char>;

void append(Reply& reply, std::uint16_t type, const void* payload, std::size_t length)
{
    nlmsghdr header{};
    // The length field covers header and payload without the trailing padding, while the buffer
    // grows by the padded size. A 5-byte payload would give a length of 21 in 24 bytes of buffer,
    // so the next message starts aligned.
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(length));
    header.nlmsg_type = type;
    // Kept as an offset because the resize may move the buffer.
    const std::size_t start = reply.size();
    reply.resize(start + NLMSG_SPACE(length));
    std::memcpy(reply.data() + start, &header, sizeof(header));
    std::memcpy(reply.data() + start + NLMSG_HDRLEN, payload, length);
}

// One listener (or, with another state, one socket) record.
Reply record(std::uint8_t family, std::vector<std::uint32_t> address, unsigned short port, uid_t uid,
             std::uint8_t state = TCP_LISTEN)
{
    // Zeroed first, so address words that the caller leaves out stay 0; an IPv4 record fills only
    // the first of the four.
    inet_diag_msg message{};
    message.idiag_family = family;
    message.idiag_state = state;
    message.idiag_uid = uid;
    message.id.idiag_sport = htons(port);
    for (std::size_t i = 0; i < address.size() && i < 4; ++i)
    {
        // Callers give address words in host order and the kernel's record holds them in network
        // order, so 0x7F000001 becomes the bytes 7F 00 00 01.
        message.id.idiag_src[i] = htonl(address[i]);
    }
    Reply reply;
    append(reply, SOCK_DIAG_BY_FAMILY, &message, sizeof(message));
    return reply;
}

Reply done()
{
    int zero = 0;
    Reply reply;
    append(reply, NLMSG_DONE, &zero, sizeof(zero));
    return reply;
}

Reply operator+(Reply a, const Reply& b)
{
    // The left operand is a copy, so extending it leaves the caller's reply as it was. Each
    // message is already padded, so plain joining keeps the next one aligned.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct DiagCase
{
    const char* name;
    Reply reply;
    unsigned found;
    bool trusted;
};

class ScanDiagReplyTest : public testing::TestWithParam<DiagCase>
{
};

TEST_P(ScanDiagReplyTest, FindsListenersAndJudgesOwners)
{
    unsigned found = 0;
    bool trusted = true;
    bool finished = false;
    const Reply& reply = GetParam().reply;
    ASSERT_EQ(
        AgentListenerCheckProbe::ScanDiagReply(reply.data(), reply.size(), 29754, kUser, found, trusted, finished), 0);
    // Each case contains an end message, so the scan must report that it got there and not merely
    // that it ran out of data.
    EXPECT_TRUE(finished);
    EXPECT_EQ(found, GetParam().found);
    EXPECT_EQ(trusted, GetParam().trusted);
}

const std::vector<std::uint32_t> kLoopback = {INADDR_LOOPBACK};
const std::vector<std::uint32_t> kAny = {INADDR_ANY};
const std::vector<std::uint32_t> kAny6 = {0, 0, 0, 0};
const std::vector<std::uint32_t> kMappedLoopback = {0, 0, 0xFFFF, INADDR_LOOPBACK};

INSTANTIATE_TEST_SUITE_P(
    Replies, ScanDiagReplyTest,
    testing::Values(
        DiagCase{"RootOnLoopback", record(AF_INET, kLoopback, 29754, 0) + done(), 1, true},
        DiagCase{"CurrentUser", record(AF_INET, kLoopback, 29754, kUser) + done(), 1, true},
        DiagCase{"OtherUserOnLoopback", record(AF_INET, kLoopback, 29754, 1001) + done(), 1, false},
        DiagCase{"OtherUserOnWildcard", record(AF_INET, kAny, 29754, 1001) + done(), 1, false},
        DiagCase{"OtherUserOnIpv6Wildcard", record(AF_INET6, kAny6, 29754, 1001) + done(), 1, false},
        DiagCase{"OtherUserOnMappedLoopback", record(AF_INET6, kMappedLoopback, 29754, 1001) + done(), 1, false},
        DiagCase{"SharedPort", record(AF_INET, kLoopback, 29754, 0) + record(AF_INET, kLoopback, 29754, 1001) + done(),
                 2, false},
        DiagCase{"EstablishedOnly", record(AF_INET, kLoopback, 29754, 1001, TCP_ESTABLISHED) + done(), 0, true},
        DiagCase{"OtherPort", record(AF_INET, kLoopback, 29755, 1001) + done(), 0, true},
        DiagCase{"OtherLoopbackAddress", record(AF_INET, {0x7F000002}, 29754, 1001) + done(), 0, true},
        DiagCase{"Ipv6Loopback", record(AF_INET6, {0, 0, 0, 1}, 29754, 1001) + done(), 0, true},
        // Nothing after the end of the dump is read.
        DiagCase{"AfterTheEnd", done() + record(AF_INET, kLoopback, 29754, 1001), 0, true},
        DiagCase{"Empty", done(), 0, true}),
    [](const testing::TestParamInfo<DiagCase>& info) { return info.param.name; });

TEST(AgentListenerCheckTest, BrokenDiagRepliesAreErrors)
{
    nlmsgerr refusal{};
    // Netlink carries errors as negative errno values; the scan is expected to return the positive
    // EPERM.
    refusal.error = -EPERM;
    Reply error;
    append(error, NLMSG_ERROR, &refusal, sizeof(refusal));
    Reply shortRecord;
    // The message length is correct for these 8 bytes, so only a check against the size of
    // inet_diag_msg can reject the record.
    const unsigned char stub[8] = {};
    append(shortRecord, SOCK_DIAG_BY_FAMILY, stub, sizeof(stub));
    const Reply whole = record(AF_INET, kLoopback, 29754, 0);
    struct Case
    {
        const char* name;
        Reply reply;
        long expected;
    };
    // The last two cut the buffer but not the length in the header. The first of them still
    // announces 8 bytes more than are left, and the second, at 6 bytes, cannot even hold the
    // 16-byte netlink header.
    const Case cases[] = {
        {"the kernel's refusal", error, EPERM},
        {"record shorter than inet_diag_msg", shortRecord, EINVAL},
        {"message cut short", Reply(whole.begin(), whole.end() - 8), EINVAL},
        {"header cut short", Reply(whole.begin(), whole.begin() + 6), EINVAL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        unsigned found = 0;
        bool trusted = true;
        bool finished = false;
        EXPECT_EQ(AgentListenerCheckProbe::ScanDiagReply(c.reply.data(), c.reply.size(), 29754, kUser, found, trusted,
                                                         finished),
                  c.expected);
    }
}
} // namespace

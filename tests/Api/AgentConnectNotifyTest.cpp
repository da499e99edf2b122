// Reading the agent's answer to a connect-host notice: what it must carry to be
// taken as an answer at all.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Api/Engine/AgentIfc.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"

namespace
{
// Builds a connect-host answer attribute by attribute, has AgentIfc read it into a response and
// checks both the result and the fields. A row's fill function decides which attributes are
// present, and the rest of the row says whether that is enough and what must come out. A continue
// answer needs a primary address, a stop answer needs a reason, and an answer without the continue
// flag is refused.
struct AnswerCase
{
    const char* name;
    // Runs on a fresh answer whose construction has already been checked, and sets only the
    // attributes the row is about.
    std::function<void(CNotifyAgentPreTunnelTlv&)> fill;
    bool valid;
    // The addresses and the reason are compared only when the row is valid; in refused rows they
    // are fillers.
    const char* primary;
    const char* secondary;
    CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the row in messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

// The attributes every answer needs, then the flag that says which kind it is.
void required(CNotifyAgentPreTunnelTlv& answer, bool connectContinue)
{
    // A failed ASSERT returns from this function only, so the calling fill function goes on, but
    // the test is still marked as failed.
    ASSERT_EQ(answer.SetHostAddress("gw.example.test"), 0);
    // An empty proxy string is set on purpose: the attribute is present, with no text in it.
    ASSERT_EQ(answer.SetProxyString(""), 0);
    ASSERT_EQ(answer.SetHostRequiresProxyWithAlwaysOn(false), 0);
    // True, unlike the flag above, so the check on the response can tell that this one was read
    // and not mixed up with its neighbour.
    ASSERT_EQ(answer.SetHostMightRequireProxyWithAlwaysOn(true), 0);
    ASSERT_EQ(answer.SetConnectContinue(connectContinue), 0);
}

class ConnectNotifyAnswerTest : public testing::TestWithParam<AnswerCase>
{
};

TEST_P(ConnectNotifyAnswerTest, ReadsWhatTheKindOfAnswerNeeds)
{
    const AnswerCase& c = GetParam();
    long status = 0;
    CNotifyAgentPreTunnelTlv answer(status, IPC_MSG_NAPT_CONNECT_HOST);
    ASSERT_EQ(status, 0);
    c.fill(answer);
    AgentIfc::AGENT_NOTIFY_CONNECT_RESPONSE response;
    // The response starts out with values the reader must replace. A refused answer has to turn
    // valid to false, and an accepted stop answer, which carries no address, has to leave the
    // primary address empty instead of "stale".
    response.valid = true;
    response.primaryHostIPAddress = "stale";

    const long result = AgentIfc::processAgentConnectNotifyResponseTLV(answer, response);

    // The return value and the valid flag must tell the same story: zero goes with valid, anything
    // else with refused.
    EXPECT_EQ(result == 0, c.valid);
    EXPECT_EQ(response.valid, c.valid);
    if (c.valid)
    {
        EXPECT_EQ(response.hostAddress, "gw.example.test");
        EXPECT_TRUE(response.hostMightRequireProxyWithAlwaysOn);
        EXPECT_EQ(response.primaryHostIPAddress, c.primary);
        EXPECT_EQ(response.secondaryHostIPAddress, c.secondary);
        EXPECT_EQ(response.connectStopReason, c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectNotifyAnswerTest,
    testing::Values(AnswerCase{"ContinueWithBothAddresses",
                               [](CNotifyAgentPreTunnelTlv& a)
                               {
                                   // The kind is set to continue, so no stop reason is given and
                                   // the response is expected to hold CONNECT_STOP_INVALID.
                                   required(a, true);
                                   ASSERT_EQ(a.SetPrimaryHostIPAddress("198.51.100.1"), 0);
                                   ASSERT_EQ(a.SetSecondaryHostIPAddress("198.51.100.2"), 0);
                               },
                               true, "198.51.100.1", "198.51.100.2", CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID},
                    AnswerCase{"ContinueWithoutSecondary",
                               [](CNotifyAgentPreTunnelTlv& a)
                               {
                                   required(a, true);
                                   // The secondary address is optional: leaving it out keeps the
                                   // answer valid and gives an empty string.
                                   ASSERT_EQ(a.SetPrimaryHostIPAddress("198.51.100.1"), 0);
                               },
                               true, "198.51.100.1", "", CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID},
                    AnswerCase{"ContinueWithoutPrimary", [](CNotifyAgentPreTunnelTlv& a) { required(a, true); }, false,
                               "", "", CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID},
                    AnswerCase{"StopWithReason",
                               [](CNotifyAgentPreTunnelTlv& a)
                               {
                                   // A stop answer is complete without any address, but the same
                                   // attributes without the reason are refused, as the
                                   // StopWithoutReason row shows.
                                   required(a, false);
                                   ASSERT_EQ(a.SetConnectStopReason(
                                                 CNotifyAgentPreTunnelTlv::CONNECT_STOP_SERVER_UNREACHABLE),
                                             0);
                               },
                               true, "", "", CNotifyAgentPreTunnelTlv::CONNECT_STOP_SERVER_UNREACHABLE},
                    AnswerCase{"StopWithoutReason", [](CNotifyAgentPreTunnelTlv& a) { required(a, false); }, false, "",
                               "", CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID},
                    AnswerCase{"NoContinueFlag",
                               [](CNotifyAgentPreTunnelTlv& a)
                               {
                                   // Set one by one because required() would also set the continue
                                   // flag, whose absence is the point of this row.
                                   ASSERT_EQ(a.SetHostAddress("gw.example.test"), 0);
                                   ASSERT_EQ(a.SetProxyString(""), 0);
                                   ASSERT_EQ(a.SetHostRequiresProxyWithAlwaysOn(false), 0);
                                   ASSERT_EQ(a.SetHostMightRequireProxyWithAlwaysOn(true), 0);
                               },
                               false, "", "", CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });
} // namespace

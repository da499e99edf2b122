// The agent model's own use of the states it keeps: a report hands the engine the
// state it replaced, taken as it is stored, and the disconnect command goes by one
// reading of the state and says what it did.

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Engine/AgentIfc.h"
#include "MockAgentIfcReports.h"

using testing::_;
using testing::NiceMock;

namespace
{
// A report as the engine was given it: the state and the one before it.
struct Reported
{
    VPNState state;
    VPNState previous;
};

// Another thread's report (a failure notice on the application's thread) lands at
// the first call the model makes into the engine during the next report: before
// that report is stored, when the model asks the engine for the state it
// replaces, or as it hands the report on.
TEST(AgentModelStates, EachReportHandsOnTheStateItReplaced)
{
    NiceMock<MockAgentIfcReports> reports;
    AgentIfc agent(reports);
    bool armed = false;
    const auto landReport = [&]
    {
        if (std::exchange(armed, false))
        {
            agent.setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
        }
    };
    std::vector<Reported> reported;
    ON_CALL(reports, getCurrentVPNState())
        .WillByDefault(
            [&]
            {
                const VPNState current = AgentIfc::convertToVPNState(agent.getCurrentState());
                landReport();
                return current;
            });
    ON_CALL(reports, setState(_, _, _, _, _, _))
        .WillByDefault(
            [&](VPNState state, VPNState previous, VPNSubState, bool, bool, bool)
            {
                reported.push_back({state, previous});
                landReport();
            });

    agent.setState(STATE_CONNECTED, VPNCON_SUBSTATE_NORMAL, true);
    armed = true;
    agent.setState(STATE_DISCONNECTING, VPNCON_SUBSTATE_NORMAL, false);

    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0].previous, UNKNOWN);
    for (std::size_t i = 1; i < reported.size(); ++i)
    {
        EXPECT_EQ(reported[i].previous, reported[i - 1].state) << "report " << i;
    }
    EXPECT_EQ(AgentIfc::convertToVPNState(agent.getCurrentState()), reported.back().state);
}

struct DisconnectCase
{
    const char* name;
    STATE state;
    AgentDisconnect expected;
};

class AgentModelDisconnectTest : public testing::TestWithParam<DisconnectCase>
{
};

// Without a link to the agent a command that is due cannot be queued; one that
// is not due is not sent at all.
TEST_P(AgentModelDisconnectTest, TheCommandGoesByTheReportedState)
{
    NiceMock<MockAgentIfcReports> reports;
    AgentIfc agent(reports);
    if (GetParam().state != STATE_UNDEFINED)
    {
        agent.setState(GetParam().state, VPNCON_SUBSTATE_NORMAL, false);
    }

    EXPECT_EQ(agent.disconnect(), GetParam().expected);
    EXPECT_EQ(agent.sendDisconnectCommand(), AgentDisconnect::Failed) << "a handed-over tunnel is always asked";
}

INSTANTIATE_TEST_SUITE_P(
    States, AgentModelDisconnectTest,
    testing::Values(DisconnectCase{"NoneReported", STATE_UNDEFINED, AgentDisconnect::NotNeeded},
                    DisconnectCase{"Disconnected", STATE_DISCONNECTED, AgentDisconnect::NotNeeded},
                    DisconnectCase{"Disconnecting", STATE_DISCONNECTING, AgentDisconnect::NotNeeded},
                    DisconnectCase{"Connected", STATE_CONNECTED, AgentDisconnect::Failed},
                    DisconnectCase{"Authenticating", STATE_AUTHENTICATING, AgentDisconnect::Failed}),
    [](const testing::TestParamInfo<DisconnectCase>& info) { return info.param.name; });
} // namespace

// The agent model's mapping of the agent's states and sub-states to the API's,
// and the states it keeps as the agent reported them.

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/AgentTunnelStates.h"

namespace
{
struct StateCase
{
    int agent;
    VPNState api;
};

class ConvertStateTest : public testing::TestWithParam<StateCase>
{
};

TEST_P(ConvertStateTest, MapsTheAgentsStateForTheApplication)
{
    EXPECT_EQ(AgentIfc::convertToVPNState(static_cast<STATE>(GetParam().agent)), GetParam().api);
}

INSTANTIATE_TEST_SUITE_P(States, ConvertStateTest,
                         testing::Values(StateCase{0, CONNECTING}, StateCase{1, CONNECTED}, StateCase{4, DISCONNECTED},
                                         StateCase{6, PAUSED},
                                         // Authenticating shows as disconnected; later states are unknown.
                                         StateCase{7, DISCONNECTED}, StateCase{8, UNKNOWN}, StateCase{9, UNKNOWN},
                                         StateCase{-1, UNKNOWN}, StateCase{42, UNKNOWN}),
                         [](const testing::TestParamInfo<StateCase>& info)
                         { return "Agent" + std::to_string(info.index); });

struct SubStateCase
{
    int agent;
    int api;
};

class ConvertSubStateTest : public testing::TestWithParam<SubStateCase>
{
};

TEST_P(ConvertSubStateTest, KeepsOnlySingleDefinedBits)
{
    EXPECT_EQ(AgentIfc::convertToVPNSubState(static_cast<VPNCON_SUBSTATE>(GetParam().agent)), GetParam().api);
}

INSTANTIATE_TEST_SUITE_P(SubStates, ConvertSubStateTest,
                         testing::Values(SubStateCase{0, 0}, SubStateCase{1, 1}, SubStateCase{2, 2},
                                         SubStateCase{512, 512},
                                         // Not a single bit, or beyond the defined ones.
                                         SubStateCase{3, 0}, SubStateCase{1024, 0}, SubStateCase{-2, 0}),
                         [](const testing::TestParamInfo<SubStateCase>& info)
                         { return "Case" + std::to_string(info.index); });

// Whether a reading is one report: a state with the sub-state of the same report
// (or the state before any report), and the sub-state before it that a report
// before it had. The agent link alternates two reports and the application's
// failure notice makes a third; a report of the agent link never follows its own
// kind, so its sub-state before is never its own, as a reading torn between that
// report and the next would show it.
bool isOneReport(const AgentTunnelStates::TunnelState& reading)
{
    const VPNCON_SUBSTATE before = reading.previousSubState;
    switch (reading.state)
    {
    case STATE_CONNECTED:
        return reading.subState == VPNCON_SUBSTATE_SESSION_EXPIRING &&
               (before == VPNCON_SUBSTATE_INDEFINITE_DELAY || before == VPNCON_SUBSTATE_NORMAL);
    case STATE_RECONNECTING:
        return reading.subState == VPNCON_SUBSTATE_INDEFINITE_DELAY &&
               (before == VPNCON_SUBSTATE_SESSION_EXPIRING || before == VPNCON_SUBSTATE_NORMAL);
    case STATE_DISCONNECTED:
        return reading.subState == VPNCON_SUBSTATE_NORMAL &&
               (before == VPNCON_SUBSTATE_NORMAL || before == VPNCON_SUBSTATE_SESSION_EXPIRING ||
                before == VPNCON_SUBSTATE_INDEFINITE_DELAY);
    case STATE_UNDEFINED:
        return reading.subState == VPNCON_SUBSTATE_NORMAL && before == VPNCON_SUBSTATE_NORMAL;
    default:
        return false;
    }
}

// The agent link's thread and the application's thread (a failure notice) report
// at once while another thread reads: every reading is one report.
TEST(AgentTunnelStatesTest, EachReadingIsOneReport)
{
    constexpr int kRounds = 20000;
    AgentTunnelStates states;
    std::atomic<bool> done{false};
    int mixed = 0;
    std::thread reader(
        [&]
        {
            while (!done)
            {
                mixed += isOneReport(states.get()) ? 0 : 1;
            }
        });
    std::thread agentLink(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                states.set(STATE_CONNECTED, VPNCON_SUBSTATE_SESSION_EXPIRING);
                states.set(STATE_RECONNECTING, VPNCON_SUBSTATE_INDEFINITE_DELAY);
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        states.set(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL);
    }
    agentLink.join();
    done = true;
    reader.join();

    EXPECT_EQ(mixed, 0);
    EXPECT_TRUE(isOneReport(states.get()));
}

TEST(AgentTunnelStatesTest, AReportKeepsTheSubStateBeforeIt)
{
    AgentTunnelStates states;
    states.set(STATE_CONNECTED, VPNCON_SUBSTATE_SESSION_EXPIRING);
    states.set(STATE_RECONNECTING, VPNCON_SUBSTATE_INDEFINITE_DELAY);
    const AgentTunnelStates::TunnelState reading = states.get();
    EXPECT_EQ(reading.state, STATE_RECONNECTING);
    EXPECT_EQ(reading.subState, VPNCON_SUBSTATE_INDEFINITE_DELAY);
    EXPECT_EQ(reading.previousSubState, VPNCON_SUBSTATE_SESSION_EXPIRING);
    states.setManagement(STATE_CONNECTED, VPNCON_SUBSTATE_NORMAL);
    EXPECT_EQ(states.get().state, STATE_RECONNECTING) << "the management tunnel's state is its own";
    EXPECT_EQ(states.getManagement().state, STATE_CONNECTED);
}
} // namespace

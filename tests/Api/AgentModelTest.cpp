// The agent model's mapping of the agent's states and sub-states to the API's.

#include <string>

#include <gtest/gtest.h>

#include "Api/Engine/AgentIfc.h"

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
} // namespace

// The agent's messages as the reader turns them into events of the agent model:
// which state changes reach the model (checked against one reading of it), and
// what the agent's acknowledgements of start parameters and preference updates
// tell the user.

#include "Api/Engine/AgentMessageReader.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/IPC/CAcknowledge.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/IpcMessagePtr.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "LogCapture.h"
#include "MockAgentLink.h"

using testing::_;
using testing::NiceMock;
using testing::Return;

namespace
{
// What the model was told, one text per call.
struct ModelRecord
{
    std::vector<std::string> states;
    std::vector<std::string> notices;
};

class AgentMessageReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The model keeps the state it is given; the network stays as the states report it.
        ON_CALL(m_agent, getCurrentStates()).WillByDefault([this] { return read(); });
        ON_CALL(m_agent, setState(_, _, _))
            .WillByDefault(
                [this](STATE state, VPNCON_SUBSTATE subState, bool initial)
                {
                    m_state = state;
                    m_subState = subState;
                    m_record.states.push_back(std::to_string(state) + "/" + std::to_string(subState) +
                                              (initial ? " initial" : ""));
                });
        ON_CALL(m_agent, sendNotice(testing::An<const std::string&>(), _, _))
            .WillByDefault([this](const std::string& text, MessageType type, bool)
                           { m_record.notices.push_back(std::to_string(type) + " " + text); });
        ON_CALL(m_agent, getCurrentNetEnvState()).WillByDefault(Return(NETENV_NETWORK_ACCESSIBLE));
        ON_CALL(m_agent, getCurrentNetCtrlState()).WillByDefault(Return(NETCTRL_AVAILABLE));
        ON_CALL(m_agent, getCurrentNetType()).WillByDefault(Return(NETWORK_UNTRUSTED));
    }

    void receive(const CIPCTLV& typed)
    {
        CIpcMessage* frame = nullptr;
        ASSERT_EQ(typed.getIpcMessage(frame), 0);
        const IpcMessagePtr owned(frame);
        m_reader.read(owned.get());
    }

    void receiveState(STATE state, VPNCON_SUBSTATE subState)
    {
        long status = 0;
        CStateTlv message(status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(message.setSessionState(state), 0);
        ASSERT_EQ(message.setSessionSubState(subState), 0);
        ASSERT_EQ(message.setNetEnvState(NETENV_NETWORK_ACCESSIBLE), 0);
        ASSERT_EQ(message.setNetCtrlState(NETCTRL_AVAILABLE), 0);
        ASSERT_EQ(message.setNetType(NETWORK_UNTRUSTED), 0);
        receive(message);
    }

    // One reading of the model. A report that the test arms lands right after it,
    // as one of another thread (a failure notice on the application's thread) may.
    AgentTunnelState read()
    {
        const AgentTunnelState reading{m_state, m_subState};
        if (const std::function<void()> report = std::exchange(m_reportAfterRead, nullptr); report)
        {
            report();
        }
        return reading;
    }

    vqc_test::LogCapture m_log;
    NiceMock<MockAgentLink> m_agent;
    AgentMessageReader m_reader{m_agent};
    STATE m_state = STATE_UNDEFINED;
    VPNCON_SUBSTATE m_subState = VPNCON_SUBSTATE_NORMAL;
    std::function<void()> m_reportAfterRead;
    ModelRecord m_record;
};

struct TransitionCase
{
    const char* name;
    STATE from;
    VPNCON_SUBSTATE fromSub;
    STATE to;
    VPNCON_SUBSTATE toSub;
    bool forwarded;
    // Refused as a bad transition (logged), not as no change.
    bool bad = false;
};

void PrintTo(const TransitionCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateTransitionTest : public AgentMessageReaderTest, public testing::WithParamInterface<TransitionCase>
{
};

// The first state after a connect always reaches the model; the second only when
// it is a change the model accepts. The network does not change in between.
TEST_P(StateTransitionTest, OnlyAcceptedChangesReachTheModel)
{
    const TransitionCase& c = GetParam();
    receiveState(c.from, c.fromSub);
    receiveState(c.to, c.toSub);

    std::vector<std::string> expected = {std::to_string(c.from) + "/" + std::to_string(c.fromSub) + " initial"};
    if (c.forwarded)
    {
        expected.push_back(std::to_string(c.to) + "/" + std::to_string(c.toSub));
    }
    EXPECT_EQ(m_record.states, expected);
    EXPECT_EQ(m_log.count("Bad state transition detected. Current state: '"), c.bad ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, StateTransitionTest,
    testing::Values(TransitionCase{"ConnectedToConnecting", STATE_CONNECTED, VPNCON_SUBSTATE_NORMAL, STATE_CONNECTING,
                                   VPNCON_SUBSTATE_NORMAL, false, true},
                    TransitionCase{"ConnectedToAuthenticating", STATE_CONNECTED, VPNCON_SUBSTATE_NORMAL,
                                   STATE_AUTHENTICATING, VPNCON_SUBSTATE_NORMAL, false, true},
                    TransitionCase{"DisconnectedToDisconnecting", STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL,
                                   STATE_DISCONNECTING, VPNCON_SUBSTATE_NORMAL, false, true},
                    TransitionCase{"ConnectedAgain", STATE_CONNECTED, VPNCON_SUBSTATE_NORMAL, STATE_CONNECTED,
                                   VPNCON_SUBSTATE_NORMAL, false},
                    // Only a tunnel that is up or coming back tells a new sub-state.
                    TransitionCase{"ConnectedWithANewSubState", STATE_CONNECTED, VPNCON_SUBSTATE_NORMAL,
                                   STATE_CONNECTED, VPNCON_SUBSTATE_INDEFINITE_DELAY, true},
                    TransitionCase{"ReconnectingWithANewSubState", STATE_RECONNECTING, VPNCON_SUBSTATE_NORMAL,
                                   STATE_RECONNECTING, VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING, true},
                    TransitionCase{"DisconnectedWithANewSubState", STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL,
                                   STATE_DISCONNECTED, VPNCON_SUBSTATE_INDEFINITE_DELAY, false},
                    TransitionCase{"ConnectingToConnected", STATE_CONNECTING, VPNCON_SUBSTATE_NORMAL, STATE_CONNECTED,
                                   VPNCON_SUBSTATE_NORMAL, true},
                    TransitionCase{"ConnectedToDisconnecting", STATE_CONNECTED, VPNCON_SUBSTATE_NORMAL,
                                   STATE_DISCONNECTING, VPNCON_SUBSTATE_NORMAL, true},
                    TransitionCase{"DisconnectingToDisconnected", STATE_DISCONNECTING, VPNCON_SUBSTATE_NORMAL,
                                   STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, true},
                    // Two MTU adjustments in a row are not told twice.
                    TransitionCase{"ConnectedMtuAdjustmentToReconnectingMtuAdjustment", STATE_CONNECTED,
                                   VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING, STATE_RECONNECTING,
                                   VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING, false}),
    [](const testing::TestParamInfo<TransitionCase>& info) { return info.param.name; });

// The model's tunnel is up with the session expiring, and the application's
// thread reports it down just after the reader read the model: the reader goes by
// the state and sub-state of one report, never by one's state and another's
// sub-state.
class OneReadingTest : public AgentMessageReaderTest
{
protected:
    void SetUp() override
    {
        AgentMessageReaderTest::SetUp();
        receiveState(STATE_CONNECTED, VPNCON_SUBSTATE_SESSION_EXPIRING);
        m_reportAfterRead = [this]
        {
            m_state = STATE_DISCONNECTED;
            m_subState = VPNCON_SUBSTATE_NORMAL;
        };
    }
};

// The agent's end of the session expiry is a new sub-state of the tunnel that is
// up: checked against a torn reading (up, normal) it would look like no change.
TEST_F(OneReadingTest, TheTransitionCheckComparesWithOneReport)
{
    receiveState(STATE_CONNECTED, VPNCON_SUBSTATE_NORMAL);

    EXPECT_EQ(m_record.states, (std::vector<std::string>{"1/2 initial", "1/0"}));
}

// The state written back for the requested session information is a pair that
// one report had.
TEST_F(OneReadingTest, TheRequestedSessionInformationWritesBackThePairItRead)
{
    ON_CALL(m_agent, isStandaloneConnection()).WillByDefault(Return(true));
    m_reader.setSessionInfoRequested(true);
    long status = 0;
    CSessionInfoTlv info(status, CIpcResponseInfo::GenericResponseCB());
    ASSERT_EQ(status, 0);
    receive(info);

    EXPECT_EQ(m_record.states, (std::vector<std::string>{"1/2 initial", "1/2"}));
}

struct AcknowledgeCase
{
    const char* name;
    IPC_MESSAGE_ID id;
    // The acknowledged value; none for an acknowledgement without one.
    std::optional<int> value;
    std::vector<std::string> notices;
    bool disconnected;
    const char* logged = nullptr;
};

void PrintTo(const AcknowledgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AcknowledgeTest : public AgentMessageReaderTest, public testing::WithParamInterface<AcknowledgeCase>
{
};

TEST_P(AcknowledgeTest, AFailedAcknowledgementIsToldAndAFailedStartEndsTheAttempt)
{
    const AcknowledgeCase& c = GetParam();
    long status = 0;
    CAcknowledge ack(status, c.id, CIpcResponseInfo::GenericResponseCB());
    ASSERT_EQ(status, 0);
    if (c.value)
    {
        ASSERT_EQ(ack.setAckValue(*c.value), 0);
    }
    receive(ack);

    EXPECT_EQ(m_record.notices, c.notices);
    EXPECT_EQ(m_record.states, c.disconnected ? std::vector<std::string>{"4/0"} : std::vector<std::string>{});
    if (c.logged != nullptr)
    {
        EXPECT_EQ(m_log.count(c.logged), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Acknowledgements, AcknowledgeTest,
    testing::Values(
        AcknowledgeCase{"StartParametersTaken", IPC_MSG_ACK_AGENT_PRETUNNEL_RESULT, 0, {}, false},
        AcknowledgeCase{"StartParametersRefused",
                        IPC_MSG_ACK_AGENT_PRETUNNEL_RESULT,
                        5,
                        {"0 Error initiating VPN session."},
                        true,
                        "Error initiating VPN session: received failed ACK value '5'"},
        // An acknowledgement that cannot be read ends the attempt without a notice.
        AcknowledgeCase{"StartParametersUnreadable", IPC_MSG_ACK_AGENT_PRETUNNEL_RESULT, std::nullopt, {}, true},
        AcknowledgeCase{"PreferencesWritten", IPC_MSG_ACK_AGENT_PREFUPDT_RESULT, 0, {}, false},
        // The preferences stay as they were; the tunnel is not touched.
        AcknowledgeCase{"PreferencesNotWritten",
                        IPC_MSG_ACK_AGENT_PREFUPDT_RESULT,
                        3,
                        {"0 Failed to update preferences."},
                        false,
                        "Agent Preference Update"},
        AcknowledgeCase{"PreferencesUnreadable", IPC_MSG_ACK_AGENT_PREFUPDT_RESULT, std::nullopt, {}, false}),
    [](const testing::TestParamInfo<AcknowledgeCase>& info) { return info.param.name; });
} // namespace

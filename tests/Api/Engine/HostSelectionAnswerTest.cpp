// The answer to the agent's host-selection request, on the agent requests alone:
// the request is kept and starts a selection, and every selection that ends
// answers the request that waits. One request gets one reply, also when the
// selection that was ending answers it before the request's own selection ends.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Engine/AgentMessageReader.h"
#include "Api/Engine/AgentRequests.h"
#include "Api/Engine/AgentSendQueue.h"
#include "Api/Engine/IAgentLinkCB.h"
#include "Common/Foundation/Events/CEventList.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/IpcMessagePtr.h"
#include "Common/TLV/CApiCommandTlv.h"

using testing::Invoke;
using testing::NiceMock;

namespace
{
class MockAgentLink : public IAgentLinkCB
{
public:
    MOCK_METHOD(long, activateAttachEvent, (), (override));
    MOCK_METHOD(void, setConnectedToAgent, (bool), (override));
    MOCK_METHOD(void, setFullAgentConnection, (bool), (override));
    MOCK_METHOD(bool, isFullAgentConnection, (), (override));
    MOCK_METHOD(void, setMgmtAgentConnection, (bool), (override));
    MOCK_METHOD(bool, isMgmtAgentConnection, (), (override));
    MOCK_METHOD(void, setState, (STATE, VPNCON_SUBSTATE, bool), (override));
    MOCK_METHOD(STATE, getCurrentState, (), (override));
    MOCK_METHOD(VPNCON_SUBSTATE, getCurrentSubState, (), (override));
    MOCK_METHOD(void, SetConnectionFailure, (CONNECT_FAILURE_REASON), (override));
    MOCK_METHOD(void, deliverStats, (VPNStats&), (override));
    MOCK_METHOD(void, sendNotice, (const std::string&, MessageType, bool), (override));
    MOCK_METHOD(void, sendNotice, (MsgWithArg&, MessageType, bool), (override));
    MOCK_METHOD(void, exitNotice, (const std::string&, int), (override));
    MOCK_METHOD(void, sendFailureNotice, (const std::string&, WMHintReason), (override));
    MOCK_METHOD(void, sendDuplicateNotice, (), (override));
    MOCK_METHOD(void, sendOtherAppRegNotice, (const std::string&, bool), (override));
    MOCK_METHOD(bool, suppressConnectionErrorPopups, (), (override));
    MOCK_METHOD(bool, suppressTerminateErrorPopup, (int), (override));
    MOCK_METHOD(void, setTerminateRequestPending, (bool), (override));
    MOCK_METHOD(bool, isTerminateRequestPending, (), (override));
    MOCK_METHOD(bool, isAgentRequestPending, (), (const, override));
    MOCK_METHOD(bool, sendProxyPrompts, (ConnectPromptInfo&), (override));
    MOCK_METHOD(void, requestConnect, (), (override));
    MOCK_METHOD(void, activateAgentConnectNotifyResponseEvent, (CNotifyAgentPreTunnelTlv&), (override));
    MOCK_METHOD(void, onSSOTokenDecoded, (std::string), (override));
    MOCK_METHOD(bool, isOperatingMode, (OperatingMode), (override));
    MOCK_METHOD(void, setOperatingMode, (OperatingMode), (override));
    MOCK_METHOD(void, unsetOperatingMode, (OperatingMode), (override));
    MOCK_METHOD(NETENV_STATE, getCurrentNetEnvState, (), (override));
    MOCK_METHOD(NETCTRL_STATE, getCurrentNetCtrlState, (), (override));
    MOCK_METHOD(NETWORK_TYPE, getCurrentNetType, (), (override));
    MOCK_METHOD(void, setNetworkStates, (NETENV_STATE, NETCTRL_STATE, NETWORK_TYPE, bool, bool), (override));
    MOCK_METHOD(bool, isKLBrowserForCPRemediation, (), (override));
    MOCK_METHOD(bool, CanRemediateCaptivePortal, (), (override));
    MOCK_METHOD(bool, isStandaloneConnection, (), (override));
    MOCK_METHOD(bool, isLastConnectType, (ConnectPromptType), (override));
    MOCK_METHOD(void, signalDisconnectedToEventNtfctnThread, (), (override));
    MOCK_METHOD(void, setActiveHost, (const std::string&, ConnectProtocolType, bool), (override));
    MOCK_METHOD(void, startAHS, (unsigned), (override));
    MOCK_METHOD(void, setExternalSSOLogoutUrl, (const std::string&), (override));
    MOCK_METHOD(long, forwardIPCMessage, (CIpcMessage*), (override));
};

// One reply as the agent reads it.
struct Reply
{
    std::uint32_t requestId;
    std::string host;
    bool operator==(const Reply&) const = default;
};

void PrintTo(const Reply& reply, std::ostream* out)
{
    *out << "{" << reply.requestId << ", " << reply.host << "}";
}

void ignoreSendEvent(void*, int) {}

class HostSelectionAnswerTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_sendQueue.open(&m_events, ignoreSendEvent, nullptr, 0), 0); }

    // The agent's host-selection request with the given request id reaches the link.
    void receiveRequest(std::uint32_t requestId)
    {
        long status = 0;
        CApiCommandTlv request(status, IPC_MSG_API_CMD_HOST_SELECTION, CIpcResponseInfo::GenericResponseCB());
        ASSERT_EQ(status, 0);
        CIpcMessage* frame = nullptr;
        ASSERT_EQ(request.getIpcMessage(frame), 0);
        const IpcMessagePtr owned(frame);
        owned->setRequestId(requestId);
        m_requests.processHostSelection(owned.get());
    }

    // The replies queued for the agent so far.
    std::vector<Reply> sentReplies()
    {
        std::vector<Reply> replies;
        while (IpcMessagePtr frame = m_sendQueue.pop())
        {
            EXPECT_TRUE(frame->isResponse());
            long status = 0;
            const CApiCommandTlv reply(status, *frame, IPC_MSG_API_CMD_HOST_SELECTION);
            EXPECT_EQ(status, 0);
            std::string host;
            EXPECT_EQ(reply.GetStringParam(host), 0);
            replies.push_back({frame->getRequestId(), host});
        }
        return replies;
    }

    NiceMock<MockAgentLink> m_agent;
    CEventList m_events;
    AgentSendQueue m_sendQueue;
    AgentMessageReader m_reader{m_agent};
    AgentRequests m_requests{m_agent, m_sendQueue, m_reader};
};

// The request comes while the selection at attach ends: that selection answers
// it before the selection the request starts has ended; that one sends nothing.
TEST_F(HostSelectionAnswerTest, ASelectionThatEndsAfterTheRequestWasAnsweredSendsNothing)
{
    EXPECT_CALL(m_agent, startAHS(CHeadendSelection::REASON_RECONNECTION))
        .WillOnce(Invoke(
            [this](unsigned)
            {
                EXPECT_TRUE(m_requests.isHostSelectionPending());
                m_requests.setHostSelection("gate-b.example.test");
            }));
    receiveRequest(100);
    EXPECT_FALSE(m_requests.isHostSelectionPending());

    m_requests.setHostSelection("gate-c.example.test");
    EXPECT_THAT(sentReplies(), testing::ElementsAre(Reply{100, "gate-b.example.test"}));
}

// Two selections that end at once: one of them answers.
TEST_F(HostSelectionAnswerTest, SelectionsEndingTogetherSendOneReply)
{
    receiveRequest(100);
    std::thread other([this] { m_requests.setHostSelection("gate-b.example.test"); });
    m_requests.setHostSelection("gate-b.example.test");
    other.join();
    EXPECT_THAT(sentReplies(), testing::ElementsAre(Reply{100, "gate-b.example.test"}));
}

// The next request waits for an answer of its own, bound to it.
TEST_F(HostSelectionAnswerTest, EachRequestGetsItsOwnReply)
{
    receiveRequest(100);
    m_requests.setHostSelection("gate-b.example.test");
    receiveRequest(101);
    EXPECT_TRUE(m_requests.isHostSelectionPending());
    m_requests.setHostSelection("gate-c.example.test");
    EXPECT_THAT(sentReplies(),
                testing::ElementsAre(Reply{100, "gate-b.example.test"}, Reply{101, "gate-c.example.test"}));
}

TEST_F(HostSelectionAnswerTest, WithoutARequestNothingIsSent)
{
    EXPECT_FALSE(m_requests.isHostSelectionPending());
    m_requests.setHostSelection("gate-b.example.test");
    EXPECT_TRUE(sentReplies().empty());
}
} // namespace

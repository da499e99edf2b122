// The answer to the agent's host-selection request, on the agent requests alone:
// the request is kept and starts a selection, and every selection that ends
// answers the request that waits with the host it chose. One request gets one
// reply, also when the selection that was ending answers it before the request's
// own selection ends; a selection that chose no host sends none, nor one whose
// reply cannot be framed.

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
#include "Common/Foundation/Events/CEventList.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/IpcMessagePtr.h"
#include "Common/TLV/CApiCommandTlv.h"
#include "LogCapture.h"
#include "MockAgentLink.h"

using testing::Invoke;
using testing::NiceMock;

namespace
{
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

// No host was chosen: nothing goes to the agent, and the request waits for a
// selection that chooses one.
TEST_F(HostSelectionAnswerTest, ASelectionWithoutAHostSendsNothing)
{
    receiveRequest(100);
    m_requests.setHostSelection("");
    EXPECT_TRUE(sentReplies().empty());
    EXPECT_TRUE(m_requests.isHostSelectionPending());

    m_requests.setHostSelection("gate-b.example.test");
    EXPECT_THAT(sentReplies(), testing::ElementsAre(Reply{100, "gate-b.example.test"}));
}

// A host name too long for one frame: the reply cannot be framed, which is logged
// under the reply's own class, and nothing goes to the agent.
TEST_F(HostSelectionAnswerTest, AReplyThatCannotBeFramedIsLoggedUnderItsClass)
{
    receiveRequest(100);
    vqc_test::LogCapture log;
    m_requests.setHostSelection(std::string(CIpcMessage::MAX_PAYLOAD_SIZE - 1, 'h'));
    EXPECT_TRUE(sentReplies().empty());
    EXPECT_EQ(log.count("Invoked Function: CApiCommandTlv::getIpcMessage\n"), 1u);
}

TEST_F(HostSelectionAnswerTest, WithoutARequestNothingIsSent)
{
    EXPECT_FALSE(m_requests.isHostSelectionPending());
    m_requests.setHostSelection("gate-b.example.test");
    EXPECT_TRUE(sentReplies().empty());
}
} // namespace

// Agent messages the agent link hands to the real engine, and the statistics the
// application asks for, before attach and against the agent stand-in.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CIpcResponseInfo.h"
#include "Common/TLV/CEventNotificationTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "FullCapabilityAttach.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace
{
// Also records the event codes of the notifications handed to the application.
class NotifiedApp : public RecordingApp
{
public:
    // The code starts at zero and is stored even when reading it fails, so m_codes gains one entry
    // per notification and a failed read shows up as a failed expectation too.
    void EventNotificationInternalCB(const std::shared_ptr<CEventNotificationTlv>& notification) override
    {
        CEventNotificationTlv::EVENT_CODE code{};
        EXPECT_EQ(notification->GetEventCode(code), 0);
        m_codes.push_back(code);
    }
    // Tests read this right after the engine call returns, without waiting, so the notification
    // has to arrive within that call.
    std::vector<int> m_codes;
};

// Owns one built message and releases it through destroyIpcMessage when the scope ends, also when
// an ASSERT leaves the test early. It must not be copied, as both copies would destroy the same
// message.
struct Frame
{
    CIpcMessage* message = nullptr;
    ~Frame()
    {
        if (message != nullptr)
        {
            message->destroyIpcMessage();
        }
    }
};

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper: the
// caller goes on, possibly with a null message.
void buildNotification(Frame& frame, CEventNotificationTlv::EVENT_CODE code)
{
    // The constructor reports failure through this variable, so it is checked before the object is
    // used.
    long status = 0;
    CEventNotificationTlv notification(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(notification.SetEventCode(code), 0);
    ASSERT_EQ(notification.getIpcMessage(frame.message), 0);
}

TEST(EngineAgentMessages, EventNotificationGoesStraightToTheApplication)
{
    NotifiedApp app;
    Frame frame;
    buildNotification(frame, CEventNotificationTlv::EVENT_PROFILE_CHANGED);
    // No attach and no ProcessEvents come first: the notification reaches the application from
    // this call alone.
    EXPECT_TRUE(app.handleIpcMessage(frame.message));
    EXPECT_THAT(app.m_codes, ElementsAre(CEventNotificationTlv::EVENT_PROFILE_CHANGED));
}

TEST(EngineAgentMessages, UnreadableOrUnknownMessagesAreNotHandedOn)
{
    NotifiedApp app;
    // An event notification of the wrong type: logged, not handed on, still taken.
    Frame wrongType;
    ASSERT_EQ(CIpcMessage::buildIpcMessage(wrongType.message, 0, IPC_MSG_EVENT_NOTIFICATION, IPC_MSG_TYPE_ACKNOWLEDGE,
                                           CIpcResponseInfo(), false),
              0);
    EXPECT_TRUE(app.handleIpcMessage(wrongType.message));

    // A well-formed message of a kind this entry point does not take: the result is false, whereas
    // the malformed notification above gave true. The return value therefore tells whether the
    // message was taken, not whether it was readable.
    Frame state;
    long status = 0;
    CStateTlv stateTlv(status, CIpcResponseInfo::GenericResponseCB());
    ASSERT_EQ(status, 0);
    ASSERT_EQ(stateTlv.getIpcMessage(state.message), 0);
    EXPECT_FALSE(app.handleIpcMessage(state.message));
    EXPECT_FALSE(app.handleIpcMessage(nullptr));
    // A certificate-enrollment message that does not parse: logged, not taken.
    Frame scep;
    ASSERT_EQ(CIpcMessage::buildIpcMessage(scep.message, 0, IPC_MSG_SCEP, IPC_MSG_TYPE_ACKNOWLEDGE, CIpcResponseInfo(),
                                           false),
              0);
    EXPECT_FALSE(app.handleIpcMessage(scep.message));
    // Checked once at the end, so it covers all four calls above.
    EXPECT_THAT(app.m_codes, IsEmpty());
}

TEST(EngineAgentMessages, ConnectionManagerMessagesAreHeldAsCopies)
{
    // Lives outside the loop and so outlasts each frame, which is destroyed at the end of its
    // pass. A kept pointer to the frame's message would dangle from then on.
    NotifiedApp app;
    for (IPC_MESSAGE_ID id : {IPC_MSG_USER_AUTHENTICATION, IPC_MSG_REDIRECT, IPC_MSG_API_CMD_WARN_CERT_EXPIRY})
    {
        // The agent link reuses its frame: the held message must not be this one.
        Frame frame;
        ASSERT_EQ(
            CIpcMessage::buildIpcMessage(frame.message, 4, id, IPC_MSG_TYPE_ACKNOWLEDGE, CIpcResponseInfo(), false), 0);
        EXPECT_TRUE(app.handleIpcMessage(frame.message)) << id;
    }
    EXPECT_THAT(app.m_codes, IsEmpty());
}

TEST(EngineAgentMessages, DisconnectedIsSignalledAsItsOwnNotification)
{
    NotifiedApp app;
    // Called directly, with no message from the agent, and yields exactly one code.
    app.signalDisconnectedToEventNtfctnThread();
    EXPECT_THAT(app.m_codes, ElementsAre(CEventNotificationTlv::EVENT_TUNNEL_DISCONNECTED));
}

TEST(EngineStatistics, BeforeAttachOnlyLogs)
{
    RecordingApp app;
    app.getStats();
    app.startStats();
    app.resetStats();
    // Gives a queued callback its chance to arrive, so the missing "stats" event is not just an
    // undelivered one.
    app.ProcessEvents();
    EXPECT_THAT(app.events(), Not(Contains("stats")));
}

TEST(EngineStatistics, ReadResetAndExportAgainstTheAgent)
{
    vqc_test::PrivateNamespace ns;
    // Expectations inside the function are turned into its return value, 1 on failure, which the
    // exit status check at the end picks up.
    const vqc_test::RunResult result = ns.runFunction(
        [&ns]
        {
            const std::string exported = ns.home() + "/stats.txt";
            std::string events;
            {
                vqc_test::PythonPeer agent("agent_standin.py",
                                           {"--max-seconds", "30", "--exit-after-clients", "1", "--set",
                                            R"({"states":[{"state":1}],"close_after":[10]})"});
                EXPECT_TRUE(agent.started());
                static_cast<void>(agent.port());
                {
                    RecordingApp app;
                    EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                    app.ProcessEvents();
                    // MinimizeOnConnect is "true" by default: the tunnel coming up asks
                    // for the window to be minimized.
                    EXPECT_THAT(app.events(), Contains("hint 0 5"));
                    // Drops what attaching recorded, so a "stats" event found below stems from the
                    // getStats call.
                    app.clear();
                    app.getStats();
                    app.ProcessEvents();
                    EXPECT_THAT(app.events(), Contains("stats"));
                    app.exportStats(exported);
                    app.resetStats();
                    // The stand-in ends once it has taken the reset.
                    EXPECT_EQ(agent.waitForExit(), 0);
                    app.detach();
                }
                for (const std::string& line : agent.lines())
                {
                    events += line + "\n";
                }
            }
            EXPECT_THAT(events, HasSubstr(R"("id": 10, "event": "command")"));
            EXPECT_FALSE(ns.readFile(exported).empty());
            // Only shows that something was written; the contents are not compared.
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
} // namespace

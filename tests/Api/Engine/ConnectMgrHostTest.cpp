// The connection manager's notices as the real engine passes them on through its
// gate (ConnectMgrHost): what the application's NoticeCB gets for each kind. A
// notice that clears the ones before it first clears the shown text.

#include "Api/Engine/ConnectMgrHost.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Engine/EventMgr.h"
#include "Api/Engine/IClientEngine.h"
#include "Api/Engine/IEngineHost.h"
#include "Api/Model/SharedAccessLock.h"
#include "Common/Foundation/Utility/CThread.h"

namespace
{
// What NoticeCB got.
struct Notice
{
    std::string text;
    MessageType type;
    bool sensitive;

    // Compares text, type and sensitive together, so the vector comparison in the test fails on
    // one wrong flag, on an extra or missing notice, and on a changed order.
    bool operator==(const Notice&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison lists readable
// notices; it has to stay in the namespace of Notice.
void PrintTo(const Notice& n, std::ostream* out)
{
    *out << "{\"" << n.text << "\", " << n.type << ", " << n.sensitive << "}";
}

// The application: keeps the notices; the test delivers the queued events itself.
class NoticeRecordingHost : public IEngineHost
{
public:
    void NoticeCB(const std::string& notice, MessageType type, bool sensitive) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_notices.push_back({notice, type, sensitive});
    }
    // Returns a copy made under the lock, so the caller can go through it without holding m_mutex
    // while NoticeCB may still append.
    std::vector<Notice> notices()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_notices;
    }

    // The callbacks from here on leave no trace: a case checks what reaches NoticeCB and would not
    // notice a call to one of these.
    void StateCB(VPNState, VPNSubState, std::string) override {}
    void ExitNoticeCB(const std::string&, int) override {}
    void UserPromptCB(ConnectPromptInfo&) override {}
    void StatsCB(VPNStats&) override {}
    void WMHintCB(WMHint, WMHintReason) override {}
    void BannerCB(const std::string&) override {}
    void PreConnectReminderCB(const std::string&) override {}
    void ServiceReadyCB() override {}
    void deliverWebLaunchHostCB(const std::string&) override {}
    void CertBlockedCB(const std::string&) override {}
    void CertWarningCB(const std::string&, const std::list<std::string>&, bool) override {}
    void EventNotificationInternalCB(const std::shared_ptr<CEventNotificationTlv>&) override {}
    void EventAvailable() override {}
    bool connectRequestActive() override { return false; }

private:
    std::mutex m_mutex;
    std::vector<Notice> m_notices;
};

struct NoticeCase
{
    const char* name;
    // Raises the case's notice on the gate it is handed, which lets one test body serve the
    // different notice methods.
    std::function<void(ConnectMgrHost&)> raise;
    // The expected calls in order of delivery. ClearingPending lists two for its single raise: the
    // empty text with MsgType_Info, then the message with MsgType_Error.
    std::vector<Notice> delivered;
};

void PrintTo(const NoticeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectMgrHostNotices : public testing::TestWithParam<NoticeCase>
{
};

TEST_P(ConnectMgrHostNotices, ReachTheApplicationWithTheirFlags)
{
    // Declared first and so destroyed last: the engine and the gate built on it below are gone
    // before the application is.
    NoticeRecordingHost application;
    std::unique_ptr<CSharedAccessLock::CWaitNotify> waitNotify = std::make_unique<CSharedAccessLock::CWaitNotify>();
    auto lock = std::make_shared<CSharedAccessLock>("Internal Access", &CThread::GetCurrentThreadID, waitNotify);
    std::unique_ptr<IClientEngine> engine = CreateClientEngine(application, lock);
    engine->Init();
    // Ends the test here on null, before the next line dereferences the event manager.
    ASSERT_NE(engine->getEventMgr(), nullptr);
    engine->getEventMgr()->setAttached();
    ConnectMgrHost gate(lock, *engine);

    GetParam().raise(gate);
    // Delivery has to be complete when this returns, because the comparison below reads the
    // notices once and does not wait.
    engine->ProcessEvents();

    EXPECT_EQ(application.notices(), GetParam().delivered);
}

// The name function turns each case's name into the test's suffix, as in
// Kinds/ConnectMgrHostNotices.ReachTheApplicationWithTheirFlags/Plain, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConnectMgrHostNotices,
    testing::Values(NoticeCase{"Plain",
                               [](ConnectMgrHost& gate)
                               { gate.notice("Connection attempt has failed.", MsgType_Warn); },
                               {{"Connection attempt has failed.", MsgType_Warn, false}}},
                    NoticeCase{"Sensitive",
                               [](ConnectMgrHost& gate)
                               { gate.sensitiveNotice("Your new PIN is 4711.", MsgType_Alert); },
                               {{"Your new PIN is 4711.", MsgType_Alert, true}}},
                    NoticeCase{"ClearingPending",
                               [](ConnectMgrHost& gate)
                               { gate.noticeClearingPending("Posture assessment failed.", MsgType_Error); },
                               {{"", MsgType_Info, false}, {"Posture assessment failed.", MsgType_Error, false}}}),
    [](const testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });
} // namespace

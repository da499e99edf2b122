// Notices through the real engine: the text of a sensitive notice never reaches
// the log, whether the notice is queued or arrives after detach; the banner and
// certificate questions that arrive after detach are logged and not asked.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "RecordingApp.h"

namespace
{
const char* const kSecret = "one-time-code-314159";

struct NoticeCase
{
    const char* name;
    bool detachFirst;
};

class SensitiveNoticeTest : public testing::TestWithParam<NoticeCase>
{
};

TEST_P(SensitiveNoticeTest, LogShowsOnlyTheMask)
{
    vqc_test::LogCapture log;
    RecordingApp app;
    if (GetParam().detachFirst)
    {
        app.detach();
    }
    app.notice(kSecret, MsgType_Alert, false, false, false, true);
    app.notice("plain-notice-text", MsgType_Info, false, false, false, false);

    EXPECT_EQ(log.count(kSecret), 0u);
    EXPECT_GE(log.count("****"), 1u);
    // Only the sensitive text is masked.
    EXPECT_GE(log.count("plain-notice-text"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Notices, SensitiveNoticeTest,
                         testing::Values(NoticeCase{"Queued", false}, NoticeCase{"AfterDetach", true}),
                         [](const testing::TestParamInfo<NoticeCase>& info) { return info.param.name; });

TEST(EngineQuestions, AfterDetachEachIsLoggedAndNoneAsked)
{
    vqc_test::LogCapture log;
    RecordingApp app;
    app.detach();
    app.setBanner("banner-text");
    app.setPreConnectReminder("reminder-text");
    app.setCertBlocked("blocked-text");
    app.setCertWarning("gateway.test", {"expired"}, true);
    app.ProcessEvents();

    EXPECT_EQ(log.count("Notice received when API service not ready"), 2u);
    EXPECT_EQ(log.count("Cert blocked error received when API service not ready"), 1u);
    EXPECT_EQ(log.count("Cert warning received when API service not ready"), 1u);
    EXPECT_TRUE(app.events().empty()) << testing::PrintToString(app.events());
}
} // namespace

// Notices through the real engine: the text of a sensitive notice never reaches
// the log, whether the notice is queued or arrives after detach.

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
} // namespace

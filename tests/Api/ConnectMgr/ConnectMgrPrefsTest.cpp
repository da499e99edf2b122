// The connection manager's part in certificate enrollment and the proxy answer,
// against fakes of the engine and the agent model: the certificate-store warning
// is shown as a banner and the user's answer (not a refusal made up at once) goes
// back to the engine, on the caller's thread or on the manager's own; the user's
// proxy credentials become the attempt's proxy.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"
#include "ConnectMgrFixture.h"

using testing::Contains;

namespace
{
const char kBanner[] = "Certificate Enrollment - To successfully store your certificate please close all web browser "
                       "windows before proceeding.\n";

// An engine whose user answers the banner as the test says, and that keeps the
// answer the manager passes on to the enrollment.
class AnsweringHost : public FakeConnectMgrHost
{
public:
    void setBanner(const std::string& banner) override
    {
        std::lock_guard lock(m_mutex);
        banners.push_back(banner);
        bannerThread = std::this_thread::get_id();
        // With the event model the answer goes down with its event, as the engine sends it.
        if (manager != nullptr && answers)
        {
            manager->activateUserResponseEvent(accepts);
        }
    }
    bool isUserResponseSet() override { return answers; }
    bool getUserResponse() override { return accepts; }
    void linuxCertImportWarnUserResponse(bool accepted) override
    {
        std::lock_guard lock(m_mutex);
        answer = accepted;
        m_answered.notify_all();
    }

    std::optional<bool> waitForAnswer()
    {
        std::unique_lock lock(m_mutex);
        m_answered.wait_for(lock, std::chrono::seconds(10), [this] { return answer.has_value(); });
        return answer;
    }

    bool answers = true;
    bool accepts = true;
    ConnectMgr* manager = nullptr;
    std::vector<std::string> banners;
    std::thread::id bannerThread;
    std::optional<bool> answer;

private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
};

using ConnectMgrPrefsTest = ConnectMgrFixture<AnsweringHost>;

struct WarningCase
{
    const char* name;
    bool answers;
    bool accepts;
    bool passedOn;
};

class StoreWarningWithoutEventModel : public ConnectMgrPrefsTest, public testing::WithParamInterface<WarningCase>
{
};

TEST_P(StoreWarningWithoutEventModel, PassesTheUsersAnswerOn)
{
    const WarningCase& c = GetParam();
    m_host.eventModel = false;
    m_host.answers = c.answers;
    m_host.accepts = c.accepts;

    m_mgr->ShowUserLinuxCertWarning(false);

    EXPECT_THAT(m_host.calls(), Contains("notice: Please respond to browser warning notice."));
    EXPECT_EQ(m_host.banners, std::vector<std::string>{kBanner});
    ASSERT_TRUE(m_host.answer.has_value());
    EXPECT_EQ(*m_host.answer, c.passedOn);
}

INSTANTIATE_TEST_SUITE_P(Answers, StoreWarningWithoutEventModel,
                         testing::Values(WarningCase{"Accepted", true, true, true},
                                         WarningCase{"Declined", true, false, false},
                                         // An application that never answers is no agreement.
                                         WarningCase{"NotAnswered", false, true, false}),
                         [](const testing::TestParamInfo<WarningCase>& info) { return info.param.name; });

TEST_F(ConnectMgrPrefsTest, WithTheEventModelTheManagersThreadShowsTheWarningAndPassesTheAnswerOn)
{
    ASSERT_EQ(m_mgr->createThreadStartEvent(), 0);
    m_thread = std::thread([this] { m_mgr->run(); });
    ASSERT_EQ(m_mgr->WaitForConnectThreadToStart(), 0);
    m_host.manager = m_mgr.get();

    m_mgr->ShowUserLinuxCertWarning(true);

    EXPECT_EQ(m_host.waitForAnswer(), std::optional<bool>(true));
    EXPECT_EQ(m_host.banners, std::vector<std::string>{kBanner});
    EXPECT_EQ(m_host.bannerThread, m_thread.get_id());
}

TEST_F(ConnectMgrPrefsTest, ProxyCredentialsBecomeTheAttemptsProxy)
{
    // Without the event model the answer is taken in at once, on the caller's
    // thread; with it the manager's thread takes it in (ConnectMgrApplicationThreadsTest).
    m_host.eventModel = false;
    CSingletonObfuscationMgr* obfuscation = nullptr;
    unsigned int keyRef = 0;
    ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(obfuscation, nullptr, 0, false), 0);
    ASSERT_EQ(obfuscation->GenerateSymmetricKey(keyRef), 0);
    ASSERT_EQ(obfuscation->SetActiveSymmetricKey(keyRef), 0);
    {
        ProxyIfc first(PROXY_TYPE_BASIC, false);
        first.m_tstrProxyRealm = "Corp proxy";
        ASSERT_EQ(first.setProxyUser("alice"), 0);
        ASSERT_EQ(first.setProxyPswd("s3cret"), 0);
        m_mgr->setProxyCredentials(first);
        ProxyIfc* held = m_mgr->getConnectIfcData().getProxy();
        ASSERT_NE(held, nullptr);
        ASSERT_NE(held, &first);
        EXPECT_EQ(held->m_tstrProxyRealm, "Corp proxy");
        EXPECT_STREQ(held->getProxyUser().c_str(), "alice");
        EXPECT_STREQ(held->getProxyPswd().c_str(), "s3cret");

        // A later answer replaces the earlier one.
        ProxyIfc second(PROXY_TYPE_BASIC, false);
        ASSERT_EQ(second.setProxyUser("bob"), 0);
        m_mgr->setProxyCredentials(second);
        EXPECT_STREQ(m_mgr->getConnectIfcData().getProxy()->getProxyUser().c_str(), "bob");
        m_mgr.reset();
    }
    obfuscation->releaseInstance();
}
} // namespace

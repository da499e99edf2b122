// Single sign-on in the default browser: the session id and its hash, the login
// URL, the browser's refusals, the poll's time limit on the manager's clock, and
// the logout.

#include <memory>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Model/PromptEntry.h"
#include "ConnectMgrFixture.h"
#include "StatusCodes.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace
{
// The host that keeps the last prompt it was handed.
class PromptKeepingHost : public FakeConnectMgrHost
{
public:
    void setUserPrompt(ConnectPromptInfo& prompt) override { shown = prompt; }
    ConnectPromptInfo shown{""};
};

class SingleSignOn : public ConnectMgrFixture<PromptKeepingHost>
{
protected:
    void SetUp() override
    {
        m_host.eventModel = false;
        ConnectMgrFixture::SetUp();
    }
};

struct HashCase
{
    eHashAlg algorithm;
    long status;
    std::size_t hexLength;
};

TEST_F(SingleSignOn, SessionIdIsHashedWithTheGatewaysAlgorithmThenWiped)
{
    for (const HashCase& c : {HashCase{HASH_ALG_SHA256, 0, 64}, HashCase{HASH_ALG_SHA384, 0, 96},
                              HashCase{HASH_ALG_SHA512, 0, 128}, HashCase{HASH_ALG_NONE, HASH_ERROR_NULL_POINTER, 0}})
    {
        data().setHashAlgorithm(c.algorithm, "");
        ASSERT_EQ(m_mgr->generateSsoSessionId(), 0);
        EXPECT_TRUE(std::regex_match(data().getSsoSessionId(), std::regex("[0-9A-F]{64}")));
        EXPECT_TRUE(std::regex_match(data().getSsoSessionIdBase64(), std::regex("[A-Za-z0-9+/]{86}==")))
            << data().getSsoSessionIdBase64();

        EXPECT_EQ(m_mgr->generateSsoSessionIdHash(), c.status) << c.algorithm;
        EXPECT_EQ(data().getSsoSessionIdHash().size(), c.hexLength);
        EXPECT_TRUE(std::regex_match(data().getSsoSessionIdHash(), std::regex("[0-9A-F]*")));
        EXPECT_THAT(data().getSsoSessionIdHashBase64(), Not(HasSubstr("\n")));
        EXPECT_FALSE(data().hasSsoSessionId());
        m_mgr->cleanupSsoData();
    }
    EXPECT_EQ(m_mgr->generateSsoSessionIdHash(), CONNECTMGR_ERROR_BAD_PARAMETER);
}

TEST_F(SingleSignOn, LoginUrlGetsTheSessionHashInItsFirstPlaceholderOnly)
{
    ConnectPromptInfo unused("");
    data().setHashAlgorithm(HASH_ALG_SHA256, "sha256");
    data().setSsoLoginUrl("https://idp.test/a?s={session}&t={session}");
    const std::string url = m_mgr->getSsoLoginUrl(unused);
    EXPECT_EQ(url, "https://idp.test/a?s=" + data().getSsoSessionIdHashBase64() + "&t={session}");

    data().setSsoLoginUrl("https://idp.test/a");
    EXPECT_EQ(m_mgr->getSsoLoginUrl(unused), "");
    // Without an algorithm the values are dropped and no URL comes.
    data().setHashAlgorithm(HASH_ALG_NONE, "");
    data().setSsoLoginUrl("https://idp.test/a?s={session}");
    EXPECT_EQ(m_mgr->getSsoLoginUrl(unused), "");
    EXPECT_EQ(data().getSsoLoginUrl(), "");
}

TEST_F(SingleSignOn, OnlyHttpsUrlsReachTheOpenerAndNoneBeforeLogon)
{
    EXPECT_EQ(m_mgr->launchDefaultBrowser(""), CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL);
    EXPECT_EQ(m_mgr->launchDefaultBrowser("http://idp.test/"), CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL);
    EXPECT_EQ(m_mgr->launchDefaultBrowser("--help https://idp.test/"), CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL);

    m_host.setOperatingMode(OM_START_BEFORE_LOGON);
    EXPECT_EQ(m_mgr->launchDefaultBrowser("https://idp.test/"), CONNECTMGR_ERROR_BROWSER_NOT_ALLOWED_AT_LOGON_SCREEN);
    EXPECT_EQ(m_host.count("notice: Web browser is needed for SSO logon but cannot be launched on logon screen. "
                           "Please select a different tunnel group."),
              2);
}

TEST_F(SingleSignOn, NoAlgorithmMeansNoBrowserAndTheRequestIsCancelled)
{
    m_mgr->startBrowserSso(ConnectMgr::CredentialList());
    EXPECT_THAT(m_host.calls(), Contains("notice: Authentication Failure (Secure Algorithm selection failure). "
                                         "Please contact your administrator."));
    EXPECT_TRUE(m_mgr->isAuthCancelled());
}

TEST_F(SingleSignOn, PollEndsAtItsTimeLimitOnTheManagersClock)
{
    data().setSsoSessionIdBase64("SESSION");
    data().setSsoSessionIdHashBase64("HASH");
    ConnectMgr::CredentialList answers;
    answers.emplace_back("username", "alice");
    m_mgr->startSsoAuthPoll("sha256", answers);
    const std::string poll = data().getAggAuthRequest();
    EXPECT_THAT(poll, HasSubstr("type=\"auth-poll\""));
    EXPECT_THAT(poll, HasSubstr("<sso-session>SESSION</sso-session>"));
    EXPECT_THAT(poll, HasSubstr("<sso-session-hash>HASH</sso-session-hash>"));
    EXPECT_THAT(poll, HasSubstr("<sso-hash-method>sha256</sso-hash-method>"));
    EXPECT_THAT(m_host.calls(), Contains("state: 8"));

    m_clock.now += 120;
    EXPECT_EQ(m_mgr->resendAuthPollRequest(), 0);
    EXPECT_THAT(m_host.calls(), Contains("notice: Your browser authentication was not completed in the required "
                                         "time. Please try to connect again."));
    EXPECT_THAT(m_host.calls(), Not(Contains("notice: Checking status of browser based authentication...")));
    EXPECT_TRUE(m_mgr->isAuthCancelled());
}

TEST_F(SingleSignOn, LogoutUrlFromTheAgentIsShownAsTheEmbeddedLogoutPrompt)
{
    m_mgr->setExternalSSOLogoutUrlFromAgent("https://idp.test/logout");
    m_mgr->handleSsoLogout();

    ASSERT_EQ(m_host.shown.getConnectPromptType(), ConnectPromptType_SsoLogout);
    const PromptEntry* entry = m_host.shown.getPromptEntry("sso-token");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getPromptType(), Prompt_SSO);
    EXPECT_EQ(entry->getSingleAttributes().m_ssoLoginURL, "https://idp.test/logout");
    EXPECT_EQ(entry->getSingleAttributes().m_ssoFinalURL, "https://idp.test/logout");
    EXPECT_EQ(entry->getSingleAttributes().m_ssoTimeout, 5);
    EXPECT_TRUE(entry->getSingleAttributes().m_ssoExternalBrowser);
    EXPECT_EQ(data().getSsoLogoutUrl(), "");
}

TEST_F(SingleSignOn, LogoutForReasonOneShowsNothingButClearsTheValues)
{
    m_mgr->setExternalSSOLogoutUrlFromAgent("https://idp.test/logout");
    m_mgr->setVpnDisconnectReason(static_cast<VPNDisconnectReason>(1));
    m_mgr->handleSsoLogout();

    EXPECT_EQ(m_host.shown.countPromptEntry(), 0u);
    EXPECT_EQ(data().getSsoLogoutFinalUrl(), "");
    EXPECT_EQ(data().getSsoBrowserMode(), "");
}

TEST_F(SingleSignOn, EmbeddedSingleSignOnIsRefusedInTheCommandLineClient)
{
    m_host.setOperatingMode(OM_CLI_CLIENT);
    ConnectPromptInfo prompt("");
    prompt.setConnectPromptType(ConnectPromptType_SsoEmbeddedBrowser);
    prompt.addPromptEntry(new PromptEntry("sso-token", "Single Sign-on Token:", Prompt_SSO, "", {}));
    bool ok = true;
    EXPECT_TRUE(m_mgr->handOffSsoOrTokenPrompt(prompt, ConnectIfcData::RT_CONNECTED, ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(prompt.getAuthenticationError(), 1003);
    EXPECT_EQ(prompt.getFirstPromptEntryOfType(Prompt_SSO), nullptr);
    EXPECT_THAT(m_host.calls(),
                Contains(HasSubstr("The requested authentication type is not supported in Kestrelink CLI.")));
}
} // namespace

// Single sign-on in the default browser: the session id and its hash, the login
// URL, the browser's refusals, the poll's time limit on the manager's clock, and
// the logout. A login in an embedded browser that fails: the failure the user
// interface reports with its answer, and the gateway's refusal of the login.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/SingleSignOn.h"
#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/ConnectMgr/Ssl/RequestSetup.h"
#include "Api/ConnectMgr/Sso/BrowserLogin.h"
#include "Api/Model/PromptEntry.h"
#include "ConnectMgrFixture.h"
#include "StatusCodes.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace
{
// The login in the default browser and the gateway's poll that follows it, over
// a manager's context and the services a test made, on the services' event queue
// and timers: the poll's event is seen on that queue, and the poll runs as the
// manager's thread runs it for that event.
struct BrowserPoll
{
    BrowserPoll(AttemptContext& context, AttemptServices& services)
        : login(context, services.ssoSession, services.events),
          poll(context, login, services.teardown, services.link, services.relay, services.timers)
    {
    }

    BrowserLogin login;
    SingleSignOn poll;
};

// The host that keeps the last prompt it was handed, which is then the user's
// current prompt.
class PromptKeepingHost : public FakeConnectMgrHost
{
public:
    void setUserPrompt(ConnectPromptInfo& prompt) override
    {
        shown = prompt;
        ++shownCount;
    }
    // The logout prompt forgets the last answer first; it is then shown as any prompt.
    void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) override
    {
        ++logoutPrompts;
        setUserPrompt(prompt);
    }
    ConnectPromptInfo getConnectPromptInfo() override { return shown; }
    void notice(const std::string& text, MessageType type) override
    {
        if (onNotice)
        {
            onNotice();
        }
        FakeConnectMgrHost::notice(text, type);
    }
    using FakeConnectMgrHost::notice;

    ConnectPromptInfo shown{""};
    std::function<void()> onNotice;
    int shownCount = 0;
    int logoutPrompts = 0;
};

class SingleSignOn : public ConnectMgrFixture<PromptKeepingHost>
{
protected:
    void SetUp() override
    {
        m_host.eventModel = false;
        ConnectMgrFixture::SetUp();
    }

    // The page as the gateway's reply to the last request, read by the reply loop.
    bool readPage(const std::string& page)
    {
        data().setProtocolType(PROTOCOL_TYPE_SSL);
        data().setContentType(ConnectIfcData::CT_XML);
        data().setAggAuthMarker("1");
        data().setResponseType(ConnectIfcData::RT_CONNECTED);
        data().setResponseString(page);
        return m_mgr->processIfcData();
    }
};

const char kTwoGroups[] = R"(<select name="group_list"><option>Staff</option><option>Guests</option></select>)";
const char kUnexpected[] = "Authentication failed due to unexpected error.";

// The gateway's page for a login in an embedded browser, with an error element
// and a group list (either may be empty).
std::string ssoPage(const std::string& error, const std::string& groups)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type="auth-request">)"
           R"(<auth id="main"><sso-v2-login>https://idp.test/login</sso-v2-login>)" +
           error + "<form>" + groups + R"(<input type="sso" name="sso-token"/></form></auth></config-auth>)";
}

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
        ASSERT_EQ(services().ssoSession.generateSsoSessionId(), 0);
        EXPECT_TRUE(std::regex_match(data().getSsoSessionId(), std::regex("[0-9A-F]{64}")));
        EXPECT_TRUE(std::regex_match(data().getSsoSessionIdBase64(), std::regex("[A-Za-z0-9+/]{86}==")))
            << data().getSsoSessionIdBase64();

        EXPECT_EQ(services().ssoSession.generateSsoSessionIdHash(), c.status) << c.algorithm;
        EXPECT_EQ(data().getSsoSessionIdHash().size(), c.hexLength);
        EXPECT_TRUE(std::regex_match(data().getSsoSessionIdHash(), std::regex("[0-9A-F]*")));
        EXPECT_THAT(data().getSsoSessionIdHashBase64(), Not(HasSubstr("\n")));
        EXPECT_FALSE(data().hasSsoSessionId());
        services().ssoSession.cleanupSsoData();
    }
    EXPECT_EQ(services().ssoSession.generateSsoSessionIdHash(), CONNECTMGR_ERROR_BAD_PARAMETER);
}

TEST_F(SingleSignOn, LoginUrlGetsTheSessionHashInItsFirstPlaceholderOnly)
{
    ConnectPromptInfo unused("");
    data().setHashAlgorithm(HASH_ALG_SHA256, "sha256");
    data().setSsoLoginUrl("https://idp.test/a?s={session}&t={session}");
    const std::string url = services().ssoSession.getSsoLoginUrl(unused);
    EXPECT_EQ(url, "https://idp.test/a?s=" + data().getSsoSessionIdHashBase64() + "&t={session}");

    data().setSsoLoginUrl("https://idp.test/a");
    EXPECT_EQ(services().ssoSession.getSsoLoginUrl(unused), "");
    // Without an algorithm the values are dropped and no URL comes.
    data().setHashAlgorithm(HASH_ALG_NONE, "");
    data().setSsoLoginUrl("https://idp.test/a?s={session}");
    EXPECT_EQ(services().ssoSession.getSsoLoginUrl(unused), "");
    EXPECT_EQ(data().getSsoLoginUrl(), "");
}

TEST_F(SingleSignOn, OnlyHttpsUrlsReachTheOpenerAndNoneBeforeLogon)
{
    EXPECT_EQ(services().ssoSession.launchDefaultBrowser(""), CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL);
    EXPECT_EQ(services().ssoSession.launchDefaultBrowser("http://idp.test/"), CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL);
    EXPECT_EQ(services().ssoSession.launchDefaultBrowser("--help https://idp.test/"),
              CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL);

    m_host.setOperatingMode(OM_START_BEFORE_LOGON);
    EXPECT_EQ(services().ssoSession.launchDefaultBrowser("https://idp.test/"),
              CONNECTMGR_ERROR_BROWSER_NOT_ALLOWED_AT_LOGON_SCREEN);
    EXPECT_EQ(m_host.count("notice: Web browser is needed for SSO logon but cannot be launched on logon screen. "
                           "Please select a different tunnel group."),
              2);
}

TEST_F(SingleSignOn, NoAlgorithmMeansNoBrowserAndTheRequestIsCancelled)
{
    // The user's answer to a browser login's prompt, on the attempt's conversation.
    GatewayScript script;
    m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(script));
    m_mgr->getAggAuth().setAggAuthMarker("1");
    ConnectPromptInfo prompt("");
    prompt.setConnectPromptType(ConnectPromptType_SsoExternalBrowser);
    m_mgr->sendResponse(prompt);
    EXPECT_THAT(m_host.calls(), Contains("notice: Authentication Failure (Secure Algorithm selection failure). "
                                         "Please contact your administrator."));
    EXPECT_TRUE(m_mgr->isAuthCancelled());
}

TEST_F(SingleSignOn, PollEndsAtItsTimeLimitOnTheManagersClock)
{
    BrowserPoll browser(m_mgr->context(), services());
    ASSERT_EQ(services().events.create(), 0);
    data().setSsoSessionIdBase64("SESSION");
    data().setSsoSessionIdHashBase64("HASH");
    ConnectMgr::CredentialList answers;
    answers.emplace_back("username", "alice");
    browser.login.startSsoAuthPoll("sha256", answers);
    const std::string poll = data().getAggAuthRequest();
    EXPECT_THAT(poll, HasSubstr("type=\"auth-poll\""));
    EXPECT_THAT(poll, HasSubstr("<sso-session>SESSION</sso-session>"));
    EXPECT_THAT(poll, HasSubstr("<sso-session-hash>HASH</sso-session-hash>"));
    EXPECT_THAT(poll, HasSubstr("<sso-hash-method>sha256</sso-hash-method>"));
    EXPECT_THAT(m_host.calls(), Contains("state: 8"));
    const std::optional<ConnectEvents::Event> first = services().events.pop();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, ConnectEvents::EVENT_RESEND_AUTH_POLL);

    m_clock.now += 120;
    const StepOutcome outcome = browser.poll.resendAuthPollRequest(m_mgr->context().attempt());
    EXPECT_EQ(outcome.kind(), StepOutcome::Kind::Cancel);
    EXPECT_THAT(m_host.calls(), Contains("notice: Your browser authentication was not completed in the required "
                                         "time. Please try to connect again."));
    EXPECT_THAT(m_host.calls(), Not(Contains("notice: Checking status of browser based authentication...")));
}

// While a browser login goes on, a status poll that fails is asked again in
// 3 seconds, and says so with pop-ups suppressed for the rest of that run only
// (the unreadable reply's own notice comes before).
TEST_F(SingleSignOn, AFailedStatusPollIsRetriedWithItsPopupsSuppressedForThatRun)
{
    m_mgr->setLastConnectType(ConnectPromptType_SsoExternalBrowser);
    std::vector<bool> suppressedAtNotice;
    m_host.onNotice = [&]
    { suppressedAtNotice.push_back(m_host.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS)); };

    EXPECT_FALSE(readPage("<config-auth"));

    EXPECT_THAT(m_host.calls(), Contains("notice: Authentication status check failed, retrying..."));
    EXPECT_TRUE(m_mgr->isSsoAuthPollTimerRunning());
    EXPECT_THAT(m_host.calls(), Contains("notice: Connection attempt has failed."));
    EXPECT_THAT(suppressedAtNotice, ElementsAre(false, true));
    EXPECT_FALSE(m_host.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS));
    m_mgr->stopSsoAuthPollTimer();
}

// A status poll whose reply says that the certificate authentication timed out
// tells the user to try again and is asked again; a form that follows in the same
// attempt then ends it. A form with that error after a failed certificate is no
// time-out: it stays for the user.
TEST_F(SingleSignOn, FormAfterATimedOutPollEndsTheAttempt)
{
    const std::string form = R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type="auth-request">)"
                             R"(<auth id="main"><form><input type="password" name="password" label="Password:"/>)"
                             R"(</form></auth></config-auth>)";
    const std::string timedOut = std::string(form).insert(form.find("<form>"), R"(<error id="86">Timed out</error>)");
    data().setCertAuthFailed(true);
    EXPECT_TRUE(readPage(timedOut));
    EXPECT_EQ(m_host.shownCount, 1);
    data().setCertAuthFailed(false);

    m_mgr->setLastConnectType(ConnectPromptType_SsoExternalBrowser);
    EXPECT_FALSE(readPage(timedOut));
    EXPECT_THAT(m_host.calls(), Contains("notice: Connection attempt timed out. Please try again."));
    EXPECT_TRUE(m_mgr->isSsoAuthPollTimerRunning());
    m_mgr->stopSsoAuthPollTimer();

    EXPECT_FALSE(readPage(form));
    EXPECT_EQ(m_host.shownCount, 1);
    // The attempt's data went with the connection.
    EXPECT_FALSE(data().isCertAuthTimedOut());
}

TEST_F(SingleSignOn, LogoutUrlFromTheAgentIsShownAsTheEmbeddedLogoutPrompt)
{
    m_mgr->setExternalSSOLogoutUrlFromAgent("https://idp.test/logout");
    services().ssoSession.handleSsoLogout();

    ASSERT_EQ(m_host.shown.getConnectPromptType(), ConnectPromptType_SsoLogout);
    EXPECT_EQ(m_host.logoutPrompts, 1);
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
    services().ssoSession.handleSsoLogout();

    EXPECT_EQ(m_host.shown.countPromptEntry(), 0u);
    EXPECT_EQ(data().getSsoLogoutFinalUrl(), "");
    EXPECT_EQ(data().getSsoBrowserMode(), "");
}

// The next attempt does not log out of a single-sign-on session of the last one.
TEST_F(SingleSignOn, ANewAttemptStartsWithoutTheLastSessionsValues)
{
    m_mgr->setExternalSSOLogoutUrlFromAgent("https://idp.test/logout");
    data().setSsoBrowserMode("external");
    ASSERT_EQ(data().getSsoLogoutUrl(), "https://idp.test/logout");

    // Without preferences the set-up stops after its first steps.
    static_cast<void>(services().requestSetup.setConnectionData("gw"));

    EXPECT_EQ(data().getSsoLogoutUrl(), "");
    EXPECT_EQ(data().getSsoLogoutFinalUrl(), "");
    EXPECT_EQ(data().getSsoBrowserMode(), "");
}

// The gateway's page offers only a login in an embedded browser, to the
// command-line client: the attempt fails there.
TEST_F(SingleSignOn, EmbeddedSingleSignOnIsRefusedInTheCommandLineClient)
{
    m_host.setOperatingMode(OM_CLI_CLIENT);
    EXPECT_FALSE(readPage(ssoPage("", "")));
    EXPECT_THAT(m_host.calls(),
                Contains(HasSubstr("The requested authentication type is not supported in Kestrelink CLI.")));
    // The application is handed the refusal, shown for its error only.
    ASSERT_EQ(m_host.shownCount, 1);
    EXPECT_EQ(m_host.shown.getConnectPromptType(), ConnectPromptType_StateAndHost);
    EXPECT_EQ(m_host.shown.getAuthenticationError(), 1003);
    EXPECT_EQ(m_host.shown.getFirstPromptEntryOfType(Prompt_SSO), nullptr);
}

struct RefusedModeCase
{
    const char* name;
    OperatingMode mode;
    const char* groups;
    bool goesOn;
    ConnectPromptType shownType;
    int error;
    const char* text;
};

void PrintTo(const RefusedModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedInMode : public SingleSignOn, public testing::WithParamInterface<RefusedModeCase>
{
};

// A login in an embedded browser offered before logon or to the command-line
// client: the application gets the form without it, with the reason as its
// error; without another group to pick it is shown for that error only.
TEST_P(RefusedInMode, HandsTheFormOnWithTheReason)
{
    const RefusedModeCase& c = GetParam();
    m_host.setOperatingMode(c.mode);

    EXPECT_EQ(readPage(ssoPage("", c.groups)), c.goesOn);

    ASSERT_EQ(m_host.shownCount, 1);
    EXPECT_EQ(m_host.shown.getConnectPromptType(), c.shownType);
    EXPECT_EQ(m_host.shown.getAuthenticationError(), c.error);
    EXPECT_EQ(m_host.shown.getAuthenticationErrorMessage(), c.text);
    EXPECT_EQ(m_host.shown.getFirstPromptEntryOfType(Prompt_SSO), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedInMode,
    testing::Values(RefusedModeCase{"BeforeLogonWithoutAnotherGroup", OM_START_BEFORE_LOGON, "", false,
                                    ConnectPromptType_StateAndHost, 1002,
                                    "The requested authentication type is not supported during Start Before Logon."},
                    RefusedModeCase{"CommandLineWithAnotherGroup", OM_CLI_CLIENT, kTwoGroups, true,
                                    ConnectPromptType_SsoEmbeddedBrowser, 1003,
                                    "The requested authentication type is not supported in Kestrelink CLI."}),
    [](const testing::TestParamInfo<RefusedModeCase>& info) { return info.param.name; });

struct InterfaceFailureCase
{
    const char* name;
    int error;
    int code;
    const char* text;
};

void PrintTo(const InterfaceFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class InterfaceFailure : public SingleSignOn, public testing::WithParamInterface<InterfaceFailureCase>
{
};

// The user interface could not finish the login: nothing goes to the gateway and
// the prompt comes back, without the login, for another group.
TEST_P(InterfaceFailure, ComesBackWithItsCodeForAnotherGroup)
{
    const InterfaceFailureCase& c = GetParam();
    GatewayScript gateway;
    m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(gateway));
    ASSERT_TRUE(readPage(ssoPage("", kTwoGroups)));
    ConnectPromptInfo answer = m_host.shown;
    answer.setResponseError(static_cast<UserResponseError>(c.error));

    m_mgr->sendResponse(answer);

    EXPECT_TRUE(gateway.requests.empty());
    EXPECT_THAT(m_host.calls(), Contains(std::string("notice: ") + c.text));
    ASSERT_EQ(m_host.shownCount, 2);
    const ConnectPromptInfo& again = m_host.shown;
    EXPECT_EQ(again.getAuthenticationError(), c.code);
    EXPECT_EQ(again.getAuthenticationErrorMessage(), c.text);
    EXPECT_EQ(again.getResponseError(), UserResponseError_None);
    EXPECT_EQ(again.getFirstPromptEntryOfType(Prompt_SSO), nullptr);
    EXPECT_NE(again.getPromptEntry(PromptEntry::GroupList), nullptr);
    EXPECT_EQ(data().getSsoLoginUrl(), "");
    EXPECT_FALSE(m_mgr->isAuthCancelled());
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterfaceFailure,
    testing::Values(InterfaceFailureCase{"Unexpected", 1, 1001, kUnexpected},
                    InterfaceFailureCase{"ServerCertificate", 2, 1004,
                                         "Authentication failed due to problem verifying server certificate."},
                    InterfaceFailureCase{"Navigation", 3, 1005,
                                         "Authentication failed due to problem navigating to the single sign-on URL."},
                    InterfaceFailureCase{"Cookie", 4, 1006,
                                         "Authentication failed due to problem retrieving the single sign-on cookie."},
                    InterfaceFailureCase{"Timeout", 5, 1007, "Authentication failed due to navigation timeout."},
                    InterfaceFailureCase{
                        "Libraries", 6, 1008,
                        "You are missing the required libraries for the authentication method you requested."},
                    InterfaceFailureCase{"ClientCertificate", 7, 1010,
                                         "Authentication failed due to problem retrieving the client certificate."},
                    InterfaceFailureCase{"Aborted", 8, 1011, "Authentication failed due to aborted connection."},
                    InterfaceFailureCase{"UnknownValue", 9, 1001, kUnexpected},
                    InterfaceFailureCase{"NegativeValue", -1, 1001, kUnexpected}),
    [](const testing::TestParamInfo<InterfaceFailureCase>& info) { return info.param.name; });

TEST_F(SingleSignOn, InterfaceFailureWithoutAnotherGroupCancelsTheRequest)
{
    GatewayScript gateway;
    m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(gateway));
    ASSERT_TRUE(readPage(ssoPage("", "")));
    ConnectPromptInfo answer = m_host.shown;
    answer.setResponseError(static_cast<UserResponseError>(4));

    m_mgr->sendResponse(answer);

    EXPECT_THAT(m_host.calls(), Contains("notice: Authentication failed due to problem retrieving the single sign-on "
                                         "cookie."));
    EXPECT_EQ(m_host.shownCount, 1);
    EXPECT_TRUE(m_mgr->isAuthCancelled());
    // The cancel ends the gateway session; no answer went before it.
    EXPECT_THAT(gateway.requests, ElementsAre(HasSubstr(R"(type="logout")")));
}

TEST_F(SingleSignOn, RefusedEmbeddedLoginComesBackWithoutItForAnotherGroup)
{
    GatewayScript gateway{{ssoPage(R"(<error id="51">Login failed.</error>)", kTwoGroups)}, {}};
    m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(gateway));
    ASSERT_TRUE(readPage(ssoPage("", kTwoGroups)));
    ConnectPromptInfo answer = m_host.shown;
    ASSERT_TRUE(answer.getPromptEntry("sso-token")->setValue("token"));

    m_mgr->sendResponse(answer);

    ASSERT_EQ(gateway.requests.size(), 1u);
    EXPECT_THAT(gateway.requests[0], HasSubstr(R"(type="auth-reply")"));
    ASSERT_EQ(m_host.shownCount, 2);
    EXPECT_EQ(m_host.shown.getConnectPromptType(), ConnectPromptType_SsoEmbeddedBrowser);
    EXPECT_EQ(m_host.shown.getFirstPromptEntryOfType(Prompt_SSO), nullptr);
    EXPECT_EQ(m_host.shown.getAuthenticationErrorMessage(), "Login failed.");
}

struct RefusedLoginCase
{
    const char* name;
    bool afterEmbeddedLogin;
    std::string page;
    bool goesOn;
    ConnectPromptType shownType;
    bool loginKept;
    const char* message;
};

void PrintTo(const RefusedLoginCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedLogin : public SingleSignOn, public testing::WithParamInterface<RefusedLoginCase>
{
};

// The gateway's error on the reply to a login in an embedded browser: the login
// is not offered again, and the attempt goes on only when another group can be
// picked. Errors 9 and 112, and replies to other answers, keep their own rules.
TEST_P(RefusedLogin, LeavesTheLoginOutAndGoesOnOnlyWithAnotherGroup)
{
    const RefusedLoginCase& c = GetParam();
    if (c.afterEmbeddedLogin)
    {
        m_mgr->setLastConnectType(ConnectPromptType_SsoEmbeddedBrowser);
    }

    EXPECT_EQ(readPage(c.page), c.goesOn);

    ASSERT_EQ(m_host.shownCount, 1);
    EXPECT_EQ(m_host.shown.getConnectPromptType(), c.shownType);
    EXPECT_EQ(m_host.shown.getFirstPromptEntryOfType(Prompt_SSO) != nullptr, c.loginKept);
    EXPECT_EQ(m_host.shown.getAuthenticationErrorMessage(), c.message);
    EXPECT_THAT(m_host.calls(), Contains(std::string("notice: ") + c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLogin,
    testing::Values(
        RefusedLoginCase{"GatewayTextAndAnotherGroup", true,
                         ssoPage(R"(<error id="51">Login failed.</error>)", kTwoGroups), true,
                         ConnectPromptType_SsoEmbeddedBrowser, false, "Login failed."},
        RefusedLoginCase{"GatewayTextAndNoOtherGroup", true, ssoPage(R"(<error id="51">Login failed.</error>)", ""),
                         false, ConnectPromptType_StateAndHost, false, "Login failed."},
        RefusedLoginCase{"NoTextAndAnotherGroup", true, ssoPage(R"(<error id="51"/>)", kTwoGroups), true,
                         ConnectPromptType_SsoEmbeddedBrowser, false, kUnexpected},
        RefusedLoginCase{"NothingLeftToAnswer", true,
                         R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type="auth-request">)"
                         R"(<auth id="main"><error id="51">Login failed.</error></auth></config-auth>)",
                         false, ConnectPromptType_StateAndHost, false, "Login failed."},
        RefusedLoginCase{"RefusedConnectionOnlyShows", true, ssoPage(R"(<error id="9">Refused.</error>)", kTwoGroups),
                         false, ConnectPromptType_StateAndHost, true, "Refused."},
        RefusedLoginCase{"AfterAnotherAnswer", false, ssoPage(R"(<error id="51">Login failed.</error>)", kTwoGroups),
                         true, ConnectPromptType_SsoEmbeddedBrowser, true, "Login failed."}),
    [](const testing::TestParamInfo<RefusedLoginCase>& info) { return info.param.name; });
} // namespace

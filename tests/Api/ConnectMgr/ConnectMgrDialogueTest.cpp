// The user's side of the authentication dialogue: which forms with the gateway's
// authentication error are shown for another answer and which only show the
// error and end the attempt, the banner question and the logout document.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Forms/DialogueChecks.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Api/Model/PromptEntry.h"
#include "ConnectMgrFixture.h"
#include "StatusCodes.h"

namespace
{
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

// Keeps the prompts and banners handed to the application; the banner's answer
// is set (or not) by the test.
class DialogueHost : public FakeConnectMgrHost
{
public:
    // Only the type is kept, since the prompt is a reference that the caller still owns. Nothing
    // is answered here, so a test sees which form was shown and not what a user would have done
    // with it.
    void setUserPrompt(ConnectPromptInfo& prompt) override { shownTypes.push_back(prompt.getConnectPromptType()); }
    void setBanner(const std::string& banner) override { banners.push_back(banner); }
    // False by default, so a test that says nothing about the answer takes the branch where none
    // has been given.
    bool isUserResponseSet() override { return answerSet; }
    bool getUserResponse() override { return answer; }

    // In the order of the calls. An empty list means that no form reached the application, not
    // even one that only shows an error.
    std::vector<ConnectPromptType> shownTypes;
    std::vector<std::string> banners;
    bool answerSet = false;
    bool answer = false;
};

// Tests that need the whole path from the gateway's XML use the fixture's manager through
// processReply. The table tests build a host and a manager for each row instead, so no row sees
// what an earlier one left behind.
class Dialogue : public ConnectMgrFixture<DialogueHost>
{
protected:
    void SetUp() override
    {
        // Set before the base set-up runs, so that nothing done there sees the host with another
        // value.
        m_host.eventModel = false;
        ConnectMgrFixture::SetUp();
    }

    // The gateway's auth-request with this "auth" part, as the reply loop reads it.
    bool processReply(const std::string& auth)
    {
        // The data is filled by hand as if a transfer had just ended, then processed in the same
        // call. The result tells whether the attempt goes on: true when a form awaits an answer,
        // false when the attempt has ended.
        ConnectIfcData& data = m_mgr->getConnectIfcData();
        data.setProtocolType(PROTOCOL_TYPE_SSL);
        data.setContentType(ConnectIfcData::CT_XML);
        data.setAggAuthMarker("1");
        data.setResponseType(ConnectIfcData::RT_CONNECTED);
        // The auth part is pasted in unescaped, so a caller must pass well-formed XML with its
        // special characters already escaped.
        data.setResponseString(
            R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type="auth-request">)" + auth +
            "</config-auth>");
        return m_mgr->processIfcData();
    }
};

// One row describes a form and the verdict expected for it. Many rows differ from a neighbour in a
// single value, so a failing one points at the condition that changed.
struct KeepCase
{
    const char* name;
    int error;
    std::vector<std::pair<std::string, PromptType>> entries;
    int groups; // options of a combo entry
    bool enrollment;
    bool alwaysOn;
    bool keeps;
};

TEST_F(Dialogue, FormsWithAnAuthenticationErrorShownOrOnlyShowingTheError)
{
    // The same user and password entries are refused with errors 9 and 112 but kept with 51 and
    // 91, so there the error number decides. With error 51, a lone user name is kept only if
    // enrollment is offered and always-on is off, while a lone password is kept without either.
    const std::pair<std::string, PromptType> user{PromptEntry::Username, Prompt_Input};
    const std::pair<std::string, PromptType> password{PromptEntry::Password, Prompt_Password};
    const std::pair<std::string, PromptType> groupList{PromptEntry::GroupList, Prompt_Combo};
    for (const KeepCase& c : {
             KeepCase{"RefusedWithAForm", 9, {user, password}, 0, false, false, false},
             KeepCase{"UpdateNeededWithAForm", 112, {user, password}, 0, false, false, false},
             KeepCase{"SeveralEntries", 51, {user, password}, 0, false, false, true},
             KeepCase{"Error91SeveralEntries", 91, {user, password}, 0, false, false, true},
             KeepCase{"NothingToAnswer", 51, {}, 0, true, false, false},
             KeepCase{"CertTimeOutWithEnrollment", 86, {}, 0, true, false, true},
             KeepCase{"CertTimeOutWithoutEnrollment", 86, {}, 0, false, false, false},
             KeepCase{"OnlyThePassword", 51, {password}, 0, false, false, true},
             KeepCase{"OnlyTheUserName", 51, {user}, 0, false, false, false},
             KeepCase{"OnlyTheUserNameWithEnrollment", 51, {user}, 0, true, false, true},
             KeepCase{"OnlyTheUserNameWithEnrollmentAlwaysOn", 51, {user}, 0, true, true, false},
             KeepCase{"OnlyAChoiceOfGroups", 51, {groupList}, 2, false, false, true},
             KeepCase{"OnlyASingleGroup", 51, {groupList}, 1, false, false, false},
         })
    {
        // The modes are set before the manager is built on this host. Being declared first, the
        // host is also destroyed after the manager that was given a reference to it.
        DialogueHost host;
        host.modes = c.alwaysOn ? static_cast<unsigned>(OM_ALWAYS_ON) : 0u;
        ConnectMgr mgr(host, m_agent, &m_clock);
        ConnectPromptInfo prompt("Connect");
        prompt.setAuthenticationError(c.error);
        prompt.setHasEnrollmentCA(c.enrollment);
        for (const auto& [name, type] : c.entries)
        {
            std::map<std::string, std::string> options;
            // Two groups give the options g0 and g1, which is a choice; one gives g0 alone, which
            // is not. Zero leaves the map empty for the text and password entries.
            for (int n = 0; n < c.groups; ++n)
            {
                options["g" + std::to_string(n)] = "g" + std::to_string(n);
            }
            prompt.addPromptEntry(new PromptEntry(name, name, type, "", options));
        }
        EXPECT_EQ(AttemptServices(mgr, host, m_agent).checks.keepsPromptWithAuthError(prompt), c.keeps) << c.name;
    }
}

TEST_F(Dialogue, ErrorOnlyFormIsShownAsSuchAndEndsTheAttempt)
{
    EXPECT_FALSE(processReply(R"(<auth id="main"><error id="9">Login denied</error><form>)"
                              R"(<input type="text" name="username"/><input type="password" name="password"/>)"
                              R"(</form></auth>)"));

    // Exactly one form, of the error-only type: the two inputs in the reply were not offered for
    // an answer.
    EXPECT_THAT(m_host.shownTypes, ElementsAre(ConnectPromptType_StateAndHost));
    EXPECT_THAT(m_host.calls(), Contains("notice: Login denied"));
}

// A page with nothing to show or answer (a system-PIN page with only its hidden
// input, outside a token dialogue) ends the attempt instead of leaving it waiting
// for an answer that cannot come.
TEST_F(Dialogue, PageWithNothingToShowOrAnswerEndsTheAttempt)
{
    EXPECT_FALSE(processReply(R"(<auth id="syspin"><message>Your new PIN is 27182818.</message><form>)"
                              R"(<input type="hidden" name="syspin" value="27182818"/></form></auth>)"));

    EXPECT_TRUE(m_host.shownTypes.empty());
    EXPECT_THAT(m_host.calls(), Contains("notice: Error processing data received from secure gateway."));
}

TEST_F(Dialogue, FirstFormWithAnErrorIsShownForAnAnswer)
{
    // The same two inputs as in the error 9 test, so the different outcome comes from the error
    // element alone.
    EXPECT_TRUE(processReply(R"(<auth id="main"><error id="51">Session expired</error><form>)"
                             R"(<input type="text" name="username"/><input type="password" name="password"/>)"
                             R"(</form></auth>)"));

    // Fatal on failure, because the next line reads the first element and must not do so on an
    // empty list.
    ASSERT_EQ(m_host.shownTypes.size(), 1u);
    EXPECT_NE(m_host.shownTypes[0], ConnectPromptType_StateAndHost);
}

// Error 98 (the gateway could not parse the document) is the reply loop's to act
// on while a version-1 retry of the SSL road is left; otherwise it is shown.
TEST_F(Dialogue, ParseErrorIsShownOnlyWhenNoRetryIsLeft)
{
    // The first row is the only silent one: aggregate authentication, version 2 and SSL together.
    // Each later row changes one of the three, which is enough to have the error shown.
    struct Case
    {
        const char* name;
        bool aggAuth;
        AGGAUTH_VERSION version;
        ConnectProtocolType protocol;
        bool shown;
    };
    for (const Case& c : {Case{"RetryLeft", true, AGGAUTH_VERSION_2, PROTOCOL_TYPE_SSL, false},
                          Case{"VersionOneAlready", true, AGGAUTH_VERSION_1, PROTOCOL_TYPE_SSL, true},
                          Case{"FormDialogue", false, AGGAUTH_VERSION_2, PROTOCOL_TYPE_SSL, true},
                          Case{"Ipsec", true, AGGAUTH_VERSION_2, PROTOCOL_TYPE_IPSEC, true}})
    {
        DialogueHost host;
        ConnectMgr mgr(host, m_agent, &m_clock);
        mgr.getAggAuth().setAggAuthMarker(c.aggAuth ? "1" : "");
        mgr.getAggAuth().SetAggAuthVersion(c.version);
        mgr.getConnectIfcData().setProtocolType(c.protocol);
        ConnectPromptInfo prompt("Connect");
        bool tokenError = false;
        AttemptServices(mgr, host, m_agent).promptTexts.processAuthError("98", "Parse error.", "", tokenError, prompt);
        // The count covers whatever the host recorded since it was created, so building the
        // manager must not add a call of its own.
        EXPECT_EQ(host.calls().size(), c.shown ? 1u : 0u) << c.name;
        EXPECT_EQ(prompt.getAuthenticationErrorMessage(), c.shown ? "Parse error." : "") << c.name;
    }
}

TEST_F(Dialogue, BannerIsHandedOverAndItsAnswerAwaited)
{
    // Without the event model the answer must already be there.
    EXPECT_EQ(m_mgr->bannerRequest("Authorized use only.", false), CONNECTMGR_ERROR_UNEXPECTED);
    EXPECT_THAT(m_host.calls(), Contains("notice: Programming error: Banner response has not been set."));

    // Only the presence of an answer changes; the answer itself stays false. The 0 below therefore
    // means that an answer was found, not that the banner was accepted.
    m_host.answerSet = true;
    EXPECT_EQ(m_mgr->bannerRequest("Second.", true), 0);
    // Both texts are there, so the call that failed for want of an answer had handed its banner
    // over too.
    EXPECT_THAT(m_host.banners, ElementsAre("Authorized use only.", "Second."));
}

TEST_F(Dialogue, LogoutWithoutAnAttemptSendsNothingButKeepsTheDocument)
{
    EXPECT_EQ(services().teardown.sendAggAuthLogout("Local CA in use."), 0);

    // The document is read back from the attempt's data. Matching two fragments checks its type
    // and that the reason was carried into it, and leaves the rest of the layout free to change.
    EXPECT_THAT(m_mgr->getConnectIfcData().getAggAuthRequest(),
                AllOf(HasSubstr(R"(type="logout")"), HasSubstr("Local CA in use.")));
}
} // namespace

// The user's answers to a gateway prompt: where each kind of answer goes in the
// attempt (never a secret in a URL), the checks of new passwords and PINs, and
// the texts of the user interface's failures.

#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/Answers.h"
#include "Api/ConnectMgr/Forms/FormReader.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "ConnectMgrFixture.h"
#include "StatusCodes.h"

namespace
{
using testing::ElementsAre;

class PromptAnswers : public ConnectMgrFixture<>
{
protected:
    void SetUp() override
    {
        ConnectMgrFixture::SetUp();
        m_data.setHost("https://gateway.test");
        m_data.setLocation("/auth");
        m_prompt.setConnectPromptType(ConnectPromptType_Eap);
        // The space here and the ampersand in the realm's value are there for the query test:
        // unescaped, the ampersand would end the realm's value early.
        m_prompt.addPromptEntry(new PromptEntry(PromptEntry::Username, "Username:", Prompt_Input, "a b", {}));
        // A banner is text to show, not an input, so it must not turn up among the answers: no
        // expected URL or list of names below contains it.
        m_prompt.addPromptEntry(new PromptEntry(PromptEntry::Banner, "Connection Banner", Prompt_Banner, "hi", {}));
        m_prompt.addPromptEntry(new PromptEntry("realm", "Realm:", Prompt_Input, "x&y", {}));
    }

    // The tests compare the names in order, and they expect them sorted, not as the prompt lists
    // them: realm comes before username although it was added later.
    std::list<std::string> credentialNames() const
    {
        std::list<std::string> names;
        m_data.getCredentialNames(names);
        return names;
    }

    ConnectIfcData m_data;
    ConnectPromptInfo m_prompt{"Connect"};
};

// "a b" becomes a%20b and "x&y" becomes x%26y, joined in the prompt's order. The answers travel in
// the URL alone, so no credentials are left for a body.
TEST_F(PromptAnswers, AnswersWithoutSecretsOfAGetBecomeTheQuery)
{
    ASSERT_TRUE(m_data.setOpcode(ConnectIfcData::OP_GET));
    services().formAnswers.generateResponse(m_data, m_prompt);
    EXPECT_EQ(m_data.getURL(), "https://gateway.test/auth?username=a%20b&realm=x%26y");
    EXPECT_FALSE(m_data.hasCredentials());
}

// One password moves the whole set: the user name and the realm go into the body with it, and the
// URL keeps no query at all.
TEST_F(PromptAnswers, PasswordOfAGetTravelsInTheBodyNotInTheUrl)
{
    ASSERT_TRUE(m_data.setOpcode(ConnectIfcData::OP_GET));
    m_prompt.addPromptEntry(new PromptEntry(PromptEntry::Password, "Password:", Prompt_Password, "s3cret", {}));
    services().formAnswers.generateResponse(m_data, m_prompt);
    EXPECT_EQ(m_data.getURL(), "https://gateway.test/auth");
    EXPECT_THAT(credentialNames(), ElementsAre("password", "realm", "username"));
    EXPECT_EQ(m_data.getCredentialValue("password"), "s3cret");
}

TEST_F(PromptAnswers, PostedAnswersCarryTheHiddenInputsWithoutReplacingAnAnswer)
{
    // A form with two hidden inputs, one of them named like a visible answer.
    XmlIfcMgr form;
    XmlParser parser(&form, true);
    ASSERT_EQ(parser.parseXml(R"(<auth id="main"><form><input type="hidden" name="username" value="h"/>
<input type="hidden" name="tgcookie" value="t1"/></form></auth>)"),
              0);
    ConnectPromptInfo scratch("");
    // Called for its effect on the form reader, which keeps the hidden inputs for the response
    // generated below. The scratch prompt takes whatever the call fills in, so m_prompt keeps only
    // the visible answers, and the result is not needed.
    static_cast<void>(services().formReader.setPromptAttributes(form, scratch));

    ASSERT_TRUE(m_data.setOpcode(ConnectIfcData::OP_POST));
    services().formAnswers.generateResponse(m_data, m_prompt);
    EXPECT_EQ(m_data.getURL(), "https://gateway.test/auth");
    EXPECT_THAT(credentialNames(), ElementsAre("realm", "tgcookie", "username"));
    // The hidden input's "h" has lost to the user's own answer, while tgcookie, which no visible
    // entry is named after, is added.
    EXPECT_EQ(m_data.getCredentialValue("username"), "a b");
    EXPECT_EQ(m_data.getCredentialValue("tgcookie"), "t1");
}

TEST_F(PromptAnswers, RefusedNewPasswordIsShown)
{
    XmlAggAuthMgr reader;
    // The gateway's request for a new password has to be read first: userInputValid is given only
    // the answers, not the form they belong to.
    ASSERT_EQ(m_mgr->getAggAuth().processXML(
                  R"(<config-auth type="auth-request"><auth id="password_new"/></config-auth>)", reader, true),
              0);
    ConnectMgr::CredentialList answers;
    answers.emplace_back("new_password", "abc");
    answers.emplace_back("verify_password", "abd");
    EXPECT_FALSE(services().formAnswers.userInputValid(answers));
    // Exactly one notice is expected, so the check itself tells the user why the answers were
    // refused.
    EXPECT_THAT(m_host.calls(), ElementsAre("notice: Passwords do not match."));

    // The last answer is verify_password; with "abc" in both, the same list passes.
    answers.back().second = "abc";
    EXPECT_TRUE(services().formAnswers.userInputValid(answers));
}

// Each row gives the error's number, then the code and text expected for it. Number 9 must give
// the same general code and text as 1.
TEST(UserResponseErrors, CodeAndText)
{
    for (const auto& [error, code, text] : std::vector<std::tuple<int, int, std::string>>{
             {0, 0, "No error"},
             {1, 1001, "Authentication failed due to unexpected error."},
             {3, 1005, "Authentication failed due to problem navigating to the single sign-on URL."},
             {8, 1011, "Authentication failed due to aborted connection."},
             {9, 1001, "Authentication failed due to unexpected error."}})
    {
        std::string gotText;
        // No row expects -1, so a call that leaves the code unset fails in the row for 0 too.
        int gotCode = -1;
        FormAnswers::getAuthErrInfoFromUserResponseError(static_cast<UserResponseError>(error), gotText, gotCode);
        EXPECT_EQ(gotCode, code) << error;
        EXPECT_EQ(gotText, text) << error;
    }
}
} // namespace

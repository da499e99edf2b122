// Gateway forms become prompt sets: a table of fixture forms with the entries,
// messages and errors each one gives, and the attempt values a form sets.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Forms/FormReader.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "ConnectMgrFixture.h"
#include "StatusCodes.h"

namespace
{
// One expected entry: name, label, type, value, the options (display text to
// value) of a choice, and whether it is enabled.
struct Entry
{
    std::string name;
    // Often comes from the input's name rather than the form: "username" without a label attribute
    // gives "Username:". An input such as "otp", with neither a known name nor a label, stops the
    // reading.
    std::string label;
    PromptType type;
    // For a choice this is the display text of the chosen option, not the value behind it. With A
    // (value "a") and a selected B without a value, it is "B"; once B has a value of its own, the
    // selected mark is ignored and the first option, "A", is chosen.
    std::string value;
    // An option without a value attribute stands for itself, so "B" maps to "B", while one with
    // value="a" maps "A" to "a". Left empty, the options are not compared, so a row for a choice
    // has to list them to have them checked.
    std::map<std::string, std::string> options = {};
    // False comes about in two ways: by disabled="true" in aggregate authentication, or by
    // prefilled text in the plain dialect. The text "x" in an aggregate input without that
    // attribute leaves it enabled.
    bool enabled = true;
};

struct FormCase
{
    // Becomes the last part of the test's name, so googletest needs it unique in the table and
    // made of letters, digits or underscores.
    const char* name;
    bool aggregateAuth;
    std::string form;
    // False means the reading stopped, not that the prompt is empty. In the "otp" row username was
    // read before the stop and stays, while password after it is missing.
    bool result;
    // In prompt order, which can differ from form order: a group list moves to the front and a
    // radio group goes behind the inputs.
    std::vector<Entry> entries;
    // An error's text takes this place ahead of a message, with its parameters filled in: "Login
    // %s of %s failed" with 3 and 5 gives "Login 3 of 5 failed". On the new password page the
    // message becomes a banner entry instead, and a single space is left here.
    std::string message = "";
    // Zero stands for no error. An error element gives its id, 98 in one row, or 42 when it has
    // none; a second error element changes neither the number nor the text.
    int authError = 0;
    // Names of the hidden inputs, which are kept by the manager and not among the prompt's
    // entries.
    std::vector<std::string> hidden = {};
    bool sensitiveMessage = false; // the message shows a secret
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormCase. Without it a failure would print the bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* out)
{
    *out << c.name;
}

// The parametrised base lets the table and the single tests share one manager setup. The TEST_F
// tests have no parameter, so they must not call GetParam().
class GatewayForm : public ConnectMgrFixture<FakeConnectMgrHost, FakeConnectMgrAgent, testing::TestWithParam<FormCase>>
{
protected:
    // The form read as the flat element list the prompt builder gets.
    bool build(const std::string& form, bool aggregateAuth, ConnectPromptInfo& prompt)
    {
        // Set before the reading and also when empty, so the dialect depends on the argument alone
        // and not on an earlier value.
        m_mgr->getAggAuth().setAggAuthMarker(aggregateAuth ? "1" : "");
        XmlIfcMgr flat;
        XmlParser parser(&flat, true);
        // An expectation and not an assertion, since googletest's fatal assertions can be used
        // just in functions returning void. The form is added to the output to show which text did
        // not parse.
        EXPECT_EQ(parser.parseXml(form), 0) << form;
        // The result is held back so that the emptied element list can be checked first, for a
        // form that stops as well as for one that is read to its end.
        const bool result = services().formReader.setPromptAttributes(flat, prompt);
        // The reader takes the elements: none stays to hold the form a second time.
        EXPECT_EQ(flat.getElementCount(), 0u);
        return result;
    }
};

// Runs once for each row. The reading has three outcomes to compare: the returned flag, the prompt
// with its entries and message, and the hidden names left with the manager.
TEST_P(GatewayForm, BecomesThePromptSet)
{
    const FormCase& c = GetParam();
    ConnectPromptInfo prompt("");
    EXPECT_EQ(build(c.form, c.aggregateAuth, prompt), c.result);

    const std::list<PromptEntry*>& entries = prompt.getListPromptEntry();
    // Must be fatal: the loop below moves through both lists together, and with more entries than
    // expected it would step past the end of the row's list.
    ASSERT_EQ(entries.size(), c.entries.size());
    auto expected = c.entries.begin();
    for (const PromptEntry* entry : entries)
    {
        EXPECT_EQ(entry->getPromptName(), expected->name);
        EXPECT_EQ(entry->getPromptLabel(), expected->label) << expected->name;
        EXPECT_EQ(entry->getPromptType(), expected->type) << expected->name;
        EXPECT_EQ(entry->getValue(), expected->value) << expected->name;
        EXPECT_EQ(entry->isEnabled(), expected->enabled) << expected->name;
        if (!expected->options.empty())
        {
            std::map<std::string, std::string> options;
            for (const std::string& option : entry->getValueOptions())
            {
                // Works on a copy, because choosing an option changes the entry's value and the
                // loop is still reading the original. Choosing "A" on the copy makes its true
                // value "a", the pair the row expects.
                PromptEntry choice(*entry);
                EXPECT_TRUE(choice.setValue(option));
                options[option] = choice.getTrueValue();
            }
            // Compares the maps as a whole, so a surplus option fails as a missing one does.
            EXPECT_EQ(options, expected->options) << expected->name;
        }
        ++expected;
    }
    EXPECT_EQ(prompt.getMessage(), c.message);
    // The number is asked for just when an error is present; otherwise 0 is put in its place to
    // match the row's default.
    EXPECT_EQ(prompt.hasAuthenticationError() ? prompt.getAuthenticationError() : 0, c.authError);
    std::list<std::string> hidden;
    m_mgr->getHiddenPrompt().getListPromptNames(hidden);
    EXPECT_EQ(std::vector<std::string>(hidden.begin(), hidden.end()), c.hidden);
    EXPECT_EQ(prompt.isMessageSensitive(), c.sensitiveMessage);
}

const char kLogon[] = R"(<auth id="main"><form method="post" action="/logon">
<input type="text" name="username"/>
<input type="password" name="password" label="Password:"/></form></auth>)";

// Rows fill FormCase by position and may stop early, leaving the defaults. A row that needs a late
// field has to write out those before it: the system PIN row gives message, error 0 and hidden
// names to reach the sensitive flag. A new row needs no test code of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, GatewayForm,
    testing::Values(
        FormCase{"UsernameAndPassword",
                 true,
                 kLogon,
                 true,
                 {{"username", "Username:", Prompt_Input, ""}, {"password", "Password:", Prompt_Password, ""}}},
        FormCase{"GroupListGoesFirstWithItsSelectedOption",
                 true,
                 R"(<auth id="main"><form><input type="text" name="username"/>
<select name="group_list"><option value="a">A</option><option selected="">B</option></select>
<input type="password" name="password"/></form></auth>)",
                 true,
                 {{"group_list", "Group:", Prompt_Combo, "B", {{"A", "a"}, {"B", "B"}}},
                  {"username", "Username:", Prompt_Input, ""},
                  {"password", "Password:", Prompt_Password, ""}}},
        FormCase{"SelectedIsIgnoredOnAnOptionWithAValue",
                 true,
                 R"(<auth id="main"><form><select name="group_list"><option value="a">A</option>
<option value="b" selected="">B</option></select></form></auth>)",
                 true,
                 {{"group_list", "Group:", Prompt_Combo, "A", {{"A", "a"}, {"B", "b"}}}}},
        FormCase{"LastElementSelectIsClosed",
                 true,
                 R"(<auth id="main"><select name="group_list"><option>eng</option></select></auth>)",
                 true,
                 {{"group_list", "Group:", Prompt_Combo, "eng", {{"eng", "eng"}}}}},
        FormCase{"HiddenInputsStayOutOfThePrompt",
                 true,
                 R"(<auth id="main"><form><input type="hidden" name="tgcookie" value="t1"/>
<input type="text" name="username"/></form></auth>)",
                 true,
                 {{"username", "Username:", Prompt_Input, ""}},
                 "",
                 0,
                 {"tgcookie"}},
        FormCase{"BannerOfTheSuccessPage",
                 true,
                 R"(<auth id="success"><banner>Welcome</banner></auth>)",
                 true,
                 {{"banner", "Connection Banner", Prompt_Banner, "Welcome"}}},
        // The page of a system-assigned PIN shows it in its message.
        FormCase{"SystemPinBannerIsTheMessage",
                 true,
                 R"(<auth id="syspin"><banner>Your new PIN is 27182818.</banner><form>
<input type="hidden" name="syspin" value="27182818"/><input type="password" name="pin"/></form></auth>)",
                 true,
                 {{"pin", "New PIN:", Prompt_Password, ""}},
                 "Your new PIN is 27182818.",
                 0,
                 {"syspin"},
                 true},
        FormCase{
            "PasswordExpiringBannerLabel",
            true,
            R"(<config-auth><auth id="certenroll"/><auth id="password_expiring"><banner>Expired</banner></auth></config-auth>)",
            true,
            {{"banner", "Change Password", Prompt_Banner, "Expired"}}},
        FormCase{"SecondaryAndNewPasswords",
                 true,
                 R"(<auth id="password_new"><message>Choose a new password</message><form>
<input type="password" name="new_password"/><input type="password" name="verify_password"/>
<input type="password" name="secondary_password"/></form></auth>)",
                 true,
                 {{"banner", "Authentication Message", Prompt_Banner, "Choose a new password"},
                  {"new_password", "New Password:", Prompt_Password, ""},
                  {"verify_password", "Verify Password:", Prompt_Password, ""},
                  {"secondary_password", "Second Password:", Prompt_Password, ""}},
                 " "},
        FormCase{"ErrorWithIdAndParameters",
                 true,
                 R"(<auth id="main"><error id="98" param1="3" param2="5">Login %s of %s failed</error>
<form><input type="text" name="username"/></form></auth>)",
                 true,
                 {{"username", "Username:", Prompt_Input, ""}},
                 "Login 3 of 5 failed",
                 98},
        FormCase{"ErrorWithoutIdIs42AndLaterErrorsAreIgnored",
                 true,
                 R"(<auth id="main"><error>Denied</error><error id="9">Other</error><message>M</message>
<form><input type="text" name="username"/></form></auth>)",
                 true,
                 {{"username", "Username:", Prompt_Input, ""}},
                 "Denied",
                 42},
        FormCase{"PrefilledInputOfThePlainDialectIsReadOnly",
                 false,
                 R"(<auth id="main"><form method="get" action="/x"><input type="text" name="username">bob</input>
<input type="text" name="answer"/></form></auth>)",
                 true,
                 {{"username", "Username:", Prompt_Input, "bob", {}, false}, {"answer", "Answer:", Prompt_Input, ""}}},
        FormCase{"DisabledAttributeOfAggregateAuthentication",
                 true,
                 R"(<auth id="main"><form><input type="text" name="username" disabled="true">bob</input>
<input type="text" name="answer">x</input></form></auth>)",
                 true,
                 {{"username", "Username:", Prompt_Input, "bob", {}, false}, {"answer", "Answer:", Prompt_Input, "x"}}},
        FormCase{"InputWithoutALabelStopsTheForm",
                 true,
                 R"(<auth id="main"><form><input type="text" name="username"/><input type="text" name="otp"/>
<input type="password" name="password"/></form></auth>)",
                 false,
                 {{"username", "Username:", Prompt_Input, ""}}},
        FormCase{"InvalidMethodStopsTheForm", true, R"(<auth id="main"><form method="put"/></auth>)", false, {}},
        FormCase{"RadioGroupIsAppendedAfterTheInputs",
                 true,
                 R"(<auth id="main"><form><input type="radio" name="whichpin" value="1" label="Mine"/>
<input type="radio" name="whichpin" value="2" label="System"/><input type="password" name="password"/></form></auth>)",
                 true,
                 {{"password", "Password:", Prompt_Password, ""},
                  {"whichpin", "PIN Option:", Prompt_Combo, "Mine", {{"Mine", "1"}, {"System", "2"}}}}},
        FormCase{"SingleSignOnInputWithoutLoginUrlStops",
                 true,
                 R"(<auth id="main"><form><input type="sso" name="sso-token"/></form></auth>)",
                 false,
                 {}}),
    [](const testing::TestParamInfo<FormCase>& info) { return info.param.name; });

// Three options differ in their attributes on a page of type "sdi", which shows what an option
// takes from itself and what from the page.
TEST_F(GatewayForm, GroupOptionsCarryTheirAttributes)
{
    ConnectPromptInfo prompt("");
    ASSERT_TRUE(build(R"(<auth id="main" type="sdi"><form><select name="group_list">
<option noaaa="1" username="svc" username_editable="false">Cert</option>
<option auth-type="sdi-via-proxy" second-auth="1" secondary_username_editable="false">Token</option>
<option noaaa="0" selected="">Main</option></select></form></auth>)",
                      true, prompt));
    const PromptEntry* group = prompt.getPromptEntry("group_list");
    // Fatal, as the pointer is used from here on. It points into prompt and is good while that
    // lives.
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isEntryGroup());

    // Looked up by the option's text. Here noaaa="1" turns the credentials off, and the page's
    // token type does not reach this group.
    const PromptEntryBase::GroupAttributes& cert = group->getGroupAttributes("Cert");
    EXPECT_FALSE(cert.m_credentials);
    EXPECT_FALSE(cert.m_usernameEditable);
    EXPECT_EQ(cert.m_username, "svc");
    EXPECT_FALSE(cert.m_tokenAuthentication);
    const PromptEntryBase::GroupAttributes& token = group->getGroupAttributes("Token");
    // Comes from the option's own auth-type, "sdi-via-proxy".
    EXPECT_TRUE(token.m_tokenAuthentication);
    EXPECT_TRUE(token.m_secondAuthentication);
    EXPECT_FALSE(token.m_secondaryUsernameEditable);
    const PromptEntryBase::GroupAttributes& selected = group->getGroupAttributes("Main");
    // noaaa="0" leaves the credentials on, so the value counts and not the mere presence of the
    // attribute.
    EXPECT_TRUE(selected.m_credentials);
    EXPECT_TRUE(selected.m_tokenAuthentication); // the page's type
}

// A later group list of the same form gets the earlier lists' records too; the
// earlier list's entry keeps the records it had.
TEST_F(GatewayForm, LaterGroupListAddsToTheRecordsOfTheEarlierOne)
{
    ConnectPromptInfo prompt("");
    ASSERT_TRUE(build(R"(<auth id="main"><form><select name="group_list">
<option noaaa="1">Cert</option><option>Main</option></select><input type="text" name="username"/>
<select name="whichpin"><option username="svc">Main</option><option second-auth="1">Extra</option></select>
</form></auth>)",
                      true, prompt));
    const PromptEntry* first = prompt.getPromptEntry("group_list");
    const PromptEntry* second = prompt.getPromptEntry("whichpin");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // Cert and Main; the count stays at two although the whole form, with its second list, has
    // been read by now.
    EXPECT_EQ(first->GetGroupAttributesCount(), 2u);
    EXPECT_FALSE(first->getGroupAttributes("Cert").m_credentials);
    // Main has the username "svc" in the second list. Still being empty here shows that the two
    // entries do not share one record.
    EXPECT_EQ(first->getGroupAttributes("Main").m_username, "");
    // The first list has no such option, and asking for it gives a record without second
    // authentication.
    EXPECT_FALSE(first->getGroupAttributes("Extra").m_secondAuthentication);

    // Cert and Main carried over, plus Extra: 3 and not 4, because the second Main updates the
    // record of that name.
    EXPECT_EQ(second->GetGroupAttributesCount(), 3u);
    // Cert is not an option of the second list, so this value can have come just from the first.
    EXPECT_FALSE(second->getGroupAttributes("Cert").m_credentials);
    EXPECT_EQ(second->getGroupAttributes("Main").m_username, "svc");
    EXPECT_TRUE(second->getGroupAttributes("Extra").m_secondAuthentication);
}

// Read in the plain dialect. What the form says is spread over two places: the attempt's data
// takes the method, CA link and hash, the prompt takes the button's name and a flag for the CA.
TEST_F(GatewayForm, FormValuesReachTheAttempt)
{
    ConnectPromptInfo prompt("");
    ASSERT_TRUE(build(R"(<auth id="main"><form method="get" action="/next"><input type="text" name="username"/>
<input type="submit" name="Continue"/></form><ca status="enabled" href="/ca"/>
<sso-hash-algorithm>sha512</sso-hash-algorithm><sso-hash-algorithm>SHA256</sso-hash-algorithm></auth>)",
                      false, prompt));
    const ConnectIfcData& data = m_mgr->getConnectIfcData();
    // Follows from method="get" on the form.
    EXPECT_EQ(data.getOpcode(), ConnectIfcData::OP_GET);
    EXPECT_EQ(data.getEnrollmentCAHref(), "/ca");
    EXPECT_TRUE(prompt.hasEnrollmentCA());
    // The form names two algorithms. The first, sha512, is kept, and the weaker SHA256 after it
    // does not replace it.
    EXPECT_EQ(data.getHashAlgorithm(), HASH_ALG_SHA512);
    EXPECT_EQ(prompt.getSubmitButtonName(), "Continue");
    EXPECT_EQ(prompt.getConnectPromptType(), ConnectPromptType_Eap);
}

// The login values are elements beside the form, not attributes of the input, so the reader has to
// bring them together in one entry. The table's last row shows the same input being refused when
// no login address came with it.
TEST_F(GatewayForm, SingleSignOnInputGetsTheLoginValuesAndStaysInvisible)
{
    ConnectPromptInfo prompt("");
    ASSERT_TRUE(build(R"(<auth id="main"><sso-v2-login>https://idp.test/login</sso-v2-login>
<sso-v2-login-final>https://gw.test/final</sso-v2-login-final><sso-v2-browser-mode>external</sso-v2-browser-mode>
<sso-v2-token-cookie-name>tok</sso-v2-token-cookie-name><form><input type="sso" name="sso-token"/></form></auth>)",
                      true, prompt));
    const PromptEntry* sso = prompt.getPromptEntry("sso-token");
    ASSERT_NE(sso, nullptr);
    EXPECT_EQ(sso->getPromptType(), Prompt_SSO);
    // The entry is in the prompt for its values, so code that shows prompts has to test visibility
    // and not just presence.
    EXPECT_FALSE(sso->isVisible());
    const PromptEntryBase::SingleAttributes& single = sso->getSingleAttributes();
    EXPECT_EQ(single.m_ssoLoginURL, "https://idp.test/login");
    EXPECT_EQ(single.m_ssoFinalURL, "https://gw.test/final");
    EXPECT_EQ(single.m_ssoTokenCookieName, "tok");
    EXPECT_TRUE(single.m_ssoExternalBrowser);
    EXPECT_TRUE(single.m_ssoCookieNames.count("idp.test"));
    EXPECT_TRUE(single.m_ssoCookieNames.count("gw.test"));
    // The type names the embedded browser even though the mode is "external". The choice between
    // the two is in m_ssoExternalBrowser, so the type alone does not tell them apart.
    EXPECT_EQ(prompt.getConnectPromptType(), ConnectPromptType_SsoEmbeddedBrowser);
}
} // namespace

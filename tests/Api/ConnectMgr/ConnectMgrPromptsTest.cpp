// The pieces the gateway's forms are read with: element translation with its
// arguments, labels, hash names, remembered answers, the gateway's
// authentication errors and the IPsec credential prompt.

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Common/Foundation/Xml/NVAttributes.h"
#include "Common/Foundation/Xml/XmlElement.h"
#include "ConnectMgrFixture.h"
#include "StatusCodes.h"

namespace
{
using testing::ElementsAre;

using ConnectMgrPrompts = ConnectMgrFixture<>;

// One row of the table: text becomes the value of an error element, attributes are added to it in
// the listed order, and expected is compared with what translateElement returns. The name ends up
// in the test's own name, so it must be unique and hold letters, digits or underscores only.
struct TranslationCase
{
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string expected;
};

// Appends piece count times; a count of zero or less gives an empty string. The long row uses it
// to turn the 10 characters of one line with its break into a text of 500000, against 350000
// expected, since each four-character break shrinks to one carriage return.
std::string repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        text += piece;
    }
    return text;
}

// The fixture already brings its test base, so the rows come in through WithParamInterface rather
// than through a second test class.
class ElementTranslation : public ConnectMgrPrompts, public testing::WithParamInterface<TranslationCase>
{
};

TEST_P(ElementTranslation, GivesTheTextWithEveryArgument)
{
    const TranslationCase& c = GetParam();
    XmlElement element("error");
    element.setElementValue(c.text);
    for (const auto& [name, value] : c.attributes)
    {
        element.addNVPair(name, value);
    }
    // The call needs a message object to work on, but the row is judged by the returned text
    // alone.
    MsgWithArg message;
    EXPECT_EQ(services().promptTexts.translateElement(&element, message), c.expected);
}

// The rows fix the order of effects. In "two<BR>words<BR>\n" the single trailing newline goes and
// both breaks become carriage returns. In "<BR><BR><<BR>BR><BR" the inner break is replaced, but
// the characters left around it are not read again as a new break, and the unfinished "<BR" at the
// end stays as it is. An empty text stays empty even when a parameter is given.
INSTANTIATE_TEST_SUITE_P(
    Table, ElementTranslation,
    testing::Values(
        TranslationCase{"LineBreaksAndTrailingNewline", "two<BR>words<BR>\n", {}, "two\rwords\r"},
        TranslationCase{"OnlyOneTrailingNewlineGoes", "a\n\n", {}, "a\n"},
        TranslationCase{"IdAndOneParameter", "Error %s", {{"id", "5"}, {"param1", "x"}}, "Error x"},
        TranslationCase{"LoneParameterReachesTheText", "Code %s", {{"param1", "7"}}, "Code 7"},
        TranslationCase{
            "LastParameterReachesTheText", "Attempt %s of %s", {{"param1", "2"}, {"param2", "3"}}, "Attempt 2 of 3"},
        TranslationCase{"EmptyText", "", {{"param1", "7"}}, ""},
        TranslationCase{"AdjacentAndBrokenLineBreaks", "<BR><BR><<BR>BR><BR", {}, "\r\r<\rBR><BR"},
        // A long message of many lines: every break is replaced, in one pass.
        TranslationCase{"ManyLineBreaks", repeated("a line<BR>", 50000) + "\n", {}, repeated("a line\r", 50000)}),
    [](const testing::TestParamInfo<TranslationCase>& info) { return info.param.name; });

// The lookup respects case: "password" finds its label, while "Password" gives an empty one, just
// like "otp", which the table does not hold.
TEST_F(ConnectMgrPrompts, LabelsComeFromTheTableByExactName)
{
    for (const auto& [name, label] : std::vector<std::pair<std::string, std::string>>{
             {"password", "Password:"}, {"group_list", "Group:"}, {"Password", ""}, {"otp", ""}})
    {
        XmlElement element("input");
        element.addNVPair("name", name);
        std::string out;
        EXPECT_EQ(services().promptTexts.getLabelAttribute(*element.getElementAttributes(), &element, out), label)
            << name;
    }
    XmlElement element("input");
    element.addNVPair("value", "v");
    // The output string starts with old text, so the empty result for a missing attribute shows
    // that the old text is not handed back as the answer.
    std::string out = "stale";
    EXPECT_EQ(services().promptTexts.getAttribute(*element.getElementAttributes(), &element, out, "missing"), "");
    EXPECT_EQ(services().promptTexts.getAttribute(*element.getElementAttributes(), &element, out, "value"), "v");
}

TEST(ConnectMgrHashNames, AnyCaseOfTheThreeNames)
{
    for (const auto& [name, expected] : std::vector<std::pair<std::string, eHashAlg>>{
             {"sha256", HASH_ALG_SHA256}, {"SHA384", HASH_ALG_SHA384}, {"Sha512", HASH_ALG_SHA512}})
    {
        // Starting from HASH_ALG_NONE proves that the call itself wrote the algorithm.
        eHashAlg algorithm = HASH_ALG_NONE;
        EXPECT_EQ(PromptTexts::getHashAlgorithmType(name, algorithm), 0) << name;
        EXPECT_EQ(algorithm, expected) << name;
    }
    // Starting from a valid algorithm proves that an unknown name resets the output, so a caller
    // that overlooks the error code does not go on with an earlier choice.
    eHashAlg algorithm = HASH_ALG_SHA256;
    EXPECT_EQ(PromptTexts::getHashAlgorithmType("sha1", algorithm), CONNECTMGR_ERROR_UNEXPECTED);
    EXPECT_EQ(algorithm, HASH_ALG_NONE);
}

// A prompt with user name, second user name and group entries.
ConnectPromptInfo credentialPrompt(bool usernameEnabled = true)
{
    ConnectPromptInfo prompt("Connect");
    // The prompt takes the raw pointers over; nothing here deletes them.
    auto* user = new PromptEntry(PromptEntry::Username, "Username:", Prompt_Input, "", {});
    user->setEnabled(usernameEnabled);
    prompt.addPromptEntry(user);
    prompt.addPromptEntry(new PromptEntry(PromptEntry::SecondaryUsername, "Second Username:", Prompt_Input, "", {}));
    // The choices include both groups the tests use, "ops" as the remembered one and "eng" as the
    // answered one.
    prompt.addPromptEntry(
        new PromptEntry(PromptEntry::GroupList, "Group:", Prompt_Combo, "", {{"eng", "eng"}, {"ops", "ops"}}));
    return prompt;
}

// Builds the flags indexed by option with just the given one set.
std::vector<bool> restricting(RestrictPrefCachingOption option)
{
    // The vector has the full option count, because indexing it with an enumerator is not
    // range-checked.
    std::vector<bool> restriction(RESTRICT_PREF_CACHING_OPTION_COUNT, false);
    restriction[option] = true;
    return restriction;
}

TEST(ConnectMgrRememberedAnswers, FilledAsFarAsTheCachingRestrictionAllows)
{
    UserPreferences preferences(PreferenceScopeUser, {}, "tester");
    preferences.setDefaultUser("alice");
    preferences.setDefaultSecondUser("bob");
    preferences.setDefaultGroup("ops");

    // The second user name has no column of its own, as it is expected to follow the first.
    struct Case
    {
        RestrictPrefCachingOption restricted;
        const char* user;
        const char* group;
    };
    // A thumbprint restriction leaves all three answers, a credentials restriction withholds both
    // user names but not the group, and the full restriction withholds the group as well.
    for (const Case& c :
         {Case{RESTRICT_PREF_CACHING_FALSE, "alice", "ops"}, Case{RESTRICT_PREF_CACHING_THUMBPRINTS, "alice", "ops"},
          Case{RESTRICT_PREF_CACHING_CREDENTIALS, "", "ops"},
          Case{RESTRICT_PREF_CACHING_CREDENTIALS_AND_THUMBPRINTS, "", "ops"}, Case{RESTRICT_PREF_CACHING_ALL, "", ""}})
    {
        // A new prompt for each row keeps one row's answers from passing for the next one's.
        ConnectPromptInfo prompt = credentialPrompt();
        PromptTexts::FillRememberedAnswers(preferences, restricting(c.restricted), prompt);
        EXPECT_EQ(prompt.getPromptEntry(PromptEntry::Username)->getValue(), c.user) << c.restricted;
        // With "alice" expected the second name must be "bob"; with an empty first name it must be
        // empty too.
        EXPECT_EQ(prompt.getPromptEntry(PromptEntry::SecondaryUsername)->getValue(), c.user[0] != '\0' ? "bob" : "")
            << c.restricted;
        EXPECT_EQ(prompt.getPromptEntry(PromptEntry::GroupList)->getValue(), c.group) << c.restricted;
    }
}

TEST(ConnectMgrRememberedAnswers, DisabledEntryIsNeitherFilledNorStored)
{
    UserPreferences preferences(PreferenceScopeUser, {}, "tester");
    preferences.setDefaultUser("alice");
    ConnectPromptInfo prompt = credentialPrompt(false);
    PromptTexts::FillRememberedAnswers(preferences, {}, prompt);
    EXPECT_EQ(prompt.getPromptEntry(PromptEntry::Username)->getValue(), "");

    // The disabled entry does accept a value, so the storing step below has something to skip:
    // "mallory" must not replace "alice".
    ASSERT_TRUE(prompt.getPromptEntry(PromptEntry::Username)->setValue("mallory"));
    // The enabled group is the counterpart: without it, a call that stored nothing would pass as
    // well.
    ASSERT_TRUE(prompt.getPromptEntry(PromptEntry::GroupList)->setValue("eng"));
    PromptTexts::setAutomaticPreferences(preferences, prompt);
    EXPECT_EQ(preferences.getDefaultUser(), "alice");
    EXPECT_EQ(preferences.getDefaultGroup(), "eng");
}

TEST(ConnectMgrRememberedAnswers, CopyLeavesThePasswordBehind)
{
    ConnectPromptInfo source("Connect");
    source.addPromptEntry(new PromptEntry(PromptEntry::Username, "Username:", Prompt_Input, "alice", {}));
    source.addPromptEntry(new PromptEntry(PromptEntry::Password, "Password:", Prompt_Password, "secret", {}));
    source.addPromptEntry(
        new PromptEntry(PromptEntry::SecondaryPassword, "Second Password:", Prompt_Password, "2nd", {}));
    // An entry of the password type under another name, to show that it is left out too.
    source.addPromptEntry(new PromptEntry("answer", "Answer:", Prompt_Password, "x", {}));

    ConnectPromptInfo target("Connect");
    PromptTexts::copySDIAttributes(source, target, false);
    // Checked before the second call, so that whatever the target holds later came from that call.
    EXPECT_EQ(target.countPromptEntry(), 0u);

    PromptTexts::copySDIAttributes(source, target, true);
    std::list<std::string> names;
    target.getListPromptNames(names);
    EXPECT_THAT(names, ElementsAre(PromptEntry::Username, PromptEntry::SecondaryPassword));
    EXPECT_EQ(target.getPromptEntry(PromptEntry::SecondaryPassword)->getValue(), "2nd");
}

TEST_F(ConnectMgrPrompts, UrlErrorIsAJsonNoticeWithTheTextAndTheUrl)
{
    ConnectPromptInfo prompt("Connect");
    bool tokenError = false;
    services().promptTexts.processAuthError("112", "Update needed", "/x", tokenError, prompt);

    const std::vector<std::string> calls = m_host.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].rfind("notice: ", 0), 0u);
    // The prefix "notice: " is eight characters long, so the JSON starts at index 8.
    std::istringstream json(calls[0].substr(8));
    boost::property_tree::ptree notice;
    boost::property_tree::read_json(json, notice);
    // Two members in all, so nothing else travels with the text and the URL.
    EXPECT_EQ(notice.size(), 2u);
    EXPECT_EQ(notice.get<std::string>("notice"), "Update needed");
    EXPECT_EQ(notice.get<std::string>("url"), "/x");
    EXPECT_EQ(prompt.getMessage(), "Ready to connect");
}

TEST_F(ConnectMgrPrompts, AuthenticationErrorsByTheirId)
{
    struct Case
    {
        const char* id;
        const char* text;
        bool notice;
        bool tokenError;
        const char* message;
        const char* errorMessage;
    };
    // The text matters as much as the id: "9" without text does nothing, with text it gives a
    // notice and the ready message. "15" and "88" raise the token error without a notice, and "-1"
    // is the row that fills the prompt's error message.
    for (const Case& c :
         {Case{"9", "", false, false, "", ""}, Case{"112", "", false, false, "", ""},
          Case{"9", "Login denied", true, false, "Ready to connect", ""}, Case{"15", "Next code", false, true, "", ""},
          Case{"88", "", false, true, "", ""}, Case{"-1", "Login failed", true, false, "", "Login failed"},
          Case{"86", "Certificate timed out", true, false, "", ""},
          Case{"92", "Certificate refused", true, false, "", ""}, Case{"4", "", false, false, "", ""}})
    {
        // A host and manager of its own for each row, so the counted notices are that row's. The
        // host is declared first and therefore outlives the manager that refers to it.
        FakeConnectMgrHost host;
        ConnectMgr mgr(host, m_agent, &m_clock);
        ConnectPromptInfo prompt("Connect");
        bool tokenError = false;
        AttemptServices(mgr, host, m_agent).promptTexts.processAuthError(c.id, c.text, "", tokenError, prompt);
        EXPECT_EQ(host.calls().size(), c.notice ? 1u : 0u) << c.id << " " << c.text;
        EXPECT_EQ(tokenError, c.tokenError) << c.id;
        EXPECT_EQ(prompt.getMessage(), c.message) << c.id;
        EXPECT_EQ(prompt.getAuthenticationErrorMessage(), c.errorMessage) << c.id;
    }
}

// The name "username" is found in the table and becomes "Username:", while "Passcode" is shown as
// given; the entry is of the password type either way.
TEST_F(ConnectMgrPrompts, IpsecCredentialPromptTakesTableLabelsOrTheGivenText)
{
    ConnectPromptInfo prompt("Connect");
    EXPECT_EQ(
        services().promptTexts.setPromptAttributeEap("Enter your credentials", "username", "Passcode", "", prompt), 0);

    EXPECT_EQ(prompt.getConnectPromptType(), ConnectPromptType_Eap);
    EXPECT_EQ(prompt.getMessage(), "Enter your credentials");
    ASSERT_EQ(prompt.countPromptEntry(), 2u);
    EXPECT_EQ(prompt.getPromptEntry(PromptEntry::Username)->getPromptLabel(), "Username:");
    EXPECT_EQ(prompt.getPromptEntry(PromptEntry::Password)->getPromptLabel(), "Passcode");
    EXPECT_EQ(prompt.getPromptEntry(PromptEntry::Password)->getPromptType(), Prompt_Password);
}

TEST_F(ConnectMgrPrompts, CachedConnectGroupIsEmptyUntilSet)
{
    EXPECT_EQ(m_mgr->getAggAuthCachedConnectGroup(), "");
    m_mgr->setAggAuthCachedConnectGroup("eng");
    EXPECT_EQ(m_mgr->getAggAuthCachedConnectGroup(), "eng");
}
} // namespace

/*
 * Checks what a prompt entry accepts, stores and copies, then how a set of such entries behaves as
 * one login prompt. The first tests build single entries. Table-driven cases cover the kinds of
 * entry, and the later tests mostly start from the LoginPrompt fixture, which builds the same five
 * entries afresh for each test. In those, choosing a group with setTunnelGroup drives the values,
 * the enabled and visible states and the message, so tests choose a group first and then read the
 * fields back.
 */
#include <list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "LogCapture.h"

namespace
{

using Options = std::map<std::string, std::string>;
using Groups = std::map<std::string, PromptEntryBase::GroupAttributes>;

// ---- One entry --------------------------------------------------------------

TEST(PromptEntry, CheckBoxOffersExactlyFalseAndTrue)
{
    // The yes/no options given here must have no effect: a check box offers its own two values,
    // and "yes" is refused without disturbing the stored "true".
    PromptEntry box("remember", "Remember", Prompt_CheckBox, "false", {{"yes", "1"}, {"no", "0"}});
    EXPECT_EQ(box.getValueOptions(), (std::list<std::string>{"false", "true"}));
    EXPECT_TRUE(box.setValue("true"));
    EXPECT_EQ(box.getValue(), "true");
    EXPECT_FALSE(box.setValue("yes"));
    EXPECT_EQ(box.getValue(), "true");
}

TEST(PromptEntry, OptionsAreKeptOnlyForChoices)
{
    // An input drops the option map, so "b" is plain text and its own true value, not a match for
    // the option labelled "a".
    PromptEntry input("username", "User", Prompt_Input, "", {{"a", "b"}});
    EXPECT_TRUE(input.getValueOptions().empty());
    EXPECT_TRUE(input.setValue("b"));
    EXPECT_EQ(input.getTrueValue(), "b");

    // Labels come back in sorted order, not in the order given: Zeta is listed first here, yet
    // Alpha leads the list.
    PromptEntry combo("group_list", "Group", Prompt_Combo, "", {{"Zeta", "z"}, {"Alpha", "a"}});
    EXPECT_EQ(combo.getValueOptions(), (std::list<std::string>{"Alpha", "Zeta"}));
}

// One row of the setValue table: an entry of the given kind and options, the text offered to it,
// and what it must hold afterwards.
struct SetValueCase
{
    // Becomes the last part of the generated test name, so it has to be unique in the table and
    // made of letters and digits, as GoogleTest requires.
    const char* name;
    PromptType type;
    Options options;
    std::string text;
    bool accepted;
    // What getValue returns. For a combo this is the option's label, while trueValue below is the
    // option value behind that label.
    std::string storedValue;
    std::string trueValue;
};

class PromptEntrySetValue : public testing::TestWithParam<SetValueCase>
{
};

TEST_P(PromptEntrySetValue, StoresOnlyWhatTheKindAllows)
{
    const SetValueCase& c = GetParam();
    // Each entry starts with "initial", which is no option's label or value, so a refusal shows as
    // an unchanged text. With no option to translate it, getTrueValue is expected to return
    // "initial" as well.
    PromptEntry entry("field", "Field", c.type, "initial", c.options);
    EXPECT_EQ(entry.setValue(c.text), c.accepted);
    EXPECT_EQ(entry.getValue(), c.storedValue);
    EXPECT_EQ(entry.getTrueValue(), c.trueValue);
}

// A combo takes either side of an option and stores the label: with A mapped to B, both "A" and
// "B" store "A" with true value "B". Where two labels share a value, label order decides: Y and X
// both map to "v", and X is stored although Y is written first. A combo without options refuses
// even the text it already holds.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PromptEntrySetValue,
    testing::Values(SetValueCase{"ComboByValueStoresLabel", Prompt_Combo, {{"A", "B"}}, "B", true, "A", "B"},
                    SetValueCase{"ComboByLabel", Prompt_Combo, {{"A", "B"}}, "A", true, "A", "B"},
                    SetValueCase{"ComboUnknownText", Prompt_Combo, {{"A", "B"}}, "C", false, "initial", "initial"},
                    SetValueCase{
                        "ComboFirstLabelInOrderWins", Prompt_Combo, {{"Y", "v"}, {"X", "v"}}, "v", true, "X", "v"},
                    SetValueCase{"ComboWithoutOptions", Prompt_Combo, {}, "initial", false, "initial", "initial"},
                    SetValueCase{"Banner", Prompt_Banner, {}, "x", false, "initial", "initial"},
                    SetValueCase{"Header", Prompt_Header, {}, "x", false, "initial", "initial"},
                    SetValueCase{"HiddenIsReadOnlyButSettable", Prompt_Hidden, {}, "x", true, "x", "x"},
                    SetValueCase{"Password", Prompt_Password, {}, "secret", true, "secret", "secret"},
                    SetValueCase{"SingleSignOn", Prompt_SSO, {}, "token", true, "token", "token"},
                    SetValueCase{"UnknownKind", static_cast<PromptType>(9), {}, "x", false, "initial", "initial"}),
    [](const testing::TestParamInfo<SetValueCase>& info) { return std::string(info.param.name); });

TEST(PromptEntry, ReadOnlyKindsAndClearValue)
{
    // Read-only is separate from refusing values: Prompt_Hidden is read-only here, yet the table
    // above shows it taking "x" through setValue. Banner and header are both read-only and closed
    // to setValue.
    const std::vector<std::pair<PromptType, bool>> readOnly = {
        {Prompt_Input, false},    {Prompt_Password, false}, {Prompt_Banner, true},
        {Prompt_Combo, false},    {Prompt_Header, true},    {Prompt_Hidden, true},
        {Prompt_CheckBox, false}, {Prompt_SSO, false},      {static_cast<PromptType>(8), false}};
    for (const auto& [type, expected] : readOnly)
    {
        EXPECT_EQ(PromptEntry("f", "F", type, "", {}).isReadOnly(), expected) << "type " << type;
    }

    // Clearing empties a password but leaves a banner's text, in line with the banner's refusal of
    // new values.
    PromptEntry password("password", "Password", Prompt_Password, "secret", {});
    password.clearValue();
    EXPECT_EQ(password.getValue(), "");
    PromptEntry banner("banner", "Banner", Prompt_Banner, "Welcome", {});
    banner.clearValue();
    EXPECT_EQ(banner.getValue(), "Welcome");
}

TEST(PromptEntry, CopyIsCompleteAndIndependent)
{
    PromptEntry group("group_list", "Group", Prompt_Combo, "", {{"Staff", "staff"}, {"Guests", "guests"}});
    group.setEntryGroup(true);
    group.setVisible(false);
    // Differs from a default record in this one flag, so a lookup that misses and returns a
    // default record can be told apart from one that finds this record.
    PromptEntryBase::GroupAttributes certOnly;
    certOnly.m_credentials = false;
    // Just one of the two options gets a record, which is why the count below is 1 and not 2.
    group.setGroupAttributesMap({{"Guests", certOnly}});
    PromptEntryBase::SingleAttributes single;
    single.m_secondAuthEntry = true;
    single.m_ssoCookieNames = {"a"};
    group.setSingleAttributes(single);
    // Set by option value, stored as the label "Staff". The checks on the copy and on the
    // untouched original both rely on that label, so a refusal stops the test here.
    ASSERT_TRUE(group.setValue("staff"));

    PromptEntry copy(group);
    EXPECT_EQ(copy.getPromptName(), "group_list");
    EXPECT_EQ(copy.getValue(), "Staff");
    EXPECT_EQ(copy.getValueOptions(), group.getValueOptions());
    EXPECT_TRUE(copy.isEntryGroup());
    EXPECT_FALSE(copy.isVisible());
    EXPECT_EQ(copy.GetGroupAttributesCount(), 1u);
    EXPECT_FALSE(copy.getGroupAttributes("Guests").m_credentials);
    // A group without a record yields default attributes, with credentials asked for, rather than
    // an error.
    EXPECT_TRUE(copy.getGroupAttributes("Unknown").m_credentials);
    EXPECT_TRUE(copy.getSingleAttributes().m_secondAuthEntry);
    EXPECT_EQ(copy.getSingleAttributes().m_ssoCookieNames.count("a"), 1u);

    // The value belongs to each copy alone: the copy moves to Guests while the original stays on
    // Staff.
    ASSERT_TRUE(copy.setValue("guests"));
    EXPECT_EQ(group.getValue(), "Staff");

    // The copies share the options and the group records until one is given new records.
    PromptEntryBase::GroupAttributes token;
    token.m_tokenAuthentication = true;
    // New records replace the old map and are not merged into it. Guests had credentials off in
    // the shared map; afterwards it has no record in the copy and reads as the default, on.
    copy.setGroupAttributesMap({{"Staff", token}});
    // Emptying the original's records must not reach the copy, which by now has a map of its own.
    group.setGroupAttributesMap(std::map<std::string, PromptEntryBase::GroupAttributes>{});
    EXPECT_TRUE(copy.getGroupAttributes("Staff").m_tokenAuthentication);
    EXPECT_TRUE(copy.getGroupAttributes("Guests").m_credentials);
    EXPECT_EQ(group.GetGroupAttributesCount(), 0u);
    EXPECT_EQ(group.getValueOptions(), (std::list<std::string>{"Guests", "Staff"}));
    // The copy still turns its label "Guests" into "guests", so the options have survived both
    // changes of the group records.
    EXPECT_EQ(copy.getTrueValue(), "guests");
}

// ---- A prompt set -------------------------------------------------------------

// A login prompt: group choice, user name, password, second user name and
// password, as a gateway would build it.
class LoginPrompt : public testing::Test
{
protected:
    // Builds the set in a fixed order that toString and the first-of-type lookup depend on.
    // Entries are created with new and handed to m_prompt; no test deletes one.
    void SetUp() override
    {
        // Four choices, but only three get a record below. "Single" is left without one to test
        // the default rules for a group.
        auto* group =
            new PromptEntry(PromptEntry::GroupList, "Group:", Prompt_Combo, "",
                            {{"Employees", "emp"}, {"Certificate", "cert"}, {"Kiosk", "kiosk"}, {"Single", "single"}});
        group->setEntryGroup(true);
        PromptEntryBase::GroupAttributes certificate;
        certificate.m_credentials = false;
        PromptEntryBase::GroupAttributes kiosk;
        kiosk.m_usernameEditable = false;
        kiosk.m_username = "kiosk-user";
        kiosk.m_secondAuthentication = true;
        PromptEntryBase::GroupAttributes employees;
        employees.m_secondAuthentication = true;
        // Certificate asks for no credentials, Kiosk imposes a user name that can't be edited and
        // wants the second login, and Employees only adds the second login to the defaults.
        group->setGroupAttributesMap({{"Certificate", certificate}, {"Kiosk", kiosk}, {"Employees", employees}});
        m_prompt.addPromptEntry(group);
        m_prompt.addPromptEntry(new PromptEntry(PromptEntry::Username, "Username:", Prompt_Input, "typed", {}));
        m_prompt.addPromptEntry(new PromptEntry(PromptEntry::Password, "Password:", Prompt_Password, "pw1", {}));
        PromptEntryBase::SingleAttributes second;
        // Ties the two secondary fields to the second login: they are disabled and emptied for a
        // group whose record doesn't ask for it.
        second.m_secondAuthEntry = true;
        auto* secondUser = new PromptEntry(PromptEntry::SecondaryUsername, "Second user:", Prompt_Input, "typed2", {});
        secondUser->setSingleAttributes(second);
        auto* secondPassword =
            new PromptEntry(PromptEntry::SecondaryPassword, "Second password:", Prompt_Password, "pw2", {});
        secondPassword->setSingleAttributes(second);
        m_prompt.addPromptEntry(secondUser);
        m_prompt.addPromptEntry(secondPassword);
        m_prompt.setMessage("Please enter your credentials.");
    }

    // Use it only with names that are in the set: getPromptEntry returns null for others, and the
    // result is dereferenced directly.
    PromptEntry& entry(const std::string& name) { return *m_prompt.getPromptEntry(name); }

    // The text is the submit button's name, which reset() must bring back after a change.
    ConnectPromptInfo m_prompt{"Connect"};
};

// One row of the group table: the group to choose and the state the four credential fields must
// end in.
struct GroupCase
{
    const char* name;
    // Either the label or the option value, as setTunnelGroup takes both: "Certificate" and "cert"
    // lead to the same result.
    std::string group;
    // Expected value, enabled and visible of username, password, secondary_username, secondary_password.
    std::vector<std::tuple<std::string, bool, bool>> fields;
};

// Adds the parameter to the existing fixture. WithParamInterface is used because LoginPrompt
// already derives from testing::Test, and TestWithParam would bring in a second one.
class TunnelGroupRules : public LoginPrompt, public testing::WithParamInterface<GroupCase>
{
};

TEST_P(TunnelGroupRules, CredentialFieldsFollowTheGroup)
{
    const GroupCase& c = GetParam();
    // Set beforehand so that the check after the choice shows that a successful setTunnelGroup
    // clears an old error text.
    m_prompt.setAuthenticationErrorMessage("Login failed");
    ASSERT_TRUE(m_prompt.setTunnelGroup(c.group));
    EXPECT_EQ(m_prompt.getAuthenticationErrorMessage(), "");
    // The order must match the tuples in GroupCase, since index i pairs a name with its
    // expectation. A row with fewer than four tuples would be read past its end.
    const std::vector<std::string> names = {PromptEntry::Username, PromptEntry::Password,
                                            PromptEntry::SecondaryUsername, PromptEntry::SecondaryPassword};
    for (size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        const auto& [value, enabled, visible] = c.fields[i];
        EXPECT_EQ(entry(names[i]).getValue(), value);
        EXPECT_EQ(entry(names[i]).isEnabled(), enabled);
        EXPECT_EQ(entry(names[i]).isVisible(), visible);
    }
}

// An imposed name is disabled but stays visible, so the user can see it, while fields the group
// doesn't need are disabled, hidden and emptied. Fields that stay enabled keep what was typed.
INSTANTIATE_TEST_SUITE_P(
    Groups, TunnelGroupRules,
    testing::Values(
        GroupCase{"CredentialsAndSecondAuthKeepTypedValues",
                  "Employees",
                  {{"typed", true, true}, {"pw1", true, true}, {"typed2", true, true}, {"pw2", true, true}}},
        GroupCase{"CertificateOnlyDisablesAndHidesEverything",
                  "Certificate",
                  {{"", false, false}, {"", false, false}, {"", false, false}, {"", false, false}}},
        GroupCase{"ImposedUserNameShownDisabled",
                  "Kiosk",
                  {{"kiosk-user", false, true}, {"pw1", true, true}, {"typed2", true, true}, {"pw2", true, true}}},
        GroupCase{"GroupWithoutRecordDisablesSecondCredentials",
                  "Single",
                  {{"typed", true, true}, {"pw1", true, true}, {"", false, false}, {"", false, false}}},
        GroupCase{
            "ByOptionValue", "cert", {{"", false, false}, {"", false, false}, {"", false, false}, {"", false, false}}}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST_F(LoginPrompt, DisabledFieldTakesTheGroupValueWhenEnabledAgain)
{
    // Traces the user name from "typed" to "kiosk-user" to empty. Choosing Employees straight away
    // would have kept "typed", as the table above checks.
    ASSERT_TRUE(m_prompt.setTunnelGroup("Kiosk"));
    ASSERT_TRUE(m_prompt.setTunnelGroup("Employees"));
    // It was disabled, so it takes the new group's (empty) user name.
    EXPECT_EQ(entry(PromptEntry::Username).getValue(), "");
    EXPECT_TRUE(entry(PromptEntry::Username).isEnabled());
}

TEST_F(LoginPrompt, RefusedGroupChangesNothing)
{
    // Has to exist before the calls whose log lines it counts. Two groups are refused, but one
    // line naming PromptEntry::setValue is expected, so one refusal happens without it.
    vqc_test::LogCapture log;
    EXPECT_FALSE(m_prompt.setTunnelGroup(""));
    EXPECT_FALSE(m_prompt.setTunnelGroup("No such group"));
    EXPECT_EQ(log.count("PromptEntry::setValue"), 1u);
    EXPECT_EQ(entry(PromptEntry::Username).getValue(), "typed");
    EXPECT_EQ(entry(PromptEntry::GroupList).getValue(), "");

    // A set without entries has no group choice to change, so even a name known elsewhere is
    // refused.
    ConnectPromptInfo noGroup("OK");
    EXPECT_FALSE(noGroup.setTunnelGroup("Employees"));
}

TEST_F(LoginPrompt, MessageFollowsErrorThenGroup)
{
    EXPECT_EQ(m_prompt.getMessage(), "Please enter your credentials.");
    ASSERT_TRUE(m_prompt.setTunnelGroup("Certificate"));
    // The group's text takes the place of the message set in SetUp, because this group asks for no
    // credentials.
    EXPECT_EQ(m_prompt.getMessage(), "Your client certificate will be used for authentication");
    // An error code without a text falls back to the group rule.
    m_prompt.setAuthenticationError(3);
    EXPECT_EQ(m_prompt.getMessage(), "Your client certificate will be used for authentication");
    m_prompt.setAuthenticationErrorMessage("Login failed.");
    EXPECT_EQ(m_prompt.getMessage(), "Login failed.");
    // Code 0 withdraws the error together with its text, so the message falls back to the group's
    // rule and not to the one from SetUp.
    m_prompt.setAuthenticationError(0);
    EXPECT_EQ(m_prompt.getMessage(), "Your client certificate will be used for authentication");
}

TEST_F(LoginPrompt, ToStringMasksSecrets)
{
    // The mask is four asterisks for three-character passwords, so it doesn't give away the
    // length. It covers the true value too. Lines are parted by a newline with none after the
    // last, and an empty set gives an empty string.
    const std::string text = m_prompt.toString();
    EXPECT_EQ(text, "label: Group:\tvalue: \ttrue value: \n"
                    "label: Username:\tvalue: typed\ttrue value: typed\n"
                    "label: Password:\tvalue: ****\ttrue value: ****\n"
                    "label: Second user:\tvalue: typed2\ttrue value: typed2\n"
                    "label: Second password:\tvalue: ****\ttrue value: ****");
    EXPECT_EQ(text.find("pw1"), std::string::npos);
    EXPECT_EQ(ConnectPromptInfo("OK").toString(), "");
}

TEST_F(LoginPrompt, CopyIsDeepAndKeepsEverything)
{
    m_prompt.setConnectPromptType(ConnectPromptType_ProxyAuthentication);
    m_prompt.setAutoSubmit(true);
    m_prompt.setRequestContext(2);
    m_prompt.setResponseError(static_cast<UserResponseError>(4));
    m_prompt.setMessageSensitive(true);
    // A null entry must be ignored: the copy still counts the five from SetUp.
    m_prompt.addPromptEntry(nullptr);

    ConnectPromptInfo copy(m_prompt);
    EXPECT_EQ(copy.countPromptEntry(), 5u);
    EXPECT_EQ(copy.getConnectPromptType(), ConnectPromptType_ProxyAuthentication);
    EXPECT_TRUE(copy.isAutoSubmit());
    EXPECT_EQ(copy.getRequestContext(), 2);
    EXPECT_EQ(copy.getResponseError(), 4);
    EXPECT_EQ(copy.getMessage(), "Please enter your credentials.");
    EXPECT_TRUE(copy.isMessageSensitive());

    // Entries are duplicated, not shared, so writing through the copy's pointer leaves the
    // original's password at "pw1".
    copy.getPromptEntry(PromptEntry::Password)->setValue("changed");
    EXPECT_EQ(entry(PromptEntry::Password).getValue(), "pw1");
    // The message outlives the original's reset and is replaced in one copy only.
    m_prompt.reset();
    EXPECT_EQ(copy.getMessage(), "Please enter your credentials.");
    m_prompt.setMessage("Another message.");
    EXPECT_EQ(copy.getMessage(), "Please enter your credentials.");

    // Starts with another button name, so finding "Connect" at the end shows that assignment
    // carries the name over.
    ConnectPromptInfo assigned("Other");
    assigned = copy;
    const auto& same = assigned; // through a reference, as self-assignment happens in real code
    // Self-assignment has to keep the entries: releasing the old ones before copying would lose
    // the "changed" password checked next.
    assigned = same;
    EXPECT_EQ(assigned.getPromptEntry(PromptEntry::Password)->getValue(), "changed");
    EXPECT_EQ(assigned.getSubmitButtonName(), "Connect");
}

TEST_F(LoginPrompt, ResetKeepsAutoSubmitAndResponseError)
{
    // Auto-submit and the response error are the two settings here that must outlive reset(). The
    // others changed below have to return to their starting state.
    m_prompt.setAutoSubmit(true);
    m_prompt.setResponseError(static_cast<UserResponseError>(2));
    m_prompt.setSubmitButtonName("Retry");
    m_prompt.setCanceled(true);
    m_prompt.setAuthenticationError(1);
    m_prompt.setMessageSensitive(true);
    m_prompt.reset();
    EXPECT_EQ(m_prompt.countPromptEntry(), 0u);
    EXPECT_TRUE(m_prompt.isAutoSubmit());
    EXPECT_EQ(m_prompt.getResponseError(), 2);
    // Returns to the name given at construction, not to an empty one, so that name has to be kept
    // apart from the current "Retry".
    EXPECT_EQ(m_prompt.getSubmitButtonName(), "Connect");
    EXPECT_FALSE(m_prompt.isCanceled());
    EXPECT_FALSE(m_prompt.hasAuthenticationError());
    EXPECT_EQ(m_prompt.getMessage(), "");
    // The mark goes with the message it was for.
    EXPECT_FALSE(m_prompt.isMessageSensitive());
}

TEST_F(LoginPrompt, LookupsRemovalAndPasswordClearing)
{
    // Duplicate names are allowed. Lookup by name then finds the later entry, while lookup by type
    // finds the earliest, still holding "typed".
    m_prompt.addPromptEntry(new PromptEntry(PromptEntry::Username, "Later:", Prompt_Input, "later", {}));
    EXPECT_EQ(entry(PromptEntry::Username).getPromptLabel(), "Later:");
    EXPECT_EQ(m_prompt.getFirstPromptEntryOfType(Prompt_Input)->getValue(), "typed");
    EXPECT_EQ(m_prompt.getPromptEntry("missing"), nullptr);
    EXPECT_EQ(m_prompt.getFirstPromptEntryOfType(Prompt_SSO), nullptr);

    std::list<std::string> names = {"kept"};
    m_prompt.getListPromptNames(names);
    // Names are appended to the caller's list without clearing it or dropping duplicates: "kept"
    // plus six entries makes seven.
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), "kept");

    m_prompt.clearPasswordData();
    EXPECT_EQ(entry(PromptEntry::Password).getValue(), "");
    EXPECT_EQ(entry(PromptEntry::SecondaryPassword).getValue(), "");
    EXPECT_EQ(entry(PromptEntry::SecondaryUsername).getValue(), "typed2");

    // Removes all entries of the kind, not just the first: three of the six are inputs, leaving
    // the group and the two passwords.
    m_prompt.removeMatchingPromptEntry(Prompt_Input);
    EXPECT_EQ(m_prompt.countPromptEntry(), 3u);
    // Insertion puts the entry at the front, whereas addPromptEntry appends.
    m_prompt.insertPromptEntry(new PromptEntry(PromptEntry::Banner, "Hello", Prompt_Banner, "", {}));
    EXPECT_EQ(m_prompt.getListPromptEntry().front()->getPromptName(), PromptEntry::Banner);
}

TEST_F(LoginPrompt, EmptyWhenNothingIsLeftToFill)
{
    EXPECT_FALSE(m_prompt.isEmpty());
    // Disables the four credential fields, so only the group choice can keep the set from counting
    // as empty.
    ASSERT_TRUE(m_prompt.setTunnelGroup("Certificate"));
    // The group choice itself is still there to fill.
    EXPECT_FALSE(m_prompt.isEmpty());
    // Empty means that no enabled entry is left to fill, not that the list has no entries: all
    // five are still there.
    entry(PromptEntry::GroupList).setEnabled(false);
    EXPECT_TRUE(m_prompt.isEmpty());
}

// With no entries, any one of three things makes the prompt valid: the default type, the
// enrollment flag or a message.
TEST(ConnectPromptInfo, ValidUnlessEmptyOfEverythingWithANonDefaultType)
{
    ConnectPromptInfo prompt("OK");
    EXPECT_TRUE(prompt.valid());
    prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
    EXPECT_FALSE(prompt.valid());
    prompt.setHasEnrollmentCA(true);
    EXPECT_TRUE(prompt.valid());
    // Withdrawn again so that the message alone has to make the prompt valid in the last check.
    prompt.setHasEnrollmentCA(false);
    prompt.setMessage("Connect to?");
    EXPECT_TRUE(prompt.valid());
}

} // namespace

// The local checks of password-change and new-PIN forms, and the masking of
// logged documents.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "StatusCodes.h"

namespace
{
using testing::HasSubstr;
using testing::Not;

// Feeds lists of answers to AggAuth's local check of new passwords and PINs and compares the
// returned status, then checks which parts of a document survive masking. For the credential
// table, the form's id first reaches AggAuth through a parsed gateway request, because the rule
// applied depends on that id. The masking tests call a static function and need no such
// preparation.
struct CredentialCase
{
    const char* name;
    // The id of the form to be received first; null means that no request is parsed, so the check
    // runs without any form.
    const char* form;
    // Holds what the user typed together with the form's limits, such as password_min or pin_type,
    // as name and value pairs. A name may occur twice.
    AggAuth::AnswerList answers;
    // Zero when the answers are accepted, otherwise the error code that is expected.
    long status;
};

class VerifyCredentials : public testing::TestWithParam<CredentialCase>
{
};

// Each run builds its own AggAuth, so a form received in one case cannot influence the next.
TEST_P(VerifyCredentials, AppliesTheRuleOfTheForm)
{
    const CredentialCase& c = GetParam();
    AggAuth aggAuth;
    if (c.form != nullptr)
    {
        XmlAggAuthMgr reader;
        // Fatal on failure: without a parsed form a case expecting 0 could pass for the wrong
        // reason, as "NoAuthPart" shows.
        ASSERT_EQ(aggAuth.processXML(std::string(R"(<config-auth type="auth-request"><auth id=")") + c.form +
                                         "\"/></config-auth>",
                                     reader, true),
                  0);
    }
    EXPECT_EQ(aggAuth.verifyCredentials(c.answers), c.status);
}

// The rows mark the edges of each rule. Empty new passwords match each other, yet with
// password_min 8 they count as too short (0 is less than 8), while the expiring form takes the
// same answers as declining the change. An expiring password of eight characters passes with the
// minimum written as " +8x". For PINs, an absent or empty maximum sets no upper limit, and "12a4"
// fails with pin_type 0 but passes with 1.
INSTANTIATE_TEST_SUITE_P(
    Table, VerifyCredentials,
    testing::Values(
        CredentialCase{"NoAuthPart", nullptr, {{"new_password", "a"}, {"verify_password", "b"}}, 0},
        CredentialCase{"OtherForm", "main", {{"new_password", "a"}, {"verify_password", "b"}}, 0},
        CredentialCase{"NewPasswordsMatch", "password_new", {{"new_password", "abc"}, {"verify_password", "abc"}}, 0},
        CredentialCase{"NewPasswordsBothEmpty", "password_new", {}, 0},
        CredentialCase{
            "NewPasswordsEmptyButTooShort", "password_new", {{"password_min", "8"}}, AGGAUTH_ERROR_PASSWORD_TOO_SHORT},
        CredentialCase{"NewPasswordsDiffer",
                       "password_new",
                       {{"new_password", "abc"}, {"verify_password", "abd"}},
                       AGGAUTH_ERROR_PASSWORDS_DONT_MATCH},
        CredentialCase{"VerifyIsLonger",
                       "password_new",
                       {{"new_password", "abc"}, {"verify_password", "abcd"}},
                       AGGAUTH_ERROR_PASSWORDS_DONT_MATCH},
        CredentialCase{"LastValueCounts",
                       "password_new",
                       {{"new_password", "x"}, {"new_password", "abc"}, {"verify_password", "abc"}},
                       0},
        CredentialCase{"ExpiringDeclined", "password_expiring", {{"password_min", "8"}}, 0},
        CredentialCase{
            "ExpiringOnlyVerify", "password_expiring", {{"verify_password", "x"}}, AGGAUTH_ERROR_PASSWORDS_DONT_MATCH},
        CredentialCase{"ExpiringLongEnough",
                       "password_expiring",
                       {{"new_password", "12345678"}, {"verify_password", "12345678"}, {"password_min", " +8x"}},
                       0},
        CredentialCase{
            "PinsDiffer", "userpin", {{"pin", "1234"}, {"verify_pin", "1235"}}, AGGAUTH_ERROR_PINS_DONT_MATCH},
        CredentialCase{"PinTooShort",
                       "userpin",
                       {{"pin", "123"}, {"verify_pin", "123"}, {"pin_min", "4"}},
                       AGGAUTH_ERROR_PIN_TOO_SHORT},
        CredentialCase{"PinTooLong",
                       "userpin",
                       {{"pin", "123456789"}, {"verify_pin", "123456789"}, {"pin_min", "4"}, {"pin_max", "8"}},
                       AGGAUTH_ERROR_PIN_TOO_LONG},
        CredentialCase{"PinWithoutMaximum", "userpin", {{"pin", "1234"}, {"verify_pin", "1234"}, {"pin_min", "4"}}, 0},
        CredentialCase{"PinWithEmptyMaximum", "userpin", {{"pin", "1234"}, {"verify_pin", "1234"}, {"pin_max", ""}}, 0},
        CredentialCase{"LetterInDigitsOnlyPin",
                       "userpin",
                       {{"pin", "12a4"}, {"verify_pin", "12a4"}, {"pin_min", "4"}, {"pin_max", "8"}, {"pin_type", "0"}},
                       AGGAUTH_ERROR_PIN_INVALID_CHARACTERS},
        CredentialCase{"LetterInAlphanumericPin",
                       "userpin",
                       {{"pin", "12a4"}, {"verify_pin", "12a4"}, {"pin_min", "4"}, {"pin_max", "8"}, {"pin_type", "1"}},
                       0},
        CredentialCase{"SignInAlphanumericPin",
                       "userpin",
                       {{"pin", "12-4"}, {"verify_pin", "12-4"}, {"pin_max", "8"}, {"pin_type", "1"}},
                       AGGAUTH_ERROR_PIN_INVALID_CHARACTERS},
        CredentialCase{"OtherPinTypeAcceptsAnything",
                       "userpin",
                       {{"pin", "1 -#"}, {"verify_pin", "1 -#"}, {"pin_max", "8"}, {"pin_type", "2"}},
                       0}),
    [](const testing::TestParamInfo<CredentialCase>& info) { return info.param.name; });

TEST(AggAuthMask, HidesEverySecretWhateverItsTagLooksLike)
{
    // The tags vary on purpose: an attribute, a space before the closing bracket, a prefixed name
    // and an empty element. The password's CDATA holds "</password>" as plain text, so masking
    // that stopped at the first such text would leave "<x>" behind.
    const std::string document = R"(<?xml version="1.0" encoding="UTF-8"?>
<config-auth client="vpn" type="auth-reply">
<session-token>T1</session-token>
<session-token kind="again">T2</session-token>
<session-id >S1</session-id>
<opaque is-for="sg"><group-tag>eng</group-tag></opaque>
<auth>
<username>alice</username>
<password><![CDATA[p</password><x>]]></password>
<secondary_password>P2</secondary_password>
<pin>1234</pin>
<answer>blue</answer>
<sso-session>U1NP</sso-session></auth>
<zen-probe-token>Z</zen-probe-token>
<sso-token-cookie name="a">COOKIE</sso-token-cookie>
<empty-token/>
</config-auth>
)";

    const std::string masked = AggAuth::Mask(document);

    // Fragments are chosen to be unmistakable: ">Z<" includes the brackets to pin the element's
    // whole text, and "p<" and "<x>" are the two halves of the CDATA password.
    for (const char* secret : {"T1", "T2", "S1", "p<", "<x>", "P2", "1234", "blue", "U1NP", ">Z<", "COOKIE"})
    {
        EXPECT_THAT(masked, Not(HasSubstr(secret))) << secret;
    }
    // The opening tag is kept exactly, attribute and spacing included. Two-character values and
    // the longer password alike become four asterisks, so the length is not shown.
    EXPECT_THAT(masked, HasSubstr("<session-token kind=\"again\">****</session-token>"));
    EXPECT_THAT(masked, HasSubstr("<session-id >****</session-id>"));
    EXPECT_THAT(masked, HasSubstr("<password>****</password>"));
    // From here on, text that must stay readable, which shows that masking is selective and leaves
    // the rest of the layout alone.
    EXPECT_THAT(masked, HasSubstr("<username>alice</username>"));
    EXPECT_THAT(masked, HasSubstr("<group-tag>eng</group-tag>"));
    EXPECT_THAT(masked, HasSubstr("<empty-token/>"));
    EXPECT_THAT(masked, HasSubstr("</config-auth>\n"));
}

TEST(AggAuthMask, UnclosedSecretIsMaskedToTheEndAndPlainTextStays)
{
    // With no closing tag there is no known end of the secret, so everything after the opening tag
    // is replaced, including " and more".
    EXPECT_EQ(AggAuth::Mask("<a><session-id>S1 and more"), "<a><session-id>****");
    // A '<' that opens no secret element changes nothing.
    EXPECT_EQ(AggAuth::Mask("no markup < here"), "no markup < here");
    EXPECT_EQ(AggAuth::Mask(""), "");
}

} // namespace

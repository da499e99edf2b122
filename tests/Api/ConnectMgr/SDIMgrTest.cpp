// The token manager without token software: the labels and messages of token
// pages, what an answer becomes, and the inert software-token fronts.

#include "Api/ConnectMgr/Sso/SDIMgr.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/SDI/CRSASecurIDSDI.h"
#include "Common/SDI/CSWSofTokenIfc.h"
#include "ConnectMgrFakes.h"
#include "StatusCodes.h"
#include "TestSDIMgr.h"
#include "TokenLibraryStandIn.h"

using testing::Contains;

namespace
{
// The token of the pages' request, which no test here cancels.
const CAbortToken kNeverAborted;

// One row of the table: a token dialogue as its pages in turn, and the state the manager must show
// after the last of them. The rows are built by position, so a field added here must be added at
// the same place in each row below.
struct PageCase
{
    const char* name;
    const char* integration;
    std::vector<std::pair<std::string, std::string>> pages; // (page id, auth type), in turn
    std::string label;                                      // of the password entry after the last page
    std::string message;
    SDITokenType storedType;
    // Whether the last page is to be answered by the manager itself, without waiting for the user.
    bool autoSubmit;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PageCase. Without it a failing case would be printed as the raw bytes of the struct instead of
// its name.
void PrintTo(const PageCase& c, std::ostream* out)
{
    *out << c.name;
}

// GoogleTest builds a new fixture for each row, so no host state passes from one case to the next.
class TokenPages : public testing::TestWithParam<PageCase>
{
protected:
    // The manager under test is a local of the test body and refers to this host; as a member of
    // the fixture the host outlives it.
    FakeConnectMgrHost m_host;
};

// One manager and one pair of entries go through all pages of a row, so what the main page sets up
// is still there when a follow-up page arrives. That is why NextPasscode expects a token label
// while FollowUpWithoutMainPage, the same page without a main page before it, expects the plain
// password label.
TEST_P(TokenPages, LabelMessageAndTokenTypeWithoutTokenSoftware)
{
    const PageCase& c = GetParam();
    TestSDIMgr manager(m_host, c.integration);
    // The rows hold only without token software: with it, the SoftwareToken setting asks for a
    // PIN, as a later test shows. A manager that finds software ends the test here rather than in
    // misleading label failures.
    ASSERT_FALSE(manager.IsRSATokenSoftwareAvailable());
    PromptEntry username("username", "Username:", Prompt_Input, "alice", {});
    // The label starts as the one expected for pages outside a token dialogue, so those rows check
    // that the manager leaves no token label behind.
    PromptEntry password("password", "Password:", Prompt_Password, "", {});
    ConnectPromptInfo hidden("");
    // Passed in and possibly replaced: token pages put their own text here, while other pages must
    // keep the gateway's.
    std::string message = "from the gateway";
    for (const auto& [pageId, authType] : c.pages)
    {
        ASSERT_EQ(
            manager.ProcessPromptData(false, pageId, authType, &username, &password, message, hidden, kNeverAborted),
            0);
    }
    // Only the state after the last page is checked. In NextTokencode, for example, the main page
    // asks for a passcode and the follow-up must change the label to "Token code:".
    EXPECT_EQ(password.getPromptLabel(), c.label);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(manager.preferences().getSDITokenType(), c.storedType);
    EXPECT_EQ(manager.isAutoSubmit(), c.autoSubmit);

    // The answer goes out as typed: no PIN is turned into a passcode.
    ASSERT_TRUE(password.setValue("123456"));
    EXPECT_EQ(manager.ProcessInputData(&password, nullptr, &username, kNeverAborted), 0);
    EXPECT_EQ(password.getTrueValue(), "123456");
}

// The lambda at the end makes each row's name part of the test's name, so GoogleTest needs the
// names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Pages, TokenPages,
                         testing::Values(PageCase{"AutomaticMainPage",
                                                  "Automatic",
                                                  {{"main", "sdi"}},
                                                  "Passcode:",
                                                  "Awaiting user input.",
                                                  SDI_TOKEN_HARDWARE,
                                                  false},
                                         // Without token software a PIN could only be sent as the passcode: the
                                         // user is asked for the passcode instead.
                                         PageCase{"SoftwareTokenMainPage",
                                                  "SoftwareToken",
                                                  {{"main", "sdi-via-proxy"}},
                                                  "Passcode:",
                                                  "Awaiting user input.",
                                                  SDI_TOKEN_HARDWARE,
                                                  false},
                                         PageCase{"HardwareTokenMainPage",
                                                  "HardwareToken",
                                                  {{"main", "sdi"}},
                                                  "Passcode:",
                                                  "Awaiting user input.",
                                                  SDI_TOKEN_HARDWARE,
                                                  false},
                                         PageCase{"NotATokenPage",
                                                  "Automatic",
                                                  {{"main", "password"}},
                                                  "Password:",
                                                  "from the gateway",
                                                  SDI_TOKEN_NONE,
                                                  false},
                                         PageCase{"NextPasscode",
                                                  "Automatic",
                                                  {{"main", "sdi"}, {"next_passcode", ""}},
                                                  "Passcode:",
                                                  "Awaiting user input.",
                                                  SDI_TOKEN_HARDWARE,
                                                  false},
                                         PageCase{"NextTokencode",
                                                  "Automatic",
                                                  {{"main", "sdi"}, {"next_tokencode", ""}},
                                                  "Token code:",
                                                  "Awaiting user input.",
                                                  SDI_TOKEN_HARDWARE,
                                                  false},
                                         PageCase{"Success",
                                                  "Automatic",
                                                  {{"main", "sdi"}, {"success", ""}},
                                                  "Passcode:",
                                                  "Awaiting user input.",
                                                  SDI_TOKEN_HARDWARE,
                                                  false},
                                         // The assigned PIN is shown and the page answered without the user.
                                         PageCase{"SystemPin",
                                                  "Automatic",
                                                  {{"main", "sdi"}, {"syspin", ""}},
                                                  "Passcode:",
                                                  "Awaiting user input.",
                                                  SDI_TOKEN_HARDWARE,
                                                  true},
                                         // A follow-up page outside a token dialogue ends any token state.
                                         PageCase{"FollowUpWithoutMainPage",
                                                  "Automatic",
                                                  {{"next_passcode", ""}},
                                                  "Password:",
                                                  "from the gateway",
                                                  SDI_TOKEN_NONE,
                                                  false}),
                         [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// The main token page has to relabel a password entry and take the answer from it. With a null
// entry the call must report this by its status instead of using the pointer.
TEST(TokenPagesErrors, MainTokenPageWithoutPasswordEntryIsABadParameter)
{
    FakeConnectMgrHost host;
    TestSDIMgr manager(host, "Automatic");
    ConnectPromptInfo hidden("");
    std::string message;
    EXPECT_EQ(manager.ProcessPromptData(false, "main", "sdi", nullptr, nullptr, message, hidden, kNeverAborted),
              SDIMGR_ERROR_BAD_PARAMETER);
}

// The token type belongs to the chosen group: moving between two token groups starts over with
// hardware, and moving to a group without tokens ends the session.
TEST(TokenPagesGroups, SwitchingTokenGroupsResetsTheTokenTypeToHardware)
{
    FakeConnectMgrHost host;
    TestSDIMgr manager(host, "Automatic");
    // Two token groups and one without, so that both kinds of switch can be made; "tokens-a" is
    // chosen from the start.
    PromptEntry group("group_list", "GROUP:", Prompt_Combo, "tokens-a",
                      {{"tokens-a", "tokens-a"}, {"tokens-b", "tokens-b"}, {"web", "web"}});
    PromptEntryBase::GroupAttributes token;
    token.m_tokenAuthentication = true;
    group.setGroupAttributesMap({{"tokens-a", token}, {"tokens-b", token}, {"web", {}}});
    ASSERT_EQ(manager.UpdateSDIState(group), 0);
    EXPECT_TRUE(manager.isSessionActive());
    // A type other than hardware is planted first. Otherwise the check after the switch could pass
    // without any reset.
    manager.preferences().setSDITokenType(SDI_TOKEN_SOFTWARE);

    // The new choice reaches the manager through the UpdateSDIState call that follows, which takes
    // the entry with its current value.
    ASSERT_TRUE(group.setValue("tokens-b"));
    ASSERT_EQ(manager.UpdateSDIState(group), 0);
    EXPECT_EQ(manager.preferences().getSDITokenType(), SDI_TOKEN_HARDWARE);

    ASSERT_TRUE(group.setValue("web"));
    ASSERT_EQ(manager.UpdateSDIState(group), 0);
    EXPECT_EQ(manager.preferences().getSDITokenType(), SDI_TOKEN_NONE);
    EXPECT_FALSE(manager.isSessionActive());
}

std::unique_ptr<CRSASecurIDSDI> standInFront()
{
    kStandIn = TokenLibraryStandIn{};
    // A fixed clock makes the passcodes predictable: they carry the minute, here 1900000000 / 60 =
    // 31666666, rounded down.
    kStandIn.now = 1900000000;
    long result = 0;
    return std::make_unique<StandInTokenFront>(result);
}

// The whole path of a software token: the page asks for a PIN, the answer is turned into a
// passcode in the same entry, and a next-passcode page is then answered from that PIN.
TEST(TokenPagesWithSoftware, SoftwareTokenAsksForThePinAndSendsThePasscode)
{
    FakeConnectMgrHost host;
    TestSDIMgr manager(host, "SoftwareToken", standInFront());
    PromptEntry username("username", "Username:", Prompt_Input, "alice", {});
    PromptEntry password("password", "Password:", Prompt_Password, "", {});
    ConnectPromptInfo hidden("");
    std::string message;
    ASSERT_EQ(manager.ProcessPromptData(false, "main", "sdi", &username, &password, message, hidden, kNeverAborted), 0);
    EXPECT_EQ(password.getPromptLabel(), "PIN:");
    EXPECT_EQ(manager.preferences().getSDITokenType(), SDI_TOKEN_SOFTWARE);

    ASSERT_TRUE(password.setValue("9876"));
    ASSERT_EQ(manager.ProcessInputData(&password, nullptr, &username, kNeverAborted), 0);
    const std::string first = "9876T" + std::to_string(kStandIn.now / 60);
    EXPECT_EQ(password.getTrueValue(), first);
    EXPECT_THAT(host.calls(), Contains("notice: Acquiring passcode. Please wait."));

    // The next-passcode page is answered without the user, from the same PIN,
    // with a passcode not handed out before.
    ASSERT_EQ(
        manager.ProcessPromptData(false, "next_passcode", "", &username, &password, message, hidden, kNeverAborted), 0);
    EXPECT_TRUE(manager.isAutoSubmit());
    // By now the entry holds the first passcode, not the PIN, so the prefix shows that the PIN was
    // remembered from the first answer. A rfind from position 0 that returns 0 means "starts
    // with".
    EXPECT_EQ(password.getTrueValue().rfind("9876T", 0), 0u);
    // The test does not move the clock between the two answers, yet a passcode already sent must
    // not be sent again.
    EXPECT_NE(password.getTrueValue(), first);
}

// With software present, the automatic setting cannot tell from the typed digits whether they are
// a passcode or a PIN. It sends them as typed first, and only a refusal, the true passed as the
// first argument, makes it try the other reading.
TEST(TokenPagesWithSoftware, AutomaticModeRetriesAFailedFirstAnswerAsTheOtherType)
{
    FakeConnectMgrHost host;
    TestSDIMgr manager(host, "Automatic", standInFront());
    PromptEntry username("username", "Username:", Prompt_Input, "alice", {});
    PromptEntry password("password", "Password:", Prompt_Password, "", {});
    ConnectPromptInfo hidden("");
    std::string message;
    ASSERT_EQ(manager.ProcessPromptData(false, "main", "sdi", &username, &password, message, hidden, kNeverAborted), 0);
    EXPECT_EQ(password.getPromptLabel(), "Passcode or PIN:");
    ASSERT_TRUE(password.setValue("1357"));
    ASSERT_EQ(manager.ProcessInputData(&password, nullptr, &username, kNeverAborted), 0);
    // The first try takes the input as a passcode, so no minute is added to it.
    EXPECT_EQ(password.getTrueValue(), "1357");

    // Refused: the same input is tried once as a PIN of the software token.
    ASSERT_EQ(manager.ProcessPromptData(true, "main", "sdi", &username, &password, message, hidden, kNeverAborted), 0);
    EXPECT_TRUE(manager.isAutoSubmit());
    EXPECT_EQ(manager.preferences().getSDITokenType(), SDI_TOKEN_SOFTWARE);
    // The user typed nothing new: the remembered "1357" is now used as a PIN and gives
    // "1357T31666666".
    EXPECT_EQ(password.getTrueValue(), "1357T" + std::to_string(kStandIn.now / 60));

    // Refused again: back to the first type, and the user is asked.
    ASSERT_EQ(manager.ProcessPromptData(true, "main", "sdi", &username, &password, message, hidden, kNeverAborted), 0);
    // The retry is made once. Submitting again after the second refusal would repeat refused
    // answers without the user ever being asked.
    EXPECT_FALSE(manager.isAutoSubmit());
    EXPECT_EQ(manager.preferences().getSDITokenType(), SDI_TOKEN_HARDWARE);
}

TEST(SoftwareTokenFronts, WithoutATokenLibraryTheFrontsStayInert)
{
    // Starts at a value other than 0, so the check below shows that the constructor itself
    // reported success.
    long result = -1;
    CRSASecurIDSDI rsa(result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(rsa.IsTokenSoftwareAvailable());
    // A missing library is no error when the front is built; it shows only when codes are asked
    // for.
    EXPECT_EQ(rsa.GenerateCodes("1234", false, kNeverAborted), RSASECURIDSDI_ERROR_DLL_UNAVAILABLE);
    std::string code = "unchanged";
    // Success with an empty code: the old text is cleared, so a caller cannot take a stale value
    // for a passcode, but must look at the code as well as the status.
    EXPECT_EQ(rsa.GetCode(true, code), 0);
    EXPECT_EQ(code, "");

    CSWSofTokenIfc safeWord(result);
    EXPECT_FALSE(safeWord.IsTokenSoftwareAvailable());
    // Set again because GetCode emptied it. This front behaves the other way round: it reports an
    // error and leaves the caller's string as it was.
    code = "unchanged";
    EXPECT_EQ(safeWord.GeneratePasscode("1234", "", code), SWSOFTOKENIFC_ERROR_NOT_IMPLEMENTED);
    EXPECT_EQ(code, "unchanged");
}
} // namespace

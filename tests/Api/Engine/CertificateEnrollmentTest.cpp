// Certificate enrollment with the agent, through the real engine and agent link:
// the agent stand-in asks for the enrollment data and delivers a certificate, and
// the test checks the replies it gets. The stand-in stops once the expected reply
// came, so the test waits for its end rather than for a time.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "FullCapabilityAttach.h"
#include "PrivateNamespace.h"
#include "PromptingApp.h"
#include "PythonPeer.h"
#include "StatusCodes.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kProfilePath = "/opt/varek/qorvelclient/vpn/profile/demo.xml";

std::string hexOf(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text)
    {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::string profile(const std::string& enrollment)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>"
           "<CertificateEnrollment>" +
           enrollment +
           "</CertificateEnrollment></ClientInitialization><ServerList><HostEntry><HostName>First Gate</HostName>"
           "<HostAddress>first.example.test</HostAddress></HostEntry></ServerList></KestrelinkProfile>\n";
}

struct EnrollmentCase
{
    const char* name;
    const char* enrollment;          // the profile's CertificateEnrollment section
    const char* request;             // the agent's request (JSON)
    const char* username;            // the user's answer to a "username" prompt, or null when none is expected
    const char* challenge;           // the user's answer to a "challengepw" prompt, or null
    long status;                     // in the reply
    std::vector<std::string> inName; // texts the subject name carries
};

void PrintTo(const EnrollmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class CertificateEnrollmentTest : public testing::TestWithParam<EnrollmentCase>
{
};

TEST_P(CertificateEnrollmentTest, AnswersTheAgentsRequest)
{
    const EnrollmentCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, profile(c.enrollment));
    const vqc_test::RunResult result = ns.runFunction(
        [&c]
        {
            vqc_test::PythonPeer agent("agent_standin.py",
                                       {"--max-seconds", "30", "--set",
                                        std::string(R"({"requests":[)") + c.request + R"(],"stop_after_answers":1})"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            PromptingApp app;
            EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));

            if (c.username != nullptr || c.challenge != nullptr)
            {
                ConnectPromptInfo* prompt = app.waitForPrompt(std::chrono::seconds(20), ConnectPromptType_Eap);
                EXPECT_NE(prompt, nullptr);
                if (prompt != nullptr)
                {
                    EXPECT_EQ(prompt->getPromptEntry("username") != nullptr, c.username != nullptr);
                    EXPECT_EQ(prompt->getPromptEntry("challengepw") != nullptr, c.challenge != nullptr);
                    if (c.username != nullptr && prompt->getPromptEntry("username") != nullptr)
                    {
                        prompt->getPromptEntry("username")->setValue(c.username);
                    }
                    if (c.challenge != nullptr && prompt->getPromptEntry("challengepw") != nullptr)
                    {
                        prompt->getPromptEntry("challengepw")->setValue(c.challenge);
                    }
                    app.UserSubmit();
                }
            }
            EXPECT_EQ(agent.waitForExit(), 0);
            std::vector<std::string> replies;
            for (const std::string& line : agent.lines())
            {
                if (line.find("\"event\": \"reply\"") != std::string::npos)
                {
                    replies.push_back(line);
                }
            }
            EXPECT_EQ(replies.size(), 1u) << testing::PrintToString(agent.lines());
            if (!replies.empty())
            {
                EXPECT_THAT(replies[0], HasSubstr("\"request_id\": 100"));
                EXPECT_THAT(replies[0], HasSubstr("\"status\": " + std::to_string(c.status) + ","));
                for (const std::string& text : c.inName)
                {
                    EXPECT_THAT(replies[0], HasSubstr(hexOf(text))) << text;
                }
            }
            if (c.username == nullptr && c.challenge == nullptr)
            {
                EXPECT_EQ(app.shownPrompt() == nullptr ||
                              app.shownPrompt()->getConnectPromptType() != ConnectPromptType_Eap,
                          true)
                    << "no enrollment prompt";
            }
            app.detach();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(40));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

const char* const kInfoRequest = R"({"kind":"scep_info","host":"first.example.test","profile":"demo.xml"})";

INSTANTIATE_TEST_SUITE_P(
    Requests, CertificateEnrollmentTest,
    testing::Values(
        // A fixed subject and no challenge: answered at once.
        EnrollmentCase{"FixedSubject",
                       "<CertificateSCEP><Name_CN>Fixed Person</Name_CN><Company_O>Corp</Company_O></CertificateSCEP>",
                       kInfoRequest,
                       nullptr,
                       nullptr,
                       0,
                       {"Fixed Person", "Corp"}},
        // No default user for "%USER%": the user is asked, and the answer is in the name.
        EnrollmentCase{"UserAsked",
                       "<CertificateSCEP><Name_CN>%USER%</Name_CN></CertificateSCEP>",
                       kInfoRequest,
                       "alice",
                       nullptr,
                       0,
                       {"alice"}},
        // A challenge password left empty: the agent is told the data are missing.
        EnrollmentCase{"ChallengeLeftEmpty",
                       "<CAURL PromptForChallengePW=\"true\">http://ca.example.test</CAURL>"
                       "<CertificateSCEP><Name_CN>Fixed Person</Name_CN></CertificateSCEP>",
                       kInfoRequest,
                       nullptr,
                       "",
                       SCEPIFC_ERROR_INSUFFICIENT_ENROLLMENT_DATA,
                       {}},
        // A request for another information than the two known ones.
        EnrollmentCase{"UnknownInfoRequest",
                       "<CertificateSCEP><Name_CN>x</Name_CN></CertificateSCEP>",
                       R"({"kind":"scep_info","host":"first.example.test","info":9})",
                       nullptr,
                       nullptr,
                       SCEPIFC_ERROR_BAD_IPC_MESSAGE,
                       {}},
        // Without the user's agreement (no application answers the store warning) nothing is imported.
        EnrollmentCase{"ImportDeclined",
                       "<CertificateImportStoreLinux>UserPEMFile</CertificateImportStoreLinux>",
                       R"({"kind":"scep_import","data":"3000"})",
                       nullptr,
                       nullptr,
                       SCEPIFC_ERROR_IMPORT_DECLINED,
                       {}}),
    [](const testing::TestParamInfo<EnrollmentCase>& info) { return info.param.name; });
} // namespace

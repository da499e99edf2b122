// The import of an enrolled certificate through the real engine, the connection
// manager's thread and the agent link: the agent stand-in asks for the enrollment
// data, then delivers the PKCS#12 data, the application is shown the certificate-store warning as a banner and
// answers it, and the stand-in receives the import's status. An application in
// the event model: callbacks are delivered when the test processes the events the
// engine announced.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EventDrivenApp.h"
#include "FullCapabilityAttach.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "StatusCodes.h"
#include "TestPki.h"

using testing::Contains;
using testing::HasSubstr;

namespace
{
const std::string kProfilePath = "/opt/varek/qorvelclient/vpn/profile/demo.xml";
const std::string kDelivered = "/opt/enrolled.p12";
const char kStoreWarning[] = "banner Certificate Enrollment - To successfully store your certificate please close all "
                             "web browser windows before proceeding.\n";

const char kProfile[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>"
                        "<CertificateEnrollment><CertificateImportStoreLinux>UserPEMFile</CertificateImportStoreLinux>"
                        "<CertificateSCEP><Name_CN>Fixed "
                        "Person</Name_CN></CertificateSCEP></CertificateEnrollment></"
                        "ClientInitialization><ServerList><HostEntry><HostName>First Gate"
                        "</HostName><HostAddress>first.example.test</HostAddress></HostEntry></ServerList>"
                        "</KestrelinkProfile>\n";

// An application whose user answers the banner as told.
class BannerAnsweringApp : public EventDrivenApp
{
public:
    explicit BannerAnsweringApp(bool accept) : m_accept(accept) {}

    void BannerCB(const std::string& banner) override
    {
        RecordingApp::BannerCB(banner);
        m_bannerShown = true;
        setBannerResponse(m_accept);
    }

    // Processes the announced events until a banner was shown and answered; false
    // when none came within limit.
    bool answerBanner(std::chrono::seconds limit)
    {
        return processUntil([this] { return m_bannerShown; }, limit);
    }

private:
    bool m_accept;
    bool m_bannerShown = false;
};

// The PKCS#12 data the agent delivers: a client certificate and its key under the
// agent's fixed password.
std::string enrolledPkcs12()
{
    vqc_test::TestPki pki;
    const std::string out = pki.path("enrolled.p12");
    const std::string command = "openssl pkcs12 -export -in '" + pki.path("client-rsa.pem") + "' -inkey '" +
                                pki.path("client-rsa.key") + "' -passout pass:kq7wZ -out '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return pki.text("enrolled.p12");
}

struct ImportCase
{
    const char* name;
    bool accept;
    long status;
    bool stored;
};

void PrintTo(const ImportCase& c, std::ostream* os)
{
    *os << c.name;
}

class CertificateImportTest : public testing::TestWithParam<ImportCase>
{
};

TEST_P(CertificateImportTest, TheUsersAnswerToTheStoreWarningDecides)
{
    const ImportCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, kProfile);
    ns.writeFile(kDelivered, enrolledPkcs12());
    const std::string clientStore = ns.home() + "/.varek/certificates/client";
    const vqc_test::RunResult result = ns.runFunction(
        [&c, &clientStore]
        {
            vqc_test::PythonPeer agent(
                "agent_standin.py",
                {"--max-seconds", "30", "--set",
                 R"({"requests":[{"kind":"scep_info","host":"first.example.test","profile":"demo.xml",)"
                 R"("after":"preference_update"},{"kind":"scep_import","data_file":")" +
                     kDelivered + R"(","after":"preference_update"}],"stop_after_answers":2})"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            BannerAnsweringApp app(c.accept);
            EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
            // The stand-in delivers the certificate once it hears from the attached
            // application: a preference update, here of unchanged preferences.
            EXPECT_TRUE(app.savePreferences());

            EXPECT_TRUE(app.answerBanner(std::chrono::seconds(20)));
            EXPECT_EQ(agent.waitForExit(), 0);
            std::vector<std::string> replies;
            for (const std::string& line : agent.lines())
            {
                if (line.find("\"event\": \"reply\"") != std::string::npos)
                {
                    replies.push_back(line);
                }
            }
            // The enrollment data first, answered at once; then the import.
            EXPECT_EQ(replies.size(), 2u) << testing::PrintToString(agent.lines());
            if (replies.size() == 2)
            {
                EXPECT_THAT(replies[0], HasSubstr("\"status\": 0,"));
                EXPECT_THAT(replies[1], HasSubstr("\"request_id\": 101"));
                EXPECT_THAT(replies[1], HasSubstr("\"scep_type\": 3"));
                EXPECT_THAT(replies[1], HasSubstr("\"status\": " + std::to_string(c.status) + ","));
            }
            app.ProcessEvents();
            const std::vector<std::string> events = app.events();
            EXPECT_THAT(events, Contains("notice Please respond to browser warning notice."));
            EXPECT_THAT(events, Contains(kStoreWarning));
            bool stored = false;
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(clientStore, ignored))
            {
                stored = stored || entry.path().extension() == ".pem";
            }
            EXPECT_EQ(stored, c.stored);
            app.detach();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(40));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Answers, CertificateImportTest,
                         testing::Values(ImportCase{"Accepted", true, 0, true},
                                         ImportCase{"Declined", false, SCEPIFC_ERROR_IMPORT_DECLINED, false}),
                         [](const testing::TestParamInfo<ImportCase>& info) { return info.param.name; });
} // namespace

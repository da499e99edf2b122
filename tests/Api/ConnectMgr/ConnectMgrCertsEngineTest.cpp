// The certificate questions through the real engine, with the HTTPS test
// gateway and the agent stand-in in a private mount and network namespace: an
// application that accepts the gateway's self-signed certificate sees the
// attempt go on to the tunnel; one that gives the PIN of the key that signs a
// multiple-certificate request sees the signed reply accepted, and the PIN never
// leaves the client; one that chooses the gateway's certificate authority gets
// its certificate imported and connects with it. Without the event model the attempt runs inside connect(),
// and the application answers inside its callbacks.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "EngineStandins.h"
#include "GatewayReplies.h"
#include "PrivateNamespace.h"
#include "RecordingApp.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kGatewayEvents = EngineStandins::kGatewayEvents;
const std::string kProfile = "/opt/varek/qorvelclient/vpn/profile/gateway.xml";
const std::string kKeyPassword = "locked-key-password";

using vqc_test::jsonEscaped;
using vqc_test::xmlReply;

std::string complete(const std::string& certificate)
{
    return R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N</session-token>)"
           R"(<auth id="success"/><config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:)" +
           certificate + "}</server-cert-hash></vpn-base-config></config></config-auth>";
}

// The user: accepts an untrusted server without importing it, and gives the key
// password when the client asks for the certificate store's password. With
// import passwords it also chooses the gateway's certificate authority when a
// form offers it, accepts the store warning and gives the import of the
// certificate these passwords in turn, one for each time it asks; asked once
// more, it cancels.
class AnsweringApp : public RecordingApp
{
public:
    explicit AnsweringApp(std::vector<std::string> importPasswords)
        : RecordingApp(false), m_importPasswords(std::move(importPasswords))
    {
    }

    void BannerCB(const std::string& banner) override
    {
        RecordingApp::BannerCB(banner);
        setBannerResponse(!m_importPasswords.empty());
    }

    void CertWarningCB(const std::string& server, const std::list<std::string>& errors, bool importAllowed) override
    {
        RecordingApp::CertWarningCB(server, errors, importAllowed);
        for (const std::string& reason : errors)
        {
            RecordingApp::NoticeCB("reason " + reason, MsgType_Info, false);
        }
        setCertWarningResponse(true, false);
    }
    void UserPromptCB(ConnectPromptInfo& prompt) override
    {
        RecordingApp::UserPromptCB(prompt);
        if (PromptEntry* entry = prompt.getPromptEntry("certstorepswd"); entry != nullptr)
        {
            entry->setValue(kKeyPassword);
            UserSubmit();
        }
        else if (!m_importPasswords.empty() && prompt.hasEnrollmentCA())
        {
            prompt.setUseEnrollmentCA(true);
            UserSubmit();
        }
        else if (PromptEntry* password = prompt.getPromptEntry("password");
                 password != nullptr && !m_importPasswords.empty())
        {
            if (m_answered < m_importPasswords.size())
            {
                password->setValue(m_importPasswords[m_answered++]);
            }
            else
            {
                prompt.setCanceled(true);
            }
            UserSubmit();
        }
    }

private:
    std::vector<std::string> m_importPasswords;
    std::size_t m_answered = 0;
};

struct Outcome
{
    std::vector<std::string> events;
    VPNState state = UNKNOWN;
    std::vector<std::string> agentLines;
    std::string gatewayEvents;
};

class CertsEngine : public testing::Test
{
protected:
    // Runs one connect to gateway.test against the gateway's listener (certificate,
    // client-certificate mode, responses) and checks the outcome in the namespace.
    void connect(const std::string& certificate, const std::string& clientCertMode,
                 const std::vector<std::string>& responses, const std::function<void(const Outcome&)>& check,
                 const std::string& routes = "{}", const std::vector<std::string>& importPasswords = {})
    {
        // The session goes to the agent with the start parameters: the local policy
        // skips the downloader.
        m_namespace.writeFile(
            "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
        std::string list;
        for (const std::string& response : responses)
        {
            list += (list.empty() ? "" : ",") + response;
        }
        const std::string scenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,"tls":{"cert":")" +
            certificate + R"(","client_cert":")" + clientCertMode + R"("},"routes":)" + routes + R"(,"responses":[)" +
            list + "]}]}";
        const vqc_test::RunResult result = m_namespace.runFunction(
            [&]
            {
                EngineStandins peers(m_namespace, scenario,
                                     R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up"})");
                if (!peers.ready())
                {
                    return 1;
                }
                AnsweringApp app(importPasswords);
                attachAndConnect(app, "gateway.test");
                Outcome outcome{app.events(), app.getCurrentVPNState(), peers.agent.lines(),
                                m_namespace.readFile(kGatewayEvents)};
                check(outcome);
                app.detach();
                return ::testing::Test::HasFailure() ? 1 : 0;
            },
            std::chrono::seconds(60));
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    }

    vqc_test::PrivateNamespace m_namespace;
};

bool sessionHandedToTheAgent(const Outcome& outcome)
{
    return std::any_of(outcome.agentLines.begin(), outcome.agentLines.end(),
                       [](const std::string& line)
                       {
                           return line.find(R"("event": "start_params")") != std::string::npos &&
                                  line.find(R"("cookie": "S3SS10N")") != std::string::npos;
                       });
}

TEST_F(CertsEngine, AcceptedUntrustedGatewayLeadsToTheTunnel)
{
    // Untrusted servers are put to the user instead of being blocked.
    m_namespace.writeFile(m_namespace.home() + "/.vpn/AllowUntrustedServers", "");
    connect("self_signed", "none", {xmlReply(complete("self_signed"))},
            [](const Outcome& outcome)
            {
                // Asked once, with the reason and the import offer.
                EXPECT_EQ(std::count(outcome.events.begin(), outcome.events.end(), "warning gateway.test 1 1"), 1);
                EXPECT_THAT(outcome.events, Contains("notice reason Certificate is from an untrusted source."));
                EXPECT_EQ(outcome.state, CONNECTED);
                EXPECT_TRUE(sessionHandedToTheAgent(outcome));
                EXPECT_THAT(outcome.gatewayEvents, HasSubstr(R"("event": "request")"));
            });
}

TEST_F(CertsEngine, SecondCertificatesKeySignsAfterItsPasswordWasGiven)
{
    // The candidates: the ECDSA certificate (first, for TLS) and the one whose key
    // is locked (second, for the signature).
    m_namespace.writeFile(
        kProfile,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization><CertificateMatch>"
        "<DistinguishedName>"
        "<DistinguishedNameDefinition Operator=\"NotEqual\" Wildcard=\"Disabled\" MatchCase=\"Enabled\">"
        "<Name>CN</Name><Pattern>client-other</Pattern></DistinguishedNameDefinition>"
        "<DistinguishedNameDefinition Operator=\"NotEqual\" Wildcard=\"Disabled\" MatchCase=\"Enabled\">"
        "<Name>CN</Name><Pattern>client-rsa</Pattern></DistinguishedNameDefinition>"
        "</DistinguishedName></CertificateMatch></ClientInitialization><ServerList><HostEntry>"
        "<HostName>Gateway</HostName><HostAddress>gateway.test</HostAddress></HostEntry></ServerList>"
        "</KestrelinkProfile>\n");
    const std::string refused = R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
                                R"(<error id="51">Certificate signature refused.</error></auth></config-auth>)";
    connect("good", "optional",
            {xmlReply(R"(<config-auth client="vpn" type="auth-request"><client-cert-request/></config-auth>)"),
             xmlReply(R"(<config-auth client="vpn" type="auth-request"><cert-authenticated/>)"
                      R"(<multiple-client-cert-request><hash-algorithm>sha256</hash-algorithm>)"
                      R"(</multiple-client-cert-request></config-auth>)"),
             R"({"check_multi_cert":{"pass":)" + xmlReply(complete("good")) + R"(,"fail":)" + xmlReply(refused) + "}}"},
            [](const Outcome& outcome)
            {
                EXPECT_THAT(outcome.events, Contains("prompt Please enter your Certificate store password."));
                EXPECT_THAT(outcome.gatewayEvents,
                            HasSubstr(R"("event": "multi_cert", "listener": "main", "subject": "CN=client-locked", )"
                                      R"("verified": true)"));
                EXPECT_THAT(outcome.gatewayEvents, Not(HasSubstr(kKeyPassword)));
                EXPECT_EQ(outcome.state, CONNECTED);
                EXPECT_TRUE(sessionHandedToTheAgent(outcome));
            });
}

// A gateway whose form offers its certificate authority, which hands out the
// test PKI's RSA client certificate as a PKCS#12 file under "p12-secret"; the
// profile takes only that certificate. The user answers the import's password
// prompts with importPasswords in turn.
class CertsEnrollment : public CertsEngine
{
protected:
    void enroll(const std::vector<std::string>& importPasswords, const std::function<void(const Outcome&)>& check)
    {
        ASSERT_EQ(
            std::system(("'" VQC_TESTPKI_SCRIPT "' '" + m_namespace.hostPath("/opt/enroll") + "' >/dev/null").c_str()),
            0);
        m_namespace.writeFile(
            kProfile,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization><CertificateMatch>"
            "<DistinguishedName>"
            "<DistinguishedNameDefinition Operator=\"Equal\" Wildcard=\"Disabled\" MatchCase=\"Enabled\">"
            "<Name>CN</Name><Pattern>Client RSA</Pattern></DistinguishedNameDefinition>"
            "</DistinguishedName></CertificateMatch></ClientInitialization><ServerList><HostEntry>"
            "<HostName>Gateway</HostName><HostAddress>gateway.test</HostAddress></HostEntry></ServerList>"
            "</KestrelinkProfile>\n");
        const std::string form =
            R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
            R"(<ca status="enabled" href="/local-ca/enroll"/><form>)"
            R"(<input type="text" name="username" label="Username:"/></form></auth></config-auth>)";
        const std::string loggedOut = R"(<config-auth client="vpn" type="complete"><auth id="success"/></config-auth>)";
        connect("good", "optional", {xmlReply(form), xmlReply(loggedOut), xmlReply(complete("good"))}, check,
                R"({"/local-ca/enroll":{"pkcs12":{"file":"/opt/enroll/client-rsa.p12","password":"p12-secret"}}})",
                importPasswords);
    }
};

// The user chooses the gateway's certificate authority: the client leaves the
// aggregate-authentication session, fetches the enrollment link, asks for the
// PKCS#12 file's password, imports it, and connects again with the new
// certificate, which the gateway takes.
TEST_F(CertsEnrollment, CertificateOfTheGatewaysAuthorityIsImportedAndTheAttemptConnectsWithIt)
{
    enroll({"p12-secret"},
           [](const Outcome& outcome)
           {
               EXPECT_THAT(outcome.events, Contains("prompt Please enter the password for certificate import."));
               EXPECT_THAT(outcome.events, Contains("notice Certificate successfully imported. Establishing VPN..."));
               EXPECT_THAT(outcome.gatewayEvents, HasSubstr("Local CA in use."));
               EXPECT_THAT(outcome.gatewayEvents, HasSubstr(R"("method": "GET", "path": "/local-ca/enroll")"));
               // The new attempt offers the imported certificate, and the gateway takes it.
               EXPECT_THAT(
                   outcome.gatewayEvents,
                   testing::ContainsRegex(R"("client_cert": "[^"]*commonName=Client RSA[^"]*", "connection": 2)"));
               EXPECT_THAT(outcome.gatewayEvents, Not(HasSubstr("p12-secret")));
               EXPECT_EQ(outcome.state, CONNECTED);
               EXPECT_TRUE(sessionHandedToTheAgent(outcome));
           });
}

const char kImportPrompt[] = "prompt Please enter the password for certificate import.";
const char kPasswordRefused[] = "notice The password for the certificate import is not correct.";

std::size_t countOf(const std::vector<std::string>& events, const std::string& event)
{
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

// A wrong import password is refused with a notice and the prompt comes again:
// the right one then imports the certificate, and the attempt connects with it.
TEST_F(CertsEnrollment, WrongImportPasswordIsAskedForAgain)
{
    enroll({"not-the-password", "p12-secret"},
           [](const Outcome& outcome)
           {
               EXPECT_EQ(countOf(outcome.events, kImportPrompt), 2u) << testing::PrintToString(outcome.events);
               EXPECT_EQ(countOf(outcome.events, kPasswordRefused), 1u);
               EXPECT_THAT(outcome.events, Contains("notice Certificate successfully imported. Establishing VPN..."));
               EXPECT_THAT(outcome.events,
                           Not(Contains("notice Certificate Enrollment - Certificate import has failed.")));
               EXPECT_THAT(outcome.gatewayEvents, Not(HasSubstr("not-the-password")));
               EXPECT_EQ(outcome.state, CONNECTED);
               EXPECT_TRUE(sessionHandedToTheAgent(outcome));
           });
}

// The user who has no other password cancels the prompt asked again: the
// attempt ends without a tunnel.
TEST_F(CertsEnrollment, CancelledImportPromptEndsTheAttempt)
{
    enroll({"not-the-password"},
           [](const Outcome& outcome)
           {
               EXPECT_EQ(countOf(outcome.events, kImportPrompt), 2u) << testing::PrintToString(outcome.events);
               EXPECT_EQ(countOf(outcome.events, kPasswordRefused), 1u);
               EXPECT_EQ(outcome.state, DISCONNECTED);
               EXPECT_FALSE(sessionHandedToTheAgent(outcome));
           });
}
} // namespace

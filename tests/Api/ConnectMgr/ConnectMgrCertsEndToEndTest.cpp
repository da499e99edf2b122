// "example connect" against the HTTPS test gateway and the agent stand-in, in a
// private mount and network namespace, where certificates decide the attempt:
// an untrusted gateway put to the user (the command-line client refuses and
// prints the reasons), a gateway that asks for a client certificate and then for
// a second one with a signature of its request (checked by the gateway) that is
// remembered once confirmed, the chosen client certificate offered in the TLS
// handshake, the password of its key read from the client's input, and the
// warning that the client certificate expires soon.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GatewayReplies.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kAgentEvents = "/opt/standin-events";
const std::string kGatewayEvents = "/opt/gateway-events";
const std::string kProfile = "/opt/varek/qorvelclient/vpn/profile/gateway.xml";
const std::string kInput = "/opt/client-input";

using vqc_test::jsonEscaped;
using vqc_test::xmlReply;

const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                          R"(<input type="text" name="username" label="Username:"/>)"
                          R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
const std::string kComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token>)"
    R"(<auth id="success"/><config client="vpn" type="private"><vpn-base-config>)"
    R"(<server-cert-hash>{sha1:good}</server-cert-hash></vpn-base-config></config></config-auth>)";
const std::string kClientCertRequest = R"(<config-auth client="vpn" type="auth-request">)"
                                       R"(<client-cert-request/></config-auth>)";
const std::string kMultiCertRequest =
    R"(<config-auth client="vpn" type="auth-request" aggregate-auth-version="2">)"
    R"(<cert-authenticated/><multiple-client-cert-request>)"
    R"(<hash-algorithm>sha256</hash-algorithm><hash-algorithm>SHA384</hash-algorithm>)"
    R"(</multiple-client-cert-request></config-auth>)";
const std::string kRefused = R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
                             R"(<error id="51">Certificate signature refused.</error></auth></config-auth>)";

// The client certificates the gateway's store offers, but for the one with
// another issuer and the one whose key is locked.
const std::string kUsableClientCerts =
    "<CertificateMatch><DistinguishedName>"
    "<DistinguishedNameDefinition Operator=\"NotEqual\" Wildcard=\"Disabled\" MatchCase=\"Enabled\">"
    "<Name>CN</Name><Pattern>client-other</Pattern></DistinguishedNameDefinition>"
    "<DistinguishedNameDefinition Operator=\"NotEqual\" Wildcard=\"Disabled\" MatchCase=\"Enabled\">"
    "<Name>CN</Name><Pattern>client-locked</Pattern></DistinguishedNameDefinition>"
    "</DistinguishedName></CertificateMatch>";

class CertsEndToEnd : public testing::Test
{
protected:
    void profile(const std::string& clientInitialization)
    {
        m_namespace.writeFile(kProfile, vqc_test::gatewayProfile(clientInitialization));
    }

    // Untrusted servers are put to the user instead of being blocked.
    void allowUntrustedServers() { m_namespace.writeFile(m_namespace.home() + "/.vpn/AllowUntrustedServers", ""); }

    // input is the command-line client's standard input.
    vqc_test::RunResult connect(const std::string& certificate, const std::string& clientCertMode,
                                const std::vector<std::string>& replies, const std::string& input = "")
    {
        m_namespace.writeFile(kInput, input);
        // The session goes to the agent with the start parameters: the local policy
        // skips the downloader.
        m_namespace.writeFile(
            "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
        std::string responses;
        for (const std::string& reply : replies)
        {
            responses += (responses.empty() ? "" : ",") + (reply.front() == '{' ? reply : xmlReply(reply));
        }
        const std::string scenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,"tls":{"cert":")" +
            certificate + R"(","client_cert":")" + clientCertMode + R"("},"responses":[)" + responses + "]}]}";
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" < " + kInput, "sh"};
        const std::vector<std::string> gateway = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py", {"--scenario", scenario, "--workdir", "/opt/gateway", "--events", kGatewayEvents,
                                   "--trust-dir", "/opt/.varek/certificates/ca", "--client-store",
                                   m_namespace.home() + "/.varek/certificates", "--max-seconds", "60", "--"});
        argv.insert(argv.end(), gateway.begin(), gateway.end());
        const std::vector<std::string> agent = vqc_test::agentRunningConnect(EXAMPLE_PATH, kAgentEvents);
        argv.insert(argv.end(), agent.begin(), agent.end());
        return m_namespace.run(argv, {}, std::chrono::seconds(90));
    }

    std::string gatewayEvents() const { return m_namespace.readFile(kGatewayEvents); }
    std::string agentEvents() const { return m_namespace.readFile(kAgentEvents); }

    vqc_test::PrivateNamespace m_namespace;
};

TEST_F(CertsEndToEnd, UntrustedGatewayIsPutToTheUserWhoRefusesItWithItsReasons)
{
    profile("");
    allowUntrustedServers();
    vqc_test::RunResult result = connect("self_signed", "none", {kForm, kComplete});

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Refused the certificate of the untrusted server gateway.test:\n"
                                      "\tCertificate is from an untrusted source.\n"));
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected\n"));
    // Refused before any request: the gateway saw none, the agent got no tunnel.
    EXPECT_THAT(gatewayEvents(), Not(HasSubstr(R"("event": "request")")));
    EXPECT_THAT(agentEvents(), Not(HasSubstr("start_params")));
}

TEST_F(CertsEndToEnd, SecondCertificateSignsTheGatewaysRequestAndTheAttemptConnects)
{
    profile(kUsableClientCerts);
    vqc_test::RunResult result =
        connect("good", "optional",
                {kClientCertRequest, kMultiCertRequest,
                 R"({"check_multi_cert":{"pass":)" + xmlReply(kComplete) + R"(,"fail":)" + xmlReply(kRefused) + "}}"});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    EXPECT_THAT(gatewayEvents(), HasSubstr(R"("event": "multi_cert", "listener": "main", "subject": "CN=client-)"));
    EXPECT_THAT(gatewayEvents(), HasSubstr(R"("verified": true)"));
    EXPECT_THAT(agentEvents(), HasSubstr("start_params"));
}

// The gateway confirms the second certificate and asks for a password: the
// client remembers the second certificate for the next attempt.
TEST_F(CertsEndToEnd, ConfirmedSecondCertificateIsRemembered)
{
    profile(kUsableClientCerts);
    const std::string confirmed = R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
                                  R"(<multi-cert-authenticated/><form>)"
                                  R"(<input type="password" name="password" label="Password:"/></form></auth>)"
                                  R"(</config-auth>)";
    vqc_test::RunResult result =
        connect("good", "optional",
                {kClientCertRequest, kMultiCertRequest,
                 R"({"check_multi_cert":{"pass":)" + xmlReply(confirmed) + R"(,"fail":)" + xmlReply(kRefused) + "}}",
                 kComplete});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::string preferences = m_namespace.readFile(m_namespace.home() + "/.vpn/.kestrelink");
    EXPECT_THAT(preferences, testing::ContainsRegex("<MultipleClientCertificateThumbprints>[[:space:]]*"
                                                    "<Thumbprint>[0-9A-F]{40}</Thumbprint>[[:space:]]*"
                                                    "</MultipleClientCertificateThumbprints>"))
        << preferences;
}

// Only the client certificate whose common name is name.
std::string onlyClientCert(const std::string& name)
{
    return "<CertificateMatch><DistinguishedName>"
           "<DistinguishedNameDefinition Operator=\"Equal\" Wildcard=\"Disabled\" MatchCase=\"Enabled\">"
           "<Name>CN</Name><Pattern>" +
           name + "</Pattern></DistinguishedNameDefinition></DistinguishedName></CertificateMatch>";
}

// The gateway names the certificate it accepted in its configuration; one that
// names none leaves the attempt without a client certificate, so nothing is
// warned about and nothing is remembered.
TEST_F(CertsEndToEnd, ClientCertificateExpiringWithinTheThresholdIsWarnedAboutOnlyWhenTheGatewayNamesIt)
{
    struct Case
    {
        const char* name;
        bool named;
    };
    for (const Case& c : {Case{"named", true}, Case{"not named", false}})
    {
        SCOPED_TRACE(c.name);
        // The test client certificates have 29 whole days left; the threshold reaches further.
        profile(onlyClientCert("client-rsa") +
                "<CertificateEnrollment><CertificateExpirationThreshold>60</CertificateExpirationThreshold>"
                "</CertificateEnrollment>");
        std::string complete = kComplete;
        if (c.named)
        {
            complete.replace(complete.find("</vpn-base-config>"), 0,
                             "<client-cert-hash>{sha1:client_rsa}</client-cert-hash>");
        }
        vqc_test::RunResult result = connect("good", "optional", {kClientCertRequest, complete});

        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
        const std::string warning = "Your VPN client certificate will expire in 29 days.";
        const std::string preferences = m_namespace.readFile(m_namespace.home() + "/.vpn/.kestrelink");
        if (c.named)
        {
            EXPECT_THAT(result.out, HasSubstr(warning));
            EXPECT_THAT(preferences, testing::ContainsRegex("<ClientCertificateThumbprint>[0-9A-F]{40}<"))
                << preferences;
        }
        else
        {
            EXPECT_THAT(result.out, Not(HasSubstr(warning)));
        }
    }
}
// The common name of the client certificate the profile chooses: an RSA and an
// ECDSA key, each signing the handshake from its store.
class RequiredClientCert : public CertsEndToEnd, public testing::WithParamInterface<const char*>
{
};

// The gateway asks for a certificate in its first reply; the attempt then offers
// the chosen one in a new handshake.
TEST_P(RequiredClientCert, GatewayGetsTheChosenCertificateInTheHandshakeAndTheAttemptConnects)
{
    const std::string name = GetParam();
    profile(onlyClientCert(name));
    vqc_test::RunResult result = connect("good", "optional", {kClientCertRequest, kComplete});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    EXPECT_THAT(gatewayEvents(), HasSubstr(R"("client_cert": "commonName=)" + name + "\""));
    EXPECT_THAT(agentEvents(), HasSubstr("start_params"));
}

// The gateway demands a certificate in the very first handshake: the attempt
// offers the one it chose while it was set up, and the first handshake succeeds.
TEST_P(RequiredClientCert, GatewayDemandingACertificateInTheFirstHandshakeGetsTheChosenOne)
{
    const std::string name = GetParam();
    profile(onlyClientCert(name));
    vqc_test::RunResult result = connect("good", "required", {kForm, kComplete});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    EXPECT_THAT(gatewayEvents(), Not(HasSubstr(R"("event": "handshake_failed")")));
    EXPECT_THAT(gatewayEvents(), HasSubstr(R"("client_cert": "commonName=)" + name + "\""));
    EXPECT_THAT(agentEvents(), HasSubstr("start_params"));
}

INSTANTIATE_TEST_SUITE_P(Keys, RequiredClientCert, testing::Values("client-rsa", "client-ecdsa"));

TEST_F(CertsEndToEnd, GatewayRequiringAClientCertificateRefusesAnAttemptWithoutOne)
{
    profile(onlyClientCert("nobody"));
    vqc_test::RunResult result = connect("good", "required", {kClientCertRequest, kComplete});

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, Not(HasSubstr("Current State (1): Connected")));
    EXPECT_THAT(result.out, HasSubstr("Notice (Error): Connection attempt "));
    EXPECT_THAT(gatewayEvents(), HasSubstr(R"("event": "handshake_failed")"));
    EXPECT_THAT(gatewayEvents(), Not(HasSubstr(R"("event": "request")")));
    EXPECT_THAT(agentEvents(), Not(HasSubstr("start_params")));
}

// The only certificate the profile allows has its key under a password, and the
// gateway demands a certificate in the first handshake: the command-line client
// asks for the key's password, reads it from its input, and the handshake
// succeeds. A wrong password is told and asked for again; the command-line
// client, which has answered once, ends the attempt instead of reading on.
TEST_F(CertsEndToEnd, LockedKeysPasswordIsAskedForAndOpensTheKey)
{
    profile(onlyClientCert("client-locked"));
    vqc_test::RunResult result = connect("good", "required", {kForm, kComplete}, "locked-key-password\n");

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("User Message: Please enter your Certificate store password.\n"));
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    EXPECT_THAT(gatewayEvents(), HasSubstr(R"("client_cert": "commonName=client-locked")"));
    EXPECT_THAT(gatewayEvents(), Not(HasSubstr("locked-key-password")));
    EXPECT_THAT(agentEvents(), HasSubstr("start_params"));
}

TEST_F(CertsEndToEnd, WrongKeyPasswordEndsTheAttemptAfterOneAnswer)
{
    profile(onlyClientCert("client-locked"));
    // More answers than one: a client that answered again would go on reading.
    vqc_test::RunResult result =
        connect("good", "required", {kForm, kComplete}, "not-the-password\nnot-the-password\n");

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    const std::string question = "Please enter your Certificate store password.";
    EXPECT_EQ(result.out.find(question), result.out.rfind(question)) << result.out;
    EXPECT_THAT(result.out, HasSubstr("The password for the client certificate is not correct."));
    EXPECT_THAT(result.out, Not(HasSubstr("Current State (1): Connected")));
    EXPECT_THAT(gatewayEvents(), Not(HasSubstr(R"("event": "request")")));
    EXPECT_THAT(agentEvents(), Not(HasSubstr("start_params")));
}

TEST_F(CertsEndToEnd, KeyPasswordQuestionWithoutAnAnswerEndsTheAttempt)
{
    profile(onlyClientCert("client-locked"));
    vqc_test::RunResult result = connect("good", "required", {kForm, kComplete});

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Please enter your Certificate store password."));
    EXPECT_THAT(result.out, Not(HasSubstr("Current State (1): Connected")));
    EXPECT_THAT(agentEvents(), Not(HasSubstr("start_params")));
}
} // namespace

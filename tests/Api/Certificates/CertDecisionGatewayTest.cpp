// The certificate decisions over the real transport and stores against the HTTPS
// test gateway, inside a private mount and network namespace: the gateway's
// certificate drives the trust decision (asked with its reasons, blocked,
// refused by policy, imported and then trusted), and a gateway that demands a
// client certificate gets the one the profile's certificate-match rules choose
// from the PEM store, a protected key after its password prompt.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GatewayReplies.h"
#include "PrivateNamespace.h"

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kWorkdir = "/opt/gateway";
// Read back after a run to see which client certificate the gateway received.
const std::string kEvents = "/opt/gateway/events";
const std::string kMachineCaDir = "/opt/.varek/certificates/ca";
const std::string kProfile = "/opt/varek/qorvelclient/vpn/profile/gateway.xml";
const std::string kPolicyPath = "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml";

// Builds a gateway with one listener named main, the name that {port:main} in the driver's URL
// refers to. Both arguments are spliced between JSON quotes without escaping, so they must be
// plain words such as self_signed or required.
std::string scenario(const std::string& cert, const std::string& clientCert = "none")
{
    return R"({"host":"gateway.test","listeners":[{"name":"main","tls":{"cert":")" + cert + R"(","client_cert":")" +
           clientCert + R"("},"responses":[{"status":200,"body":"ok"}]}]})";
}

// The match is for equality, without wildcards and with case respected, so "client-rsa" selects
// that common name and not a longer one containing it. The name goes into the XML unescaped.
std::string certificateMatch(const std::string& commonName)
{
    return "<CertificateMatch><DistinguishedName><DistinguishedNameDefinition Operator=\"Equal\" "
           "Wildcard=\"Disabled\" MatchCase=\"Enabled\"><Name>CN</Name><Pattern>" +
           commonName + "</Pattern></DistinguishedNameDefinition></DistinguishedName></CertificateMatch>";
}

// Googletest builds a fresh fixture, and with it a fresh m_namespace, for each test. The runs
// inside one test share it, which is what lets a later run see what an earlier one stored.
class CertDecisionGateway : public testing::Test
{
protected:
    // The profile's client initialization; without BlockUntrustedServers untrusted
    // servers are blocked (the default).
    void profile(const std::string& clientInitialization)
    {
        // Has to be called before run, because the driver loads gateway.xml once at its start.
        m_namespace.writeFile(kProfile, vqc_test::gatewayProfile(clientInitialization));
    }

    // The gateway script is the program started, and the driver's command line follows its "--".
    // The order of the insertions therefore matters: gateway options first, then the separator and
    // the driver, then the test's own driver arguments.
    vqc_test::RunResult run(const std::string& scenarioText, const std::vector<std::string>& driverArguments,
                            bool trustGatewayCa)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", std::string(PEERS_DIR) + "/gateway_standin.py",
                                         "--scenario",       scenarioText,
                                         "--workdir",        kWorkdir,
                                         "--events",         kEvents,
                                         "--client-store",   m_namespace.home() + "/.varek/certificates",
                                         "--max-seconds",    "60"};
        // Must come before the "--" is appended, or the option would go to the driver.
        if (trustGatewayCa)
        {
            argv.insert(argv.end(), {"--trust-dir", kMachineCaDir});
        }
        argv.insert(argv.end(),
                    {"--", CERT_DRIVER_PATH, "--url", "https://gateway.test:{port:main}/", "--address", "127.0.0.1"});
        argv.insert(argv.end(), driverArguments.begin(), driverArguments.end());
        // The log is sent to standard output, which keeps standard error to the driver's own lines
        // so that tests can compare it exactly. The 90 seconds allowed here exceed the gateway's
        // own limit of 60, so the gateway's limit comes first.
        return m_namespace.run(argv, {{"VQC_LOGGING_OUTPUT", "STDOUT"}}, std::chrono::seconds(90));
    }

    vqc_test::PrivateNamespace m_namespace;
};

// The thumbprint the first attempt reported.
std::string thumbprintIn(const std::string& output)
{
    // The searched text is 11 characters long, hence both uses of 11. In "status
    // 0x00000000\nthumbprint AB12\n" it is found at 18 and the newline at 33, so 33 - 18 - 11 = 4
    // characters are returned. Output without the word gives an empty string.
    const std::string::size_type at = output.find("thumbprint ");
    return at == std::string::npos ? "" : output.substr(at + 11, output.find('\n', at) - at - 11);
}

const std::string kAllowUntrusted = "<BlockUntrustedServers UserControllable=\"true\">false</BlockUntrustedServers>";

TEST_F(CertDecisionGateway, UntrustedSourceIsImportedThenTrustedInTheNextAttempt)
{
    profile(kAllowUntrusted);
    // Two attempts of two requests give four status lines. The whole error output is compared, so
    // one extra question would fail the test. The first thumbprint is taken from the output
    // itself, as its value is not known beforehand, and the second must be empty.
    const vqc_test::RunResult result =
        run(scenario("self_signed"), {"--accept", "--import", "--repeat", "2", "--attempts", "2"}, false);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    // Asked once: the second request of the attempt goes by the remembered thumbprint,
    // the next attempt by the imported certificate.
    EXPECT_EQ(result.err, "warning gateway.test import=yes\nreason Certificate is from an untrusted source.\n"
                          "status 0x00000000\nstatus 0x00000000\nthumbprint " +
                              thumbprintIn(result.err) + "\nstatus 0x00000000\nstatus 0x00000000\nthumbprint \n");
}

TEST_F(CertDecisionGateway, TheUserIsAskedWithTheReasons)
{
    struct Case
    {
        const char* cert;
        const char* reason;
    };
    // Both rows run with the gateway's authority trusted and expect import=no, unlike the
    // self-signed certificate. The reason must follow the warning line directly.
    const Case cases[] = {{"expired", "reason Certificate has expired.\n"},
                          {"wrong_name", "reason Certificate does not match the server name.\n"}};
    profile(kAllowUntrusted);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cert);
        // Without --accept the scripted user answers no.
        const vqc_test::RunResult declined = run(scenario(c.cert), {}, true);
        ASSERT_EQ(declined.exitStatus, 0) << declined.out << declined.err;
        // Only the leading digits of the failure are matched; the last condition makes sure that
        // no request got through.
        EXPECT_THAT(declined.err, AllOf(HasSubstr(std::string("warning gateway.test import=no\n") + c.reason),
                                        HasSubstr("status 0xFE37"), Not(HasSubstr("status 0x00000000"))));
        const vqc_test::RunResult accepted = run(scenario(c.cert), {"--accept", "--import"}, true);
        ASSERT_EQ(accepted.exitStatus, 0) << accepted.out << accepted.err;
        EXPECT_THAT(accepted.err, HasSubstr("status 0x00000000\n"));
    }
}

TEST_F(CertDecisionGateway, BlockedOrStrictTrustRefusesWithoutAsking)
{
    profile("");
    // --accept is passed so that the refusal cannot come from the user's answer. The status must
    // directly follow the blocked notice, with no warning between them.
    const vqc_test::RunResult blocked = run(scenario("self_signed"), {"--accept", "--stop-blocking"}, false);
    ASSERT_EQ(blocked.exitStatus, 0) << blocked.out << blocked.err;
    EXPECT_THAT(blocked.err, AllOf(HasSubstr("blocked gateway.test\nstatus 0xFE37"), Not(HasSubstr("warning"))));
    // The user stopped blocking: the next attempt asks.
    const vqc_test::RunResult next = run(scenario("self_signed"), {}, false);
    // The answer was given to a driver process that has since ended, so this passes only if the
    // choice outlived that process.
    EXPECT_THAT(next.err, AllOf(HasSubstr("warning gateway.test import=yes\n"), Not(HasSubstr("blocked"))));

    // The profile permits the question again, so the refusal below has to come from the policy
    // file.
    profile(kAllowUntrusted);
    m_namespace.writeFile(kPolicyPath,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy>"
                          "<StrictCertificateTrust>true</StrictCertificateTrust></KestrelinkLocalPolicy>\n");
    // The user would accept here, yet neither a warning nor a notice may appear.
    const vqc_test::RunResult strict = run(scenario("self_signed"), {"--accept"}, false);
    ASSERT_EQ(strict.exitStatus, 0) << strict.out << strict.err;
    EXPECT_THAT(strict.err, AllOf(HasSubstr("status 0xFE37"), Not(HasSubstr("warning")), Not(HasSubstr("blocked"))));
}

TEST_F(CertDecisionGateway, ClientCertificateChosenByTheProfile)
{
    struct Case
    {
        const char* commonName;
        std::vector<std::string> arguments;
        // Matched as one unbroken piece of output, so it fixes the order of the events as well as
        // their presence.
        std::string shown;
    };
    // The locked key adds a round: the request with the certificate fails, the password prompt
    // appears, and the repeated request succeeds. The driver prompts only after
    // CTRANSPORT_ERROR_USER_CERT_PASSWORD, so the status in that row is that code.
    const Case cases[] = {
        {"client-rsa", {"--client-cert"}, "client-cert client-rsa\nstatus 0x00000000\n"},
        {"client-ecdsa", {"--client-cert"}, "client-cert client-ecdsa\nstatus 0x00000000\n"},
        {"client-locked",
         {"--client-cert", "--key-password", "locked-key-password"},
         "client-cert client-locked\nstatus 0xFE370032\nprompt certstorepswd\nstatus 0x00000000\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.commonName);
        profile(certificateMatch(c.commonName));
        const vqc_test::RunResult result = run(scenario("good", "required"), c.arguments, true);
        ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.shown));
        // The driver's output shows only which certificate was chosen; this shows that it reached
        // the gateway. The common names differ between the rows, so an entry left by an earlier
        // row cannot satisfy a later one.
        EXPECT_THAT(m_namespace.readFile(kEvents), HasSubstr(std::string("commonName=") + c.commonName));
    }
}

} // namespace

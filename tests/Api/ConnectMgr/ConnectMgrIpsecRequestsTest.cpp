// The agent's requests on the IPsec path that reach the user, the profile or the
// local policy: a signing key that needs its PIN, the update step of an
// auth-complete request, the certificate-expiry warning, the enrollment offer after
// a certificate time-out, and the global preference file.

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Certificates/CertObj.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Ipsec/IpsecAnswers.h"
#include "Api/ConnectMgr/Ipsec/IpsecRoad.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/Model/PromptEntry.h"
#include "Common/TLV/CApiCommandTlv.h"
#include "ConnectMgrFixture.h"
#include "ConnectMgrIpsecFixture.h"
#include "LogCapture.h"
#include "PreferenceFixture.h"
#include "StatusCodes.h"

namespace
{
using cert_test::FakeCertificate;
using cert_test::thumbprintOf;
using ipsec_test::ConnectMgrIpsecTest;
using ipsec_test::Frame;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The engine that keeps the prompts it is handed.
class CorpPromptHost : public ipsec_test::PromptHost
{
public:
    // The profile's host entry of cert_test::profileXml.
    std::string getDefaultHostName() override { return "Corp"; }
};

// Puts the manager on a host that keeps the prompts it is handed, so a test can take a prompt out
// of m_prompts, fill it in and send it back as the user's answer. The base fixture's plain host,
// m_host, no longer has a manager once SetUp is done.
class ConnectMgrIpsecRequestsTest : public ConnectMgrIpsecTest
{
protected:
    // The base SetUp comes first because it creates the execution context and checks the in-memory
    // cipher. Its manager is then replaced. The new one is built before the assignment destroys
    // the old one, so two managers exist for a moment. eventModel is cleared before the manager is
    // given the host.
    void SetUp() override
    {
        ConnectMgrIpsecTest::SetUp();
        m_prompts.eventModel = false;
        m_mgr = std::make_unique<ConnectMgr>(m_prompts, m_agent, &m_clock);
    }

    // The attempt's client certificate, and the agent's request to sign with it.
    std::unique_ptr<Frame> signingRequest(long signStatus)
    {
        // candidate() appends to m_certs, so m_certs.back() is this certificate's fake both here
        // and in the tests that call signingRequest, as long as they add no further candidate. The
        // status set on it is what its key reports when asked to sign.
        CertObj* mine = candidate("mine", false);
        m_certs.back()->m_signStatus = signStatus;
        m_mgr->getConnectIfcData().setClientAuthCert(mine, mine->getClientCertificate());
        const std::string thumbprint = thumbprintOf("mine");
        // The thumbprint in the request is that of the certificate just set on the attempt, which
        // ties the request to that key. Tests recognize the reply by id 11, and the bytes 1, 2, 3
        // are the data to sign.
        return request(11,
                       [&](UserAuthenticationTlv& t) {
                           return t.SetCertSigningRequest(thumbprint, 0, {1, 2, 3}, HASH_ALG_SHA256);
                       });
    }

    // The manager is built on this host but is held by the base class, whose members are destroyed
    // after this one. TearDown resets m_mgr before any member goes, so the host outlives its
    // manager.
    CorpPromptHost m_prompts;
};

// A key that reports a bad password does not fail the request. Delivery succeeds, nothing is sent
// to the agent, and the request stays pending until the PIN arrives. The reply then carries the id
// of the original request.
TEST_F(ConnectMgrIpsecRequestsTest, SigningKeyThatNeedsItsPinAnswersOnceThePinIsGiven)
{
    auto signing = signingRequest(CERTIFICATE_ERROR_BAD_PASSWORD);

    EXPECT_EQ(deliver(*signing), 0);
    EXPECT_EQ(m_agent.count(), 0u);
    EXPECT_TRUE(m_mgr->agentReplies().hasPendingUserAuthRequest());

    // givePin also sets the key's sign status to 0 before it sends the answer. Without that, the
    // second signing would report the bad password again.
    givePin(m_prompts, *m_certs.back(), "4321");

    ASSERT_EQ(m_agent.count(), 1u);
    EXPECT_EQ(m_agent.replies[0]->getRequestId(), 11u);
    std::vector<unsigned char> signature;
    CCertificateInfoTlv info;
    ASSERT_EQ(m_agent.replies[0]->GetCertSigningResponse(signature, info), 0);
    // The fake key's signature is "sig:" followed by the certificate's name, so this value shows
    // which key signed.
    EXPECT_EQ(std::string(signature.begin(), signature.end()), "sig:mine");
    // The PIN went to the key, and the same data was signed again.
    EXPECT_EQ(m_certs.back()->m_password, "4321");
    ASSERT_FALSE(m_certs.back()->m_signCalls.empty());
    EXPECT_EQ(m_certs.back()->m_signCalls.back().data, std::string("\x01\x02\x03", 3));
    EXPECT_FALSE(m_mgr->agentReplies().hasPendingUserAuthRequest());
}

// In contrast to a missing PIN, a plain signing failure is final: the user is not asked, and the
// key's status goes back to the agent in the reply. Delivery itself still returns 0, because the
// request was answered.
TEST_F(ConnectMgrIpsecRequestsTest, SigningFailureIsTheAgentsAnswer)
{
    auto signing = signingRequest(CERTIFICATE_ERROR_SIGN_FAILED);

    EXPECT_EQ(deliver(*signing), 0);

    ASSERT_EQ(m_agent.count(), 1u);
    long failure = 0;
    EXPECT_EQ(m_agent.replies[0]->GetCertSigningFailureResponse(failure), 0);
    EXPECT_EQ(failure, CERTIFICATE_ERROR_SIGN_FAILED);
    EXPECT_TRUE(m_prompts.prompts.empty());
}

TEST_F(ConnectMgrIpsecRequestsTest, HiddenInputNeverReplacesTheUsersAnswer)
{
    // The form uses the name "username" twice, once as a text field for the user and once as a
    // hidden input with a preset value. The hidden "realm" has no visible counterpart, so its
    // preset value must still reach the reply.
    const std::string xml = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                            R"(<input type="text" name="username" label="Username:"/>)"
                            R"(<input type="hidden" name="username" value="injected"/>)"
                            R"(<input type="hidden" name="realm" value="corp"/></form></auth></config-auth>)";
    auto relayed = request(31, [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(xml); });
    ASSERT_EQ(deliver(*relayed), 0);
    ASSERT_EQ(m_prompts.prompts.size(), 1u);
    ConnectPromptInfo answer = m_prompts.prompts[0];
    answer.getPromptEntry(PromptEntry::Username)->setValue("alice");

    answerRelayed(answer);

    ASSERT_EQ(m_agent.count(), 1u);
    std::string document;
    bool certificate = false;
    bool bannerAccepted = false;
    bool aggAuthCertificate = false;
    ASSERT_EQ(m_agent.replies[0]->GetAggAuthResponse(document, certificate, bannerAccepted, aggAuthCertificate), 0);
    // With "alice" typed in, the reply has to hold the user's value for username, the preset value
    // for realm, and no trace of the hidden username. These checks also establish that both tags
    // are present, which the comparison of positions below relies on.
    EXPECT_THAT(document, HasSubstr("<username>alice</username>"));
    EXPECT_THAT(document, HasSubstr("<realm>corp</realm>"));
    EXPECT_THAT(document, Not(HasSubstr("injected")));
    // The answers are listed by name.
    EXPECT_LT(document.find("<realm>"), document.find("<username>"));
}

// An IPsec attempt the agent took over, with its request for a relayed form
// pending; the answers go to an agent that lets the attempt go ahead.
class PendingIpsecForm : public ConnectMgrIpsecRequestsTest
{
protected:
    // Builds the manager once more, this time on m_continuing, so replies must be read from there
    // and not from m_agent. The order matters: the connection interface and protocol are set
    // before the attempt is started, and the attempt is started before the form is delivered. The
    // steps end with the form shown and request 41 still unanswered.
    void SetUp() override
    {
        ConnectMgrIpsecRequestsTest::SetUp();
        m_continuing.letsAttemptsGoAhead = true;
        m_mgr = std::make_unique<ConnectMgr>(m_prompts, m_continuing, &m_clock);
        // The scripted interface records in m_script whatever the client sends to the gateway
        // itself, which lets a test show that nothing went that way.
        m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(m_script));
        m_mgr->getConnectIfcData().setProtocolType(PROTOCOL_TYPE_IPSEC);
        // Fails later for want of preferences, once the attempt is the agent's.
        static_cast<void>(AttemptServices(*m_mgr, m_prompts, m_continuing)
                              .ipsecRoad.connectIkev2(m_mgr->context().attempt(), "gateway.test", false, true));
        const std::string xml = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                                R"(<input type="text" name="username" label="Username:"/>)"
                                R"(<select name="group_list" label="GROUP:"><option>Staff</option>)"
                                R"(<option>Engineering</option></select></form></auth></config-auth>)";
        auto relayed = request(41, [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(xml); });
        ASSERT_EQ(deliver(*relayed), 0);
        // No reply yet: the form waits for the user, which is the state the tests below start
        // from.
        ASSERT_EQ(m_continuing.count(), 0u);
    }

    // The one answer to the pending request: a document for the agent to relay.
    std::string relayedDocument()
    {
        EXPECT_EQ(m_continuing.count(), 1u);
        // The function returns a value, so a fatal assertion cannot be used here. The early return
        // keeps replies[0] from being read when there is none, and the empty document then fails
        // the caller's checks too.
        if (m_continuing.count() != 1u)
        {
            return {};
        }
        EXPECT_EQ(m_continuing.replies[0]->getRequestId(), 41u);
        std::string document;
        // Each flag starts as the opposite of what is expected below, so a flag that the parser
        // left untouched would fail the test.
        bool certificate = true;
        bool bannerAccepted = false;
        bool aggAuthCertificate = true;
        EXPECT_EQ(
            m_continuing.replies[0]->GetAggAuthResponse(document, certificate, bannerAccepted, aggAuthCertificate), 0);
        EXPECT_FALSE(certificate);
        EXPECT_TRUE(bannerAccepted);
        EXPECT_FALSE(aggAuthCertificate);
        return document;
    }

    ipsec_test::RecordingAgent m_continuing;
    GatewayScript m_script;
};

// On the IPsec road the agent keeps its exchange with the gateway: a tunnel group
// the user chooses in the relayed form answers the agent's pending request with a
// fresh init document for that group. The request is answered once.
TEST_F(PendingIpsecForm, TunnelGroupChosenInTheFormAnswersWithAnInitDocument)
{
    // The group is one of the two options in the pending form. The call answers request 41 and
    // uses it up, so the second choice, "Staff", finds nothing to answer and gets the
    // not-initialized error.
    EXPECT_EQ(m_mgr->setNewTunnelGroup("Engineering"), 0);

    const std::string document = relayedDocument();
    EXPECT_THAT(document, HasSubstr("type=\"init\""));
    EXPECT_THAT(document, HasSubstr("<group-select>Engineering</group-select>"));
    EXPECT_EQ(m_mgr->setNewTunnelGroup("Staff"), CONNECTMGR_ERROR_NOT_INITIALIZED);
}

// A logout on the IPsec road (a cancel of the relayed form, a failed step after
// login) reaches the gateway through the agent, in the reply to its pending
// request, and not through a conversation of the client's own.
TEST_F(PendingIpsecForm, LogoutIsRelayedByTheAgent)
{
    AttemptServices services(*m_mgr, m_prompts, m_continuing);
    EXPECT_EQ(services.teardown.requestLogout("User canceled authentication."), 0);

    EXPECT_THAT(relayedDocument(), HasSubstr("type=\"logout\""));
    // An empty script shows that the client opened no exchange of its own with the gateway. The
    // repeated logout then fails because the first one already consumed the pending request.
    EXPECT_TRUE(m_script.requests.empty());
    EXPECT_EQ(services.teardown.requestLogout("User canceled authentication."), CONNECTMGR_ERROR_NOT_INITIALIZED);
}

// One path through the update step. The two switches select the path, replied is the status
// expected inside the auth-complete response, and logged is a text that must appear in the log
// exactly once.
struct UpdateCase
{
    const char* name;
    bool bypassDownloader; // the local policy's BypassDownloader
    bool aggAuth;          // aggregate authentication in use
    long replied;
    const char* logged;
};

// GoogleTest finds this overload through the argument's type and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const UpdateCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectMgrIpsecUpdateTest : public ConnectMgrIpsecRequestsTest, public testing::WithParamInterface<UpdateCase>
{
protected:
    // Holds the profile and policy files of one case. Each parameter gets a new fixture object, so
    // no policy carries over to the next case.
    vqc_test::PrivateNamespace m_namespace;
};

// Whatever the update step does, the agent gets one reply and the connect request is closed. Even
// the failing downloader leaves the delivery's return value at 0, since its error travels only in
// the reply's status.
TEST_P(ConnectMgrIpsecUpdateTest, AuthCompleteRunsTheUpdateStepAndStillEndsTheRequest)
{
    const UpdateCase& c = GetParam();
    m_namespace.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(""));
    m_namespace.writeFile(cert_test::kPolicyPath,
                          cert_test::policyXml(std::string("<BypassDownloader>") +
                                               (c.bypassDownloader ? "true" : "false") + "</BypassDownloader>"));
    cert_test::withPreferences(
        m_namespace,
        [&](PreferenceMgr&)
        {
            vqc_test::LogCapture log;
            // Opens the connect request first. Otherwise the check at the end that no request is
            // active would hold without the auth-complete step having done anything.
            m_mgr->openRequestWithItsAttempt();
            std::unique_ptr<Frame> complete;
            if (c.aggAuth)
            {
                // The marker is set in both places, the aggregate-authentication object and the
                // connection data, before the request is delivered. This case uses the short form
                // of the auth-complete request, while the other branch uses the long one with a
                // token and an id. Both carry the address 198.51.100.5.
                m_mgr->getAggAuth().setAggAuthMarker("1");
                m_mgr->getConnectIfcData().setAggAuthMarker("1");
                complete =
                    request(81, [](UserAuthenticationTlv& t) { return t.SetAuthCompleteRequest("198.51.100.5", ""); });
            }
            else
            {
                complete =
                    request(81, [](UserAuthenticationTlv& t)
                            { return t.SetAuthCompleteRequest("T0KEN", "ID", {1}, "", "", "198.51.100.5", "", ""); });
            }

            EXPECT_EQ(deliver(*complete), 0);

            ASSERT_EQ(m_agent.count(), 1u);
            // Starts at -1 so that a status the parser never wrote is not mistaken for the
            // expected 0.
            long status = -1;
            EXPECT_EQ(m_agent.replies[0]->GetAuthCompleteResponse(status), 0);
            EXPECT_EQ(status, c.replied);
            EXPECT_EQ(log.count(c.logged), 1u);
            EXPECT_FALSE(m_mgr->isConnectRequestActive());
            // The address can only have come from the request, so a non-zero value shows that it
            // was stored in the connection data, also when the update step failed.
            EXPECT_FALSE(m_mgr->getConnectIfcData().getPrimaryHostAddr().isZero());
        });
}

// The first two cases skip the updates for different reasons and both reply 0: the local policy in
// one, the lack of aggregate authentication in the other. Only the third, with the bypass off and
// aggregate authentication on, gets as far as launching the downloader.
INSTANTIATE_TEST_SUITE_P(Updates, ConnectMgrIpsecUpdateTest,
                         testing::Values(UpdateCase{"BypassedByLocalPolicy", true, true, 0,
                                                    "Skipping updates due to local policy configuration."},
                                         UpdateCase{"EapHasNoUpdates", false, false, 0,
                                                    "Skipping updates due to headend configuration."},
                                         // No downloader is installed: the step fails, and the reply says so.
                                         UpdateCase{"DownloaderFails", false, true, CONNECTMGR_ERROR_UNEXPECTED,
                                                    "ConnectMgr::launchDownloader"}),
                         [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// A profile section that configures SCEP enrollment and shows the button to get a certificate. The
// expiry test writes its own section with the threshold alone, so no enrollment is configured
// there.
const std::string kScepEnrollment = "<CertificateEnrollment><CertificateExpirationThreshold>30"
                                    "</CertificateExpirationThreshold><CertificateSCEP><Name_CN>%USER%</Name_CN>"
                                    "<DisplayGetCertButton>true</DisplayGetCertButton></CertificateSCEP>"
                                    "</CertificateEnrollment>";

TEST_F(ConnectMgrIpsecRequestsTest, ExpiryWarningOfTheAgentNamesTheCertificateByThumbprint)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(cert_test::kProfileDir + "corp.xml",
                 cert_test::profileXml("<CertificateEnrollment><CertificateExpirationThreshold>30"
                                       "</CertificateExpirationThreshold></CertificateEnrollment>"));
    // The certificate is valid for 12 more days, which is inside the profile's threshold of 30, so
    // a warning is due. It is placed in the fake stores because the agent's command carries only a
    // thumbprint to look it up by.
    m_stores.state.listing.push_back(FakeCertificate::valid("expiring", CERT_STORE_FILE_USER, 12));
    // The warning is an API command and not a user-authentication request, so the fixture's
    // request() cannot build it. The frame is returned by pointer because Frame cannot be copied
    // and destroys its message when it goes.
    auto warning = [](const std::string& thumbprint)
    {
        long status = 0;
        CApiCommandTlv command(status, IPC_MSG_API_CMD_WARN_CERT_EXPIRY);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(command.SetStringParam(thumbprint), 0);
        auto frame = std::make_unique<Frame>();
        EXPECT_EQ(command.getIpcMessage(frame->message), 0);
        return frame;
    };
    cert_test::withPreferences(
        ns,
        [&](PreferenceMgr&)
        {
            vqc_test::LogCapture log;
            auto unknown = warning(thumbprintOf("unknown"));
            // A thumbprint that matches no certificate in the stores is an error of the delivery
            // itself, and the log names the thumbprint that was looked for.
            EXPECT_EQ(deliver(*unknown), CERTIFICATE_ERROR_NO_SUCH_ENTRY);
            EXPECT_EQ(log.count("failed to retrieve client certificate with thumbprint " + thumbprintOf("unknown")),
                      1u);

            auto known = warning(thumbprintOf("expiring"));
            EXPECT_EQ(deliver(*known), 0);
            // The number in the notice is the remaining validity of the listed certificate, 12
            // days, and not the threshold.
            EXPECT_THAT(m_prompts.calls(), Contains("notice: Your VPN client certificate will expire in 12 days."));
        });
}

TEST_F(ConnectMgrIpsecRequestsTest, CertificateTimeoutOffersEnrollmentInTheRelayedForm)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(kScepEnrollment));
    // The relayed form reports the certificate time-out as an error but still asks for a password.
    // The prompt must therefore offer enrollment next to the ordinary field.
    const std::string xml = R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
                            R"(<error id="86">Certificate timed out.</error><form>)"
                            R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
    cert_test::withPreferences(ns,
                               [&](PreferenceMgr&)
                               {
                                   auto relayed =
                                       request(91, [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(xml); });
                                   EXPECT_EQ(deliver(*relayed), 0);

                                   ASSERT_EQ(m_prompts.prompts.size(), 1u);
                                   EXPECT_TRUE(m_prompts.prompts[0].hasEnrollmentCA());
                                   // The agent gets no reply yet, because the form still waits for
                                   // the user's choice.
                                   EXPECT_EQ(m_agent.count(), 0u);
                               });
}

TEST_F(ConnectMgrIpsecRequestsTest, GlobalPreferencesOrAnErrorNotice)
{
    // Must run before the preferences are set up: without them the manager returns null and tells
    // the user through a notice.
    EXPECT_EQ(m_mgr->getGlobalPreferences(), nullptr);
    EXPECT_THAT(m_prompts.calls(), Contains("notice: Unable to proceed. Unexpected error occurred."));

    vqc_test::PrivateNamespace ns;
    ns.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(""));
    // The same manager is asked again once a profile exists, so the earlier failure must not have
    // been remembered.
    cert_test::withPreferences(ns, [&](PreferenceMgr&) { EXPECT_NE(m_mgr->getGlobalPreferences(), nullptr); });
}
} // namespace

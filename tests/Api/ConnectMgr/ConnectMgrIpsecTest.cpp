// The connection manager's side of the agent's user-authentication dialogue,
// against fakes of the engine, the agent model and the certificate stores: which
// requests get which reply, the reply bound to its request, the candidates of the
// client certificate, the EAP answers, the token manager's own answer to a token
// page and its failure to process the user's input (also in an EAP answer or a
// key's PIN, which become the last connect type as a form's answer does), the
// queue of the manager's thread, the pending request shared between the
// thread that reads requests and the one that sends the user's answers, and the
// requests that come after the user's cancel began.

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Drive/AttemptAgentMessages.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Api/ConnectMgr/Ipsec/IpsecAnswers.h"
#include "Api/ConnectMgr/Ipsec/IpsecCertificates.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Api/Model/PromptEntry.h"
#include "CertFakes.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CRedirectTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "CommonCrypt/CDataCrypt.h"
#include "ConnectMgrFakes.h"
#include "ConnectMgrIpsecFixture.h"
#include "HeldPoints.h"
#include "InMemoryCrypt.h"
#include "LogCapture.h"
#include "NamespaceChecks.h"
#include "StatusCodes.h"
#include "TestSDIMgr.h"
#include "TokenLibraryStandIn.h"

using cert_test::FakeCertificate;
using cert_test::thumbprintOf;
using ipsec_test::ConnectMgrIpsecTest;
using ipsec_test::Frame;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace
{
TEST_F(ConnectMgrIpsecTest, RepliesCarryTheRequestsIdAndAreSentOnce)
{
    auto thumbprint = request(41, [](UserAuthenticationTlv& t) { return t.SetCertThumbprintRequest(0); });

    EXPECT_EQ(deliver(*thumbprint), 0);
    ASSERT_EQ(m_agent.count(), 1u);
    EXPECT_EQ(m_agent.replies[0]->getRequestId(), 41u);
    EXPECT_EQ(m_agent.replies[0]->getUserContext(), 7u);
    long failure = 0;
    EXPECT_EQ(m_agent.replies[0]->GetCertThumbprintFailureResponse(failure), 0);
    EXPECT_EQ(failure, CONNECTMGR_ERROR_UNKNOWN);
    // The request was consumed: a second answer has nothing to answer.
    EXPECT_EQ(m_mgr->agentReplies().sendAuthCompleteResponseToAgent(0), CONNECTMGR_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(m_agent.count(), 1u);
}

// Without the event model the agent link's thread handles the agent's relayed
// form while the application's thread cancels at once: the cancel does not work on
// the attempt beside the agent's road (the form's step has the attempt), and the
// agent link's thread carries it out as that road ends. The form is neither shown
// nor answered; the agent hears of the cancel once, after the form's handling.
TEST_F(ConnectMgrIpsecTest, ACancelAtOnceMeetsTheAgentsRelayedFormThroughItsRoad)
{
    const char reading[] = "IpsecAnswers.readingRelayedDocument";
    const std::string form = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                             R"(<input type="text" name="username" label="Username:"/></form></auth></config-auth>)";
    auto relayed = request(63, [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(form); });
    HeldPoints points;
    std::thread::id cancelledOn;
    points.onReach("CancelAndLogout.endReported", [&] { cancelledOn = std::this_thread::get_id(); });
    points.hold(reading);
    std::thread agentLink([&] { EXPECT_EQ(deliver(*relayed), 0); });
    ASSERT_TRUE(points.waitUntilHeld(reading));

    std::thread([&] { EXPECT_EQ(m_mgr->cancelUserAuth(false), 0); }).join();

    EXPECT_TRUE(m_agent.notices().empty()) << "nothing of the cancel beside the agent's road";
    EXPECT_EQ(m_host.count("state: " + std::to_string(static_cast<int>(DISCONNECTED))), 0);
    const std::thread::id agentLinkId = agentLink.get_id();
    points.release(reading);
    agentLink.join();

    EXPECT_EQ(cancelledOn, agentLinkId);
    EXPECT_THAT(m_agent.notices(), ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
    EXPECT_EQ(m_host.count("state: " + std::to_string(static_cast<int>(DISCONNECTED))), 1);
    EXPECT_EQ(m_agent.count(), 0u) << "the form is not answered";
}

TEST_F(ConnectMgrIpsecTest, ASecondRequestReplacesThePendingOne)
{
    vqc_test::LogCapture log;
    auto eap = request(1, [](UserAuthenticationTlv& t)
                       { return t.SetEapCredentialsRequest("Sign in", "Username:", "Password:", ""); });
    auto second = request(2, [](UserAuthenticationTlv& t)
                          { return t.SetEapCredentialsRequest("Again", "Username:", "Password:", ""); });

    EXPECT_EQ(deliver(*eap), 0);
    EXPECT_TRUE(m_mgr->agentReplies().hasPendingUserAuthRequest());
    EXPECT_EQ(deliver(*second), 0);
    EXPECT_EQ(log.count("Unexpected User Auth while User Auth is in progress"), 1u);
    EXPECT_EQ(m_mgr->agentReplies().sendEapCredentialsResponseToAgent("alice", "pw"), 0);

    ASSERT_EQ(m_agent.count(), 1u);
    EXPECT_EQ(m_agent.replies[0]->getRequestId(), 2u);
    std::string identity;
    std::string password;
    EXPECT_EQ(m_agent.replies[0]->GetEapCredentialsResponse(identity, password), 0);
    EXPECT_EQ(identity, "alice");
    EXPECT_EQ(password, "pw");
}

TEST_F(ConnectMgrIpsecTest, UnreadableOrUnknownRequestsGetNoReply)
{
    auto unknown = request(5, [](UserAuthenticationTlv& t)
                           { return t.setUserAuthType(static_cast<UserAuthenticationTlv::USERAUTHTYPE>(42)); });
    EXPECT_EQ(deliver(*unknown), CONNECTMGR_ERROR_NOT_IMPLEMENTED);
    // An aggregate-auth request without its document cannot be read.
    auto empty = request(6, [](UserAuthenticationTlv& t) { return t.SetTypeAsAggAuth(); });
    EXPECT_NE(deliver(*empty), 0);
    EXPECT_EQ(m_agent.count(), 0u);
}

TEST_F(ConnectMgrIpsecTest, ThumbprintRequestSkipsExpiredCandidatesAndAnswersWithTheNext)
{
    CertObj* expired = candidate("old", true);
    CertObj* valid = candidate("good", false);
    m_mgr->certificates().setClientCertList({expired, valid});
    auto thumbprint = request(9, [](UserAuthenticationTlv& t) { return t.SetCertThumbprintRequest(0); });

    EXPECT_EQ(deliver(*thumbprint), 0);
    ASSERT_EQ(m_agent.count(), 1u);
    CCertificateInfoTlv info;
    ASSERT_EQ(m_agent.replies[0]->GetCertThumbprintResponse(info), 0);
    std::string answered;
    EXPECT_EQ(info.GetThumbprint(answered), 0);
    EXPECT_EQ(answered, thumbprintOf("good"));
    EXPECT_EQ(m_mgr->getConnectIfcData().getClientAuthCert(), valid);
    EXPECT_EQ(m_mgr->certificates().nextClientCert(false), nullptr);
}

// A relayed form that asks for a client certificate: the first valid candidate
// becomes the attempt's and the init document goes back with the certificate flag,
// so that the agent adds its thumbprint; with no valid candidate the gateway gets
// the certificate-failure document.
TEST_F(ConnectMgrIpsecTest, RelayedCertificateRequestOffersTheNextValidCandidateOrTheFailure)
{
    const std::string xml = R"(<config-auth client="vpn" type="auth-request" aggregate-auth-version="2">)"
                            R"(<client-cert-request/></config-auth>)";
    struct Case
    {
        const char* name;
        bool withValidCandidate;
        const char* document;
        bool certificate;
    };
    for (const Case& c : {Case{"valid candidate", true, "type=\"init\"", true},
                          Case{"only an expired one", false, "client-cert-fail", false}})
    {
        SCOPED_TRACE(c.name);
        m_agent.replies.clear();
        m_mgr = std::make_unique<ConnectMgr>(m_host, m_agent, &m_clock);
        m_mgr->getConnectIfcData().setProtocolType(PROTOCOL_TYPE_IPSEC);
        CertObj* expired = candidate("old", true);
        CertObj* valid = c.withValidCandidate ? candidate("good", false) : nullptr;
        m_mgr->certificates().setClientCertList(valid != nullptr ? std::list<CertObj*>{expired, valid}
                                                                 : std::list<CertObj*>{expired});
        auto relayed = request(61, [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(xml); });

        EXPECT_EQ(deliver(*relayed), 0);
        ASSERT_EQ(m_agent.count(), 1u);
        std::string document;
        bool certificate = !c.certificate;
        bool bannerAccepted = false;
        bool aggAuthCertificate = true;
        ASSERT_EQ(m_agent.replies[0]->GetAggAuthResponse(document, certificate, bannerAccepted, aggAuthCertificate), 0);
        EXPECT_THAT(document, HasSubstr(c.document));
        EXPECT_EQ(certificate, c.certificate);
        EXPECT_FALSE(aggAuthCertificate);
        EXPECT_EQ(m_mgr->getConnectIfcData().getClientAuthCert(), valid);
    }
}

TEST_F(ConnectMgrIpsecTest, AggAuthThumbprintRequestAnswersWithTheSigningCertificate)
{
    auto request7 = [this]
    { return request(3, [](UserAuthenticationTlv& t) { return t.SetAggAuthCertThumbprintRequest(); }); };
    auto none = request7();
    EXPECT_EQ(deliver(*none), 0);
    m_mgr->getConnectIfcData().setAggAuthClientCert(candidate("second", false));
    auto some = request7();
    EXPECT_EQ(deliver(*some), 0);

    ASSERT_EQ(m_agent.count(), 2u);
    long failure = 0;
    EXPECT_EQ(m_agent.replies[0]->GetAggAuthCertThumbprintFailureResponse(failure), 0);
    EXPECT_EQ(failure, CONNECTMGR_ERROR_UNKNOWN);
    CCertificateInfoTlv info;
    ASSERT_EQ(m_agent.replies[1]->GetAggAuthCertThumbprintResponse(info), 0);
    std::string answered;
    EXPECT_EQ(info.GetThumbprint(answered), 0);
    EXPECT_EQ(answered, thumbprintOf("second"));
}

struct SigningCase
{
    const char* name;
    const char* requested; // the certificate the agent names
    long status;           // what handling the request returns
    bool replied;
};

void PrintTo(const SigningCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectMgrSigningTest : public ConnectMgrIpsecTest, public testing::WithParamInterface<SigningCase>
{
};

TEST_P(ConnectMgrSigningTest, OnlyTheOfferedCertificateSigns)
{
    const SigningCase& c = GetParam();
    CertObj* mine = candidate("mine", false);
    m_mgr->getConnectIfcData().setClientAuthCert(mine, mine->getClientCertificate());
    const std::string requested = thumbprintOf(c.requested);
    auto signing = request(11,
                           [&](UserAuthenticationTlv& t) {
                               return t.SetCertSigningRequest(requested, 0, {1, 2, 3}, HASH_ALG_SHA256);
                           });

    EXPECT_EQ(deliver(*signing), c.status);
    ASSERT_EQ(m_agent.count(), c.replied ? 1u : 0u);
    if (c.replied)
    {
        std::vector<unsigned char> signature;
        CCertificateInfoTlv info;
        ASSERT_EQ(m_agent.replies[0]->GetCertSigningResponse(signature, info), 0);
        EXPECT_EQ(std::string(signature.begin(), signature.end()), "sig:mine");
        ASSERT_FALSE(m_certs.back()->m_signCalls.empty());
        EXPECT_EQ(m_certs.back()->m_signCalls.back().data, std::string("\x01\x02\x03", 3));
    }
    else
    {
        EXPECT_TRUE(m_certs.back()->m_signCalls.empty());
        // The request stays pending: the agent's own wait decides.
        EXPECT_TRUE(m_mgr->agentReplies().hasPendingUserAuthRequest());
    }
}

INSTANTIATE_TEST_SUITE_P(Thumbprints, ConnectMgrSigningTest,
                         testing::Values(SigningCase{"Matching", "mine", 0, true},
                                         SigningCase{"Mismatched", "other", CONNECTMGR_ERROR_INVALID_CERT, false}),
                         [](const testing::TestParamInfo<SigningCase>& info) { return std::string(info.param.name); });

// The engine whose user has already answered the banner question.
class AnsweringHost : public FakeConnectMgrHost
{
public:
    bool isUserResponseSet() override { return answered; }
    bool getUserResponse() override { return accepted; }
    void setBanner(const std::string& banner) override { banners.push_back(banner); }

    bool answered = true;
    bool accepted = true;
    std::vector<std::string> banners;
};

std::string completeReply(const std::string& auth)
{
    return R"(<config-auth client="vpn" type="complete"><session-token>T0KEN</session-token>)" + auth +
           R"(<config client="vpn" type="private"><vpn-base-config></vpn-base-config></config></config-auth>)";
}

struct BannerCase
{
    const char* name;
    const char* auth;     // the relayed reply's auth element
    bool answered;        // whether the user answered the banner
    bool accepted;        // and how
    const char* document; // the reply document's type
    bool bannerAccepted;
    const char* reason; // in the logout document, or null
};

void PrintTo(const BannerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectMgrBannerTest : public ConnectMgrIpsecTest, public testing::WithParamInterface<BannerCase>
{
protected:
    AnsweringHost m_answering;
};

TEST_P(ConnectMgrBannerTest, CompleteReplyIsAcknowledgedOrLoggedOut)
{
    const BannerCase& c = GetParam();
    m_answering.eventModel = false;
    m_answering.answered = c.answered;
    m_answering.accepted = c.accepted;
    m_mgr = std::make_unique<ConnectMgr>(m_answering, m_agent, &m_clock);
    const std::string xml = completeReply(c.auth);
    auto relayed = request(51, [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(xml); });

    EXPECT_EQ(deliver(*relayed), 0);
    ASSERT_EQ(m_agent.count(), 1u);
    std::string document;
    bool certificate = true;
    bool bannerAccepted = !c.bannerAccepted;
    bool aggAuthCertificate = true;
    ASSERT_EQ(m_agent.replies[0]->GetAggAuthResponse(document, certificate, bannerAccepted, aggAuthCertificate), 0);
    EXPECT_THAT(document, HasSubstr(std::string("type=\"") + c.document + "\""));
    EXPECT_EQ(bannerAccepted, c.bannerAccepted);
    EXPECT_FALSE(certificate);
    EXPECT_FALSE(aggAuthCertificate);
    if (c.reason != nullptr)
    {
        EXPECT_THAT(document, HasSubstr(c.reason));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Banners, ConnectMgrBannerTest,
    testing::Values(BannerCase{"NoBanner", R"(<auth id="success"/>)", true, true, "ack", true, nullptr},
                    BannerCase{"Accepted", R"(<auth id="success"><banner>Authorized use only.</banner></auth>)", true,
                               true, "ack", true, nullptr},
                    BannerCase{"Declined", R"(<auth id="success"><banner>Authorized use only.</banner></auth>)", true,
                               false, "logout", false, "User rejected the post-authentication banner."},
                    BannerCase{"NotShown", R"(<auth id="success"><banner>Authorized use only.</banner></auth>)", false,
                               false, "logout", false, "Failed to display the post-authentication banner."}),
    [](const testing::TestParamInfo<BannerCase>& info) { return std::string(info.param.name); });

// A relayed "complete" reply after a browser login tells the application's
// window that the login is over; after another prompt no hint goes.
TEST_F(ConnectMgrIpsecTest, CompleteReplyAfterABrowserLoginHintsTheWindow)
{
    for (const bool browserLogin : {true, false})
    {
        SCOPED_TRACE(browserLogin ? "browser login" : "form");
        m_mgr = std::make_unique<ConnectMgr>(m_host, m_agent, &m_clock);
        m_mgr->setLastConnectType(browserLogin ? ConnectPromptType_SsoExternalBrowser : ConnectPromptType_Eap);
        const std::string xml = completeReply(R"(<auth id="success"/>)");
        auto relayed = request(52, [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(xml); });
        const int hintsBefore = m_host.count("hint: 6 6");

        EXPECT_EQ(deliver(*relayed), 0);

        EXPECT_EQ(m_host.count("hint: 6 6") - hintsBefore, browserLogin ? 1 : 0);
    }
    EXPECT_EQ(m_agent.count(), 2u);
}

// The connection manager whose question about an untrusted gateway is answered
// from the test.
class AskingConnectMgr : public ConnectMgr
{
public:
    using ConnectMgr::ConnectMgr;
    long OnPeerCertVerificationError(const std::string&, std::uint32_t reasons,
                                     const std::vector<unsigned char>&) override
    {
        asked.push_back(reasons);
        return answer;
    }

    std::vector<std::uint32_t> asked;
    long answer = 0;
};

struct ServerCertCase
{
    const char* name;
    long verifyStatus;
    unsigned int reasons;
    long answer; // the user's decision when asked
    bool asked;
    long replied; // the status the agent gets
};

void PrintTo(const ServerCertCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectMgrServerCertTest : public ConnectMgrIpsecTest, public testing::WithParamInterface<ServerCertCase>
{
protected:
    vqc_test::PrivateNamespace m_namespace;
};

TEST_P(ConnectMgrServerCertTest, TrustedConfirmableOrRefused)
{
    const ServerCertCase& c = GetParam();
    m_stores.state.verifyStatus = c.verifyStatus;
    m_stores.state.verifyReasons = c.reasons;
    config_test::expectInNamespace(m_namespace,
                                   [&]
                                   {
                                       PreferenceMgr* preferences = nullptr;
                                       ASSERT_EQ(PreferenceMgr::createSingletonInstance(
                                                     preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}),
                                                 0);
                                       AskingConnectMgr mgr(m_host, m_agent, &m_clock);
                                       mgr.answer = c.answer;
                                       CertObj* machine = candidate("machine", false);
                                       m_certs.back()->m_store = ApiCert::kMachineStores & 0x2;
                                       CertObj* user = candidate("user", false);
                                       mgr.certificates().setClientCertList({machine, user});
                                       auto serverCert =
                                           request(61,
                                                   [](UserAuthenticationTlv& t) {
                                                       return t.SetServerCertRequest("gate.example.test", {0x30, 0x03});
                                                   });

                                       EXPECT_EQ(mgr.SetInboundIpcMessage(serverCert->message, false), 0);
                                       ASSERT_EQ(m_agent.count(), 1u);
                                       long status = -1;
                                       EXPECT_EQ(m_agent.replies[0]->GetServerCertResponse(status), 0);
                                       EXPECT_EQ(status, c.replied);
                                       EXPECT_EQ(mgr.asked.size(), c.asked ? 1u : 0u);
                                       // A gateway accepted by the user no longer gets the machine's certificates.
                                       const bool accepted = c.asked && c.answer == 0;
                                       EXPECT_EQ(mgr.certificates().nextClientCert(false), accepted ? user : machine);
                                       preferences->releaseInstance();
                                   });
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, ConnectMgrServerCertTest,
    testing::Values(ServerCertCase{"Trusted", 0, 0, 0, false, 0},
                    ServerCertCase{"Malformed", CERTIFICATE_ERROR_VERIFY_MALFORMED, 0, 0, false,
                                   CERTIFICATE_ERROR_VERIFY_MALFORMED},
                    ServerCertCase{"NameMismatchAccepted", CERTIFICATE_ERROR_VERIFY_NAME_FAILED, 0x1, 0, true, 0},
                    ServerCertCase{"NameMismatchDeclined", CERTIFICATE_ERROR_VERIFY_NAME_FAILED, 0x1,
                                   CERTIFICATE_ERROR_USER_DECLINED_UNTRUSTED_CERT_ACCEPTANCE, true,
                                   CERTIFICATE_ERROR_USER_DECLINED_UNTRUSTED_CERT_ACCEPTANCE},
                    ServerCertCase{"Unrecoverable", 0, 0x1 | 0x40, 0, false, CONNECTMGR_ERROR_INVALID_CERT}),
    [](const testing::TestParamInfo<ServerCertCase>& info) { return std::string(info.param.name); });

struct AuthCompleteCase
{
    const char* name;
    const char* banner;
    bool accepted;
    long replied;
    bool addressesTaken;
};

void PrintTo(const AuthCompleteCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectMgrAuthCompleteTest : public ConnectMgrIpsecTest, public testing::WithParamInterface<AuthCompleteCase>
{
protected:
    AnsweringHost m_answering;
};

TEST_P(ConnectMgrAuthCompleteTest, BannerDecidesTheReply)
{
    const AuthCompleteCase& c = GetParam();
    m_answering.eventModel = false;
    m_answering.accepted = c.accepted;
    m_mgr = std::make_unique<ConnectMgr>(m_answering, m_agent, &m_clock);
    m_mgr->openRequestWithItsAttempt();
    const std::string banner = c.banner;
    auto complete =
        request(71,
                [&](UserAuthenticationTlv& t) {
                    return t.SetAuthCompleteRequest("T0KEN", "ID", {1, 2}, "", "", "198.51.100.5", "", banner);
                });

    EXPECT_EQ(deliver(*complete), 0);
    ASSERT_EQ(m_agent.count(), 1u);
    long status = -1;
    EXPECT_EQ(m_agent.replies[0]->GetAuthCompleteResponse(status), 0);
    EXPECT_EQ(status, c.replied);
    EXPECT_EQ(m_answering.banners.size(), banner.empty() ? 0u : 1u);
    EXPECT_EQ(m_mgr->getConnectIfcData().getPrimaryHostAddr().isZero(), !c.addressesTaken);
    EXPECT_EQ(m_mgr->isConnectRequestActive(), !c.addressesTaken);
    // The values the downloader arguments read are kept either way.
    EXPECT_EQ(m_mgr->getIkeConnectionInfo().authToken, "T0KEN");
    EXPECT_EQ(m_mgr->getIkeConnectionInfo().authData, (std::vector<unsigned char>{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Banners, ConnectMgrAuthCompleteTest,
                         testing::Values(AuthCompleteCase{"NoBanner", "", true, 0, true},
                                         AuthCompleteCase{"BannerAccepted", "Authorized use only.", true, 0, true},
                                         AuthCompleteCase{"BannerDeclined", "Authorized use only.", false,
                                                          CONNECTMGR_ERROR_USER_REJECTED_BANNER, false}),
                         [](const testing::TestParamInfo<AuthCompleteCase>& info)
                         { return std::string(info.param.name); });

// The engine that keeps what reaches the user: the prompts (ipsec_test::PromptHost),
// the banner questions, whose answer is yes, and the notices.
class UserSideHost : public ipsec_test::PromptHost
{
public:
    bool isUserResponseSet() override { return true; }
    bool getUserResponse() override { return true; }
    void setBanner(const std::string& banner) override { banners.push_back(banner); }

    std::vector<std::string> banners;
};

// The agent's request comes once the user's cancel has begun: the cancel's event
// waits on the manager's queue behind it. Nothing of the request reaches the user
// (no notice, banner, PIN prompt or question about the gateway's certificate) and
// nothing of the attempt changes (its certificate candidates stay); the agent,
// which waits for the answer, gets the failure of the request's kind with the
// cancel's status.
enum class LateRequest
{
    AuthComplete,   // of an EAP login with a banner
    CertThumbprint, // the next candidate
    CertSigning,    // with a key that needs its PIN
    ServerCert      // a chain the user would be asked about
};

struct LateRequestCase
{
    const char* name;
    LateRequest kind;
};

void PrintTo(const LateRequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class AgentRequestAfterTheCancel : public ConnectMgrIpsecTest, public testing::WithParamInterface<LateRequestCase>
{
protected:
    std::unique_ptr<Frame> lateRequest(LateRequest kind)
    {
        switch (kind)
        {
        case LateRequest::AuthComplete:
            return request(81,
                           [](UserAuthenticationTlv& t) {
                               return t.SetAuthCompleteRequest("T0KEN", "ID", {1}, "", "", "198.51.100.5", "",
                                                               "Authorized use only.");
                           });
        case LateRequest::CertThumbprint:
            return request(82, [](UserAuthenticationTlv& t) { return t.SetCertThumbprintRequest(0); });
        case LateRequest::CertSigning:
            return request(83,
                           [](UserAuthenticationTlv& t) {
                               return t.SetCertSigningRequest(thumbprintOf("mine"), 0, {1, 2, 3}, HASH_ALG_SHA256);
                           });
        case LateRequest::ServerCert:
            break;
        }
        return request(84,
                       [](UserAuthenticationTlv& t) {
                           return t.SetServerCertRequest("gate.example.test", {0x30, 0x03});
                       });
    }

    // The status of the agent's answer, read as the failure of the request's kind.
    static long failureIn(LateRequest kind, const UserAuthenticationTlv& answer)
    {
        long status = 0;
        long read = 0;
        switch (kind)
        {
        case LateRequest::AuthComplete:
            read = answer.GetAuthCompleteResponse(status);
            break;
        case LateRequest::CertThumbprint:
            read = answer.GetCertThumbprintFailureResponse(status);
            break;
        case LateRequest::CertSigning:
            read = answer.GetCertSigningFailureResponse(status);
            break;
        case LateRequest::ServerCert:
            read = answer.GetServerCertResponse(status);
            break;
        }
        EXPECT_EQ(read, 0) << "an answer of another kind";
        return status;
    }

    vqc_test::PrivateNamespace m_namespace;
    UserSideHost m_user;
};

TEST_P(AgentRequestAfterTheCancel, ShowsNothingAndTheAgentHearsOfTheCancel)
{
    const LateRequestCase& c = GetParam();
    m_stores.state.verifyStatus = CERTIFICATE_ERROR_VERIFY_NAME_FAILED;
    m_stores.state.verifyReasons = 0x1;
    config_test::expectInNamespace(
        m_namespace,
        [&]
        {
            PreferenceMgr* preferences = nullptr;
            ASSERT_EQ(
                PreferenceMgr::createSingletonInstance(preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}),
                0);
            m_user.eventModel = false;
            AskingConnectMgr mgr(m_user, m_agent, &m_clock);
            mgr.openRequestWithItsAttempt();
            CertObj* mine = candidate("mine", false);
            m_certs.back()->m_signStatus = CERTIFICATE_ERROR_BAD_PASSWORD;
            mgr.certificates().setClientCertList({mine});
            mgr.getConnectIfcData().setClientAuthCert(mine, mine->getClientCertificate());
            auto late = lateRequest(c.kind);
            ASSERT_EQ(mgr.createConnectEvent(), 0);
            ASSERT_EQ(mgr.cancelUserAuth(true), 0);
            ASSERT_TRUE(mgr.isAuthCancelled());

            EXPECT_EQ(mgr.SetInboundIpcMessage(late->message, false), 0);

            EXPECT_THAT(m_user.calls(), Not(Contains(StartsWith("notice: "))));
            EXPECT_TRUE(m_user.banners.empty());
            EXPECT_TRUE(m_user.prompts.empty());
            EXPECT_TRUE(mgr.asked.empty());
            EXPECT_EQ(mgr.certificates().nextClientCert(false), mine);
            ASSERT_EQ(m_agent.count(), 1u);
            EXPECT_EQ(failureIn(c.kind, *m_agent.replies[0]), CTRANSPORT_ERROR_USER_CANCELED);
            preferences->releaseInstance();
        });
}

INSTANTIATE_TEST_SUITE_P(Kinds, AgentRequestAfterTheCancel,
                         testing::Values(LateRequestCase{"AuthComplete", LateRequest::AuthComplete},
                                         LateRequestCase{"CertThumbprint", LateRequest::CertThumbprint},
                                         LateRequestCase{"CertSigning", LateRequest::CertSigning},
                                         LateRequestCase{"ServerCert", LateRequest::ServerCert}),
                         [](const testing::TestParamInfo<LateRequestCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ConnectMgrIpsecTest, NextClientCertCandidates)
{
    EXPECT_EQ(m_mgr->certificates().nextClientCert(false), nullptr);
    EXPECT_EQ(m_mgr->certificates().getNextClientCert(), nullptr);

    CertObj* a = candidate("a", false);
    CertObj* b = candidate("b", false);
    m_mgr->certificates().setClientCertList({a, b});
    EXPECT_EQ(m_mgr->certificates().nextClientCert(false), a);
    EXPECT_EQ(m_mgr->certificates().getNextClientCert(), a);
    EXPECT_EQ(m_mgr->certificates().getNextClientCert(), b);
    EXPECT_EQ(m_mgr->certificates().getNextClientCert(), nullptr);

    // A look past an expired candidate takes the valid one it finds as well.
    CertObj* expired = candidate("x", true);
    m_mgr->certificates().setClientCertList({expired, b});
    EXPECT_EQ(m_mgr->certificates().nextClientCert(false), b);
    EXPECT_TRUE(m_mgr->certificates().getClientCertList().empty());
    EXPECT_EQ(m_mgr->certificates().getNextClientCert(), nullptr);
}

TEST_F(ConnectMgrIpsecTest, MismatchedEapPasswordsShowThePromptAgainAndSendNothing)
{
    auto eap = request(21, [](UserAuthenticationTlv& t)
                       { return t.SetEapCredentialsRequest("Sign in", "Username:", "Password:", "Verify Password:"); });
    ASSERT_EQ(deliver(*eap), 0);
    ConnectPromptInfo prompt("Connect");
    ASSERT_EQ(PromptTexts(m_mgr->context(), m_mgr->certificates())
                  .setPromptAttributeEap("", "Username:", "Password:", "Verify Password:", prompt),
              0);
    prompt.getPromptEntry(PromptEntry::Username)->setValue("alice");
    prompt.getPromptEntry(PromptEntry::Password)->setValue("one");
    prompt.getPromptEntry("verify_password")->setValue("two");

    answerRelayed(prompt);

    EXPECT_EQ(m_agent.count(), 0u);
    EXPECT_THAT(m_host.calls(), Contains("notice: Passwords do not match."));
    EXPECT_EQ(prompt.getPromptEntry(PromptEntry::Password)->getTrueValue(), "");
    EXPECT_EQ(prompt.getPromptEntry("verify_password")->getTrueValue(), "");
    EXPECT_TRUE(m_mgr->agentReplies().hasPendingUserAuthRequest());

    // Matching answers go to the agent; a prompt of another type is ignored.
    prompt.getPromptEntry(PromptEntry::Password)->setValue("same");
    prompt.getPromptEntry("verify_password")->setValue("same");
    ConnectPromptInfo other("Connect");
    other.setConnectPromptType(ConnectPromptType_Credentials);
    IpsecRelay(m_mgr->context(), m_mgr->agentReplies()).generateResponseIkev2(other);
    EXPECT_EQ(m_agent.count(), 0u);
    answerRelayed(prompt);
    ASSERT_EQ(m_agent.count(), 1u);
    std::string identity;
    std::string password;
    EXPECT_EQ(m_agent.replies[0]->GetEapCredentialsResponse(identity, password), 0);
    EXPECT_EQ(identity, "alice");
    EXPECT_EQ(password, "same");
}

// A software token's pages relayed by the agent, answered through a token front
// bound to the stand-in token library.
class IpsecTokenPages : public ConnectMgrIpsecTest
{
protected:
    void SetUp() override
    {
        ConnectMgrIpsecTest::SetUp();
        m_prompts.eventModel = false;
        m_mgr = std::make_unique<ConnectMgr>(m_prompts, m_agent, &m_clock);
        kStandIn = TokenLibraryStandIn{};
        kStandIn.now = 1900000000;
        long result = 0;
        m_mgr->tokenPages().useTokenManager(
            std::make_unique<TestSDIMgr>(m_prompts, "SoftwareToken", std::make_unique<StandInTokenFront>(result)));
        ASSERT_EQ(result, 0);
    }

    // The agent relays the token's main page (user name and PIN) as request id.
    void deliverMainPage(std::uint32_t id)
    {
        auto page = request(id,
                            [](UserAuthenticationTlv& t)
                            {
                                return t.SetAggAuthRequest(
                                    R"(<config-auth client="vpn" type="auth-request"><auth id="main" type="sdi">)"
                                    R"(<form><input type="text" name="username" label="Username:"/>)"
                                    R"(<input type="password" name="password" label="Password:"/></form>)"
                                    R"(</auth></config-auth>)");
                            });
        EXPECT_EQ(deliver(*page), 0);
    }

    // The token's next-passcode page, as the agent's request id.
    auto nextPasscodePage(std::uint32_t id)
    {
        return request(id,
                       [](UserAuthenticationTlv& t)
                       {
                           return t.SetAggAuthRequest(
                               R"(<config-auth client="vpn" type="auth-request"><auth id="next_passcode">)"
                               R"(<form><input type="password" name="password" label="Passcode:"/></form>)"
                               R"(</auth></config-auth>)");
                       });
    }

    // The password the agent's reply of index relays to the gateway.
    std::string relayedPassword(std::size_t index)
    {
        std::string document;
        bool certificate = false;
        bool bannerAccepted = false;
        bool aggAuthCertificate = false;
        EXPECT_EQ(
            m_agent.replies.at(index)->GetAggAuthResponse(document, certificate, bannerAccepted, aggAuthCertificate),
            0);
        const std::size_t start = document.find("<password>");
        const std::size_t end = document.find("</password>");
        if (start == std::string::npos || end == std::string::npos)
        {
            ADD_FAILURE() << document;
            return "";
        }
        return document.substr(start + 10, end - start - 10);
    }

    ipsec_test::PromptHost m_prompts;
};

// The user gives the PIN on the main page; the next-passcode page is the token
// manager's to answer: one next passcode is taken from the token and relayed,
// and the page never reaches the user.
TEST_F(IpsecTokenPages, NextPasscodePageIsAnsweredOnceWithoutTheUser)
{
    deliverMainPage(51);
    ASSERT_EQ(m_prompts.prompts.size(), 1u);
    ConnectPromptInfo answer = m_prompts.prompts[0];
    ASSERT_NE(answer.getPromptEntry(PromptEntry::Password), nullptr);
    EXPECT_EQ(answer.getPromptEntry(PromptEntry::Password)->getPromptLabel(), "PIN:");
    answer.getPromptEntry(PromptEntry::Username)->setValue("alice");
    answer.getPromptEntry(PromptEntry::Password)->setValue("9876");
    answerRelayed(answer);
    ASSERT_EQ(m_agent.count(), 1u);
    const std::string passcode = relayedPassword(0);
    EXPECT_EQ(passcode.rfind("9876T", 0), 0u);

    auto nextPage = nextPasscodePage(52);
    ASSERT_EQ(deliver(*nextPage), 0);

    const std::vector<std::string> calls = m_prompts.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "notice: Acquiring next passcode. Please wait."), 1);
    EXPECT_EQ(m_prompts.prompts.size(), 1u);
    ASSERT_EQ(m_agent.count(), 2u);
    EXPECT_EQ(m_agent.replies[1]->getRequestId(), 52u);
    const std::string nextPasscode = relayedPassword(1);
    EXPECT_EQ(nextPasscode.rfind("9876T", 0), 0u);
    EXPECT_NE(nextPasscode, passcode);
}

// The token manager cannot turn the PIN the user gave into a passcode (the token
// is gone by the time the answer comes): as on the SSL road the user is told, and
// the attempt ends at once (DISCONNECTED) with the agent told to disconnect;
// nothing is relayed to the gateway.
TEST_F(IpsecTokenPages, InputTheTokenManagerCannotProcessEndsTheAttempt)
{
    deliverMainPage(53);
    ASSERT_EQ(m_prompts.prompts.size(), 1u);
    ConnectPromptInfo answer = m_prompts.prompts[0];
    answer.getPromptEntry(PromptEntry::Username)->setValue("alice");
    answer.getPromptEntry(PromptEntry::Password)->setValue("9876");
    kStandIn.tokens = 0;

    answerRelayed(answer);

    EXPECT_EQ(m_agent.count(), 0u);
    EXPECT_THAT(m_prompts.calls(), Contains("notice: Passcode processing failure."));
    EXPECT_THAT(m_prompts.calls(), Contains("state: 4"));
    EXPECT_EQ(m_agent.disconnects.load(), 1);
}

// The token manager waits on the request's thread for a code of a token that
// shows no fresh one: the request's cancel from another thread, while that thread
// sleeps in the wait, ends the wait after that sleep, not after the 130 or 70
// seconds of token time it may last, and nothing is relayed for the page.
class CancelledTokenWait : public IpsecTokenPages
{
protected:
    void SetUp() override
    {
        IpsecTokenPages::SetUp();
        // The used passcodes are remembered by every front of the process: each
        // run has token time of its own, far from the others'.
        static std::time_t time = 2000000000;
        time += 100000;
        kStandIn.now = time;
    }

    // Runs work on a thread of its own, holds it in its first sleep, begins the
    // request's cancel and lets it go: the token time that passed meanwhile.
    std::time_t cancelledInItsSleep(const std::function<void()>& work)
    {
        RequestCancel& request = m_mgr->context().attempt().request();
        const std::time_t start = kStandIn.now;
        HeldPoints points;
        points.hold("CAbortToken.sleeping");
        std::thread road(work);
        const bool held = points.waitUntilHeld("CAbortToken.sleeping");
        EXPECT_TRUE(request.begin());
        points.release("CAbortToken.sleeping");
        road.join();
        EXPECT_TRUE(held);
        return kStandIn.now - start;
    }

    // Nothing of the wait the cancel ended reached the user: no failure of the
    // token, no page shown in place of its automatic answer.
    void expectNothingShownAfterTheCancel()
    {
        for (const std::string& call : m_prompts.calls())
        {
            EXPECT_EQ(call.find("failure"), std::string::npos) << call;
        }
        EXPECT_EQ(m_prompts.prompts.size(), 1u) << "only the main page was shown";
    }

    // The user's answer to the main page, with the PIN in it.
    ConnectPromptInfo answeredMainPage()
    {
        deliverMainPage(61);
        EXPECT_EQ(m_prompts.prompts.size(), 1u);
        ConnectPromptInfo answer = m_prompts.prompts.at(0);
        answer.getPromptEntry(PromptEntry::Username)->setValue("alice");
        answer.getPromptEntry(PromptEntry::Password)->setValue("9876");
        return answer;
    }
};

// The user's PIN, whose passcode was handed out already, on a token whose clock
// cannot move: the wait for a fresh passcode, as the answer is prepared.
TEST_F(CancelledTokenWait, TheRequestsCancelEndsTheWaitForAFreshPasscode)
{
    kStandIn.frozen = true;
    kStandIn.clockMovable = false;
    {
        long result = 0;
        StandInTokenFront earlier(result);
        const CAbortToken never;
        ASSERT_EQ(earlier.GenerateCodes("9876", false, never), 0);
    }
    ConnectPromptInfo answer = answeredMainPage();

    EXPECT_EQ(cancelledInItsSleep([&] { answerRelayed(answer); }), 1);
    EXPECT_EQ(m_agent.count(), 0u);
    expectNothingShownAfterTheCancel();
}

// The next-passcode page the agent relays, on a token that shows one code as
// current and next: the wait for the next passcode, as the page is read.
TEST_F(CancelledTokenWait, TheRequestsCancelEndsTheWaitForTheNextPasscode)
{
    ConnectPromptInfo answer = answeredMainPage();
    answerRelayed(answer);
    ASSERT_EQ(m_agent.count(), 1u);
    kStandIn.frozen = true;
    auto nextPage = nextPasscodePage(62);

    EXPECT_EQ(cancelledInItsSleep([&] { static_cast<void>(deliver(*nextPage)); }), 2);
    EXPECT_EQ(m_agent.count(), 1u);
    expectNothingShownAfterTheCancel();
}

struct OtherAnswerCase
{
    const char* name;
    bool eap;           // an EAP answer, else the PIN of the signing key
    bool tokenDialogue; // the token's main page was relayed before
    bool tokenGone;     // the token is gone by the time the answer comes
    bool ends;          // the token manager could not take the input: the attempt ends
};

void PrintTo(const OtherAnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class OtherRelayedAnswers : public IpsecTokenPages, public testing::WithParamInterface<OtherAnswerCase>
{
};

// An EAP answer and a signing key's PIN are answers of the user as a relayed form
// is: the token manager takes the input first (a PIN given on its main page becomes
// the passcode), and the prompt's type becomes the last connect type, in place of
// the browser login's that came before.
TEST_P(OtherRelayedAnswers, PassTheTokenManagerAndBecomeTheLastConnectType)
{
    const OtherAnswerCase& c = GetParam();
    if (c.tokenDialogue)
    {
        deliverMainPage(54);
    }
    std::unique_ptr<Frame> frame;
    if (c.eap)
    {
        frame = request(21, [](UserAuthenticationTlv& t)
                        { return t.SetEapCredentialsRequest("Sign in", "Username:", "Password:", ""); });
    }
    else
    {
        CertObj* mine = candidate("mine", false);
        m_certs.back()->m_signStatus = CERTIFICATE_ERROR_BAD_PASSWORD;
        m_mgr->getConnectIfcData().setClientAuthCert(mine, mine->getClientCertificate());
        frame = request(11,
                        [](UserAuthenticationTlv& t) {
                            return t.SetCertSigningRequest(thumbprintOf("mine"), 0, {1, 2, 3}, HASH_ALG_SHA256);
                        });
    }
    ASSERT_EQ(deliver(*frame), 0);
    ASSERT_FALSE(m_prompts.prompts.empty());
    ConnectPromptInfo answer = m_prompts.prompts.back();
    if (c.eap)
    {
        answer.getPromptEntry(PromptEntry::Username)->setValue("alice");
        answer.getPromptEntry(PromptEntry::Password)->setValue("9876");
    }
    else
    {
        ASSERT_NE(answer.getPromptEntry(DialogueTags::CertStorePswdTag), nullptr);
        answer.getPromptEntry(DialogueTags::CertStorePswdTag)->setValue("4321");
        m_certs.back()->m_signStatus = 0;
    }
    kStandIn.tokens = c.tokenGone ? 0 : 1;
    m_mgr->setLastConnectType(ConnectPromptType_SsoExternalBrowser);

    answerRelayed(answer);

    if (c.ends)
    {
        EXPECT_EQ(m_agent.count(), 0u);
        EXPECT_THAT(m_prompts.calls(), Contains("notice: Passcode processing failure."));
        EXPECT_THAT(m_prompts.calls(), Contains("state: 4"));
        EXPECT_EQ(m_agent.disconnects.load(), 1);
        return;
    }
    EXPECT_TRUE(m_mgr->isLastConnectType(answer.getConnectPromptType()));
    ASSERT_EQ(m_agent.count(), 1u);
    if (c.eap)
    {
        std::string identity;
        std::string password;
        ASSERT_EQ(m_agent.replies[0]->GetEapCredentialsResponse(identity, password), 0);
        // In the token dialogue the PIN went as the passcode.
        EXPECT_EQ(password == "9876", !c.tokenDialogue) << password;
        EXPECT_EQ(password.rfind("9876T", 0) == 0, c.tokenDialogue) << password;
    }
    else
    {
        std::vector<unsigned char> signature;
        CCertificateInfoTlv info;
        EXPECT_EQ(m_agent.replies[0]->GetCertSigningResponse(signature, info), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OtherRelayedAnswers,
                         testing::Values(OtherAnswerCase{"Eap", true, false, false, false},
                                         OtherAnswerCase{"EapInTheTokenDialogue", true, true, false, false},
                                         OtherAnswerCase{"EapTheTokenCannotTake", true, true, true, true},
                                         OtherAnswerCase{"KeyPin", false, false, false, false},
                                         // The token manager's main page takes a password, which a PIN
                                         // prompt does not have.
                                         OtherAnswerCase{"KeyPinInTheTokenDialogue", false, true, false, true}),
                         [](const testing::TestParamInfo<OtherAnswerCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ConnectMgrIpsecTest, EventModelQueuesCopiesExceptDownloaderArgumentRequests)
{
    auto thumbprint = request(31, [](UserAuthenticationTlv& t) { return t.SetCertThumbprintRequest(0); });
    EXPECT_TRUE(AttemptAgentMessages::shouldSendToThread(*thumbprint->message));

    // No thread runs: the copy waits on the queue, and the caller keeps its message.
    EXPECT_EQ(m_mgr->SetInboundIpcMessage(thumbprint->message, true), 0);
    EXPECT_FALSE(m_mgr->isIpcMsgQueueEmpty());
    EXPECT_EQ(m_agent.count(), 0u);
    EXPECT_EQ(m_mgr->processCachedIpcMessages(), 0);
    EXPECT_TRUE(m_mgr->isIpcMsgQueueEmpty());
    EXPECT_EQ(m_agent.count(), 1u);
    EXPECT_EQ(m_mgr->SetInboundIpcMessage(nullptr, true), GLOBAL_ERROR_NULL_POINTER);

    long status = 0;
    CRedirectTlv redirect(status);
    ASSERT_EQ(status, 0);
    Frame frame;
    ASSERT_EQ(redirect.getIpcMessage(frame.message), 0);
    EXPECT_TRUE(AttemptAgentMessages::shouldSendToThread(*frame.message));
}

TEST_F(ConnectMgrIpsecTest, RedirectMovesTheAttemptAndForgetsTheGatewayCertificate)
{
    long status = 0;
    CRedirectTlv redirect(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(redirect.SetRedirectAddress("other.example.test"), 0);
    ASSERT_EQ(redirect.SetPrimaryIPAddress("198.51.100.9"), 0);
    ASSERT_EQ(redirect.SetSecondaryIPAddress(""), 0);
    Frame frame;
    ASSERT_EQ(redirect.getIpcMessage(frame.message), 0);
    m_mgr->getConnectIfcData().setServerCertThumbprint("AABB");

    EXPECT_EQ(deliver(frame), 0);
    EXPECT_EQ(m_mgr->getConnectIfcData().getURL(), "https://other.example.test/");
    EXPECT_EQ(m_mgr->getConnectIfcData().getPrimaryHostAddr().getIPAddrStr(), std::string("198.51.100.9"));
    EXPECT_EQ(m_mgr->getConnectIfcData().getServerCertThumbprint(), "");
}

TEST_F(ConnectMgrIpsecTest, OtherMessagesAreUnexpected)
{
    long status = 0;
    CStateTlv state(status);
    ASSERT_EQ(status, 0);
    Frame frame;
    ASSERT_EQ(state.getIpcMessage(frame.message), 0);
    EXPECT_EQ(deliver(frame), GLOBAL_ERROR_UNEXPECTED);
}

// The pending request is read by the thread that handles the agent's requests
// while the thread that submits the user's answers consumes it: every request is
// answered at most once, and each answer names a request that was sent.
TEST_F(ConnectMgrIpsecTest, RequestsAndAnswersFromTwoThreads)
{
    constexpr int kRequests = 200;
    std::vector<std::unique_ptr<Frame>> frames;
    for (int i = 0; i < kRequests; ++i)
    {
        frames.push_back(request(1000 + i, [](UserAuthenticationTlv& t)
                                 { return t.SetEapCredentialsRequest("m", "Username:", "Password:", ""); }));
    }
    std::thread answers(
        [this]
        {
            for (int i = 0; i < kRequests; ++i)
            {
                static_cast<void>(m_mgr->agentReplies().sendEapCredentialsResponseToAgent("alice", "pw"));
            }
        });
    for (const auto& frame : frames)
    {
        EXPECT_EQ(deliver(*frame), 0);
    }
    answers.join();

    std::vector<std::uint32_t> ids;
    for (const auto& reply : m_agent.replies)
    {
        ids.push_back(reply->getRequestId());
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    for (const std::uint32_t id : ids)
    {
        EXPECT_GE(id, 1000u);
        EXPECT_LT(id, 1000u + kRequests);
    }
}
} // namespace

namespace
{
// The signing request is written by the thread that reads the agent's requests
// and taken by the thread that answers the PIN prompt; a request for a
// certificate the attempt never offered is never signed, whichever thread looks.
TEST_F(ConnectMgrIpsecTest, SigningRequestsAndPinAnswersFromTwoThreads)
{
    constexpr int kRequests = 100;
    CertObj* mine = candidate("mine", false);
    m_mgr->getConnectIfcData().setClientAuthCert(mine, mine->getClientCertificate());
    const std::string other = thumbprintOf("other");
    std::vector<std::unique_ptr<Frame>> frames;
    for (int i = 0; i < kRequests; ++i)
    {
        frames.push_back(request(2000 + i,
                                 [&](UserAuthenticationTlv& t) {
                                     return t.SetCertSigningRequest(other, 0, {1, 2, 3}, HASH_ALG_SHA256);
                                 }));
    }
    std::thread answers(
        [this]
        {
            for (int i = 0; i < kRequests; ++i)
            {
                EXPECT_EQ(m_mgr->ipsecCerts().handleCertSigningRequest(), CONNECTMGR_ERROR_BAD_PARAMETER);
            }
        });
    for (const auto& frame : frames)
    {
        EXPECT_EQ(deliver(*frame), CONNECTMGR_ERROR_INVALID_CERT);
    }
    answers.join();

    EXPECT_EQ(m_agent.count(), 0u);
    EXPECT_TRUE(m_certs.back()->m_signCalls.empty());
}
} // namespace

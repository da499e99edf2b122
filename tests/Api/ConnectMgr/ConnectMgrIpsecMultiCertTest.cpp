// The gateway's request for multiple certificates relayed by the agent on the
// IPsec path: the first pass names the certificate of the IKE exchange, the
// second signs the request with the user's certificate, the failure document when
// no certificate is left, a signing key that needs its PIN, relayed answers
// that the agent link refuses (the PIN's reply, a form's answers, a browser
// login's poll), an agent's signing request without data, the preferences that
// remember both certificates, and the reply-sent flag shared between the thread
// that reads the agent's requests and the one that starts the attempt.

#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Ipsec/IpsecCertificates.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Api/Model/PromptEntry.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "ConnectMgrIpsecFixture.h"
#include "LogCapture.h"
#include "PreferenceFixture.h"
#include "ReversibleDataCrypt.h"
#include "StatusCodes.h"

namespace
{
using cert_test::thumbprintOf;
using ipsec_test::ConnectMgrIpsecTest;
using ipsec_test::PromptHost;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The Base64 of "sig:" and the signing certificate's name, as the fake key signs.
const std::map<std::string, std::string> kSignatures = {{"second", "c2lnOnNlY29uZA=="}, {"third", "c2lnOnRoaXJk"}};

std::string multiCertRequest(bool accepted, const std::string& algorithm = "sha256")
{
    return std::string(R"(<config-auth client="vpn" type="auth-request" aggregate-auth-version="2">)") +
           (accepted ? "<cert-authenticated/>" : "") + "<multiple-client-cert-request><hash-algorithm>" + algorithm +
           "</hash-algorithm></multiple-client-cert-request></config-auth>";
}

// The reply document to the agent and its flags.
struct Relayed
{
    std::string document;
    bool certificate = false;
    bool aggAuthCertificate = false;
};

class ConnectMgrIpsecMultiCertTest : public ConnectMgrIpsecTest
{
protected:
    void SetUp() override
    {
        ConnectMgrIpsecTest::SetUp();
        m_prompts.eventModel = false;
        fresh();
    }

    // A new attempt whose init document spoke version 2, as the gateway's "hello" asks.
    void fresh()
    {
        m_agent.replies.clear();
        m_mgr = std::make_unique<ConnectMgr>(m_prompts, m_agent, &m_clock);
        data().setProtocolType(PROTOCOL_TYPE_IPSEC);
        static_cast<void>(m_mgr->getAggAuth().CreateInitXML("2"));
    }

    ConnectIfcData& data() { return m_mgr->getConnectIfcData(); }

    // The certificate of the IKE exchange, as the agent's thumbprint request leaves it.
    void useFirst()
    {
        CertObj* first = candidate("first", false);
        data().setClientAuthCert(first, first->getClientCertificate());
    }

    long relay(const std::string& xml)
    {
        auto frame = request(60 + static_cast<std::uint32_t>(m_agent.count()),
                             [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(xml); });
        return deliver(*frame);
    }

    Relayed reply(std::size_t index)
    {
        Relayed out;
        bool bannerAccepted = false;
        EXPECT_EQ(m_agent.replies.at(index)->GetAggAuthResponse(out.document, out.certificate, bannerAccepted,
                                                                out.aggAuthCertificate),
                  0);
        return out;
    }

    PromptHost m_prompts;
};

struct PassCase
{
    const char* name;
    bool accepted;                  // the request carries "cert-authenticated"
    std::vector<const char*> names; // the candidates in order
    std::vector<long> signStatus;   // of each candidate's key
    const char* contains;           // in the reply document
    const char* signer;             // the candidate that signed, or null
    bool certificate;
    bool aggAuthCertificate;
};

void PrintTo(const PassCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectMgrIpsecMultiCertPass : public ConnectMgrIpsecMultiCertTest, public testing::WithParamInterface<PassCase>
{
};

TEST_P(ConnectMgrIpsecMultiCertPass, RepliesThroughTheAgentWithTheFlagsOfThePass)
{
    const PassCase& c = GetParam();
    if (c.accepted)
    {
        useFirst();
    }
    std::list<CertObj*> candidates;
    for (std::size_t i = 0; i < c.names.size(); ++i)
    {
        candidates.push_back(candidate(c.names[i], false));
        m_certs.back()->m_signStatus = c.signStatus[i];
    }
    m_mgr->certificates().setClientCertList(candidates);
    const std::string xml = multiCertRequest(c.accepted);

    EXPECT_EQ(relay(xml), 0);

    ASSERT_EQ(m_agent.count(), 1u);
    const Relayed r = reply(0);
    EXPECT_THAT(r.document, HasSubstr(c.contains));
    EXPECT_EQ(r.certificate, c.certificate);
    EXPECT_EQ(r.aggAuthCertificate, c.aggAuthCertificate);
    EXPECT_TRUE(m_mgr->certSteps().isMultiCertReplySent());
    if (c.signer != nullptr)
    {
        EXPECT_THAT(r.document, HasSubstr(kSignatures.at(c.signer)));
        EXPECT_EQ(data().getAggAuthClientCert()->getCertThumbprint(), thumbprintOf(c.signer));
        // What is signed is the gateway's request exactly as relayed.
        EXPECT_EQ(m_certs.back()->m_signCalls.back().data, xml);
    }
    else
    {
        EXPECT_THAT(r.document, Not(HasSubstr("client-cert-auth-signature")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, ConnectMgrIpsecMultiCertPass,
    testing::Values(
        // Before the gateway accepted the IKE certificate: only its block, and the
        // agent adds its thumbprint.
        PassCase{"FirstPass", false, {"first"}, {0}, "client-cert-sent-via-protocol", nullptr, true, false},
        PassCase{"FirstPassWithoutCandidate", false, {}, {}, "client-cert-fail", nullptr, false, false},
        PassCase{"AcceptedSecondSigns", true, {"second"}, {0}, "client-cert-auth-signature", "second", false, true},
        PassCase{"FailingSignerGivesWayToTheNext",
                 true,
                 {"second", "third"},
                 {CERTIFICATE_ERROR_SIGN_FAILED, 0},
                 "client-cert-auth-signature",
                 "third",
                 false,
                 true},
        PassCase{"NoSignerLeft",
                 true,
                 {"second"},
                 {CERTIFICATE_ERROR_SIGN_FAILED},
                 "client-cert-fail",
                 nullptr,
                 false,
                 false}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectMgrIpsecMultiCertTest, RequestWithoutUsableAlgorithmGetsNoReply)
{
    useFirst();
    m_mgr->certificates().setClientCertList({candidate("second", false)});

    EXPECT_EQ(relay(multiCertRequest(true, "md5")), CONNECTMGR_ERROR_UNABLE_TO_PROCESS_AGGAUTH);
    EXPECT_EQ(m_agent.count(), 0u);
    EXPECT_FALSE(m_mgr->certSteps().isMultiCertReplySent());
}

// The whole exchange as the agent runs it: the first pass, the agent's request for
// the IKE certificate's thumbprint, the signed second pass and the agent's request
// for the signing certificate's thumbprint. A later request after a reply the
// gateway did not confirm drops that signer and signs with the next candidate.
TEST_F(ConnectMgrIpsecMultiCertTest, BothPassesAndTheAgentsThumbprintRequests)
{
    m_mgr->certificates().setClientCertList(
        {candidate("first", false), candidate("second", false), candidate("third", false)});

    ASSERT_EQ(relay(multiCertRequest(false)), 0);
    auto thumbprint = request(70, [](UserAuthenticationTlv& t) { return t.SetCertThumbprintRequest(0); });
    ASSERT_EQ(deliver(*thumbprint), 0);
    ASSERT_EQ(relay(multiCertRequest(true)), 0);
    auto signer = request(71, [](UserAuthenticationTlv& t) { return t.SetAggAuthCertThumbprintRequest(); });
    ASSERT_EQ(deliver(*signer), 0);
    ASSERT_EQ(relay(multiCertRequest(true)), 0);

    ASSERT_EQ(m_agent.count(), 5u);
    EXPECT_TRUE(reply(0).certificate);
    CCertificateInfoTlv info;
    std::string answered;
    ASSERT_EQ(m_agent.replies[1]->GetCertThumbprintResponse(info), 0);
    EXPECT_EQ(info.GetThumbprint(answered), 0);
    EXPECT_EQ(answered, thumbprintOf("first"));
    const Relayed second = reply(2);
    EXPECT_THAT(second.document, HasSubstr(kSignatures.at("second")));
    EXPECT_TRUE(second.aggAuthCertificate);
    ASSERT_EQ(m_agent.replies[3]->GetAggAuthCertThumbprintResponse(info), 0);
    EXPECT_EQ(info.GetThumbprint(answered), 0);
    EXPECT_EQ(answered, thumbprintOf("second"));
    const Relayed again = reply(4);
    EXPECT_THAT(again.document, HasSubstr(kSignatures.at("third")));
    EXPECT_THAT(again.document, Not(HasSubstr(kSignatures.at("second"))));
}

TEST_F(ConnectMgrIpsecMultiCertTest, SigningKeyThatNeedsItsPinSignsOnceThePinIsGiven)
{
    useFirst();
    m_mgr->certificates().setClientCertList({candidate("second", false)});
    m_certs.back()->m_signStatus = CERTIFICATE_ERROR_BAD_PASSWORD;

    EXPECT_EQ(relay(multiCertRequest(true)), 0);
    EXPECT_EQ(m_agent.count(), 0u);
    EXPECT_TRUE(m_mgr->agentReplies().hasPendingUserAuthRequest());

    givePin(m_prompts, *m_certs.back(), "4321");

    ASSERT_EQ(m_agent.count(), 1u);
    const Relayed r = reply(0);
    EXPECT_THAT(r.document, HasSubstr(kSignatures.at("second")));
    EXPECT_THAT(r.document, Not(HasSubstr("4321")));
    EXPECT_TRUE(r.aggAuthCertificate);
    EXPECT_FALSE(r.certificate);
    EXPECT_EQ(m_certs.back()->m_password, "4321");
    EXPECT_FALSE(m_mgr->agentReplies().hasPendingUserAuthRequest());
}

// The relayed answers: the signed reply once the key has its PIN, the answers to
// a relayed form, and the browser login's status poll.
enum class RelayedAnswer
{
    PinReply,
    FormAnswers,
    AuthPoll
};

void PrintTo(RelayedAnswer answer, std::ostream* out)
{
    static const char* const kNames[] = {"PinReply", "FormAnswers", "AuthPoll"};
    *out << kNames[static_cast<int>(answer)];
}

class ConnectMgrIpsecHandOver : public ConnectMgrIpsecMultiCertTest, public testing::WithParamInterface<RelayedAnswer>
{
};

// A relayed answer that cannot be handed to the agent: the failure is logged for
// the step that relays answers, whichever answer it was.
TEST_P(ConnectMgrIpsecHandOver, AFailedHandOverIsLoggedForTheRelayedAnswer)
{
    if (GetParam() == RelayedAnswer::PinReply)
    {
        useFirst();
        m_mgr->certificates().setClientCertList({candidate("second", false)});
        m_certs.back()->m_signStatus = CERTIFICATE_ERROR_BAD_PASSWORD;
        ASSERT_EQ(relay(multiCertRequest(true)), 0);
    }
    else
    {
        ASSERT_EQ(relay(R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                        R"(<input type="text" name="username" label="Username:"/>)"
                        R"(<input type="password" name="password" label="Password:"/>)"
                        R"(</form></auth></config-auth>)"),
                  0);
    }
    ASSERT_EQ(m_prompts.prompts.size(), 1u);
    m_agent.refusal = GLOBAL_ERROR_UNEXPECTED;
    vqc_test::LogCapture log;

    switch (GetParam())
    {
    case RelayedAnswer::PinReply:
        givePin(m_prompts, *m_certs.back(), "4321");
        break;
    case RelayedAnswer::FormAnswers:
    {
        ConnectPromptInfo answer = m_prompts.prompts[0];
        answer.getPromptEntry(PromptEntry::Username)->setValue("alice");
        answer.getPromptEntry(PromptEntry::Password)->setValue("s3cret");
        answerRelayed(answer);
        break;
    }
    case RelayedAnswer::AuthPoll:
    {
        IpsecRelay poll(m_mgr->context(), m_mgr->agentReplies());
        EXPECT_EQ(poll.resendAuthPollRequestIkev2(), 0);
        break;
    }
    }

    EXPECT_EQ(m_agent.count(), 0u);
    EXPECT_EQ(log.count("Function: sendResponseIkev2\n", 'E'), 1u);
    EXPECT_EQ(log.count("Invoked Function: ConnectMgr::sendAggAuthResponseToAgent\n"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConnectMgrIpsecHandOver,
                         testing::Values(RelayedAnswer::PinReply, RelayedAnswer::FormAnswers, RelayedAnswer::AuthPoll),
                         [](const testing::TestParamInfo<RelayedAnswer>& info)
                         { return testing::PrintToString(info.param); });

// After the signed reply the agent asks for a signature with the user's key,
// which needs its PIN: the PIN answers that request, not the gateway's.
TEST_F(ConnectMgrIpsecMultiCertTest, PinOfALaterSigningRequestAnswersThatRequest)
{
    useFirst();
    CertObj* first = data().getClientAuthCert();
    m_mgr->certificates().setClientCertList({candidate("second", false)});
    ASSERT_EQ(relay(multiCertRequest(true)), 0);
    ASSERT_EQ(m_agent.count(), 1u);
    m_certs.front()->m_signStatus = CERTIFICATE_ERROR_BAD_PASSWORD;
    const std::string thumbprint = first->getCertThumbprint();
    auto signing = request(80,
                           [&](UserAuthenticationTlv& t) {
                               return t.SetCertSigningRequest(thumbprint, 0, {1, 2, 3}, HASH_ALG_SHA256);
                           });
    ASSERT_EQ(deliver(*signing), 0);

    givePin(m_prompts, *m_certs.front(), "4321");

    ASSERT_EQ(m_agent.count(), 2u);
    EXPECT_EQ(m_agent.replies[1]->getRequestId(), 80u);
    std::vector<unsigned char> signature;
    CCertificateInfoTlv info;
    ASSERT_EQ(m_agent.replies[1]->GetCertSigningResponse(signature, info), 0);
    EXPECT_EQ(std::string(signature.begin(), signature.end()), "sig:first");
    EXPECT_EQ(m_certs.front()->m_password, "4321");
}

// A value cipher of the agent link that also carries an empty value (the
// marker alone), as a peer's cipher may; this one refuses to.
class EmptyValueCrypt : public vqc_test::ReversibleDataCrypt
{
public:
    static long Create(IDataCrypt*& crypt)
    {
        crypt = new EmptyValueCrypt;
        return 0;
    }
    long EncryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                          unsigned int& outLength) override
    {
        if (inLength != 0)
        {
            return ReversibleDataCrypt::EncryptDataAlloc(in, inLength, out, outLength);
        }
        out = new unsigned char[1]{MARKER};
        outLength = 1;
        return 0;
    }
    long DecryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                          unsigned int& outLength) override
    {
        if (inLength != 1 || in[0] != MARKER)
        {
            return ReversibleDataCrypt::DecryptDataAlloc(in, inLength, out, outLength);
        }
        out = new unsigned char[1]{};
        outLength = 0;
        return 0;
    }
};

// The agent asks for a signature over no data: it is refused before it is kept as
// the pending signing request (no thread that answers a PIN prompt may take it for
// a signer that waits), its status logged as a failed signing's, nothing is
// signed or answered, and no signer is left behind, so the PIN the user gives
// later for the gateway's multiple-certificate request signs that request.
TEST_F(ConnectMgrIpsecMultiCertTest, SigningRequestWithoutDataLeavesNoSignerBehind)
{
    useFirst();
    long status = 0;
    UserAuthenticationTlv signing(status, CIpcResponseInfo(CIpcResponseInfo::GenericResponseCB(), 80, 7),
                                  &EmptyValueCrypt::Create);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(signing.SetCertSigningRequest(data().getClientAuthCert()->getCertThumbprint(), 0, {}, HASH_ALG_SHA256),
              0);
    vqc_test::LogCapture log;
    EXPECT_EQ(m_mgr->ipsecCerts().processCertSigningRequest(signing), CONNECTMGR_ERROR_BAD_PARAMETER);
    // Its status is logged as the signing's.
    char code[32];
    std::snprintf(code, sizeof(code), "%d (0x%.8X)", static_cast<int>(CONNECTMGR_ERROR_BAD_PARAMETER),
                  static_cast<unsigned>(CONNECTMGR_ERROR_BAD_PARAMETER));
    EXPECT_EQ(
        log.count(std::string("Invoked Function: ConnectMgr::handleCertSigningRequest\nReturn Code: ") + code, 'E'),
        1u);
    EXPECT_EQ(m_agent.count(), 0u);
    EXPECT_TRUE(m_certs.front()->m_signCalls.empty());

    m_mgr->certificates().setClientCertList({candidate("second", false)});
    m_certs.back()->m_signStatus = CERTIFICATE_ERROR_BAD_PASSWORD;
    ASSERT_EQ(relay(multiCertRequest(true)), 0);
    givePin(m_prompts, *m_certs.back(), "4321");

    ASSERT_EQ(m_agent.count(), 1u);
    EXPECT_THAT(reply(0).document, HasSubstr(kSignatures.at("second")));
    EXPECT_EQ(m_certs.back()->m_password, "4321");
    EXPECT_TRUE(m_certs.front()->m_password.empty());
}

// Preferences that remember both certificates of an earlier attempt: the first
// request already gets the second certificate, with the IKE certificate's
// thumbprint requested as well. Without the remembered second certificate the
// first request is the first pass.
TEST_F(ConnectMgrIpsecMultiCertTest, RememberedCertificatesSkipTheFirstPass)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(""));
    cert_test::withPreferences(ns,
                               [&](PreferenceMgr&)
                               {
                                   for (const bool remembered : {true, false})
                                   {
                                       SCOPED_TRACE(remembered);
                                       fresh();
                                       useFirst();
                                       m_mgr->certificates().setClientCertList({candidate("second", false)});
                                       std::shared_ptr<UserPreferences> user = m_mgr->getUserPreferences();
                                       ASSERT_NE(user, nullptr);
                                       user->setClientCertThumbprint(thumbprintOf("first"));
                                       user->setMultiClientCertThumbprints(
                                           remembered ? std::list<std::string>{thumbprintOf("second")}
                                                      : std::list<std::string>{});

                                       ASSERT_EQ(relay(multiCertRequest(false)), 0);

                                       ASSERT_EQ(m_agent.count(), 1u);
                                       const Relayed r = reply(0);
                                       EXPECT_TRUE(r.certificate);
                                       EXPECT_EQ(r.aggAuthCertificate, remembered);
                                   }
                               });
}

// The reply-sent flag is read and written by the thread that handles the relayed
// requests while the thread that starts an attempt resets it: every request is
// answered once, with the IKE certificate kept at the front of the candidates.
TEST_F(ConnectMgrIpsecMultiCertTest, RelayedRequestsAndAttemptStartsFromTwoThreads)
{
    constexpr int kRequests = 100;
    m_mgr->certificates().setClientCertList({candidate("first", false)});
    std::vector<std::unique_ptr<ipsec_test::Frame>> frames;
    const std::string xml = multiCertRequest(false);
    for (int i = 0; i < kRequests; ++i)
    {
        frames.push_back(request(3000 + i, [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(xml); }));
    }
    std::thread starts(
        [this]
        {
            for (int i = 0; i < kRequests; ++i)
            {
                m_mgr->certSteps().setMultiCertReplySent(false);
            }
        });
    for (const auto& frame : frames)
    {
        EXPECT_EQ(deliver(*frame), 0);
    }
    starts.join();

    ASSERT_EQ(m_agent.count(), static_cast<std::size_t>(kRequests));
    for (std::size_t i = 0; i < m_agent.count(); ++i)
    {
        EXPECT_TRUE(reply(i).certificate);
    }
}
} // namespace

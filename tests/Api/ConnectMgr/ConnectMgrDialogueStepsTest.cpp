// Later steps of the authentication dialogue: a form that says the user's
// certificate was accepted, the posture token the gateway must confirm before the
// answers go out, the answers whose request, reply or new connection fails, the
// answers' document once sent and what a retry sends, the token manager and the
// choice of the gateway's certificate authority, and the logout on the IPsec path.

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Certificates/CertObj.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Api/ConnectMgr/Forms/ReplyReader.h"
#include "Api/ConnectMgr/Ipsec/IpsecAnswers.h"
#include "Api/Model/PromptEntry.h"
#include "CertFakes.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "CommonCrypt/CDataCrypt.h"
#include "ConnectMgrFixture.h"
#include "InMemoryCrypt.h"
#include "LogCapture.h"
#include "NamespaceChecks.h"
#include "StatusCodes.h"
#include "TestSDIMgr.h"
#include "TokenLibraryStandIn.h"

namespace
{
using cert_test::FakeCertificate;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The agent model that keeps every frame sent to the agent, parsed back.
class RecordingAgent : public FakeConnectMgrAgent
{
public:
    long SendIpcMessageToAgent(const CIpcMessage& message) override
    {
        long status = 0;
        replies.push_back(std::make_unique<UserAuthenticationTlv>(status, message, &CDataCrypt::CreateDataCrypt));
        return status;
    }
    long notifyAgentOfConnectHost(const std::string& host, const std::string& profile, const std::string& protocol,
                                  bool determineProxy, const std::shared_ptr<const CAbortToken>& abort) override
    {
        notified.push_back(host);
        return FakeConnectMgrAgent::notifyAgentOfConnectHost(host, profile, protocol, determineProxy, abort);
    }
    long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification) override
    {
        std::string host;
        EXPECT_EQ(notification.GetHostAddress(host), 0);
        noticeHosts.push_back(host);
        return FakeConnectMgrAgent::sendPreTunnelNotification(notification);
    }

    std::vector<std::unique_ptr<UserAuthenticationTlv>> replies;
    // The hosts of the connect-host notices, which go unanswered.
    std::vector<std::string> notified;
    // The host each pre-tunnel notice (a failure or a cancel) names.
    std::vector<std::string> noticeHosts;
};

// The engine whose user last had the prompt the test sets; it keeps the last
// VPN error it is told.
class PromptingHost : public FakeConnectMgrHost
{
public:
    ConnectPromptInfo getConnectPromptInfo() override { return current; }
    void setLastVpnError(VPNError error) override { lastVpnError = static_cast<int>(error); }

    ConnectPromptInfo current{"Connect"};
    int lastVpnError = 0;
};

std::string authRequest(const std::string& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type="auth-request">)" + body +
           "</config-auth>";
}

class DialogueSteps : public ConnectMgrFixture<PromptingHost, RecordingAgent>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_crypt.ready());
        m_host.eventModel = false;
        ConnectMgrFixture::SetUp();
        m_mgr->getAggAuth().setAggAuthMarker("1");
        data().setProtocolType(PROTOCOL_TYPE_SSL);
    }

    // The agent's pending request that the next reply answers.
    void agentAsks()
    {
        long status = 0;
        UserAuthenticationTlv request(status, CIpcResponseInfo(CIpcResponseInfo::GenericResponseCB(), 31, 7),
                                      &CDataCrypt::CreateDataCrypt);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(request.SetEapCredentialsRequest("Sign in", "Username:", "Password:", ""), 0);
        CIpcMessage* frame = nullptr;
        ASSERT_EQ(request.getIpcMessage(frame), 0);
        ASSERT_EQ(m_mgr->SetInboundIpcMessage(frame, false), 0);
        frame->destroyIpcMessage();
        m_agent.replies.clear();
    }

    // The gateway's token page, shown to the user, answered through a software
    // token that is gone by the time the answer comes: the token manager cannot
    // turn the PIN the user gives into a passcode.
    void tokenPageWhoseTokenIsGone(GatewayScript& gateway)
    {
        kStandIn = TokenLibraryStandIn{};
        long result = 0;
        m_mgr->tokenPages().useTokenManager(
            std::make_unique<TestSDIMgr>(m_host, "SoftwareToken", std::make_unique<StandInTokenFront>(result)));
        ASSERT_EQ(result, 0);
        m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(gateway));
        data().setContentType(ConnectIfcData::CT_XML);
        data().setAggAuthMarker("1");
        data().setResponseType(ConnectIfcData::RT_CONNECTED);
        data().setResponseString(authRequest(R"(<auth id="main" type="sdi"><form>)"
                                             R"(<input type="text" name="username" label="Username:"/>)"
                                             R"(<input type="password" name="password" label="Password:"/>)"
                                             R"(</form></auth>)"));
        ASSERT_TRUE(m_mgr->processIfcData());
        kStandIn.tokens = 0;
    }

    // A form prompt answered with a user name and a password.
    static ConnectPromptInfo answeredForm()
    {
        ConnectPromptInfo prompt("Connect");
        prompt.setConnectPromptType(ConnectPromptType_Credentials);
        prompt.addPromptEntry(new PromptEntry(PromptEntry::Username, "Username:", Prompt_Input, "alice", {}));
        prompt.addPromptEntry(new PromptEntry(PromptEntry::Password, "Password:", Prompt_Password, "s3cret", {}));
        return prompt;
    }

    vqc_test::InMemoryCrypt m_crypt;
};

struct AcceptedCase
{
    const char* name;
    const char* body;
    bool signingHeld;
    bool remembered;
};

// The gateway's word that the user's certificate was accepted counts only inside
// the form and only for a signing certificate the attempt holds; its thumbprint
// then replaces every remembered one.
TEST_F(DialogueSteps, AcceptedCertificateIsMarkedAndRememberedAlone)
{
    const char kForm[] = R"(<form><input type="password" name="password"/></form>)";
    const std::string inAuth = std::string(R"(<auth id="main"><multi-cert-authenticated/>)") + kForm + "</auth>";
    const std::string outside = std::string(R"(<multi-cert-authenticated/><auth id="main">)") + kForm + "</auth>";
    const std::string plain = std::string(R"(<auth id="main">)") + kForm + "</auth>";
    const std::vector<AcceptedCase> cases = {
        {"AcceptedWithSigningCertificate", inAuth.c_str(), true, true},
        {"AcceptedWithoutSigningCertificate", inAuth.c_str(), false, false},
        {"NotSaid", plain.c_str(), true, false},
        {"SaidOutsideTheForm", outside.c_str(), true, false},
    };
    vqc_test::PrivateNamespace ns;
    config_test::expectInNamespace(
        ns,
        [&]
        {
            PreferenceMgr* preferences = nullptr;
            ASSERT_EQ(
                PreferenceMgr::createSingletonInstance(preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, false, {}),
                0);
            std::unique_ptr<FakeCertificate> certificate(FakeCertificate::valid("second", 1));
            CertObj signing(certificate.get(), CertType_None, false);
            const std::list<std::string> old = {"0LD1", "0LD2"};
            for (const AcceptedCase& c : cases)
            {
                const std::shared_ptr<UserPreferences> user = m_mgr->getUserPreferences();
                ASSERT_NE(user, nullptr);
                user->setMultiClientCertThumbprints(old);
                data().setMultiCertAuthenticated(false);
                data().setAggAuthClientCert(c.signingHeld ? &signing : nullptr);
                ConnectPromptInfo prompt("Connect");
                std::string reply;
                bool certFlag = false;
                bool aggCertFlag = false;

                EXPECT_TRUE(services().replyReader.processResponseStringFromSG(authRequest(c.body), prompt, reply,
                                                                               certFlag, aggCertFlag))
                    << c.name;

                EXPECT_NE(prompt.getPromptEntry(PromptEntry::Password), nullptr) << c.name;
                EXPECT_EQ(data().isMultiCertAuthenticated(), c.remembered) << c.name;
                const std::list<std::string> expected =
                    c.remembered ? std::list<std::string>{signing.getCertThumbprint()} : old;
                EXPECT_EQ(m_mgr->getUserPreferences()->getMultiClientCertThumbprints(), expected) << c.name;
            }
            EXPECT_FALSE(signing.getCertThumbprint().empty());
            data().clearAggAuthClientCert();
            preferences->releaseInstance();
        });
}

// The gateway took the TLS certificate and asks for a second one, but no candidate
// is left: it learns that certificate authentication failed. No new TLS
// certificate is looked for, so the last VPN error does not blame the accepted one.
TEST_F(DialogueSteps, NoSecondCertificateLeftReportsTheFailureWithoutBlamingTheFirst)
{
    std::unique_ptr<FakeCertificate> certificate(FakeCertificate::valid("first", 1));
    CertObj first(certificate.get(), CertType_None, false);
    data().setClientAuthCert(&first, certificate.get());
    data().setContentType(ConnectIfcData::CT_XML);
    data().setAggAuthMarker("1");
    data().setResponseType(ConnectIfcData::RT_CONNECTED);
    data().setResponseString(authRequest("<cert-authenticated/><multiple-client-cert-request>"
                                         "<hash-algorithm>sha256</hash-algorithm></multiple-client-cert-request>"));

    EXPECT_TRUE(m_mgr->processIfcData());

    EXPECT_TRUE(data().getReconnect());
    EXPECT_THAT(data().getAggAuthRequest(), HasSubstr("<client-cert-fail"));
    EXPECT_THAT(m_host.calls(), Contains("notice: No valid certificates available for authentication."));
    EXPECT_FALSE(data().hasClientAuthCert());
    EXPECT_EQ(m_host.lastVpnError, 0);
}

struct TokenCase
{
    const char* name;
    bool verifiedBefore;
    int apiState;
    const char* scanText;
    long checkStatus;
    bool confirms;
    int checks;
    bool sent;
    const char* shown; // a notice expected, or null
};

// Answers that follow a posture run go out only once the gateway confirmed the
// posture token; otherwise nothing (not the password) is sent and the attempt ends.
TEST_F(DialogueSteps, AnswersWaitForThePostureTokensConfirmation)
{
    constexpr const char* kFailed = "An error has occurred while running Zenprobe. Please attempt to connect again.";
    for (const TokenCase& c : {
             TokenCase{"Confirmed", false, 2, "", 0, true, 1, true, nullptr},
             TokenCase{"ConfirmedEarlier", true, 2, "", 0, false, 0, true, nullptr},
             TokenCase{"ScanStillRunning", false, 1, "Checking the firewall", 0, true, 1, true,
                       "Checking the firewall"},
             TokenCase{"CheckFails", false, 2, "", CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID, false, 1, false, kFailed},
             TokenCase{"NotConfirmed", false, 2, "", 0, false, 1, false, kFailed},
         })
    {
        PromptingHost host;
        RecordingAgent agent;
        ConnectMgr mgr(host, agent, &m_clock);
        mgr.getAggAuth().setAggAuthMarker("1");
        GatewayScript gateway;
        gateway.tokenCheckStatus = c.checkStatus;
        gateway.tokenConfirmed = c.confirms;
        mgr.setConnectIfc(std::make_unique<ScriptedConnectIfc>(gateway));
        ConnectIfcData& attempt = mgr.getConnectIfcData();
        attempt.setProtocolType(PROTOCOL_TYPE_SSL);
        attempt.setNimbrelToken("T0KEN");
        attempt.setProcessedNimbrelData();
        attempt.setNimbrelApiState(c.apiState);
        attempt.setZenprobeText(c.scanText);
        if (c.verifiedBefore)
        {
            attempt.setNimbrelTokenVerified();
        }
        ConnectPromptInfo prompt = answeredForm();

        mgr.sendResponse(prompt);

        EXPECT_EQ(gateway.tokenChecks, c.checks) << c.name;
        if (c.sent)
        {
            ASSERT_EQ(gateway.requests.size(), 1u) << c.name;
            EXPECT_THAT(gateway.requests[0], AllOf(HasSubstr("alice"), HasSubstr("T0KEN"))) << c.name;
        }
        else
        {
            EXPECT_THAT(gateway.requests, IsEmpty()) << c.name;
            EXPECT_THAT(host.calls(), Contains("state: " + std::to_string(static_cast<int>(DISCONNECTED)))) << c.name;
        }
        if (c.shown != nullptr)
        {
            const std::vector<std::string> calls = host.calls();
            const auto shown = std::find(calls.begin(), calls.end(), std::string("notice: ") + c.shown);
            ASSERT_NE(shown, calls.end()) << c.name;
            // The posture failure replaces the notices still waiting; the scan's text does not.
            EXPECT_EQ(shown != calls.begin() && *(shown - 1) == "notices cleared", !c.sent) << c.name;
        }
        else
        {
            EXPECT_THAT(host.calls(), Not(Contains(HasSubstr("Zenprobe")))) << c.name;
        }
    }
}

// The gateway conversation whose replies come in the class (and with the last
// error) the test gives.
class ClassifiedGateway : public ScriptedConnectIfc
{
public:
    ClassifiedGateway(GatewayScript& script, ConnectIfcData::ResponseType type, long error)
        : ScriptedConnectIfc(script), m_type(type), m_error(error)
    {
    }
    long send(ConnectIfcData& data) override
    {
        const long status = ScriptedConnectIfc::send(data);
        data.setResponseType(m_type);
        data.setLastError("", m_error, false);
        return status;
    }

private:
    ConnectIfcData::ResponseType m_type;
    long m_error;
};

struct AnswerEndCase
{
    const char* name;
    bool sendRefused; // the agent's connection request is pending: nothing can be sent
    const char* reply;
    ConnectIfcData::ResponseType type;
    long error;
    bool backupHost;                   // a backup host is listed
    std::vector<std::string> notified; // the hosts the agent is told of
    const char* logged;                // the failure logged where the answer's road ended
    bool failureShown;                 // "Connection attempt has failed." of a garbled reply
    const char* failureHost = nullptr; // the host the agent's failure notice names, when checked
};

// The answers' request that cannot be made ends the call: the reply before it (a
// garbled one here) is not examined. A reply that fails its examination, and a
// new connection the reply asks for that fails, are logged where they fail. The
// attempt was sent on from the configured host to a second gateway name: the new
// connection is the SSL road's from the host of the attempt's URL, the agent told
// of it only when the attempt moved to a backup host because the gateway could
// not be reached, and a reply that fails its examination is reported to the agent
// for the host that gave it. Each ends the attempt (DISCONNECTED).
TEST_F(DialogueSteps, AnswersWhoseRoadFailsEndTheAttemptWhereTheyFail)
{
    const char kGarbled[] = "<config-auth client=";
    for (const AnswerEndCase& c : {
             AnswerEndCase{"SendRefused",
                           true,
                           "",
                           ConnectIfcData::RT_CONNECTED,
                           0,
                           false,
                           {},
                           "Invoked Function: ConnectMgr::doConnectIfcConnect\n",
                           false},
             AnswerEndCase{"ReplyFailsItsExamination",
                           false,
                           kGarbled,
                           ConnectIfcData::RT_CONNECTED,
                           0,
                           false,
                           {},
                           "ConnectMgr::processIfcData failed",
                           true,
                           "https://gw2.test"},
             AnswerEndCase{"NewConnectionToTheSameHost",
                           false,
                           "",
                           ConnectIfcData::RT_FAILED,
                           CTRANSPORT_ERROR_EMPTY_REPLY,
                           false,
                           {},
                           "ConnectMgr::connect failed",
                           false},
             AnswerEndCase{"NewConnectionToABackupHost",
                           false,
                           "",
                           ConnectIfcData::RT_HOST_UNREACHABLE,
                           0,
                           true,
                           {"backup.test"},
                           "ConnectMgr::connect failed",
                           false},
         })
    {
        PromptingHost host;
        host.eventModel = false;
        RecordingAgent agent;
        ConnectMgr mgr(host, agent, &m_clock);
        mgr.getAggAuth().setAggAuthMarker("1");
        GatewayScript gateway;
        gateway.replies = {c.reply};
        mgr.setConnectIfc(std::make_unique<ClassifiedGateway>(gateway, c.type, c.error));
        ConnectIfcData& attempt = mgr.getConnectIfcData();
        attempt.setProtocolType(PROTOCOL_TYPE_SSL);
        attempt.setHost("https://gw2.test");
        mgr.SetConnectHost("gateway.test");
        if (c.backupHost)
        {
            mgr.context().attempt().hosts().setBackupHosts({"backup.test"});
        }
        attempt.setContentType(ConnectIfcData::CT_XML);
        attempt.setResponseString(kGarbled);
        mgr.context().attempt().setAgentConnectIfcRequestPending(c.sendRefused);
        ConnectPromptInfo prompt = answeredForm();
        vqc_test::LogCapture log;

        mgr.sendResponse(prompt);

        EXPECT_EQ(gateway.requests.size(), c.sendRefused ? 0u : 1u) << c.name;
        EXPECT_EQ(agent.notified, c.notified) << c.name;
        EXPECT_EQ(log.count(c.logged, 'E'), 1u) << c.name;
        EXPECT_EQ(host.count("notice: Connection attempt has failed.") > 0, c.failureShown) << c.name;
        EXPECT_THAT(host.calls(), Contains("state: " + std::to_string(static_cast<int>(DISCONNECTED)))) << c.name;
        if (c.failureHost != nullptr)
        {
            EXPECT_THAT(agent.noticeHosts, ElementsAre(c.failureHost)) << c.name;
        }
    }
}

// A conversation (see ClassifiedGateway) that notes, when the attempt drops it,
// the document the attempt then holds for its next request.
class NotingGateway : public ClassifiedGateway
{
public:
    NotingGateway(GatewayScript& script, ConnectIfcData::ResponseType type, ConnectIfcData& data,
                  std::vector<std::string>& dropped)
        : ClassifiedGateway(script, type, 0), m_data(data), m_dropped(dropped)
    {
    }
    ~NotingGateway() override { m_dropped.push_back(m_data.getAggAuthRequest()); }

private:
    ConnectIfcData& m_data;
    std::vector<std::string>& m_dropped;
};

struct DocumentCase
{
    const char* name;
    const char* reply;
    ConnectIfcData::ResponseType type;
    bool secondaryAddress; // the agent gave the gateway a second address
    bool viaProxy;         // the attempt goes through a proxy
    const char* held;      // in the document the attempt still holds, or null: the password is not held
    const char* handedOn;  // in the document the new connection the reply asks for sends, or null: none made
};

// The auth-reply document holds the password: once the gateway has it, the
// attempt keeps it no longer. A new connection the reply asks for sends what the
// reply leads to (the init document of a "hello"); a request that never reached
// the gateway is made again as it was, on the gateway's other address or once the
// proxy has its credentials.
TEST_F(DialogueSteps, TheAnswersDocumentGoesOnceTheGatewayHasItAndARetrySendsWhatItMust)
{
    const std::string form = authRequest(R"(<auth id="main"><form><input type="text" name="username"/>)"
                                         R"(<input type="password" name="password"/></form></auth>)");
    const std::string hello = R"(<config-auth client="vpn" type="hello" aggregate-auth-version="2"></config-auth>)";
    for (const DocumentCase& c : {
             DocumentCase{"FurtherForm", form.c_str(), ConnectIfcData::RT_CONNECTED, false, false, nullptr, nullptr},
             DocumentCase{"HelloAsksForANewConnection", hello.c_str(), ConnectIfcData::RT_CONNECTED, false, false,
                          nullptr, R"(type="init")"},
             DocumentCase{"UnreachableAddressRetriedOnTheOther", "", ConnectIfcData::RT_HOST_UNREACHABLE, true, false,
                          nullptr, "s3cret"},
             DocumentCase{"ProxyAsksForItsCredentials", "", ConnectIfcData::RT_REQUEST_PROXY_AUTH, false, true,
                          "s3cret", nullptr},
         })
    {
        std::vector<std::string> dropped;
        PromptingHost host;
        host.eventModel = false;
        RecordingAgent agent;
        ConnectMgr mgr(host, agent, &m_clock);
        mgr.getAggAuth().setAggAuthMarker("1");
        GatewayScript gateway;
        gateway.replies = {c.reply};
        ConnectIfcData& attempt = mgr.getConnectIfcData();
        mgr.setConnectIfc(std::make_unique<NotingGateway>(gateway, c.type, attempt, dropped));
        attempt.setProtocolType(PROTOCOL_TYPE_SSL);
        attempt.setHost("gateway.test");
        mgr.SetConnectHost("gateway.test");
        if (c.secondaryAddress)
        {
            ASSERT_EQ(attempt.updateHostAddresses("192.0.2.1", "192.0.2.2"), 0);
        }
        if (c.viaProxy)
        {
            attempt.setProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));
        }
        ConnectPromptInfo prompt = answeredForm();

        mgr.sendResponse(prompt);

        ASSERT_EQ(gateway.requests.size(), 1u) << c.name;
        EXPECT_THAT(gateway.requests[0], AllOf(HasSubstr("auth-reply"), HasSubstr("s3cret"))) << c.name;
        if (c.held != nullptr)
        {
            EXPECT_THAT(attempt.getAggAuthRequest(), HasSubstr(c.held)) << c.name;
        }
        else
        {
            EXPECT_THAT(attempt.getAggAuthRequest(), Not(HasSubstr("s3cret"))) << c.name;
        }
        if (c.handedOn != nullptr)
        {
            ASSERT_EQ(dropped.size(), 1u) << c.name;
            EXPECT_THAT(dropped[0], HasSubstr(c.handedOn)) << c.name;
        }
        else
        {
            EXPECT_THAT(dropped, IsEmpty()) << c.name;
        }
    }
}

// The gateway's token page, answered through a software token: the token manager
// cannot turn the PIN the user gave into a passcode (the token is gone by the time
// the answer comes). The user is told, nothing goes to the gateway, and the
// attempt ends: DISCONNECTED, and the agent hears that it was cancelled.
TEST_F(DialogueSteps, InputTheTokenManagerCannotProcessEndsTheAttempt)
{
    GatewayScript gateway;
    ASSERT_NO_FATAL_FAILURE(tokenPageWhoseTokenIsGone(gateway));
    ConnectPromptInfo answer = answeredForm();

    m_mgr->sendResponse(answer);

    EXPECT_THAT(gateway.requests, IsEmpty());
    const std::vector<std::string> calls = m_host.calls();
    const auto failure = std::find(calls.begin(), calls.end(), "notice: Passcode processing failure.");
    ASSERT_NE(failure, calls.end());
    EXPECT_NE(std::find(failure, calls.end(), "state: " + std::to_string(static_cast<int>(DISCONNECTED))), calls.end())
        << testing::PrintToString(calls);
    EXPECT_THAT(m_agent.notices(), ElementsAre(static_cast<int>(IPC_MSG_NAPT_CONNECT_CANCELED)));
}

struct LocalCaCase
{
    const char* name;
    const char* href;     // the authority's enrollment address, empty when the gateway gave none
    bool storeQuestion;   // the enrollment asked about the certificate store
    std::size_t requests; // to the gateway
};

void PrintTo(const LocalCaCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocalCaOnATokenPage : public DialogueSteps, public testing::WithParamInterface<LocalCaCase>
{
};

// On the same token page the user chooses the gateway's certificate authority:
// that choice is decided before the token manager, which is for the other
// answers, so no passcode failure ends the attempt. With the authority's address
// the enrollment first asks about the certificate store (not answered here);
// without it the form's answers go to the gateway.
TEST_P(LocalCaOnATokenPage, IsNotTakenByTheTokenManager)
{
    const LocalCaCase& c = GetParam();
    GatewayScript gateway;
    ASSERT_NO_FATAL_FAILURE(tokenPageWhoseTokenIsGone(gateway));
    data().setEnrollmentCAHref(c.href);
    ConnectPromptInfo answer = answeredForm();
    answer.setHasEnrollmentCA(true);
    answer.setUseEnrollmentCA(true);

    m_mgr->sendResponse(answer);

    EXPECT_EQ(m_host.count("notice: Passcode processing failure."), 0);
    EXPECT_EQ(m_host.count("notice: Please respond to browser warning notice."), c.storeQuestion ? 1 : 0);
    EXPECT_EQ(gateway.requests.size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Answers, LocalCaOnATokenPage,
                         testing::Values(LocalCaCase{"WithTheAuthoritysAddress", "/local-ca/enroll", true, 0},
                                         LocalCaCase{"WithoutIt", "", false, 1}),
                         [](const testing::TestParamInfo<LocalCaCase>& info) { return std::string(info.param.name); });

TEST_F(DialogueSteps, IpsecLogoutIsRelayedByTheAgentAndDropsTheCredentials)
{
    agentAsks();
    m_mgr->getAggAuth().setAggAuthMarker("1");
    data().addCredential(PromptEntry::Password, "s3cret");

    EXPECT_EQ(services().relay.sendAggAuthLogoutIkev2("<config-auth type=\"logout\"/>"), 0);

    ASSERT_EQ(m_agent.replies.size(), 1u);
    std::string document;
    bool certificate = true;
    bool bannerAccepted = false;
    bool aggCertificate = true;
    EXPECT_EQ(m_agent.replies[0]->GetAggAuthResponse(document, certificate, bannerAccepted, aggCertificate), 0);
    EXPECT_EQ(document, "<config-auth type=\"logout\"/>");
    EXPECT_FALSE(certificate);
    EXPECT_TRUE(bannerAccepted);
    EXPECT_FALSE(aggCertificate);
    EXPECT_FALSE(data().hasCredentials());

    // Without a request of the agent to answer the logout is not relayed, and
    // the caller learns so.
    data().addCredential(PromptEntry::Password, "s3cret");
    EXPECT_EQ(services().relay.sendAggAuthLogoutIkev2("<config-auth type=\"logout\"/>"),
              CONNECTMGR_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(m_agent.replies.size(), 1u);
    EXPECT_FALSE(data().hasCredentials());
}

TEST_F(DialogueSteps, IpsecLogoutWithoutAggregateAuthenticationAnswersWithTheEapCredentials)
{
    m_mgr->getAggAuth().clearAggAuthMarker();
    ASSERT_EQ(services().promptTexts.setPromptAttributeEap("", "Username:", "Password:", "", m_host.current), 0);
    m_host.current.getPromptEntry(PromptEntry::Username)->setValue("alice");
    m_host.current.getPromptEntry(PromptEntry::Password)->setValue("s3cret");
    agentAsks();

    EXPECT_EQ(services().relay.sendAggAuthLogoutIkev2("<config-auth type=\"logout\"/>"), 0);

    ASSERT_EQ(m_agent.replies.size(), 1u);
    std::string identity;
    std::string password;
    EXPECT_EQ(m_agent.replies[0]->GetEapCredentialsResponse(identity, password), 0);
    EXPECT_EQ(identity, "alice");
    EXPECT_EQ(password, "s3cret");
}
} // namespace

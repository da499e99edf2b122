// Local enrollment with the gateway's certificate authority, as the other
// threads see it and on the IPsec road: "an enrollment is pending" follows the
// manager's request through every step that makes or drops it (also read from a
// second thread while the manager's thread changes it); on the IPsec road the
// choice becomes the last connect type, the agent is asked to end its tunnel
// only once the request is pending, the enrollment link is fetched on a new
// connection, and the import password is answered as on the SSL road; every way
// the enrollment fails reports DISCONNECTED when nothing holds it back any more.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/Ipsec/IpsecRoad.h"
#include "Api/Model/PromptEntry.h"
#include "CertFakes.h"
#include "ConnectMgrFixture.h"
#include "InMemoryCrypt.h"

namespace
{
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

const char kHref[] = "/local-ca/enroll";
const char kImportPrompt[] = "Please enter the password for certificate import.";
const char kImportFailed[] = "notice: Certificate Enrollment - Certificate import has failed.";
const char kPasswordRefused[] = "notice: The password for the certificate import is not correct.";

// The gateway: answers every request with a PKCS#12 file and records how it came
// ("connect" on a new connection, "send" on the open one), its method and path.
class EnrollmentGateway : public ScriptedConnectIfc
{
public:
    EnrollmentGateway(GatewayScript& script, std::vector<std::string>& log) : ScriptedConnectIfc(script), m_log(log) {}

    long connect(ConnectIfcData& data) override { return reply("connect", data); }
    long send(ConnectIfcData& data) override { return reply("send", data); }

private:
    long reply(const std::string& how, ConnectIfcData& data)
    {
        m_log.push_back(how + (data.getOpcode() == ConnectIfcData::OP_GET ? " GET " : " POST ") + data.getLocation());
        static const unsigned char kFile[] = {'e', 'n', 'r', 'o', 'l', 'l', 'e', 'd'};
        data.setContentType(ConnectIfcData::CT_PKCS12);
        data.setResponseType(ConnectIfcData::RT_CONNECTED);
        data.setResponseBlob(kFile, sizeof kFile);
        return 0;
    }

    std::vector<std::string>& m_log;
};

// The engine: answers the certificate-store warning as told, keeps the prompts'
// messages, and notes for each DISCONNECTED whether the engine would hold it
// back (a connect request active with an enrollment pending).
class EnrollingHost : public FakeConnectMgrHost
{
public:
    bool isUserResponseSet() override { return true; }
    bool getUserResponse() override { return acceptWarning; }
    void setUserPrompt(ConnectPromptInfo& prompt) override { prompts.push_back(prompt.getMessage()); }
    void setState(VPNState state, VPNState previous, VPNSubState sub, bool update, bool onlyUI) override
    {
        FakeConnectMgrHost::setState(state, previous, sub, update, onlyUI);
        if (state == DISCONNECTED && manager != nullptr)
        {
            heldBack.push_back(manager->isConnectRequestActive() && manager->isLocalEnrollmentPending());
        }
    }

    ConnectMgr* manager = nullptr;
    bool acceptWarning = true;
    std::vector<std::string> prompts;
    std::vector<bool> heldBack;
};

// The agent model: accepts the IPsec attempt's connect-host notice, and notes at
// each disconnect whether the enrollment request was already pending.
class EnrollingAgent : public FakeConnectMgrAgent
{
public:
    EnrollingAgent() { letsAttemptsGoAhead = true; }
    AgentDisconnect disconnect() override
    {
        pendingAtDisconnect.push_back(manager != nullptr && manager->isLocalEnrollmentPending());
        return FakeConnectMgrAgent::disconnect();
    }

    ConnectMgr* manager = nullptr;
    std::vector<bool> pendingAtDisconnect;
};

class LocalEnrollment : public ConnectMgrFixture<EnrollingHost, EnrollingAgent>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_crypt.ready());
        m_host.eventModel = false;
        ConnectMgrFixture::SetUp();
        m_host.manager = m_mgr.get();
        m_agent.manager = m_mgr.get();
    }

    // A connect request under way whose gateway conversation answers with the
    // PKCS#12 file; on the IPsec road the agent took the attempt over.
    void attempt(bool ipsec)
    {
        m_mgr->openRequestWithItsAttempt();
        m_mgr->setConnectIfc(std::make_unique<EnrollmentGateway>(m_script, m_requests));
        if (ipsec)
        {
            // Fails later for want of preferences, once the attempt is the agent's.
            static_cast<void>(
                services().ipsecRoad.connectIkev2(m_mgr->context().attempt(), "gateway.test", false, true));
        }
        data().setProtocolType(ipsec ? PROTOCOL_TYPE_IPSEC : PROTOCOL_TYPE_SSL);
        m_mgr->getAggAuth().setAggAuthMarker("1");
        data().setEnrollmentCAHref(kHref);
    }

    // The user chooses the gateway's certificate authority in the form.
    void chooseAuthority()
    {
        ConnectPromptInfo form("Connect");
        form.setHasEnrollmentCA(true);
        form.setUseEnrollmentCA(true);
        m_mgr->sendResponse(form);
    }

    // The user answers the import-password prompt, or cancels it.
    void answerImportPassword(const std::string& password, bool cancel = false)
    {
        ConnectPromptInfo prompt("Connect");
        prompt.setConnectPromptType(ConnectPromptType_CancelKeepsAuthentication);
        prompt.addPromptEntry(new PromptEntry("password", "Password", Prompt_Password, password, {}));
        prompt.setCanceled(cancel);
        m_mgr->sendResponse(prompt);
    }

    vqc_test::InMemoryCrypt m_crypt;
    cert_test::FakeStores m_stores;
    GatewayScript m_script;
    std::vector<std::string> m_requests;
};

TEST_F(LocalEnrollment, OnTheIpsecRoadTheTunnelIsAskedDownOnlyOnceTheRequestIsPending)
{
    attempt(true);
    m_stores.state.pkcs12Status = CERTSTORE_ERROR_BAD_PKCS12_PASSWORD;
    m_mgr->setLastConnectType(ConnectPromptType_SsoExternalBrowser);

    chooseAuthority();

    // The choice is the last answer given, in place of the browser login's before it.
    EXPECT_TRUE(m_mgr->isLastConnectType(ConnectPromptType_Credentials));
    // The agent's DISCONNECTED that follows finds the request pending.
    EXPECT_THAT(m_agent.pendingAtDisconnect, ElementsAre(true));
    // No open connection to the gateway on this road: the link is fetched on a new one.
    EXPECT_THAT(m_requests, ElementsAre(std::string("connect GET ") + kHref));
    EXPECT_FALSE(m_mgr->isAggAuthEnabled());
    EXPECT_THAT(m_host.prompts, ElementsAre(kImportPrompt));
    EXPECT_TRUE(m_mgr->isLocalEnrollmentPending());
    EXPECT_THAT(m_host.calls(), Not(Contains("state: " + std::to_string(DISCONNECTED))));

    // The answer is the import's, as on the SSL road: it never reaches the gateway.
    m_stores.state.pkcs12Status = 0;
    answerImportPassword("p12-secret");

    EXPECT_THAT(m_stores.state.pkcs12Passwords, ElementsAre("", "p12-secret"));
    EXPECT_THAT(m_requests, ElementsAre(std::string("connect GET ") + kHref));
    EXPECT_FALSE(m_mgr->isLocalEnrollmentPending());
    EXPECT_THAT(m_host.calls(), Contains("notice: Certificate successfully imported. Establishing VPN..."));
    EXPECT_THAT(m_host.heldBack, Not(Contains(true)));
}

struct EndCase
{
    const char* name;
    bool ipsec;
    bool acceptWarning;
    long firstImport;     // the status of the first import of the fetched file
    const char* password; // the answer to the import-password prompt, or null
    int disconnects;      // how often the agent was asked to end its tunnel
    bool importFailed;    // the import failure was told
    // The answer was refused: the prompt came again, and the user cancelled it.
    bool cancelledWhenAskedAgain = false;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocalEnrollmentEnd : public LocalEnrollment, public testing::WithParamInterface<EndCase>
{
};

// However the enrollment fails, the request is gone and DISCONNECTED is reported
// with nothing left to hold it back, so the application learns the end. A choice
// whose store warning the user refused never became the last answer given.
TEST_P(LocalEnrollmentEnd, FailuresReportDisconnectedThatNothingHoldsBack)
{
    const EndCase& c = GetParam();
    attempt(c.ipsec);
    m_host.acceptWarning = c.acceptWarning;
    m_stores.state.pkcs12Status = c.firstImport;
    m_mgr->setLastConnectType(ConnectPromptType_SsoExternalBrowser);

    chooseAuthority();
    if (c.password != nullptr)
    {
        answerImportPassword(c.password);
    }
    if (c.cancelledWhenAskedAgain)
    {
        EXPECT_THAT(m_host.prompts, ElementsAre(kImportPrompt, kImportPrompt));
        EXPECT_EQ(m_host.count(kPasswordRefused), 1);
        EXPECT_TRUE(m_mgr->isLocalEnrollmentPending());
        answerImportPassword("", true);
    }

    EXPECT_FALSE(m_mgr->isLocalEnrollmentPending());
    EXPECT_FALSE(m_mgr->isConnectRequestActive());
    EXPECT_THAT(m_host.heldBack, ElementsAre(false));
    EXPECT_EQ(m_agent.disconnects, c.disconnects);
    // Told as information, then as an error.
    EXPECT_EQ(m_host.count(kImportFailed), c.importFailed ? 2 : 0);
    EXPECT_EQ(m_mgr->isLastConnectType(ConnectPromptType_SsoExternalBrowser), !c.acceptWarning);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LocalEnrollmentEnd,
    testing::Values(EndCase{"IpsecWarningRefused", true, false, 0, nullptr, 1, false},
                    EndCase{"IpsecImportFails", true, true, CERTSTORE_ERROR_CERT_IMPORT_FAILED, nullptr, 1, true},
                    EndCase{"IpsecWrongImportPasswordThenCancel", true, true, CERTSTORE_ERROR_BAD_PKCS12_PASSWORD,
                            "wrong", 1, false, true},
                    EndCase{"SslWarningRefused", false, false, 0, nullptr, 0, false},
                    EndCase{"SslImportFails", false, true, CERTSTORE_ERROR_CERT_IMPORT_FAILED, nullptr, 0, true}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A relayed form without the authority's link is answered to the gateway as usual.
TEST_F(LocalEnrollment, WithoutTheLinkTheAnswerGoesOn)
{
    attempt(true);
    data().setEnrollmentCAHref("");

    chooseAuthority();

    EXPECT_THAT(m_requests, IsEmpty());
    EXPECT_EQ(m_agent.disconnects, 0);
    EXPECT_FALSE(m_mgr->isLocalEnrollmentPending());
}

// The engine's thread asks while the manager's thread makes the request (fetch,
// password prompt) and drops it again; each answer on the manager's thread is the
// one its step left.
TEST_F(LocalEnrollment, TheAnswerIsReadFromAnotherThreadWhileTheRequestChanges)
{
    std::atomic<bool> done{false};
    std::atomic<int> pendingSeen{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                pendingSeen += m_mgr->isLocalEnrollmentPending() ? 1 : 0;
            }
        });
    m_stores.state.pkcs12Status = CERTSTORE_ERROR_BAD_PKCS12_PASSWORD;
    bool inStep = true;
    for (int round = 0; round < 200 && inStep; ++round)
    {
        attempt(false);
        chooseAuthority();
        inStep = m_mgr->isLocalEnrollmentPending();
        services().teardown.resetConnection(false);
        inStep = inStep && !m_mgr->isLocalEnrollmentPending();
    }
    done = true;
    reader.join();
    EXPECT_TRUE(inStep);
    EXPECT_FALSE(m_mgr->isLocalEnrollmentPending());
}
} // namespace

// The gateway's replies of an attempt: what each kind asks for and what it
// leaves in the attempt.

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Config/PreferenceMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Forms/ReplyReader.h"
#include "Api/ConnectMgr/Ssl/RequestSetup.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "ConnectMgrFixture.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"

namespace
{
using testing::Contains;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

// Feeds replies straight to the reply reader. Prompt, reply text and attempt data live for the
// whole test, so a second reply in the same test meets what the first one left behind.
class GatewayReply : public ConnectMgrFixture<>
{
protected:
    void SetUp() override
    {
        ConnectMgrFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the bodies may use the
        // manager without checking it.
        ASSERT_NE(m_mgr, nullptr);
        // With the marker set, the reader takes config-auth documents; the form dialogue test
        // clears it to have a bare form read instead.
        m_mgr->getAggAuth().setAggAuthMarker("1");
        data().setProtocolType(PROTOCOL_TYPE_SSL);
    }

    // Hands one reply to the reader and returns its answer. Both flags go in as true and must come
    // back false, which is checked for refused replies as well as for accepted ones.
    bool process(const std::string& xml)
    {
        bool certFlag = true;
        bool aggCertFlag = true;
        const bool result =
            services().replyReader.processResponseStringFromSG(xml, m_prompt, m_reply, certFlag, aggCertFlag);
        EXPECT_FALSE(certFlag);
        EXPECT_FALSE(aggCertFlag);
        return result;
    }

    ConnectPromptInfo m_prompt{""};
    // Starts with old text, so an empty reply afterwards shows that the reader cleared it.
    std::string m_reply = "stale";
};

// Puts body and rootAttributes in as they are, without escaping. Attributes must bring their own
// leading space: type "hello" with ( aggregate-auth-version="2") gives type="hello"
// aggregate-auth-version="2" in the root element.
std::string reply(const std::string& type, const std::string& body, const std::string& rootAttributes = "")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type=")" + type + "\"" + rootAttributes +
           ">" + body + "</config-auth>";
}

// Serves both dialogues: as the body of an auth-request, and alone as the whole reply when no
// marker is set.
const char kLogonForm[] = R"(<auth id="main"><form><input type="text" name="username"/>
<input type="password" name="password"/></form></auth>)";

TEST_F(GatewayReply, HelloIsAnsweredWithTheInitDocumentOfItsVersion)
{
    ASSERT_TRUE(process(reply("hello", "", R"( aggregate-auth-version="2")")));
    EXPECT_THAT(m_reply, AllOf(HasSubstr(R"(type="init")"), HasSubstr(R"(aggregate-auth-version="2")")));
    // Version 2 is repeated in the answer, but version 7 is not: the init document then goes
    // without the version attribute.
    ASSERT_TRUE(process(reply("hello", "", R"( aggregate-auth-version="7")")));
    EXPECT_THAT(m_reply, AllOf(HasSubstr(R"(type="init")"), Not(HasSubstr("aggregate-auth-version"))));
}

TEST_F(GatewayReply, AuthPendingWaitsWithoutPrompt)
{
    ASSERT_TRUE(process(reply("auth-pending", "")));
    EXPECT_EQ(data().getResponseType(), ConnectIfcData::RT_AUTH_PENDING);
    EXPECT_EQ(m_prompt.countPromptEntry(), 0u);
    // The text left from before is gone, so there is nothing old to send while waiting.
    EXPECT_EQ(m_reply, "");
}

TEST_F(GatewayReply, CompleteNeedsItsConfigurationAndIsAcknowledged)
{
    // The token stands in the reply, yet without a configuration the reply is refused and the
    // token is not kept as the cookie.
    EXPECT_FALSE(process(reply("complete", R"(<session-token>T1</session-token><auth id="success"/>)")));
    EXPECT_EQ(data().getAuthCookie(), "");

    ASSERT_TRUE(process(reply("complete", R"(<session-token>T1</session-token><auth id="success"/>
<config client="vpn" type="private"><base-package-uri>/pkg</base-package-uri></config>)")));
    EXPECT_EQ(data().getAuthCookie(), "T1");
    EXPECT_EQ(data().getBasePackageUri(), "/pkg");
    EXPECT_THAT(m_reply, HasSubstr(R"(type="ack")"));
}

TEST_F(GatewayReply, CompleteWithAnErrorKeepsItsSessionTokenAndShowsTheError)
{
    // Here the configuration is missing too, but with an error in the reply that is no reason to
    // refuse it.
    ASSERT_TRUE(process(reply("complete", R"(<session-token>T2</session-token><error id="4">Denied</error>)")));
    EXPECT_EQ(data().getAuthCookie(), "T2");
    EXPECT_EQ(m_prompt.getAuthenticationErrorMessage(), "Denied");
    EXPECT_THAT(m_reply, HasSubstr(R"(type="ack")"));
}

TEST_F(GatewayReply, AuthRequestBecomesThePromptAndSetsTheIdleTimeout)
{
    // The std::string is needed because two character arrays cannot be joined with a plus sign.
    ASSERT_TRUE(process(reply("auth-request", std::string("<auth-idle-timeout>30</auth-idle-timeout>") + kLogonForm)));
    EXPECT_EQ(data().getAuthIdleTimeout(), 30u);
    EXPECT_NE(m_prompt.getPromptEntry("username"), nullptr);
    EXPECT_NE(m_prompt.getPromptEntry("password"), nullptr);

    // An empty element leaves the earlier 30 seconds in force instead of setting the timeout to
    // zero.
    ASSERT_TRUE(process(reply("auth-request", std::string("<auth-idle-timeout></auth-idle-timeout>") + kLogonForm)));
    EXPECT_EQ(data().getAuthIdleTimeout(), 30u);
}

TEST_F(GatewayReply, CertificateRequestWinsOverTheTimeOutError)
{
    // The same starting state in which the next test's error 86 counts as a time-out, so the false
    // flag below is due to the certificate request beside it.
    data().setResponseType(ConnectIfcData::RT_CONNECTED);
    ASSERT_TRUE(process(reply("auth-request", R"(<client-cert-request/><error id="86">Timed out</error>)")));
    EXPECT_FALSE(data().isCertAuthTimedOut());
    EXPECT_TRUE(data().getUserCertSelectPrompt());
    EXPECT_THAT(data().getAggAuthRequest(), HasSubstr(R"(type="init")"));
    // No selection prompt follows: a certificate is chosen as for the handshake's request.
    EXPECT_EQ(data().getResponseType(), ConnectIfcData::RT_REQUEST_CLIENT_CERT);

    // A request that comes after one was already noted leads to the same response type.
    data().setClientCertRequested(true);
    ASSERT_TRUE(process(reply("auth-request", "<client-cert-request/>")));
    EXPECT_EQ(data().getResponseType(), ConnectIfcData::RT_REQUEST_CLIENT_CERT);
}

TEST_F(GatewayReply, TimeOutErrorOfAConnectedAttempt)
{
    data().setResponseType(ConnectIfcData::RT_CONNECTED);
    // Without a certificate request the error decides, and the usable logon form beside it does
    // not save the reply.
    EXPECT_FALSE(process(reply("auth-request", std::string(R"(<error id="86">Timed out</error>)") + kLogonForm)));
    EXPECT_TRUE(data().isCertAuthTimedOut());
}

TEST_F(GatewayReply, RepliesThatAskForNothingThisClientDoes)
{
    EXPECT_FALSE(process(reply("auth-request", "<opaque/>")));
    // The probe token makes the reader refuse the reply although the form in it is the one
    // accepted elsewhere.
    EXPECT_FALSE(process(reply("auth-request", std::string("<zen-probe-token>z</zen-probe-token>") + kLogonForm)));
    EXPECT_FALSE(process(reply("logout", "")));
}

TEST_F(GatewayReply, FormDialogueAndItsUnparsableReplyLoggedMasked)
{
    // Leaves the config-auth dialogue, so the replies below are read as bare forms.
    m_mgr->getAggAuth().setAggAuthMarker("");
    vqc_test::LogCapture log;
    EXPECT_FALSE(process(""));
    // An empty reply fails without a log line; the count of one further down therefore belongs to
    // the unclosed document alone.
    EXPECT_EQ(log.count("Unable to process response"), 0u);

    EXPECT_FALSE(process("<auth><password>SECRET</password><form>"));
    EXPECT_EQ(log.count("Unable to process response from Gateway."), 1u);
    EXPECT_EQ(log.count("SECRET"), 0u);

    ASSERT_TRUE(process(kLogonForm));
    EXPECT_EQ(m_prompt.countPromptEntry(), 2u);
}

// What a failed or unusual reply class leads to: a new connection (another
// address, no certificate, the same request again), the browser login's poll
// asked again, a prompt, or the end with its notices and the report to the agent
// (a failed connection, or a cancelled one).
struct ClassCase
{
    // Names the test and is what PrintTo shows for the row.
    const char* name;
    ConnectIfcData::ResponseType type;
    // The transport's error code, given along with the gateway's text; zero where the response
    // type alone decides.
    long code = 0;
    bool browserPoll = false;         // the last prompt was the browser login's
    int proxy = -1;                   // the attempt's proxy type, -1 for none
    bool secondaryAddress = false;    // the agent gave a secondary address
    bool backupHost = false;          // the request lists a backup host
    bool clientCert = false;          // the request went with a client certificate
    bool xml = false;                 // the reply came as XML (without a body)
    bool suppressPopups = false;      // the user's setting; the mode is set once used
    bool result = false;              // processIfcData's answer
    bool reconnect = false;           // a new connection follows
    bool usePrimary = true;           // the attempt's address afterwards
    std::vector<std::string> calls{}; // the engine's notices and prompts, in order
    // What the agent must be told when processIfcData answers false. Rows that go on never reach
    // this check, so they leave it at its default.
    int report = IPC_MSG_NAPT_CONNECT_CANCELED;
};

// The test library finds this overload through the argument's namespace and prints the row's name;
// without it the row would be shown as raw bytes.
void PrintTo(const ClassCase& c, std::ostream* out)
{
    *out << c.name;
}

// Used twice: in the expected calls, and to tell whether a row must also have logged the
// unexpected content type.
const char kAttemptFailedNotice[] = "notice: Connection attempt has failed.";

// The fixture's third argument replaces its test base, which is how this suite gets its rows.
class ReplyClass : public ConnectMgrFixture<FakeConnectMgrHost, FakeConnectMgrAgent, testing::TestWithParam<ClassCase>>
{
};

// Each row is laid into the attempt's data first, then a single processIfcData call is made, and
// everything after it only looks at the outcome, apart from the failure report that closes the
// rows answered with false.
TEST_P(ReplyClass, LeadsToItsNextStep)
{
    const ClassCase& c = GetParam();
    ASSERT_NE(m_mgr, nullptr);
    m_mgr->SetConnectHost("gw");
    data().setProtocolType(PROTOCOL_TYPE_SSL);
    data().setAggAuthMarker("1");
    // The unknown type is the default because it adds the general failure notice and its log line
    // in rows that end in a failure; XML leaves both out.
    data().setContentType(c.xml ? ConnectIfcData::CT_XML : ConnectIfcData::CT_UNKNOWN);
    data().setResponseType(c.type);
    data().setLastError("The gateway's text.", c.code, false);
    if (c.proxy >= 0)
    {
        // The data takes the record over; the test keeps no pointer to delete.
        data().setProxy(new ProxyIfc(static_cast<ProxyType>(c.proxy), false));
    }
    if (c.secondaryAddress)
    {
        ASSERT_EQ(data().updateHostAddresses("198.51.100.7", "198.51.100.8"), 0);
        // Set after the addresses, so that a move to the secondary one shows as false later.
        data().setUsePrimaryAddress(true);
    }
    // Gives a certificate pointer that is not null without a real certificate behind it. Nothing
    // on this road may look inside it. It is declared outside the condition so that the address
    // stays valid until the test ends.
    alignas(std::max_align_t) unsigned char certStorage[1];
    if (c.clientCert)
    {
        data().setClientAuthCert(reinterpret_cast<CertObj*>(certStorage), nullptr);
    }
    if (c.backupHost)
    {
        m_mgr->context().attempt().hosts().setBackupHosts({"backup.test"});
    }
    if (c.browserPoll)
    {
        // The last prompt type is what marks a running browser login; with it, a failure leads to
        // the poll being asked again.
        m_mgr->setLastConnectType(ConnectPromptType_SsoExternalBrowser);
    }
    m_host.suppressPopups = c.suppressPopups;
    // Capturing starts after the setup, so the log count below covers the step under test.
    vqc_test::LogCapture log;

    EXPECT_EQ(m_mgr->processIfcData(), c.result);

    EXPECT_EQ(data().getReconnect(), c.reconnect);
    EXPECT_EQ(data().getUsePrimaryAddress(), c.usePrimary);
    EXPECT_THAT(m_host.calls(), ElementsAreArray(c.calls));
    // No row moves to another host: a listed backup host is still to be tried.
    EXPECT_EQ(m_mgr->context().attempt().hosts().GetConnectHostCurrent(), "gw");
    // A host taken from the list would leave it, so the unchanged list shows that no backup was
    // used up.
    EXPECT_EQ(m_mgr->context().attempt().hosts().hasBackupHosts(), c.backupHost);
    // A reply of an unexpected content type is logged (masked) with its failure notice.
    const bool contentNotice = std::find(c.calls.begin(), c.calls.end(), kAttemptFailedNotice) != c.calls.end();
    // Notice and log line must come together: a row without the notice must not have logged the
    // content type either.
    EXPECT_EQ(log.count("Content type (unknown) received."), contentNotice ? 1u : 0u);
    // The timer runs exactly in the browser login rows, since the poll is to be repeated although
    // processIfcData answered false.
    EXPECT_EQ(m_mgr->isSsoAuthPollTimerRunning(), c.browserPoll);
    EXPECT_EQ(m_host.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS), c.suppressPopups);
    // Stopped before the failure handling, so no poll can fire during the remaining steps.
    m_mgr->stopSsoAuthPollTimer();
    if (c.clientCert)
    {
        // Retried without it; none is left to offer, which the gateway is told.
        EXPECT_FALSE(data().hasClientAuthCert());
        EXPECT_THAT(data().getAggAuthRequest(), HasSubstr("client-cert-fail"));
    }
    if (!c.result)
    {
        // A false answer ends the attempt, and its handling must tell the agent exactly once. The
        // poll rows come here too and report a cancelled connection.
        ASSERT_EQ(services().link.HandleConnectFailures("gw"), 0);
        EXPECT_THAT(m_agent.notices(), ElementsAreArray({c.report}));
    }
}

// The fake host records the text with its placeholder still in place, so the expected string does
// not name the gateway.
const char kUnreachable[] = "notice: Unable to contact %1$s.";
const char kPollRetried[] = "notice: Authentication status check failed, retrying...";

// Designated initializers must follow the order of the struct's fields, and a field left out keeps
// its default. The rows show which state decides for the same class: an unreachable host moves to
// the secondary address without a proxy or with a direct record, but not through a basic proxy. An
// empty reply repeats the poll during a browser login, drops the client certificate if there was
// one, and otherwise sends the same request again.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyClass,
    testing::Values(
        ClassCase{.name = "UnreachableMovesToTheSecondaryAddress",
                  .type = ConnectIfcData::RT_HOST_UNREACHABLE,
                  .secondaryAddress = true,
                  .result = true,
                  .reconnect = true,
                  .usePrimary = false},
        ClassCase{.name = "UnreachableWithoutProxyButADirectRecordMovesToo",
                  .type = ConnectIfcData::RT_HOST_UNREACHABLE,
                  .proxy = PROXY_TYPE_DIRECT,
                  .secondaryAddress = true,
                  .result = true,
                  .reconnect = true,
                  .usePrimary = false},
        ClassCase{.name = "UnreachableThroughAProxyKeepsThePrimaryAddress",
                  .type = ConnectIfcData::RT_HOST_UNREACHABLE,
                  .proxy = PROXY_TYPE_BASIC,
                  .secondaryAddress = true,
                  .calls = {kAttemptFailedNotice, kUnreachable, "notice: The gateway's text."},
                  .report = IPC_MSG_NAPT_CONNECT_FAILURE},
        ClassCase{.name = "UnreachableAsXmlHasNoContentNotice",
                  .type = ConnectIfcData::RT_HOST_UNREACHABLE,
                  .xml = true,
                  .calls = {kUnreachable, "notice: The gateway's text."},
                  .report = IPC_MSG_NAPT_CONNECT_FAILURE},
        // Without a network no backup host can be reached either.
        ClassCase{.name = "NoNetworkNeverTriesABackupHost",
                  .type = ConnectIfcData::RT_NO_NETWORK_CONNECTIVITY,
                  .backupHost = true,
                  .calls = {kAttemptFailedNotice, kUnreachable, "notice: The gateway's text."},
                  .report = IPC_MSG_NAPT_CONNECT_FAILURE},
        ClassCase{.name = "ServerCertificateErrorShowsItsText",
                  .type = ConnectIfcData::RT_SERVER_CERT_ERROR,
                  .calls = {kAttemptFailedNotice, "notice: The gateway's text."},
                  .report = IPC_MSG_NAPT_CONNECT_FAILURE},
        ClassCase{.name = "UnreachableDuringTheBrowserLoginRetriesThePoll",
                  .type = ConnectIfcData::RT_HOST_UNREACHABLE,
                  .browserPoll = true,
                  .secondaryAddress = true,
                  .calls = {kPollRetried}},
        ClassCase{.name = "EmptyReplyDuringTheBrowserLoginRetriesThePoll",
                  .type = ConnectIfcData::RT_FAILED,
                  .code = CTRANSPORT_ERROR_EMPTY_REPLY,
                  .browserPoll = true,
                  .calls = {kPollRetried}},
        ClassCase{.name = "EmptyReplyAsksAgain",
                  .type = ConnectIfcData::RT_FAILED,
                  .code = CTRANSPORT_ERROR_EMPTY_REPLY,
                  .result = true,
                  .reconnect = true},
        ClassCase{.name = "FailedRequestWithAClientCertificateTriesWithoutIt",
                  .type = ConnectIfcData::RT_FAILED,
                  .code = CTRANSPORT_ERROR_EMPTY_REPLY,
                  .clientCert = true,
                  .result = true,
                  .reconnect = true,
                  // Without preferences here, the remembered thumbprints cannot be dropped.
                  .calls = {"notice: Unable to proceed. Unexpected error occurred.",
                            "notice: Unable to proceed. Unexpected error occurred.",
                            "notice: No valid certificates available for authentication."}},
        // The posture text drops the notices still waiting.
        ClassCase{.name = "PostureFailureShowsThePostureText",
                  .type = ConnectIfcData::RT_NIMBREL_FAILED,
                  .calls = {kAttemptFailedNotice, "notices cleared",
                            "notice: Posture Assessment Failed: Contact your IT administrator for more assistance."},
                  .report = IPC_MSG_NAPT_CONNECT_FAILURE},
        ClassCase{.name = "ReplyOfAnotherContentTypeUnderSuppressedPopups",
                  .type = ConnectIfcData::RT_CONNECTED,
                  .suppressPopups = true,
                  .calls = {kAttemptFailedNotice}},
        ClassCase{.name = "ProxyAuthenticationShowsTheProxyPrompt",
                  .type = ConnectIfcData::RT_REQUEST_PROXY_AUTH,
                  .proxy = PROXY_TYPE_BASIC,
                  .xml = true,
                  .result = true,
                  .calls = {"proxy prompt: The gateway's text."}},
        ClassCase{.name = "ProxyAuthenticationWithoutAProxyFails",
                  .type = ConnectIfcData::RT_REQUEST_PROXY_AUTH,
                  .xml = true,
                  .calls = {"notice: Programming Error: Proxy Authentication failed."}}),
    [](const testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.name); });

// A backup host is contacted as the agent answers for it: the proxy that served
// the host that could not be reached is not carried over.
TEST(BackupHost, IsContactedWithoutTheFailedHostsProxy)
{
    // The profile lies at a fixed path of the installed client, so it is written in a private
    // namespace and the manager runs there.
    vqc_test::PrivateNamespace ns;
    // Host "Corp" has one address and one backup; the request below names the entry, and the
    // backup list is read from here.
    ns.writeFile("/opt/varek/qorvelclient/vpn/profile/corp.xml",
                 "<KestrelinkProfile><ServerList><HostEntry><HostName>Corp</HostName>"
                 "<HostAddress>gate.corp.example</HostAddress><BackupServerList>"
                 "<HostAddress>backup1.test</HostAddress></BackupServerList></HostEntry></ServerList>"
                 "</KestrelinkProfile>");
    const vqc_test::RunResult result = ns.runFunction(
        []
        {
            CStoragePath* paths = nullptr;
            PreferenceMgr* preferences = nullptr;
            CExecutionContext* context = nullptr;
            // The steps build on one another, and the first one that fails keeps the rest from
            // running.
            if (CStoragePath::CreateSingletonInstance(paths) != 0 ||
                PreferenceMgr::createSingletonInstance(preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}) !=
                    0 ||
                preferences->loadPreferences("", "corp.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE) != 0 ||
                CExecutionContext::CreateMultitonInstance(context, CExecutionContext::CONNECT_MGR) != 0)
            {
                // Differs from the 1 of a failed expectation, so the exit status tells a broken
                // setup from a wrong result.
                return 2;
            }
            {
                // Host, agent and clock are declared before the manager that uses them, and so are
                // destroyed after it. The inner block ends all four before the singletons are
                // released.
                FakeConnectMgrHost host;
                FakeConnectMgrAgent agent;
                FakeConnectMgrClock clock;
                ConnectMgr manager(host, agent, &clock);
                // The engine hands the request over in the event model: its host and the
                // entry's backup hosts are taken, its event is left for the thread.
                EXPECT_EQ(manager.createConnectEvent(), 0);
                EXPECT_TRUE(manager.connectRequest("Corp", true, true));
                // A reference into the manager, so the checks after processIfcData see the attempt
                // as it was changed.
                ConnectIfcData& data = manager.getConnectIfcData();
                data.setProtocolType(PROTOCOL_TYPE_SSL);
                data.setResponseType(ConnectIfcData::RT_HOST_UNREACHABLE);
                // In the table an unreachable host behind a basic proxy ends the attempt; here the
                // listed backup lets it go on.
                data.setProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));

                EXPECT_TRUE(manager.processIfcData());

                EXPECT_TRUE(data.getReconnect());
                EXPECT_EQ(data.getHost(), "backup1.test");
                // The record set above must be gone, or the backup would be contacted through the
                // failed host's proxy.
                EXPECT_FALSE(data.hasProxy());
                EXPECT_THAT(host.calls(), Contains("notice: Failed contacting %1$s.  Trying backup %2$s"));
                // The attempt goes on: its failure is not announced.
                EXPECT_THAT(host.calls(), Not(Contains(kAttemptFailedNotice)));
            }
            // Released in the reverse order of their creation.
            context->releaseInstance();
            preferences->releaseInstance();
            paths->releaseInstance();
            // Expectations that fail inside this function reach the outer test only through the
            // exit status.
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
    // The captured output is added to the message because it names the expectation that failed
    // inside.
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
} // namespace

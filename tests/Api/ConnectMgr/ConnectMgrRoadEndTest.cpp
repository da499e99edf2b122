// The end of the connect road in the connection manager: what a form with the
// gateway's authentication error leads to, what is handed to the agent for
// the tunnel (the attempt's proxy with its credentials in the enciphered form
// only, and nothing of a proxy the attempt does not have), which profile is
// loaded on the way, and where posture data that came with a reply is run.

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Api/ConnectMgr/Tunnel/TunnelInitiation.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"
#include "ConnectMgrFixture.h"
#include "PrivateNamespace.h"

namespace
{
// The engine: counts the prompts it is handed, notes whether the last one
// carried the network's state, and keeps the last VPN error.
class ErrorRecordingHost : public FakeConnectMgrHost
{
public:
    void setUserPrompt(ConnectPromptInfo& prompt) override
    {
        ++prompts;
        withState = prompt.getPromptEntry(PromptEntry::NetAccess) != nullptr;
        offersEnrollment = prompt.hasEnrollmentCA();
    }
    std::string getDefaultHostName() override { return "Corp"; }
    void setLastVpnError(VPNError error) override { lastVpnError = static_cast<unsigned>(error); }
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt) override
    {
        prompt.insertPromptEntry(
            new PromptEntry(PromptEntry::NetAccess, "Network access: restricted", Prompt_Header, "", {}));
    }

    int prompts = 0;
    bool withState = false;
    bool offersEnrollment = false;
    unsigned lastVpnError = 0;
};

class AuthErrorFormTest : public ConnectMgrFixture<ErrorRecordingHost>
{
protected:
    void SetUp() override
    {
        ConnectMgrFixture::SetUp();
        ASSERT_NE(m_mgr, nullptr);
        data().setProtocolType(PROTOCOL_TYPE_SSL);
        data().setAggAuthMarker("1");
        data().setContentType(ConnectIfcData::CT_XML);
        data().setResponseType(ConnectIfcData::RT_CONNECTED);
    }

    // The gateway's form with the error id, as the reply of the last request.
    bool replyWithError(const std::string& id)
    {
        m_mgr->getConnectIfcData().setResponseString(
            R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type="auth-request">)"
            R"(<auth id="main"><error id=")" +
            id +
            R"(">Change it.</error><form><input type="password" name="password" label="Password:"/>)"
            R"(<input type="password" name="new_password" label="New Password:"/></form></auth></config-auth>)");
        return m_mgr->processIfcData();
    }
};

TEST_F(AuthErrorFormTest, Error91IsTheApplicationsLastErrorAndTheFormStaysForAnAnswer)
{
    EXPECT_TRUE(replyWithError("91"));

    EXPECT_EQ(m_host.lastVpnError, 101u);
    EXPECT_EQ(m_host.prompts, 1);
}

TEST_F(AuthErrorFormTest, OtherErrorsLeaveTheLastErrorAlone)
{
    EXPECT_TRUE(replyWithError("51"));

    EXPECT_EQ(m_host.lastVpnError, 0u);
    EXPECT_EQ(m_host.prompts, 1);
}

TEST_F(AuthErrorFormTest, UnderAlwaysOnTheFormShowsTheNetworksState)
{
    for (const bool alwaysOn : {false, true})
    {
        SCOPED_TRACE(alwaysOn ? "Always On" : "without Always On");
        if (alwaysOn)
        {
            m_host.setOperatingMode(OM_ALWAYS_ON);
        }

        EXPECT_TRUE(replyWithError("51"));

        EXPECT_EQ(m_host.withState, alwaysOn);
    }
}

// A profile whose host "Corp" offers manual certificate enrollment.
const char kEnrollmentProfile[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile><ClientInitialization><CertificateEnrollment><CertificateExpirationThreshold>30
</CertificateExpirationThreshold><CertificateSCEP><Name_CN>%USER%</Name_CN>
<DisplayGetCertButton>true</DisplayGetCertButton></CertificateSCEP></CertificateEnrollment></ClientInitialization>
<ServerList><HostEntry><HostName>Corp</HostName><HostAddress>gate.corp.example</HostAddress></HostEntry>
</ServerList></KestrelinkProfile>
)";

void withProfile(const std::string& text, const std::function<void()>& body);

// A form after a failed client-certificate authentication offers the profile's
// manual enrollment; the same form after a certificate that passed does not.
TEST_F(AuthErrorFormTest, FormAfterAFailedCertificateOffersEnrollment)
{
    for (const bool certFailed : {false, true})
    {
        SCOPED_TRACE(certFailed ? "certificate failed" : "no certificate failure");
        data().setCertAuthFailed(certFailed);
        withProfile(kEnrollmentProfile,
                    [&]
                    {
                        EXPECT_TRUE(replyWithError("51"));

                        EXPECT_EQ(m_host.offersEnrollment, certFailed);
                    });
    }
}

// The start parameters as the agent would read them; the tunnel is reported at
// once, to the manager as the engine hands the report on, and to the tunnel step
// a test made itself: the one that waits takes it.
class StartParamsAgent : public FakeConnectMgrAgent
{
public:
    long SendStartParams(const StartParams& params) override
    {
        ++sent;
        profileName = params.profileName;
        modules = params.modules;
        serverCertHash = params.serverCertHash;
        proxyHost = params.proxyHost;
        proxyPort = params.proxyPort;
        proxyRealm = params.proxyRealm;
        proxyMessage = params.proxyMessage;
        proxyType = params.proxyType;
        user = params.encryptedProxyUser;
        password = params.encryptedProxyPassword;
        authority = params.encryptedProxyAuthority;
        certificateInfo = params.certificateInfo.GetAttributeCount();
        static_cast<void>(manager->activateTunnelInitiationCompletionEvent());
        if (tunnel != nullptr)
        {
            static_cast<void>(tunnel->activateTunnelInitiationCompletionEvent());
        }
        return 0;
    }

    ConnectMgr* manager = nullptr;
    TunnelInitiation* tunnel = nullptr;
    int sent = 0;
    std::string profileName;
    std::string modules;
    std::string serverCertHash;
    std::string proxyHost;
    std::string proxyPort;
    std::string proxyRealm;
    std::string proxyMessage;
    unsigned short proxyType = 99;
    std::vector<unsigned char> user;
    std::vector<unsigned char> password;
    std::vector<unsigned char> authority;
    unsigned certificateInfo = 0;
};

// The agent deciphers what it receives with the key both sides share.
std::string deciphered(const std::vector<unsigned char>& bytes)
{
    std::string text;
    EXPECT_EQ(ProxyIfc::getUnencryptedProxyString(static_cast<unsigned>(bytes.size()), bytes.data(), text), 0);
    return text;
}

// Runs body in a private namespace whose local policy skips the downloader unless
// bypassDownloader is false: these cases hand the session to the agent with the
// start parameters. profile, when given, is a client profile file installed there.
void withDownloaderBypass(const std::function<void()>& body, const std::string& profile = "",
                          const std::string& profileText = "<KestrelinkProfile/>", bool bypassDownloader = true)
{
    vqc_test::PrivateNamespace ns;
    if (!profile.empty())
    {
        ns.writeFile("/opt/varek/qorvelclient/vpn/profile/" + profile, profileText);
    }
    if (bypassDownloader)
    {
        ns.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                     "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    }
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            CStoragePath* paths = nullptr;
            PreferenceMgr* preferences = nullptr;
            if (CStoragePath::CreateSingletonInstance(paths) != 0 ||
                PreferenceMgr::createSingletonInstance(preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}) !=
                    0)
            {
                return 2;
            }
            body();
            preferences->releaseInstance();
            paths->releaseInstance();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// Runs body in a private namespace with the client profile "corp.xml" loaded, as
// the engine loads it at attach.
void withProfile(const std::string& text, const std::function<void()>& body)
{
    withDownloaderBypass(
        [&body]
        {
            CInstanceSmartPtr<PreferenceMgr> preferences;
            ASSERT_EQ(preferences->loadPreferences("", "", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE), 0);
            body();
        },
        "corp.xml", text);
}

class InitiateTunnelTest : public ConnectMgrFixture<FakeConnectMgrHost, StartParamsAgent>
{
protected:
    void SetUp() override
    {
        unsigned int keyRef = 0;
        ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(m_obfuscation, nullptr, 0, false), 0);
        ASSERT_EQ(m_obfuscation->GenerateSymmetricKey(keyRef), 0);
        ASSERT_EQ(m_obfuscation->SetActiveSymmetricKey(keyRef), 0);
        ConnectMgrFixture::SetUp();
        ASSERT_NE(m_mgr, nullptr);
        m_agent.manager = m_mgr.get();
        m_agent.tunnel = &services().tunnel;
        data().setURL("https://gw.example.test");
        data().setAuthCookie("C00KIE");
    }
    void TearDown() override
    {
        ConnectMgrFixture::TearDown();
        if (m_obfuscation != nullptr)
        {
            m_obfuscation->releaseInstance();
        }
    }

    CSingletonObfuscationMgr* m_obfuscation = nullptr;
};

TEST_F(InitiateTunnelTest, HandsTheProxyOnWithItsCredentialsEnciphered)
{
    withDownloaderBypass(
        [&]
        {
            auto proxy = std::make_unique<ProxyIfc>(PROXY_TYPE_NTLM, false);
            proxy->m_tstrProxyHost = "proxy.example.test";
            proxy->m_tstrProxyPort = "3128";
            proxy->m_tstrProxyRealm = "CORP";
            proxy->m_tstrPromptMessage = "Proxy sign-in";
            ASSERT_EQ(proxy->setProxyUser("proxy-user"), 0);
            ASSERT_EQ(proxy->setProxyPswd("proxy-s3cret"), 0);
            m_mgr->getConnectIfcData().setProxy(proxy.release());

            ASSERT_EQ(services().tunnel.initiateTunnel(), 0);

            ASSERT_EQ(m_agent.sent, 1);
            EXPECT_EQ(m_agent.proxyHost, "proxy.example.test");
            EXPECT_EQ(m_agent.proxyPort, "3128");
            EXPECT_EQ(m_agent.proxyRealm, "CORP");
            EXPECT_EQ(m_agent.proxyMessage, "Proxy sign-in");
            EXPECT_EQ(m_agent.proxyType, PROXY_TYPE_NTLM);
            const std::string password(m_agent.password.begin(), m_agent.password.end());
            EXPECT_EQ(password.find("proxy-s3cret"), std::string::npos);
            EXPECT_EQ(deciphered(m_agent.password), "proxy-s3cret");
            EXPECT_EQ(deciphered(m_agent.user), "proxy-user");
            // A credential the record lacks is not sent at all.
            EXPECT_TRUE(m_agent.authority.empty());
        });
}

TEST_F(InitiateTunnelTest, WithoutProxyOrCertificateSendsNoneOfTheirFields)
{
    withDownloaderBypass(
        [&]
        {
            ASSERT_EQ(services().tunnel.initiateTunnel(), 0);

            ASSERT_EQ(m_agent.sent, 1);
            EXPECT_EQ(m_agent.proxyHost, "");
            EXPECT_EQ(m_agent.proxyType, 0);
            EXPECT_TRUE(m_agent.user.empty());
            EXPECT_TRUE(m_agent.password.empty());
            EXPECT_EQ(m_agent.certificateInfo, 0u);
        });
}

// Once the application's events are shut down nothing is sent or waited for:
// neither a tunnel report nor a banner answer could arrive.
TEST_F(InitiateTunnelTest, AfterTheEventsShutDownNothingWaits)
{
    m_host.eventShutdown = true;
    withDownloaderBypass(
        [&]
        {
            EXPECT_EQ(services().tunnel.initiateTunnel(), GLOBAL_ERROR_UNEXPECTED);
            EXPECT_EQ(m_agent.sent, 0);
            EXPECT_EQ(m_mgr->waitForUserResponse(), GLOBAL_ERROR_UNEXPECTED);
        });
}

// A gateway profile that passed its check is loaded before the tunnel: the
// connect host's entry in it becomes the default host.
TEST_F(InitiateTunnelTest, ReloadsTheCheckedProfileBeforeHandingTheSessionOn)
{
    data().setConfigCookie("sh:EF56&fu:/profiles/corp.xml");
    m_mgr->SetConnectHost("Corp VPN");
    withProfile(R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile><ServerList><HostEntry><HostName>Corp VPN</HostName>
<HostAddress>vpn.corp.test</HostAddress></HostEntry></ServerList></KestrelinkProfile>
)",
                [&]
                {
                    ASSERT_EQ(services().tunnel.initiateTunnel(), 0);

                    EXPECT_EQ(m_agent.sent, 1);
                    const std::vector<std::string> calls = m_host.calls();
                    EXPECT_NE(std::find(calls.begin(), calls.end(), "default host: Corp VPN"), calls.end())
                        << testing::PrintToString(calls);
                });
}

// The downloader carries the session on; the profile the gateway names is
// loaded after it (its entry for the connect host becomes the default host).
// Without a profile named nothing was updated, and the profile in use stays.
TEST_F(InitiateTunnelTest, DownloaderRoadReloadsOnlyAProfileTheGatewayNames)
{
    m_mgr->SetConnectHost("Corp VPN");
    for (const bool named : {true, false})
    {
        SCOPED_TRACE(named ? "profile named" : "no profile named");
        data().setConfigCookie(named ? "sh:EF56&fu:/profiles/corp.xml" : "sh:EF56");
        withDownloaderBypass(
            [&]
            {
                CInstanceSmartPtr<PreferenceMgr> preferences;
                ASSERT_EQ(preferences->loadPreferences("", "corp.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE),
                          0);

                // No downloader can be had in this namespace.
                EXPECT_NE(services().tunnel.initiateTunnel(), 0);

                EXPECT_EQ(m_agent.sent, 0);
                EXPECT_EQ(preferences->getCurrentProfile(), "corp.xml");
                EXPECT_EQ(m_host.count("default host: Corp VPN"), named ? 1 : 0);
            },
            "corp.xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile><ServerList><HostEntry><HostName>Corp VPN</HostName>
<HostAddress>vpn.corp.test</HostAddress></HostEntry></ServerList></KestrelinkProfile>
)",
            false);
    }
}

// A reply that carries posture data not yet run: the session cookie goes to the
// tunnel and a certificate-password request or an unreadable reply is handled as
// such; only a reply that leads to a form runs the posture module first.
struct PostureOrderCase
{
    const char* name;
    ConnectIfcData::ResponseType type;
    bool sessionCookie;
    bool result;
    bool postureRuns;
    bool tunnel;
    const char* notice; // a notice the reply leads to, or null
};

void PrintTo(const PostureOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class PostureOrder : public InitiateTunnelTest, public testing::WithParamInterface<PostureOrderCase>
{
};

TEST_P(PostureOrder, RunsOnlyWhereNothingElseComesFirst)
{
    const PostureOrderCase& c = GetParam();
    GatewayScript gateway;
    m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(gateway));
    data().setProtocolType(PROTOCOL_TYPE_SSL);
    data().setContentType(ConnectIfcData::CT_XML);
    data().setResponseType(c.type);
    if (!c.sessionCookie)
    {
        data().clearAuthCookie();
    }
    data().setNimbrelToken("token");
    data().setNimbrelTicket("ticket");
    data().setNimbrelStubUrl("https://gw.example.test/stub/");
    data().setNimbrelResultUrl("https://gw.example.test/result.htm");
    withDownloaderBypass(
        [&]
        {
            EXPECT_EQ(m_mgr->processIfcData(), c.result);

            EXPECT_EQ(m_host.count("notice: Posture Assessment: Required for access"), c.postureRuns ? 1 : 0);
            EXPECT_EQ(m_agent.sent, c.tunnel ? 1 : 0);
            if (c.notice != nullptr)
            {
                EXPECT_EQ(m_host.count(std::string("notice: ") + c.notice), 1)
                    << testing::PrintToString(m_host.calls());
            }
        });
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PostureOrder,
    testing::Values(PostureOrderCase{"SessionCookieStartsTheTunnel", ConnectIfcData::RT_CONNECTED, true, true, false,
                                     true, nullptr},
                    PostureOrderCase{"CertificatePasswordIsAskedFor", ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN, false,
                                     true, false, false, nullptr},
                    PostureOrderCase{"UnreadableReplyIsReported", static_cast<ConnectIfcData::ResponseType>(15), false,
                                     false, false, false, "Error processing data received from secure gateway."},
                    // The stand-in gateway has no posture module to give.
                    PostureOrderCase{"FormRunsThePostureModuleFirst", ConnectIfcData::RT_CONNECTED, false, false, true,
                                     false,
                                     "Posture Assessment Failed: Unable to get the available Nimbrel version "
                                     "from the secure gateway."}),
    [](const testing::TestParamInfo<PostureOrderCase>& info) { return info.param.name; });

// What the gateway's configuration names reaches the agent: the optional modules,
// the server-certificate thumbprint, and the profile (under the management
// tunnel's own name in a management tunnel).
struct ConfigCase
{
    const char* name;
    const char* config;       // the aggregate-authentication configuration, or null
    const char* configCookie; // the configuration cookie otherwise
    bool managementTunnel;
    long result;
    const char* profileName;
    const char* modules;
    const char* serverCertHash;
};

void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartParamsFromConfig : public InitiateTunnelTest, public testing::WithParamInterface<ConfigCase>
{
};

TEST_P(StartParamsFromConfig, CarryWhatTheGatewayNames)
{
    const ConfigCase& c = GetParam();
    if (c.config != nullptr)
    {
        completeWithConfig(c.config);
    }
    else
    {
        data().setConfigCookie(c.configCookie);
    }
    if (c.managementTunnel)
    {
        m_host.setOperatingMode(OM_MANAGEMENT_TUNNEL);
    }
    withDownloaderBypass(
        [&]
        {
            ASSERT_EQ(services().tunnel.initiateTunnel(), c.result);

            if (c.result != 0)
            {
                EXPECT_EQ(m_agent.sent, 0);
                return;
            }
            ASSERT_EQ(m_agent.sent, 1);
            EXPECT_EQ(m_agent.profileName, c.profileName);
            EXPECT_EQ(m_agent.modules, c.modules);
            EXPECT_EQ(m_agent.serverCertHash, c.serverCertHash);
        },
        *c.profileName != '\0' ? c.profileName : "");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, StartParamsFromConfig,
    testing::Values(ConfigCase{"AggAuthConfig",
                               "<vpn-base-config><server-cert-hash>CD34</server-cert-hash>"
                               "<optional-modules>core,extra</optional-modules></vpn-base-config>",
                               nullptr, false, 0, "", "core,extra", "CD34"},
                    ConfigCase{"AggAuthConfigWithoutThumbprint",
                               "<vpn-base-config><optional-modules>core</optional-modules></vpn-base-config>", nullptr,
                               false, CONNECTMGR_ERROR_PARSING_CONFIG_XML, "", "", ""},
                    ConfigCase{"ConfigCookie", nullptr, "sh:EF56&m:core,extra", false, 0, "", "core,extra", "EF56"},
                    ConfigCase{"ManagementTunnel", nullptr, "sh:EF56&fu:/profiles/corp.xml", true, 0,
                               "VpnMgmtTunProfile.xml", "", "EF56"},
                    ConfigCase{"UserTunnelProfile", nullptr, "sh:EF56&fu:/profiles/corp.xml", false, 0, "corp.xml", "",
                               "EF56"},
                    ConfigCase{"LegacyGatewayWithoutCookie", nullptr, "", false, 0, "", "", ""}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

} // namespace

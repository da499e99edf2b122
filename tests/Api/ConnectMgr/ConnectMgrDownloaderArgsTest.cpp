// The downloader's request for its arguments arrives on the agent link's
// thread while the manager's thread may change the attempt: the reply never
// reads the attempt that thread is changing.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Certificates/CertObj.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "CertFakes.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CDnldrArgsTlv.h"
#include "ConnectMgrFixture.h"
#include "StatusCodes.h"

namespace
{
// The agent model that keeps the gateway URL of every reply it is handed.
class RecordingAgent : public FakeConnectMgrAgent
{
public:
    long SendIpcMessageToAgent(const CIpcMessage& message) override
    {
        long status = 0;
        const CDnldrArgsTlv reply(status, message);
        std::string url;
        if (status == 0)
        {
            status = reply.GetGatewayURL(url);
        }
        CCertificateInfoTlv certificate;
        const int certificates = (reply.GetCertificateInfo(certificate) == 0 ? 1 : 0) +
                                 (reply.GetAggAuthCertificateInfo(certificate) == 0 ? 1 : 0);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_certificates += certificates;
        m_urls.push_back(url);
        m_frames.emplace_back(message.getBytes(), message.getBytes() + message.getFrameSize());
        return status;
    }

    std::vector<std::string> urls()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_urls;
    }
    int certificates()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_certificates;
    }
    std::vector<std::vector<unsigned char>> frames()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_frames;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_urls;
    std::vector<std::vector<unsigned char>> m_frames;
    int m_certificates = 0;
};

// A conversation whose base URL comes from the attempt's data, as the real one's
// does (which also completes the base URI with a "/").
class BaseUrlConnectIfc : public ScriptedConnectIfc
{
public:
    using ScriptedConnectIfc::ScriptedConnectIfc;
    std::string getBaseURLFromAggConfig(ConnectIfcData& data) override
    {
        if (!data.getBasePackageUri().empty() && data.getBasePackageUri().back() != '/')
        {
            data.setBasePackageUri(data.getBasePackageUri() + "/");
        }
        return "https://" + data.getHost() + data.getBasePackageUri();
    }
};

using Request = DownloaderRequest;

class ConnectMgrDownloaderArgsTest : public ConnectMgrFixture<FakeConnectMgrHost, RecordingAgent>
{
protected:
    void SetUp() override
    {
        ConnectMgrFixture::SetUp();
        ASSERT_NE(m_mgr, nullptr);
        // The manager's loop exists (its thread is this test's).
        ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    }

    // An attempt with aggregate authentication whose gateway is host.
    void startAttempt(GatewayScript& script, const std::string& host)
    {
        m_mgr->setConnectIfc(std::make_unique<BaseUrlConnectIfc>(script));
        data().setAggAuthMarker("1");
        data().setHost(host);
        data().setBasePackageUri("/CACHE/stc/1");
    }

    static constexpr int kRounds = 200;
};

// The agent link asks while the manager's thread starts attempts, runs a
// downloader for each and drops the attempt before the downloader has ended (as
// after a stop). Requests during a run are answered at once with the attempt as
// the downloader found it; the others wait for the manager's thread.
TEST_F(ConnectMgrDownloaderArgsTest, RequestsWhileTheManagerReplacesTheAttempt)
{
    GatewayScript script;
    const Request request(IPC_MSG_REQUEST_DNLDR_ARGS);
    std::thread agentLink(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                EXPECT_EQ(m_mgr->SetInboundIpcMessage(request.message, true), 0);
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        startAttempt(script, "gw" + std::to_string(round) + ".test");
        m_mgr->context().downloaderStarting();
        services().teardown.resetConnection(false);
        m_mgr->context().downloaderEnded();
    }
    agentLink.join();

    const std::size_t answeredAtOnce = m_agent.urls().size();
    startAttempt(script, "last.test");
    while (!m_mgr->isIpcMsgQueueEmpty())
    {
        EXPECT_EQ(m_mgr->processCachedIpcMessages(), 0);
    }
    const std::vector<std::string> urls = m_agent.urls();
    ASSERT_EQ(urls.size(), static_cast<std::size_t>(kRounds));
    for (std::size_t i = 0; i < urls.size(); ++i)
    {
        const std::string& url = urls[i];
        if (i < answeredAtOnce)
        {
            EXPECT_TRUE(url.starts_with("https://gw") && url.ends_with(".test/CACHE/stc/1/")) << url;
        }
        else
        {
            EXPECT_EQ(url, "https://last.test/CACHE/stc/1/");
        }
    }
}

// A reply from the view taken as the downloader started is the one the attempt
// itself gives, whatever became of the attempt since, its certificate included.
TEST_F(ConnectMgrDownloaderArgsTest, TheViewAnswersAsTheAttemptDid)
{
    GatewayScript script;
    startAttempt(script, "gateway.test");
    // The second certificate of a multiple-certificate login (its information goes without chain).
    std::unique_ptr<cert_test::FakeCertificate> machineKey(
        cert_test::FakeCertificate::valid("machine", CERT_STORE_FILE_MACHINE));
    auto machine = std::make_unique<CertObj>(machineKey.get(), CertType_Thumbprint, false);
    data().setMultiCertRequired(true);
    data().setAggAuthClientCert(machine.get());
    completeWithConfig("<base-package-uri>/CACHE/stc/1</base-package-uri>");
    data().setURL("https://gateway.test/group");
    data().setSsoLogoutUrl("https://idp.test/logout");
    data().setSsoBrowserMode("external");
    data().setProtocolType(PROTOCOL_TYPE_SSL);
    data().setDetermineProxy(true);
    data().setCachedProxyString("proxy.test:8080");
    ASSERT_EQ(data().updateHostAddresses("192.0.2.1", "192.0.2.2"), 0);
    data().setUsePrimaryAddress(false);

    const Request request(IPC_MSG_REQUEST_DNLDR_ARGS_MGMT);
    // By the manager's thread, from the attempt itself.
    ASSERT_EQ(m_mgr->SetInboundIpcMessage(request.message, true), 0);
    ASSERT_EQ(m_mgr->processCachedIpcMessages(), 0);
    // From the view, after the attempt and its certificates went.
    m_mgr->context().downloaderStarting();
    services().teardown.resetConnection(false);
    data().clearAggAuthClientCert();
    machine.reset();
    startAttempt(script, "other.test");
    ASSERT_EQ(m_mgr->SetInboundIpcMessage(request.message, true), 0);
    m_mgr->context().downloaderEnded();

    EXPECT_TRUE(m_mgr->isIpcMsgQueueEmpty());
    const std::vector<std::vector<unsigned char>> frames = m_agent.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], frames[1]);
    EXPECT_EQ(m_agent.urls()[1], "https://gateway.test/CACHE/stc/1/");
    EXPECT_EQ(m_agent.certificates(), 2) << "the certificate in both replies";
}

// A client certificate whose information cannot be read (its chain needs the
// certificate helper, which this test has not) fails the reply alike.
TEST_F(ConnectMgrDownloaderArgsTest, TheViewFailsAsTheAttemptDid)
{
    GatewayScript script;
    startAttempt(script, "gateway.test");
    std::unique_ptr<cert_test::FakeCertificate> clientKey(
        cert_test::FakeCertificate::valid("client", CERT_STORE_FILE_USER));
    CertObj client(clientKey.get(), CertType_Thumbprint, false);
    data().setClientAuthCert(&client, client.getClientCertificate());

    const Request request(IPC_MSG_REQUEST_DNLDR_ARGS);
    ASSERT_EQ(m_mgr->SetInboundIpcMessage(request.message, true), 0);
    const long live = m_mgr->processCachedIpcMessages();
    m_mgr->context().downloaderStarting();
    const long fromView = m_mgr->SetInboundIpcMessage(request.message, true);
    m_mgr->context().downloaderEnded();

    EXPECT_NE(live, 0);
    EXPECT_EQ(fromView, live);
    EXPECT_TRUE(m_agent.urls().empty());
    data().clearClientAuthCert();
}

// The user disconnects while the manager's thread reads the attempt's path for
// the downloader's view.
TEST_F(ConnectMgrDownloaderArgsTest, DisconnectWhileADownloaderStarts)
{
    GatewayScript script;
    startAttempt(script, "gateway.test");
    std::thread application(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                EXPECT_EQ(m_mgr->Disconnect(VPN_DISCONNECT_REASON_NONE), 0);
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        m_mgr->context().downloaderStarting();
        m_mgr->context().downloaderEnded();
    }
    application.join();
}
} // namespace

// The reply loop when the TLS handshake needs the PIN of the client key: the
// certificate-store password prompt, a management tunnel that goes on without
// the certificate, and a PIN that was given and refused, which is told and asked
// for again. Also a PKCS#12 reply that no enrollment asked for.

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Certificates/CertObj.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "CertFakes.h"
#include "ConnectMgrFixture.h"

namespace
{
using cert_test::FakeCertificate;
using testing::Contains;
using testing::Not;

const char kRefused[] = "notice: The password for the client certificate is not correct.";

class CertPin : public ConnectMgrFixture<>
{
protected:
    void SetUp() override
    {
        ConnectMgrFixture::SetUp();
        data().setProtocolType(PROTOCOL_TYPE_SSL);
        data().setClientAuthCert(&m_cert, m_certificate.get());
    }

    // The reply loop after a request whose reply is of this kind.
    bool reply(ConnectIfcData::ResponseType type, ConnectIfcData::ContentType content = ConnectIfcData::CT_UNKNOWN)
    {
        data().setContentType(content);
        data().setResponseType(type);
        return m_mgr->processIfcData();
    }

    std::unique_ptr<FakeCertificate> m_certificate{FakeCertificate::valid("locked", CERT_STORE_FILE_USER)};
    CertObj m_cert{m_certificate.get(), CertType_Thumbprint, false};
};

TEST_F(CertPin, TheKeysPasswordIsAskedFor)
{
    EXPECT_TRUE(reply(ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN));
    EXPECT_TRUE(data().getUserPromptDisplayed());
    EXPECT_FALSE(data().getReconnect());
    EXPECT_EQ(data().getClientAuthCert(), &m_cert);
    EXPECT_THAT(m_host.calls(), Not(Contains(kRefused)));
}

// A user who mistyped the key's password may give it again: the attempt goes on.
TEST_F(CertPin, APasswordThatWasGivenAndRefusedIsToldAndAskedForAgain)
{
    m_cert.setCertPin("wrong");
    EXPECT_TRUE(reply(ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN));
    EXPECT_TRUE(data().getUserPromptDisplayed());
    EXPECT_FALSE(data().getReconnect());
    EXPECT_EQ(data().getClientAuthCert(), &m_cert);
    EXPECT_THAT(m_host.calls(), Contains(kRefused));
}

TEST_F(CertPin, AManagementTunnelGoesOnWithoutTheCertificate)
{
    m_host.modes |= OM_MANAGEMENT_TUNNEL;
    EXPECT_TRUE(reply(ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN));
    EXPECT_FALSE(data().getUserPromptDisplayed());
    EXPECT_TRUE(data().getReconnect());
    EXPECT_EQ(data().getClientAuthCert(), nullptr);
}

TEST_F(CertPin, APkcs12ReplyNoEnrollmentAskedForEndsTheAttempt)
{
    const unsigned char bytes[] = {0x30, 0x82, 0x01};
    data().setResponseBlob(bytes, sizeof bytes);
    EXPECT_FALSE(reply(ConnectIfcData::RT_CONNECTED, ConnectIfcData::CT_PKCS12));
    EXPECT_FALSE(data().getReconnect());
    // The gateway was reached: the agent hears of an ended attempt, not of an
    // unreachable gateway.
    ASSERT_EQ(services().link.HandleConnectFailures("gw"), 0);
    EXPECT_THAT(m_agent.notices(), testing::ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
    EXPECT_FALSE(m_mgr->isConnectRequestFailed());
}
} // namespace

// The reply to the downloader's argument request: what the agent receives for each
// kind of attempt, as the agent would decode it, and the cases that send nothing.

#include "Api/Posture/DnldrArgsResponder.h"

#include <gtest/gtest.h>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Posture/IDnldrArgsSource.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CIpcResponseInfo.h"
#include "Common/TLV/CDnldrArgsTlv.h"
#include "StatusCodes.h"

namespace
{

// A DnldrArgsResponder answers one prebuilt request from a ConnectIfcData and a source of canned
// values, and each test reads the answer back from the message the source was given to send. The
// variants are steered by connectionType and state in the source and by the aggregate marker in
// the data. A test may answer the same request several times; each message sent replaces the one
// decoded before it. Getter statuses are checked along with the values, so an attribute left out
// is told apart from one sent empty.
class FakeSource : public IDnldrArgsSource
{
public:
    AggAuthSession getAggAuthSession() override { return {"<config/>", "agg-token", "agg-id"}; }
    std::string getBaseURLFromAggConfig() override { return "https://gw.example/CACHE/stc/"; }
    int getConnectionType() override { return connectionType; }
    IpsecSession getIpsecSession() override { return {"ike-token", "/profile.xml", "ABCD"}; }
    std::string getAlternativeProfileName() override { return "alt.xml"; }
    std::string getConnectHost() override { return "Engineering Gateway"; }
    // Keeps the raw cookie text for the test to compare and hands out cookieValues whatever the
    // text says, so the two need not agree: the cookie in SetUp has no "vpngina", yet the reply
    // carries it.
    long parseConfigCookie(const std::string& cookie, ConfigCookieValues& values) override
    {
        parsedCookie = cookie;
        values = cookieValues;
        return 0;
    }
    STATE getCurrentState() override { return state; }
    long getCertificateInfo(CertObj&, bool, CCertificateInfoTlv&) override { return 0; }
    long sendIpcMessageToAgent(const CIpcMessage& message) override
    {
        long status = 0;
        // Decodes the message at once, so the tests need not keep the message itself; the
        // decoder's status goes back as the result of the send.
        sent = std::make_unique<CDnldrArgsTlv>(status, message);
        return status;
    }

    int connectionType = 2;
    STATE state = STATE_CONNECTING;
    ConfigCookieValues cookieValues{"/CACHE/stc/", "AA11", "vpngina", "/p.xml", "FFEE", ""};
    std::string parsedCookie;
    // Null until a message is sent, which is how the last test proves that none was.
    std::unique_ptr<CDnldrArgsTlv> sent;
};

class DnldrArgsResponderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_data.setHost("https://gw.example/");
        m_data.setAuthCookie("SESSION-COOKIE");
        m_data.setConfigCookie("bu:/CACHE/stc/&sh:AA11");
        ASSERT_EQ(m_data.updateHostAddresses("192.0.2.1", "192.0.2.2"), 0);
        ASSERT_EQ(CIpcMessage::buildIpcMessage(m_request, 0, IPC_MSG_REQUEST_DNLDR_ARGS, IPC_MSG_TYPE_REQUEST,
                                               CIpcResponseInfo(), false),
                  0);
    }
    void TearDown() override { m_request->destroyIpcMessage(); }

    // Builds a new responder for each call, which works on m_data and m_source as they are at that
    // moment. It has to succeed before text() is used, since text() reads the reply stored by the
    // send.
    long answer() { return DnldrArgsResponder(m_data, m_source).processDnldrArgsRequest(*m_request); }
    std::string text(long (CDnldrArgsTlv::*getter)(std::string&) const, long expectedStatus = 0) const
    {
        // A getter that writes nothing leaves "unset" behind, so an expected "" proves that an
        // empty value was really sent. Where TLV_ERROR_NO_ATTRIBUTE is expected, the callers
        // ignore the returned text.
        std::string value = "unset";
        EXPECT_EQ((m_source.sent.get()->*getter)(value), expectedStatus);
        return value;
    }

    ConnectIfcData m_data;
    FakeSource m_source;
    CIpcMessage* m_request = nullptr;
};

TEST_F(DnldrArgsResponderTest, SslAttemptCarriesTheSessionCookieAndTheCookieValues)
{
    ASSERT_EQ(answer(), 0);
    ASSERT_NE(m_source.sent, nullptr);
    EXPECT_EQ(m_source.parsedCookie, "bu:/CACHE/stc/&sh:AA11");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetSessionToken), "SESSION-COOKIE");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetGatewayURL), "https://gw.example/");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetBaseURI), "/CACHE/stc/");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetServerCertHash), "AA11");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetOptionalModules), "vpngina");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetL10nURI), "") << "absent from the cookie: sent empty";
    EXPECT_EQ(text(&CDnldrArgsTlv::GetGatewayPrimaryIPAddress), "192.0.2.1");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetGatewaySecondaryIPAddress), "192.0.2.2");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetSGFriendlyHostName), "Engineering Gateway");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetProxyString), "") << "set even without a proxy";
    text(&CDnldrArgsTlv::GetProxyHost, TLV_ERROR_NO_ATTRIBUTE);
    text(&CDnldrArgsTlv::GetConfigXml, TLV_ERROR_NO_ATTRIBUTE);
    // Both mode and state start at a value other than the expected one, so a getter that returns 0
    // without writing fails the check.
    DnldrOperatingMode mode = DNLDR_MODE_AGGREGATE_AUTH;
    EXPECT_EQ(m_source.sent->GetOperatingMode(mode), 0);
    EXPECT_EQ(mode, DNLDR_MODE_SESSION);
    STATE state = STATE_CONNECTED;
    EXPECT_EQ(m_source.sent->GetTunnelState(state), 0);
    EXPECT_EQ(state, STATE_CONNECTING);
}

TEST_F(DnldrArgsResponderTest, SecondaryAddressComesFirstAfterTheFallback)
{
    m_data.setUsePrimaryAddress(false);
    ASSERT_EQ(answer(), 0);
    EXPECT_EQ(text(&CDnldrArgsTlv::GetGatewayPrimaryIPAddress), "192.0.2.2");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetGatewaySecondaryIPAddress), "192.0.2.1");
}

TEST_F(DnldrArgsResponderTest, AggregateAuthenticationAndIpsecVariants)
{
    // The connection type is still 2, so the marker alone moves the reply from the session cookie
    // to the values of getAggAuthSession and the URL of getBaseURLFromAggConfig.
    m_data.setAggAuthMarker("1");
    m_data.setSsoBrowserMode("external");
    ASSERT_EQ(answer(), 0);
    EXPECT_EQ(text(&CDnldrArgsTlv::GetConfigXml), "<config/>");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetSessionToken), "agg-token");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetSessionID), "agg-id");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetGatewayURL), "https://gw.example/CACHE/stc/");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetAlternativeProfileName), "alt.xml");
    // The external browser mode alone adds no logout URL; the attribute appears once a URL is set,
    // as the second answer shows.
    text(&CDnldrArgsTlv::GetExternalSSOLogoutUrl, TLV_ERROR_NO_ATTRIBUTE);
    text(&CDnldrArgsTlv::GetBaseURI, TLV_ERROR_NO_ATTRIBUTE);

    m_data.setSsoLogoutUrl("https://idp.example/logout");
    ASSERT_EQ(answer(), 0);
    EXPECT_EQ(text(&CDnldrArgsTlv::GetExternalSSOLogoutUrl), "https://idp.example/logout");

    // The marker has to go before type 3 is tried, so that the token can only come from
    // getIpsecSession and the configuration XML is left out again.
    m_data.setAggAuthMarker("");
    m_source.connectionType = 3;
    ASSERT_EQ(answer(), 0);
    EXPECT_EQ(text(&CDnldrArgsTlv::GetSessionToken), "ike-token");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetProfileURI), "/profile.xml");
    EXPECT_EQ(text(&CDnldrArgsTlv::GetProfileHash), "ABCD");
    text(&CDnldrArgsTlv::GetConfigXml, TLV_ERROR_NO_ATTRIBUTE);
}

TEST_F(DnldrArgsResponderTest, NothingIsSentForAnotherPathOrAnUnexpectedTunnelState)
{
    const struct
    {
        // The first case has a wrong type with a good state, the other two a type that is answered
        // elsewhere in these tests with a state that is not.
        int connectionType;
        STATE state;
    } cases[] = {{1, STATE_CONNECTING}, {2, STATE_CONNECTED}, {3, STATE_RECONNECTING}};
    for (const auto& c : cases)
    {
        m_source.connectionType = c.connectionType;
        m_source.state = c.state;
        EXPECT_EQ(answer(), CONNECTMGR_ERROR_UNEXPECTED) << c.connectionType << " " << c.state;
        EXPECT_EQ(m_source.sent, nullptr);
    }
}
} // namespace

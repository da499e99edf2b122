// The status texts of the conversation and the agent's answer to the connect
// notice; neither needs the gateway.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Api/Gateway/IConnectIfcCB.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using Reason = CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON;

// A null result means that the conversation has no text of its own for the code, and then nothing
// may be logged either. A code with a text is logged when it is translated. One LogCapture spans
// both halves, so its count stands at 0 after the loop and at 5 after the five translations below.
TEST(TranslateStatusCode, TextsOfTheCodes)
{
    vqc_test::LogCapture log;
    for (long code : {0L, CTRANSPORT_ERROR_HTTP_RETURNED_ERROR, CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED,
                      CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT, CTRANSPORT_ERROR_USER_CANCELED})
    {
        EXPECT_EQ(ConnectIfc::TranslateStatusCode(code), nullptr) << code;
    }
    EXPECT_EQ(log.count("TranslateStatusCode"), 0u);

    // This code is put together from two raw numbers instead of being taken from a named constant,
    // and it gets the general text.
    EXPECT_STREQ(ConnectIfc::TranslateStatusCode(StatusCode(0x37, 0x77)),
                 "Connection attempt failed.  Please try again.");
    EXPECT_STREQ(ConnectIfc::TranslateStatusCode(CTRANSPORT_ERROR_SEND_REQUEST),
                 "Connection attempt has failed due to network or PC issue.");
    EXPECT_STREQ(ConnectIfc::TranslateStatusCode(CTRANSPORT_ERROR_SET_RESPONSE_HEADER),
                 "Connection attempt has failed (error in response header).");
    EXPECT_STREQ(ConnectIfc::TranslateStatusCode(CONNECTIFC_ERROR_HTTP_MAX_REDIRS_EXCEEDED),
                 "Connection attempt has failed due to server communication errors. Please retry the connection.");
    EXPECT_STREQ(ConnectIfc::TranslateStatusCode(CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID), "Posture Assessment: Failed");
    EXPECT_EQ(log.count("TranslateStatusCode"), 5u);
}

// Only the portal message matters to these tests: the CaptivePortal row expects exactly this
// string back as the attempt's error text.
class PortalCB : public IConnectIfcCB
{
public:
    long OnPeerCertVerificationError(const std::string&, std::uint32_t, const std::vector<unsigned char>&) override
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    long NotifyAgentOfConnectHostCB(const std::string&, bool) override { return 0; }
    std::string GetCaptivePortalDetectedMsg() override { return "Log on to the portal."; }
};

// One refusal by the agent: reason and throughProxy go in, the other fields are what the call must
// return or leave in the attempt's data.
struct AnswerCase
{
    const char* name;
    Reason reason;
    bool throughProxy;
    long status;
    ConnectIfcData::ResponseType type;
    // Empty means that no text may be set; the test then leaves the error code and the response
    // string unchecked.
    const char* text;
    // Expected value of getLastErrorFlag(), which is true for the captive portal row alone.
    bool captivePortal;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure instead of the bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class AgentAnswer : public testing::TestWithParam<AnswerCase>
{
};

TEST_P(AgentAnswer, StopReasonBecomesTypeAndText)
{
    const AnswerCase& c = GetParam();
    // Declared before the conversation, which is given its address: locals are destroyed in
    // reverse order, so the callback outlives its user.
    PortalCB callback;
    long result = 0;
    // Without a preference manager no transport is made; the answer does not need one.
    ConnectIfc conversation(result, PROTOCOL_TYPE_SSL, &callback);
    ConnectIfcData data;
    if (c.throughProxy)
    {
        data.setProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));
    }

    // The leading false is the agent's refusal. The addresses and the proxy list are empty, and
    // the first flag after the two keys is the one read back below through
    // isProxyRefusedWithAlwaysOn().
    EXPECT_EQ(conversation.processNotifyAgentConnectResponse(false, c.reason, "", "", "", "PUB", "DH", true, false,
                                                             false, data),
              c.status);

    EXPECT_EQ(data.getResponseType(), c.type);
    EXPECT_EQ(data.getLastErrorText(), c.text);
    EXPECT_EQ(data.getLastErrorFlag(), c.captivePortal);
    // The keys and the refusal flag are taken over whatever the reason is, even when the call
    // itself reports a bad parameter.
    EXPECT_EQ(data.GetStrapPubKey(), "PUB");
    EXPECT_EQ(data.GetStrapDHPubKey(), "DH");
    EXPECT_TRUE(data.isProxyRefusedWithAlwaysOn());
    if (c.text[0] != '\0')
    {
        EXPECT_EQ(data.getLastErrorCode(), GLOBAL_ERROR_UNKNOWN);
        EXPECT_EQ(data.getResponseString(), ConnectIfcData::GetResponseTypeString(c.type));
    }
}

// An unresolved host ends a direct attempt, but through a proxy the same reason returns 0 and sets
// no text; an unreachable server is a denial through a proxy too. The value 14, cast to the
// enumeration, is handled like CONNECT_STOP_INVALID: bad parameter, RT_FAILED, no text. The last
// argument turns the row names into test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AgentAnswer,
    testing::Values(
        AnswerCase{"Invalid", CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID, false, CONNECTIFC_ERROR_BAD_PARAMETER,
                   ConnectIfcData::RT_FAILED, "", false},
        AnswerCase{"DnsFailure", CNotifyAgentPreTunnelTlv::CONNECT_STOP_HOST_UNRESOLVED, false,
                   CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT, ConnectIfcData::RT_DNS_RESOLUTION_FAILED,
                   "The VPN connection failed due to unsuccessful domain name resolution.", false},
        AnswerCase{"DnsFailureThroughAProxy", CNotifyAgentPreTunnelTlv::CONNECT_STOP_HOST_UNRESOLVED, true, 0,
                   ConnectIfcData::RT_FAILED, "", false},
        AnswerCase{"NoConnectivityThroughAProxy", CNotifyAgentPreTunnelTlv::CONNECT_STOP_SERVER_UNREACHABLE, true,
                   CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT, ConnectIfcData::RT_NO_NETWORK_CONNECTIVITY,
                   "Could not connect to server.  Please verify Internet connectivity and server address.", false},
        AnswerCase{"CaptivePortal", CNotifyAgentPreTunnelTlv::CONNECT_STOP_HOTSPOT_LOGON_REQUIRED, true,
                   CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT, ConnectIfcData::RT_CAPTIVE_PORTAL, "Log on to the portal.",
                   true},
        AnswerCase{"Pending", CNotifyAgentPreTunnelTlv::CONNECT_STOP_CONNECTION_PENDING, false,
                   CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT, ConnectIfcData::RT_CONNECT_ALREADY_PENDING,
                   "Another connection is already pending, the VPN connection is not possible at this time.", false},
        AnswerCase{"RefusedWithoutText", CNotifyAgentPreTunnelTlv::CONNECT_STOP_AGENT_REFUSED, true,
                   CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT, ConnectIfcData::RT_FAILED, "", false},
        AnswerCase{"Unknown", static_cast<Reason>(14), false, CONNECTIFC_ERROR_BAD_PARAMETER, ConnectIfcData::RT_FAILED,
                   "", false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// With the connection allowed the stop reason does not count: CONNECT_STOP_INVALID, a bad
// parameter in a refusal, is accepted here.
TEST(AgentAnswerTest, AllowedConnectionTakesAddressesAndProxyHints)
{
    long result = 0;
    ConnectIfc conversation(result, PROTOCOL_TYPE_SSL, nullptr);
    ConnectIfcData data;

    ASSERT_EQ(conversation.processNotifyAgentConnectResponse(true, CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID,
                                                             "192.0.2.7", "2001:db8::7", "", "", "", false, true, true,
                                                             data),
              0);

    EXPECT_STREQ(data.getPrimaryHostAddr().getIPAddrStr(), "192.0.2.7");
    // The address is compared as text, and the hexadecimal digits come back in upper case although
    // they were passed in lower case.
    EXPECT_STREQ(data.getSecondaryHostAddr().getIPAddrStr(), "2001:DB8::7");
    ASSERT_TRUE(data.hasProxy());
    EXPECT_EQ(data.getProxy()->m_proxyType, PROXY_TYPE_DIRECT);
    EXPECT_TRUE(data.isProxyPossiblyNeededWithAlwaysOn());

    // Permission without an address is useless: with both addresses empty the call fails although
    // the agent allowed the connection.
    EXPECT_EQ(conversation.processNotifyAgentConnectResponse(true, CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID, "",
                                                             "", "", "", "", false, false, false, data),
              GLOBAL_ERROR_BAD_PARAMETER);
}

// A user group joined to a host with a port keeps its "/".
TEST(ConnectIfcDataLocation, UserGroupKeepsItsSlash)
{
    // Without the inserted slash the first URL would end in ":8443eng", which is no valid port. A
    // location that brings its own slash does not get a second one, and it replaces the earlier
    // location instead of being appended to it.
    ConnectIfcData data;
    data.setHost("https://vpn.example:8443");
    data.setLocation("eng");
    EXPECT_EQ(data.getURL(), "https://vpn.example:8443/eng");
    data.setLocation("/ops");
    EXPECT_EQ(data.getURL(), "https://vpn.example:8443/ops");
}

} // namespace

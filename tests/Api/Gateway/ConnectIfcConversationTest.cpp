// The gateway conversation against the HTTPS test gateway, each case in a private
// namespace: the first request and its headers, the classification of replies,
// redirects, cookies, the form dialogue and logout.

#include <list>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Api/Gateway/IConnectIfcCB.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "ConversationEnvironment.h"
#include "CurlSetUp.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using gateway_test::countOf;
using gateway_test::Environment;
using gateway_test::inNamespace;
using gateway_test::jsonText;
using gateway_test::scenario;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// Default body of gatewayReply(). The tests compare it with getResponseString() character by
// character, so its line breaks and quotes have to survive the JSON of the scenario as well as the
// transfer.
const char kAuthRequest[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<config-auth client="vpn" type="auth-request"><opaque is-for="sg"><group-tag>eng</group-tag></opaque>
<auth id="main"><form><input type="text" name="username"/></form></auth></config-auth>)";

// A secure gateway's reply: aggregate authentication, XML body, extra header fields.
std::string gatewayReply(const std::string& extraHeaders = "", const std::string& body = kAuthRequest, int status = 200)
{
    // Only the body is escaped. extraHeaders is pasted in as it stands behind the last header
    // value, so it has to be JSON that begins with a comma, such as ,"Set-Cookie":"a=1". A missing
    // comma would break the whole scenario.
    return R"({"status":)" + std::to_string(status) +
           R"(,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1")" + extraHeaders + R"(},"body":")" +
           jsonText(body) + "\"}";
}

std::string redirect(const std::string& location)
{
    // The location is pasted in without jsonText(), so it must not contain a quote or a backslash.
    // The reply carries X-Aggregate-Auth like those of gatewayReply(), but has no body.
    return R"({"status":302,"headers":{"X-Aggregate-Auth":"1","Location":")" + location + R"("}})";
}

// The connection manager's side: records the hosts it is told of and answers
// with the address of other.test; refuses untrusted certificates.
class RecordingCB : public IConnectIfcCB
{
public:
    // Keeps a reference, not a copy: the answer to a host change is written straight into the
    // attempt's own data, which therefore has to outlive this object.
    explicit RecordingCB(ConnectIfcData& data) : m_data(data) {}

    long OnPeerCertVerificationError(const std::string&, std::uint32_t, const std::vector<unsigned char>&) override
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    long NotifyAgentOfConnectHostCB(const std::string& host, bool) override
    {
        hosts.push_back(host);
        // The new document has to be in place before this call returns, because the conversation
        // posts it to the new host next. Without it the request would still hold the document made
        // for the first host.
        m_data.setAggAuthRequest(documentForNewHost);
        return m_data.updateHostAddresses(host == "other.test" ? "127.0.0.2" : "127.0.0.1", "");
    }
    std::string GetCaptivePortalDetectedMsg() override { return "Log on to the portal."; }

    // Hosts in the order in which they were reported. An empty list shows that a redirect was
    // refused before the agent heard of it.
    std::vector<std::string> hosts;
    // Public, so that a test can compare it with the body that arrived at the second listener.
    std::string documentForNewHost = "<?xml version=\"1.0\"?>\n<config-auth client=\"vpn\" type=\"init\"/>";

private:
    ConnectIfcData& m_data;
};

// One attempt at https://gateway.test/ on 127.0.0.1 without proxy; with
// aggregate authentication it posts the init document first.
struct Attempt
{
    // Passing data to the callback here is sound only because data is declared first and therefore
    // already constructed. With aggregateAuth false neither marker nor document is set, and the
    // first request is a plain GET.
    explicit Attempt(bool aggregateAuth = true) : callback(data)
    {
        data.setHost("https://gateway.test/");
        EXPECT_EQ(data.updateHostAddresses("127.0.0.1", ""), 0);
        data.setProxy(new ProxyIfc(PROXY_TYPE_DIRECT, false));
        // GET is the starting point for both kinds of attempt. With marker and document set, the
        // conversation itself turns the request into a POST, and the opcode reads OP_POST
        // afterwards.
        EXPECT_TRUE(data.setOpcode(ConnectIfcData::OP_GET));
        if (aggregateAuth)
        {
            // The parameters go in before the document is created, since CreateInitXML() takes
            // only the version. The text is kept in initDocument for comparison with the body that
            // the gateway received.
            aggAuth.SetInitXMLParameters("eng", "");
            initDocument = aggAuth.CreateInitXML(AGGAUTH_VERSION_2);
            data.setAggAuthMarker("1");
            data.setAggAuthRequest(initDocument);
        }
        // Starts at a failure value, so that the check below also notices a constructor that
        // leaves it untouched. The checks here are EXPECT, because GoogleTest's ASSERT macros
        // return from the function and cannot be used in a constructor.
        long result = -1;
        conversation = std::make_unique<ConnectIfc>(result, PROTOCOL_TYPE_SSL, &callback);
        EXPECT_EQ(result, 0);
    }

    // The order of the members is part of the design: the callback refers to data and the
    // conversation is given the callback's address, so the conversation has to be declared last
    // and is destroyed first.
    ConnectIfcData data;
    AggAuth aggAuth;
    std::string initDocument;
    RecordingCB callback;
    std::unique_ptr<ConnectIfc> conversation;
};

TEST(GatewayConversation, InitPostCarriesTheHeadersAndTheDocument)
{
    inNamespace(
        []
        {
            Environment environment(scenario("[" + gatewayReply() + "]"));
            Attempt attempt;
            // These two values have to come back as the STRAP header fields of the request.
            // Without them the fields are absent, as CookiesOfTheReply checks.
            attempt.data.SetStrapPubKey("PUBKEY");
            attempt.data.SetStrapDHPubKey("DHKEY");

            ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);

            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_CONNECTED);
            EXPECT_EQ(attempt.conversation->m_eState, ConnectIfc::IFC_STATE_CONNECTED);
            EXPECT_EQ(attempt.data.getContentType(), ConnectIfcData::CT_XML);
            EXPECT_EQ(attempt.data.getResponseString(), kAuthRequest);
            EXPECT_EQ(attempt.data.getAggAuthMarker(), "1");
            // The attempt was set to GET; the document and the marker made it a POST.
            EXPECT_EQ(attempt.data.getOpcode(), ConnectIfcData::OP_POST);
            EXPECT_FALSE(attempt.data.getServerCertThumbprint().empty());
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 1u);
            // Each entry of seen is the gateway's JSON record of one request. The closing quote
            // after the path is part of the pattern, so "/" does not also match a longer path such
            // as "/next".
            EXPECT_THAT(seen[0], AllOf(HasSubstr(R"("method": "POST", "path": "/")"),
                                       HasSubstr(R"("body": ")" + jsonText(attempt.initDocument) + "\""),
                                       HasSubstr(R"("Content-Type: text/xml")"), HasSubstr(R"("Connection: close")"),
                                       HasSubstr(R"("X-Quilvane-Version: 1")"),
                                       HasSubstr(R"("X-Kestrelink-STRAP-Pubkey: PUBKEY")"),
                                       HasSubstr(R"("X-Kestrelink-STRAP-DH-Pubkey: DHKEY")"),
                                       HasSubstr(R"("server_name": "gateway.test")")));
            // Counted, because a substring match would also accept a header field that was sent
            // twice.
            EXPECT_EQ(countOf(seen[0], R"("X-Aggregate-Auth: 1")"), 1u) << seen[0];
            EXPECT_EQ(countOf(seen[0], R"("User-Agent: )"), 1u) << seen[0];
        });
}

// One scenario whose first request must fail. The expected status is both the result of connect()
// and the attempt's last error code.
struct ClassificationCase
{
    const char* name;
    const char* responses;
    // Decides the first request: true posts the init document, false sends a plain GET.
    bool aggregateAuth;
    // Also expected as the last error code, even where the text stays empty.
    long status;
    ConnectIfcData::ResponseType responseType;
    const char* text;
};

void PrintTo(const ClassificationCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReplyClassification : public testing::TestWithParam<ClassificationCase>
{
};

TEST_P(ReplyClassification, LeavesTypeTextAndStateInTheAttempt)
{
    const ClassificationCase c = GetParam();
    inNamespace(
        [&c]
        {
            Environment environment(scenario(c.responses));
            Attempt attempt(c.aggregateAuth);
            // What the previous request of the attempt brought back.
            attempt.data.setContentType(ConnectIfcData::CT_XML);
            // A stale reply that asks for a client certificate. If connect() left it in place
            // after a failure, the caller could act on a request that this gateway did not make.
            attempt.data.setResponseString("<config-auth type=\"auth-request\"><client-cert-request/></config-auth>");
            // Capturing starts after the attempt is set up, so the lines checked below come from
            // the request itself.
            vqc_test::LogCapture log;

            EXPECT_EQ(attempt.conversation->connect(attempt.data), c.status);

            EXPECT_EQ(attempt.data.getResponseString(), "") << "the earlier reply is not this request's";
            EXPECT_EQ(attempt.data.getResponseType(), c.responseType);
            EXPECT_EQ(attempt.data.getLastErrorText(), c.text);
            EXPECT_EQ(attempt.data.getLastErrorCode(), c.status);
            EXPECT_EQ(attempt.conversation->m_eState, ConnectIfc::IFC_STATE_IDLE);
            // The scenario NotAGateway plants both secrets, one in a cookie and one in the body.
            // In the other rows the loop finds nothing to object to.
            for (const std::string& line : log.lines())
            {
                EXPECT_THAT(line, AllOf(Not(HasSubstr("SECRET-COOKIE")), Not(HasSubstr("SECRET-TOKEN"))));
            }
        });
}

// NotAGateway answers 200 but lacks X-Aggregate-Auth. NotFound has that header field, so its 404
// is an HTTP error, and no text is set for it. EmptyReplyToAGet makes the host unreachable because
// a GET has no other form of request to fall back to; after an XML POST the same silence is
// RT_FAILED and prepares a GET.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyClassification,
    testing::Values(ClassificationCase{"NotAGateway",
                                       R"([{"status":200,"headers":{"Content-Type":"text/html",
                               "Set-Cookie":["gatelet=SECRET-COOKIE; path=/","other=1"]},
                               "body":"<html><session-token>SECRET-TOKEN</session-token></html>"}])",
                                       true, CTRANSPORT_ERROR_NON_VAREK_GATEWAY, ConnectIfcData::RT_FAILED,
                                       "Cannot connect to this gateway. Please choose another gateway and try again"},
                    ClassificationCase{"NotFound", R"([{"status":404,"headers":{"X-Aggregate-Auth":"1"}}])", true,
                                       CTRANSPORT_ERROR_HTTP_RETURNED_ERROR, ConnectIfcData::RT_FAILED, ""},
                    ClassificationCase{
                        "EmptyReplyToAGet", R"([{"action":"close"}])", false, CTRANSPORT_ERROR_EMPTY_REPLY,
                        ConnectIfcData::RT_HOST_UNREACHABLE,
                        "Connection attempt has failed due to server communication errors. Please retry the "
                        "connection."}),
    [](const testing::TestParamInfo<ClassificationCase>& info) { return info.param.name; });

TEST(GatewayConversation, NotAGatewayIsLoggedWithoutCookiesOrSecrets)
{
    inNamespace(
        []
        {
            // Neither of the header fields that mark a gateway in these tests is present, so the
            // reply is rejected and its content goes to the log.
            Environment environment(scenario(R"([{"status":200,"headers":{"Content-Type":"text/html",
                "Set-Cookie":"gatelet=SECRET-COOKIE"},"body":"<p>hi</p><password>SECRET-TOKEN</password>"}])"));
            Attempt attempt;
            vqc_test::LogCapture log;

            EXPECT_EQ(attempt.conversation->connect(attempt.data), CTRANSPORT_ERROR_NON_VAREK_GATEWAY);

            // The table above only proves that the secrets are absent. Here the masked forms must
            // be present once each, which shows that the reply is logged with its values replaced
            // and not simply left out.
            ASSERT_EQ(log.count("Non-Varek gateway detected."), 1u);
            EXPECT_EQ(log.count("<password>****</password>"), 1u);
            EXPECT_EQ(log.count("Set-Cookie: ****"), 1u);
        });
}

// Leaving aggregate authentication for a plain form exchange (the enrollment
// link of the gateway's certificate authority): the GET on the open connection
// no longer announces aggregate authentication.
TEST(GatewayConversation, PlainFormRequestAfterAggregateAuthenticationCarriesNoAggregateHeader)
{
    inNamespace(
        []
        {
            Environment environment(scenario("[" + gatewayReply() + "," + gatewayReply() + "]"));
            Attempt attempt;
            ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);

            // Document and marker both have to go: together they make the conversation send an XML
            // POST with the aggregate header. The opcode is set back as well, since the first
            // request left it at POST.
            attempt.data.setAggAuthRequest("");
            attempt.data.setAggAuthMarker("");
            attempt.data.setLocation("/ca/enroll");
            ASSERT_TRUE(attempt.data.setOpcode(ConnectIfcData::OP_GET));
            ASSERT_EQ(attempt.conversation->send(attempt.data), 0);

            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 2u);
            // The first request did carry the header field, so its absence from the second shows
            // that it was removed from a transport that had already used it.
            EXPECT_EQ(countOf(seen[0], R"("X-Aggregate-Auth: 1")"), 1u) << seen[0];
            EXPECT_THAT(seen[1], AllOf(HasSubstr(R"("method": "GET", "path": "/ca/enroll")"),
                                       Not(HasSubstr("X-Aggregate-Auth")), Not(HasSubstr("Content-Type"))));
        });
}

// An empty reply to the XML POST turns the attempt to the form dialogue (GET);
// when the gateway then asks for aggregate authentication again, the next
// document goes as an XML POST with the header exactly once.
TEST(GatewayConversation, EmptyReplyToThePostFallsBackToGetAndTheNextPostIsWhole)
{
    inNamespace(
        []
        {
            // Three scripted replies for three calls: the first connection is closed unanswered,
            // the second reply answers the GET, the third the POST that follows.
            Environment environment(scenario(R"([{"action":"close"},)" + gatewayReply() + "," + gatewayReply() + "]"));
            Attempt attempt;

            // The failure is RT_FAILED and not RT_HOST_UNREACHABLE, because the attempt can go on:
            // opcode and marker are already changed, and the caller only has to call connect()
            // again.
            EXPECT_EQ(attempt.conversation->connect(attempt.data), CTRANSPORT_ERROR_EMPTY_REPLY);
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_FAILED);
            EXPECT_EQ(attempt.data.getOpcode(), ConnectIfcData::OP_GET);
            EXPECT_EQ(attempt.data.getAggAuthMarker(), "");

            // Nothing is reset between the two calls. The reply to the GET carries
            // X-Aggregate-Auth, and that alone puts the marker back to "1".
            ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);
            EXPECT_EQ(attempt.data.getAggAuthMarker(), "1");
            std::string reply;
            attempt.aggAuth.CreateAuthReplyXML({{"username", "u"}, {"password", "p"}}, reply, nullptr);
            attempt.data.setAggAuthRequest(reply);
            ASSERT_EQ(attempt.conversation->send(attempt.data), 0);

            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            // The init document was not cleared by the test, yet it must not travel with the GET;
            // nor may the header fields of the failed POST.
            EXPECT_THAT(seen[1], AllOf(HasSubstr(R"("method": "GET", "path": "/")"), HasSubstr(R"("body": "")"),
                                       Not(HasSubstr("X-Aggregate-Auth")), Not(HasSubstr("Content-Type"))));
            // The POST after the detour has to be complete again. The count below catches a header
            // field that was added a second time to a list still holding the first.
            EXPECT_THAT(seen[2], AllOf(HasSubstr(R"("method": "POST", "path": "/")"),
                                       HasSubstr(R"("body": ")" + jsonText(reply) + "\"")));
            EXPECT_EQ(countOf(seen[2], R"("X-Aggregate-Auth: 1")"), 1u) << seen[2];
        });
}

// One way for the answers to reach the gateway, or to fail on the way.
struct AnswersCase
{
    const char* name;
    // A std::string, because the rows build it at run time from gatewayReply().
    std::string responses;
    bool onOpenConnection;     // send after the init's connect; else connect to the gateway's second address
    const char* secondAddress; // 127.0.0.1 is the gateway; nothing listens on 127.0.0.4
    bool formAnswers;          // the form dialogue's credentials; else the auth-reply document
    long status;
    ConnectIfcData::ResponseType responseType;
};

void PrintTo(const AnswersCase& c, std::ostream* out)
{
    *out << c.name;
}

class AnswersRequest : public testing::TestWithParam<AnswersCase>
{
};

// The answers with the password go to the gateway, and the transport keeps them
// no longer, whether the request went or failed. A new conversation on the
// gateway's second address is the connection manager's retry of a request whose
// first address refused; the form dialogue's answers are the body of its request.
TEST_P(AnswersRequest, LeavesNoBodyInTheTransport)
{
    const AnswersCase c = GetParam();
    inNamespace(
        [&c]
        {
            Environment environment(scenario(c.responses));
            // The form dialogue needs an attempt without aggregate authentication; otherwise the
            // init document would take the place of the credentials.
            Attempt attempt(!c.formAnswers);
            if (c.onOpenConnection)
            {
                ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);
            }
            else
            {
                ASSERT_EQ(attempt.data.updateHostAddresses("127.0.0.3", c.secondAddress), 0);
                attempt.data.setUsePrimaryAddress(false);
            }
            // The body expected from the form dialogue: the fields come in alphabetical order,
            // password before username, although they are added the other way round. With
            // aggregate authentication the string is overwritten by the auth-reply document.
            std::string body = "password=s3cret-pw&username=u";
            if (c.formAnswers)
            {
                attempt.data.addCredential("username", "u");
                attempt.data.addCredential("password", "s3cret-pw");
            }
            else
            {
                attempt.aggAuth.CreateAuthReplyXML({{"username", "u"}, {"password", "s3cret-pw"}}, body, nullptr);
                attempt.data.setAggAuthRequest(body);
            }

            EXPECT_EQ(c.onOpenConnection ? attempt.conversation->send(attempt.data)
                                         : attempt.conversation->connect(attempt.data),
                      c.status);

            EXPECT_EQ(attempt.data.getResponseType(), c.responseType);
            EXPECT_FALSE(attempt.conversation->holdsRequestBody());
            const std::vector<std::string> seen = environment.requests();
            if (std::string(c.secondAddress) != "127.0.0.1")
            {
                EXPECT_TRUE(seen.empty());
                return;
            }
            ASSERT_FALSE(seen.empty());
            // The last request is the one with the answers: FailedSend has the init before it, the
            // other rows have it alone. The gateway must have received the whole body even where
            // it then reset or closed the connection, so an empty transport afterwards does not
            // mean that nothing was sent.
            EXPECT_THAT(seen.back(),
                        AllOf(HasSubstr(R"("local": "127.0.0.1")"), HasSubstr(R"("body": ")" + jsonText(body) + "\"")));
        });
}

// A second form with other fields than kAuthRequest. Getting it in reply to the answers is a
// success: the dialogue goes on and the type stays RT_CONNECTED.
const char kFurtherForm[] = R"(<config-auth client="vpn" type="auth-request"><auth id="next"><form>
<input type="password" name="answer"/></form></auth></config-auth>)";

// The two ways of losing a connection are told apart: a reset after the answers is a receive error
// and RT_FAILED, an orderly close without a reply is CTRANSPORT_ERROR_EMPTY_REPLY and, for a GET
// attempt, an unreachable host.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswersRequest,
    testing::Values(AnswersCase{"RetryOnTheSecondAddressBringsAFurtherForm", "[" + gatewayReply("", kFurtherForm) + "]",
                                false, "127.0.0.1", false, 0, ConnectIfcData::RT_CONNECTED},
                    AnswersCase{"FailedSend", "[" + gatewayReply() + R"(,{"action":"reset"}])", true, "127.0.0.1",
                                false, CTRANSPORT_ERROR_RECV, ConnectIfcData::RT_FAILED},
                    // The second address refuses the connection too.
                    AnswersCase{"RetryRefused", "[" + gatewayReply() + "]", false, "127.0.0.4", false,
                                CTRANSPORT_ERROR_CONNECT_FAILED, ConnectIfcData::RT_HOST_UNREACHABLE},
                    // The gateway closes the connection without a reply to the form's
                    // answers, posted as the body of the attempt's GET.
                    AnswersCase{"RetryWithoutAReply", R"([{"action":"close"}])", false, "127.0.0.1", true,
                                CTRANSPORT_ERROR_EMPTY_REPLY, ConnectIfcData::RT_HOST_UNREACHABLE}),
    [](const testing::TestParamInfo<AnswersCase>& info) { return info.param.name; });

TEST(GatewayConversation, TimeOutIsAnUnreachableHost)
{
    inNamespace(
        []
        {
            // The gateway accepts the request and stays silent. The preference of 10 s is far
            // below the time after which the test gateway stops by itself, so it is the attempt's
            // own time-out that ends the request.
            Environment environment(scenario(R"([{"action":"stall"}])"),
                                    "<AuthenticationTimeout>10</AuthenticationTimeout>");
            Attempt attempt;

            EXPECT_EQ(attempt.conversation->connect(attempt.data), CTRANSPORT_ERROR_TIMEOUT);

            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_HOST_UNREACHABLE);
            EXPECT_EQ(attempt.data.getLastErrorText(),
                      "Connection attempt has timed out.  Please verify Internet connectivity.");
        });
}

TEST(GatewayConversation, ProxyAskingForCredentialsIsAProxyAuthenticationRequest)
{
    inNamespace(
        []
        {
            // The third argument puts a proxy that demands a user and a password in front of the
            // main listener. The attempt gets its address but no credentials.
            Environment environment(
                scenario("[" + gatewayReply() + "]", "", R"({"user":"u","password":"p","allow":["main"]})"));
            Attempt attempt;
            // Set up as NTLM on purpose: after the refusal the type has to be BASIC, taken from
            // the proxy's own challenge. The realm comes from there too and keeps its quotation
            // marks.
            auto* proxy = new ProxyIfc(PROXY_TYPE_NTLM, false);
            proxy->m_tstrProxyHost = "127.0.0.1";
            proxy->m_tstrProxyPort = environment.proxyPort();
            attempt.data.setProxy(proxy);

            EXPECT_EQ(attempt.conversation->connect(attempt.data), CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED);

            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_REQUEST_PROXY_AUTH);
            EXPECT_EQ(attempt.data.getLastErrorText(), "");
            ASSERT_TRUE(attempt.data.hasProxy());
            EXPECT_EQ(attempt.data.getProxy()->m_proxyType, PROXY_TYPE_BASIC);
            EXPECT_EQ(attempt.data.getProxy()->m_tstrProxyRealm, "\"Tinyproxy\"");
            EXPECT_EQ(attempt.conversation->m_eState, ConnectIfc::IFC_STATE_IDLE);
            // The proxy refused before a tunnel to the gateway existed, so the init document has
            // not left the attempt.
            EXPECT_TRUE(environment.requests().empty());
        });
}

// The agent's proxy list becomes the public proxies the first request walks.
TEST(GatewayConversation, FirstRequestGoesThroughTheAgentsProxyList)
{
    inNamespace(
        []
        {
            Environment environment(
                scenario("[" + gatewayReply() + "]", "", R"({"user":"u","password":"p","allow":["main"]})"));
            Attempt attempt;
            // The direct proxy set by Attempt would decide the route by itself. Without it the
            // list is what the first request has to go by.
            attempt.data.clearProxy();
            const std::string proxyList = "127.0.0.1:" + environment.proxyPort();

            ASSERT_EQ(attempt.conversation->processNotifyAgentConnectResponse(
                          true, CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID, "127.0.0.1", "", proxyList, "", "",
                          false, false, true, attempt.data),
                      0);
            // The answer only stores the list; no proxy is chosen until connect() walks it. That
            // is why hasProxy() is false here and true after the request.
            EXPECT_EQ(attempt.data.getCachedProxyString(), proxyList);
            EXPECT_FALSE(attempt.data.hasProxy());

            // Asking for credentials is the proof that the request took the listed proxy, since
            // the gateway itself does not send this. The port of the proxy left in the attempt
            // confirms it.
            EXPECT_EQ(attempt.conversation->connect(attempt.data), CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED);
            ASSERT_TRUE(attempt.data.hasProxy());
            EXPECT_EQ(attempt.data.getProxy()->m_tstrProxyPort, environment.proxyPort());
        });
}

// One chain of redirects, with a script for each of the two listeners.
struct RedirectCase
{
    const char* name;
    std::string mainResponses;
    // Replies of the listener for other.test; empty if the row has no use for it. Rows that must
    // not reach it still script a reply, so that a wrongly followed redirect would show up as an
    // extra request.
    std::string otherResponses;
    long status;
    std::vector<std::string> requests; // "listener method path" of each request
    // Empty if the row does not check where the attempt ended.
    const char* finalURL;
};

void PrintTo(const RedirectCase& c, std::ostream* out)
{
    *out << c.name;
}

class Redirects : public testing::TestWithParam<RedirectCase>
{
};

// Script for the main listener: chain(2) gives a redirect to /hop1, a redirect to /hop2 and then a
// normal reply, three entries in all.
std::string chain(int redirects)
{
    std::string text = "[";
    for (int i = 1; i <= redirects; ++i)
    {
        text += redirect("/hop" + std::to_string(i)) + ",";
    }
    return text + gatewayReply() + "]";
}

std::vector<std::string> chainRequests(int redirects)
{
    // The requests that belong to chain(): for 2 they are POST /, GET /hop1 and GET /hop2, always
    // one more than the redirects followed. The first is the init document; a redirect on the same
    // host is followed with GET.
    std::vector<std::string> requests = {"main POST /"};
    for (int i = 1; i <= redirects; ++i)
    {
        requests.push_back("main GET /hop" + std::to_string(i));
    }
    return requests;
}

TEST_P(Redirects, AreFollowedOverHttpsOnly)
{
    const RedirectCase c = GetParam();
    inNamespace(
        [&c]
        {
            Environment environment(scenario(c.mainResponses, c.otherResponses));
            Attempt attempt;

            EXPECT_EQ(attempt.conversation->connect(attempt.data), c.status);

            const std::vector<std::string> seen = environment.requests();
            // Has to be fatal: the loop below uses the index of seen for c.requests too and would
            // run past its end if more requests had arrived than expected.
            ASSERT_EQ(seen.size(), c.requests.size());
            for (std::size_t i = 0; i < seen.size(); ++i)
            {
                // "main GET /next?x=1" is cut at its first space into "main" and "GET /next?x=1",
                // and the rest at its next space into "GET" and "/next?x=1". Only the first space
                // of each part counts.
                const std::string listener = c.requests[i].substr(0, c.requests[i].find(' '));
                const std::string rest = c.requests[i].substr(listener.length() + 1);
                const std::string method = rest.substr(0, rest.find(' '));
                EXPECT_THAT(seen[i], AllOf(HasSubstr(R"("listener": ")" + listener + "\""),
                                           HasSubstr(R"("method": ")" + method + R"(", "path": ")" +
                                                     rest.substr(method.length() + 1) + "\"")))
                    << i;
                // A POST that became a GET must have dropped the init document as well.
                if (method == "GET")
                {
                    EXPECT_THAT(seen[i], HasSubstr(R"("body": "")")) << i;
                }
            }
            if (c.finalURL[0] != '\0')
            {
                EXPECT_EQ(attempt.data.getURL(), c.finalURL);
            }
        });
}

// Host names are compared without regard to case, so GATEWAY.test is the same host, but the URL
// keeps the spelling of the reply. Only the scheme of the target makes a captive portal, not an
// http address in the query. chain(9) ends with 0 after ten requests. With chain(10) and chain(11)
// the eleventh request, GET /hop10, is the last: the limit is reported whether it brings a normal
// reply or yet another redirect.
INSTANTIATE_TEST_SUITE_P(
    Table, Redirects,
    testing::Values(RedirectCase{"RelativeLocationKeepsTheHost",
                                 "[" + redirect("/next?x=1") + "," + gatewayReply() + "]",
                                 "",
                                 0,
                                 {"main POST /", "main GET /next?x=1"},
                                 "https://gateway.test/next?x=1"},
                    RedirectCase{"AbsoluteLocationOnTheSameHost",
                                 "[" + redirect("https://GATEWAY.test/abs") + "," + gatewayReply() + "]",
                                 "",
                                 0,
                                 {"main POST /", "main GET /abs"},
                                 "https://GATEWAY.test/abs"},
                    RedirectCase{"PlainHttpIsACaptivePortal",
                                 "[" + redirect("http://portal.test/login") + "," + gatewayReply() + "]",
                                 "",
                                 CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT,
                                 {"main POST /"},
                                 ""},
                    RedirectCase{"HttpInTheQueryIsNoCaptivePortal",
                                 "[" + redirect("/login?next=http://portal.test/") + "," + gatewayReply() + "]",
                                 "",
                                 0,
                                 {"main POST /", "main GET /login?next=http://portal.test/"},
                                 ""},
                    // Ten followed redirects are too many, whatever the tenth target answers.
                    RedirectCase{"TenRedirectsEndingInAReply", chain(10), "", CONNECTIFC_ERROR_HTTP_MAX_REDIRS_EXCEEDED,
                                 chainRequests(10), "https://gateway.test/hop10"},
                    RedirectCase{"NineRedirectsEndingInAReply", chain(9), "", 0, chainRequests(9),
                                 "https://gateway.test/hop9"},
                    // User information or a fragment before an '@' makes no host name.
                    RedirectCase{"UserInformationInTheLocation",
                                 "[" + redirect("https://alice@other.test/x") + "," + gatewayReply() + "]",
                                 "[" + gatewayReply() + "]",
                                 CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED,
                                 {"main POST /"},
                                 ""},
                    RedirectCase{"FragmentBeforeAnAtInTheLocation",
                                 "[" + redirect("https://gateway.test#@other.test/x") + "," + gatewayReply() + "]",
                                 "[" + gatewayReply() + "]",
                                 CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED,
                                 {"main POST /"},
                                 ""},
                    RedirectCase{"ElevenRedirects", chain(11), "", CONNECTIFC_ERROR_HTTP_MAX_REDIRS_EXCEEDED,
                                 chainRequests(10), ""}),
    [](const testing::TestParamInfo<RedirectCase>& info) { return info.param.name; });

// Unlike a redirect on the same host, which continues with GET, a new host starts the dialogue
// afresh: the callback supplies address and document, and the conversation posts that document
// within the same connect().
TEST(GatewayConversation, RedirectToAnotherHostTellsTheAgentAndPostsTheNewDocument)
{
    inNamespace(
        []
        {
            Environment environment(
                scenario("[" + redirect("https://other.test/start") + "]", "[" + gatewayReply() + "]"));
            Attempt attempt;

            ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);

            EXPECT_EQ(attempt.callback.hosts, std::vector<std::string>{"other.test"});
            EXPECT_EQ(attempt.data.getURL(), "https://other.test/start");
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_CONNECTED);
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 2u);
            // The TLS server name has to follow the new host too; with the old name the
            // certificate would be checked against the wrong host.
            EXPECT_THAT(seen[1],
                        AllOf(HasSubstr(R"("listener": "other")"), HasSubstr(R"("method": "POST")"),
                              HasSubstr(R"("server_name": "other.test")"),
                              HasSubstr(R"("body": ")" + jsonText(attempt.callback.documentForNewHost) + "\"")));
            // Both requests belong to one connect(), so header fields kept from the first POST
            // would appear twice in the second.
            EXPECT_EQ(countOf(seen[1], R"("X-Aggregate-Auth: 1")"), 1u) << seen[1];
            EXPECT_EQ(countOf(seen[1], R"("Content-Type: text/xml")"), 1u) << seen[1];
        });
}

TEST(GatewayConversation, RedirectToAnotherHostWithTheSessionCookieIsRefused)
{
    inNamespace(
        []
        {
            // The same reply both names another host and hands out the session cookie. The session
            // belongs to the first host, so the redirect is refused before the agent is told and
            // before the second listener, which has a reply ready, is contacted.
            Environment environment(scenario(
                R"([{"status":302,"headers":{"X-Aggregate-Auth":"1","Location":"https://other.test/",
                    "Set-Cookie":"gatelet=S1"}}])",
                "[" + gatewayReply() + "]"));
            Attempt attempt;

            EXPECT_EQ(attempt.conversation->connect(attempt.data), CONNECTIFC_ERROR_HOST_CHANGED);
            EXPECT_TRUE(attempt.callback.hosts.empty());
            EXPECT_EQ(environment.requests().size(), 1u);
        });
}

TEST(GatewayConversation, CookiesOfTheReply)
{
    inNamespace(
        []
        {
            // The cookies are picked as follows: the empty gatelet is passed over, S1 is replaced
            // by the later S2, whose surrounding blanks are cut off, and gateletc is a cookie of
            // its own although its name begins with gatelet. Of the two cookies with a tg
            // attribute the later one, b=2, is kept together with that attribute.
            Environment environment(
                scenario("[" + gatewayReply(R"(,"Set-Cookie":["a=1; tg=0","gatelet=; path=/","gatelet=S1; path=/",
                    " gatelet=S2 ; secure","gateletc=sh:AB&m:core","b=2; tg=0"])") +
                         "," + gatewayReply() + "]"));
            Attempt attempt;

            // Sending needs a conversation that is already connected. The refusal uses up none of
            // the scripted replies: the gateway counts two requests at the end, those of the
            // connect() and the send() that follow.
            EXPECT_EQ(attempt.conversation->send(attempt.data), CONNECTIFC_ERROR_NOT_CONNECTED);
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_FAILED);
            ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);

            // A session cookie with a value is what raises the result from connected to
            // authenticated, although the body still holds a form.
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_USER_AUTHENTICATED);
            EXPECT_EQ(attempt.conversation->m_eState, ConnectIfc::IFC_STATE_AUTHENTICATED);
            EXPECT_EQ(attempt.data.getAuthCookie(), "S2");
            EXPECT_EQ(attempt.data.getConfigCookie(), "sh:AB&m:core");
            EXPECT_EQ(attempt.data.getGroupURLCookie(), "b=2; tg=0");

            // The group cookie goes back with the next request.
            ASSERT_EQ(attempt.conversation->send(attempt.data), 0);
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_THAT(seen[1], HasSubstr("b=2"));
            // The attempt has no STRAP keys, and then the header fields are left out entirely
            // instead of being sent empty.
            EXPECT_THAT(seen[1], Not(HasSubstr("X-Kestrelink-STRAP")));
        });
}

TEST(GatewayConversation, EmptySessionCookieOrCertificateFailureCookie)
{
    inNamespace(
        []
        {
            // An empty gatelet next to the mark of a failed certificate check: the first must not
            // count as a session, the second has to lead to a request for a client certificate.
            Environment environment(
                scenario("[" + gatewayReply(R"(,"Set-Cookie":["gatelet=; path=/","ClientCertAuthFailed=1"])") + "]"));
            Attempt attempt;

            ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);

            std::string value;
            EXPECT_FALSE(attempt.conversation->getCookie(ConnectIfc::COOKIE_SESSION, value));
            EXPECT_TRUE(attempt.conversation->getCookie(ConnectIfc::COOKIE_CLIENT_CERT_AUTH_FAILED, value));
            EXPECT_EQ(value, "1");
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_REQUEST_CLIENT_CERT);
            // Still connected and not authenticated, so the dialogue can go on with a certificate.
            EXPECT_EQ(attempt.conversation->m_eState, ConnectIfc::IFC_STATE_CONNECTED);
        });
}

// The form dialogue: answers go as a POST body, never in a URL, also after a
// redirect turned the request into a GET.
TEST(GatewayConversation, CredentialsNeverTravelInAUrl)
{
    inNamespace(
        []
        {
            // No X-Aggregate-Auth here: for the form dialogue X-Quilvane-Version is enough to be
            // accepted as a gateway. A reply with neither is rejected, as NotAGateway shows.
            const std::string form = R"({"status":200,"headers":{"Content-Type":"text/html","X-Quilvane-Version":"1"},
                "body":"<form/>"})";
            // Four replies for three calls: the form for connect(), a redirect and the form behind
            // it for the first send(), and a last form for the second send().
            Environment environment(scenario("[" + form + "," + redirect("/again") + "," + form + "," + form + "]"));
            Attempt attempt(false);
            ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);
            attempt.data.addCredential("username", "u");
            // The "&" separates fields in a form body, so it has to arrive as %26; sent as it is,
            // the password would end at "p".
            attempt.data.addCredential("password", "p&w");

            ASSERT_EQ(attempt.conversation->send(attempt.data), 0);
            // The credentials are not added again, yet the fourth request carries them: send()
            // leaves them in the attempt. It also goes to /again, because the redirect changed the
            // attempt's location.
            ASSERT_EQ(attempt.conversation->send(attempt.data), 0);

            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 4u);
            EXPECT_THAT(seen[0], AllOf(HasSubstr(R"("method": "GET", "path": "/")"), HasSubstr(R"("body": "")")));
            EXPECT_THAT(seen[1], AllOf(HasSubstr(R"("method": "POST", "path": "/")"),
                                       HasSubstr(R"("body": "password=p%26w&username=u")")));
            // The redirected GET is the risky step: the answers must be dropped and not moved from
            // the body into the query.
            EXPECT_THAT(seen[2], AllOf(HasSubstr(R"("method": "GET", "path": "/again")"), HasSubstr(R"("body": "")")));
            EXPECT_THAT(seen[3], AllOf(HasSubstr(R"("method": "POST", "path": "/again")"),
                                       HasSubstr(R"("body": "password=p%26w&username=u")")));
            for (const std::string& request : seen)
            {
                EXPECT_THAT(request, AllOf(Not(HasSubstr("?password")), Not(HasSubstr("Content-Type: text/xml"))));
            }
        });
}

// One logout: where its path comes from and which requests it leads to.
struct LogoutCase
{
    const char* name;
    bool aggregateAuth;
    const char* basePackageUri;
    // Target of a redirect in reply to the logout; empty for a normal reply.
    const char* location;
    long status;
    // Paths expected after the connect() request, in order. At least one is needed, since the test
    // reads paths[0] unconditionally.
    std::vector<std::string> paths;
};

void PrintTo(const LogoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class Logout : public testing::TestWithParam<LogoutCase>
{
};

TEST_P(Logout, GoesToLogoutWithTheConfigurationCookie)
{
    const LogoutCase c = GetParam();
    inNamespace(
        [&c]
        {
            const std::string logoutReply = c.location[0] == '\0' ? gatewayReply() : redirect(c.location);
            // The third reply is for a followed redirect; in the other rows it stays unused.
            Environment environment(scenario("[" + gatewayReply() + "," + logoutReply + "," + gatewayReply() + "]"));
            Attempt attempt(c.aggregateAuth);
            ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);
            // Set explicitly, because the reply to connect() carries X-Aggregate-Auth and so sets
            // the marker even in an attempt that began without it. Left alone, the first row would
            // test the wrong kind of logout.
            attempt.data.setAggAuthMarker(c.aggregateAuth ? "1" : "");
            attempt.data.setBasePackageUri(c.basePackageUri);
            // The part "bu:/pkg/" is a base path inside the cookie. It is used only without
            // aggregate authentication, where the logout goes to /pkg/logout; with it the path
            // comes from the base package URI.
            attempt.data.setConfigCookie("sh:AB&bu:/pkg/");

            EXPECT_EQ(attempt.conversation->requestLogout(attempt.data), c.status);

            const std::vector<std::string> seen = environment.requests();
            // The one added is the request of connect(), seen[0]. The paths therefore start at
            // seen[1].
            ASSERT_EQ(seen.size(), c.paths.size() + 1);
            EXPECT_THAT(seen[1], AllOf(HasSubstr(R"("method": "GET", "path": ")" + c.paths[0] + "\""),
                                       HasSubstr(R"("Cookie: gateletc=sh:AB&bu:/pkg/")")));
            if (c.paths.size() > 1)
            {
                // The configuration cookie is meant for the logout request alone and must not
                // follow it to the target of a redirect.
                EXPECT_THAT(seen[2], AllOf(HasSubstr(R"("method": "GET", "path": ")" + c.paths[1] + "\""),
                                           Not(HasSubstr("gateletc"))));
            }
        });
}

// The same configuration cookie is set in each row, so the first three differ only in the source
// of the base: /pkg/ from the cookie, none, and /base/ from the URI. In the last row the redirect
// leads to plain HTTP; the logout ends with the captive portal status, and one request is all the
// gateway sees of it.
INSTANTIATE_TEST_SUITE_P(
    Table, Logout,
    testing::Values(LogoutCase{"ConfigCookieBase", false, "", "", 0, {"/pkg/logout"}},
                    LogoutCase{"AggregateAuthWithoutBaseUri", true, "", "", 0, {"/logout"}},
                    LogoutCase{"AggregateAuthWithBaseUri", true, "/base/", "", 0, {"/base/logout"}},
                    LogoutCase{"RedirectIsFollowedWithoutTheCookie", true, "", "/bye", 0, {"/logout", "/bye"}},
                    LogoutCase{"PlainHttpRedirectIsNotFollowed",
                               true,
                               "",
                               "http://portal.test/",
                               CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT,
                               {"/logout"}}),
    [](const testing::TestParamInfo<LogoutCase>& info) { return info.param.name; });

} // namespace

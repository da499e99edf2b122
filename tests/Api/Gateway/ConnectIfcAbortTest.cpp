// The request's abort token and the cancel's logout under its own end, for the
// gateway conversation against the HTTPS test gateway, each case in a private
// namespace. The attempt's own receive time-out (the AuthenticationTimeout
// preference, 120 s) outlasts the test gateway, which stops by itself after 120 s:
// a request that only the abort or the logout's deadline can end while the
// gateway is silent ends otherwise with another status.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "ConversationEnvironment.h"
#include "CurlSetUp.h"
#include "GatewayReplies.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using gateway_test::Environment;
using gateway_test::inNamespace;
using gateway_test::scenario;

const char kOutOfReach[] = "<AuthenticationTimeout>120</AuthenticationTimeout>";
const char kGate[] = "/opt/gateway-gate";
const std::string kReply = vqc_test::xmlReply(R"(<config-auth client="vpn" type="auth-request"/>)");

// The reply, sent only once the gate has been opened and closed again.
std::string heldReply()
{
    std::string reply = kReply;
    reply.insert(1, std::string(R"("hold_until":")") + kGate + R"(",)");
    return reply;
}

// One attempt at https://gateway.test/ on 127.0.0.1 without proxy, posting the
// init document, whose conversation asks the request's token.
struct Attempt
{
    Attempt()
    {
        data.setHost("https://gateway.test/");
        EXPECT_EQ(data.updateHostAddresses("127.0.0.1", ""), 0);
        data.setProxy(new ProxyIfc(PROXY_TYPE_DIRECT, false));
        data.setAggAuthMarker("1");
        data.setAggAuthRequest(R"(<config-auth client="vpn" type="init"/>)");
        long result = -1;
        conversation = std::make_unique<ConnectIfc>(result, PROTOCOL_TYPE_SSL, nullptr);
        EXPECT_EQ(result, 0);
        conversation->setAbortToken(token);
    }

    // The cancel's logout, under its own end (end, or a token nothing aborts) with
    // deadline: op runs through the conversation.
    long logout(std::chrono::steady_clock::time_point deadline, long (ConnectIfc::*op)(ConnectIfcData&),
                std::shared_ptr<const CAbortToken> end = std::make_shared<const CAbortToken>())
    {
        return conversation->runLogout(std::move(end), deadline,
                                       [this, op] { return (conversation.get()->*op)(data); });
    }

    ConnectIfcData data;
    const std::shared_ptr<CAbortToken> token = std::make_shared<CAbortToken>();
    std::unique_ptr<ConnectIfc> conversation;
};

constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

// The gateway reads the request and holds its reply; another thread aborts the
// token once the gateway is at the gate and keeps it closed until the request has
// returned. The token stays aborted; the cancel's logout goes out all the same.
TEST(ConversationAbort, AbortFromAnotherThreadEndsTheRequestInFlight)
{
    inNamespace(
        []
        {
            ASSERT_EQ(mkfifo(kGate, 0600), 0);
            Environment environment(scenario("[" + heldReply() + "," + kReply + "]"), kOutOfReach);
            Attempt attempt;
            vqc_test::LogCapture log;
            int gate = -1;
            std::thread canceller(
                [&]
                {
                    gate = open(kGate, O_WRONLY | O_CLOEXEC);
                    static_cast<void>(attempt.token->abort());
                });

            EXPECT_EQ(attempt.conversation->connect(attempt.data), CTRANSPORT_ERROR_USER_CANCELED);

            canceller.join();
            ASSERT_GE(gate, 0);
            close(gate);
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_FAILED);
            EXPECT_EQ(attempt.data.getLastErrorCode(), CTRANSPORT_ERROR_USER_CANCELED);
            EXPECT_EQ(attempt.data.getLastErrorText(), "") << "a cancel has no failure text for the user";
            EXPECT_EQ(attempt.conversation->getState(), IConnectIfc::IFC_STATE_IDLE);
            EXPECT_EQ(environment.requests().size(), 1u);
            // The transport logs the cancel once, not as a failure of libcurl or of
            // the gateway.
            EXPECT_EQ(log.count("Request canceled."), 1u);
            EXPECT_EQ(log.count("CURL error"), 0u);
            EXPECT_EQ(log.count("TranslateStatusCode"), 0u);

            EXPECT_EQ(attempt.logout(kNoDeadline, &ConnectIfc::connect), 0);
            EXPECT_EQ(environment.requests().size(), 2u);
        });
}

// An aborted token keeps every request from the gateway, but for those of the
// cancel's logout; after the logout the requests ask the token again.
TEST(ConversationAbort, AbortBeforeRequestsKeepsThemFromTheGateway)
{
    inNamespace(
        []
        {
            Environment environment(scenario("[" + kReply + "]"), kOutOfReach);
            Attempt attempt;
            ASSERT_EQ(attempt.conversation->connect(attempt.data), 0);
            attempt.data.setConfigCookie("sh:AB&bu:/pkg/");

            ASSERT_TRUE(attempt.token->abort());
            EXPECT_EQ(attempt.conversation->send(attempt.data), CTRANSPORT_ERROR_USER_CANCELED);
            EXPECT_EQ(attempt.conversation->requestLogout(attempt.data), CTRANSPORT_ERROR_USER_CANCELED);
            EXPECT_EQ(attempt.data.getLastErrorCode(), CTRANSPORT_ERROR_USER_CANCELED);
            EXPECT_EQ(environment.requests().size(), 1u);

            EXPECT_EQ(attempt.logout(kNoDeadline, &ConnectIfc::send), 0);
            EXPECT_EQ(attempt.logout(kNoDeadline, &ConnectIfc::requestLogout), 0);
            EXPECT_EQ(environment.requests().size(), 3u);

            EXPECT_EQ(attempt.conversation->send(attempt.data), CTRANSPORT_ERROR_USER_CANCELED);
            EXPECT_EQ(environment.requests().size(), 3u);
        });
}

// The logout's deadline ends its request to a silent gateway.
TEST(ConversationAbort, LogoutDeadlineEndsARequestToASilentGateway)
{
    inNamespace(
        []
        {
            Environment environment(scenario(R"([{"action":"stall"}])"), kOutOfReach);
            Attempt attempt;

            EXPECT_EQ(
                attempt.logout(std::chrono::steady_clock::now() + std::chrono::milliseconds(200), &ConnectIfc::connect),
                CTRANSPORT_ERROR_TIMEOUT);

            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_HOST_UNREACHABLE);
        });
}

// The logout's own end, aborted from another thread once the gateway holds its
// reply, ends the logout without a deadline; the request's token was not aborted.
TEST(ConversationAbort, TheLogoutsOwnEndEndsItWithoutADeadline)
{
    inNamespace(
        []
        {
            ASSERT_EQ(mkfifo(kGate, 0600), 0);
            Environment environment(scenario("[" + heldReply() + "]"), kOutOfReach);
            Attempt attempt;
            const auto end = std::make_shared<CAbortToken>();
            int gate = -1;
            std::thread leaving(
                [&]
                {
                    gate = open(kGate, O_WRONLY | O_CLOEXEC);
                    static_cast<void>(end->abort());
                });

            EXPECT_EQ(attempt.logout(kNoDeadline, &ConnectIfc::connect, end), CTRANSPORT_ERROR_USER_CANCELED);

            leaving.join();
            ASSERT_GE(gate, 0);
            close(gate);
            EXPECT_FALSE(attempt.token->isAborted());
            EXPECT_EQ(environment.requests().size(), 1u);
        });
}

} // namespace

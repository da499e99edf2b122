#pragma once

// What the HTTPS test gateway answers a whole connect request with in the
// connection manager's tests: its logon form and its "complete" reply, the
// scenario list of such documents, a reply held behind the test's gate, the
// answer to a logout; the logouts it received, and the agent's answer that lets
// an attempt go ahead.

#include <cstddef>
#include <string>
#include <vector>

#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "ConversationEnvironment.h"
#include "GatewayReplies.h"

namespace gateway_test
{
inline const char kLogonForm[] =
    R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
    R"(<input type="text" name="username" label="Username:"/>)"
    R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
inline const char kComplete[] =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N</session-token>)"
    R"(<auth id="success"/><config client="vpn" type="private"><vpn-base-config>)"
    R"(<server-cert-hash>AB12CD</server-cert-hash></vpn-base-config></config></config-auth>)";

// The gateway's replies of a whole attempt, as the scenario's response list.
inline std::string xmlReplies(const std::vector<std::string>& bodies)
{
    std::string list = "[";
    for (const std::string& body : bodies)
    {
        list += std::string(list.size() > 1 ? "," : "") +
                R"({"status":200,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1"},"body":")" +
                jsonText(body) + R"("})";
    }
    return list + "]";
}

// The named pipe behind which the gateway holds a reply (its "hold_until"), and
// a reply carrying body held there.
inline const std::string kGate = "/opt/gateway-gate";
inline std::string heldReply(const std::string& body)
{
    std::string reply = vqc_test::xmlReply(body);
    reply.insert(1, R"("hold_until":")" + kGate + R"(",)");
    return reply;
}

// The gateway's answer to a logout, and the cancel's logout documents it received.
inline const std::string kLogoutAnswer = R"({"status":200,"body":""})";
inline std::size_t logouts(const std::vector<std::string>& requests)
{
    std::size_t count = 0;
    for (const std::string& request : requests)
    {
        count += countOf(request, "logout-reason>User canceled authentication.<");
    }
    return count;
}

// The agent's answer to the connect notice that lets the attempt go ahead to the
// gateway on 127.0.0.1.
inline AgentNotifyConnectResponse allowedToConnect()
{
    AgentNotifyConnectResponse answer;
    answer.valid = true;
    answer.connectContinue = true;
    answer.primaryHostIPAddress = "127.0.0.1";
    return answer;
}
} // namespace gateway_test

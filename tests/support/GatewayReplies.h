#pragma once

// Replies of the HTTPS test gateway (tests/peers/gateway_standin.py), written as
// the JSON of its scenario lists; the profile that names it, and the agent
// stand-in running the command-line client's connect to it.

#include <string>
#include <vector>

#include "PythonPeer.h"

namespace vqc_test
{
// The text as the inside of a JSON string: only '"' needs escaping in the
// documents the tests write.
inline std::string jsonEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    return out;
}

// A 200 reply carrying an aggregate-authentication document.
inline std::string xmlReply(const std::string& body)
{
    return R"({"status":200,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1"},"body":")" +
           jsonEscaped(body) + R"("})";
}

// A profile whose one host entry, "Gateway", is the test gateway "gateway.test".
inline std::string gatewayProfile(const std::string& clientInitialization)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>" +
           clientInitialization +
           "</ClientInitialization><ServerList><HostEntry><HostName>Gateway</HostName>"
           "<HostAddress>gateway.test</HostAddress></HostEntry></ServerList></KestrelinkProfile>\n";
}

// The agent stand-in (answering the connect-host notice and bringing the tunnel up)
// running "example connect gateway.test alice s3cret-pw", its record in events.
inline std::vector<std::string> agentRunningConnect(const std::string& example, const std::string& events)
{
    return PythonPeer::commandLine(
        "with_standin.py",
        {"--set", R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up"})", "--events", events,
         "--max-seconds", "60", "--", example, "connect", "gateway.test", "alice", "s3cret-pw"});
}
} // namespace vqc_test

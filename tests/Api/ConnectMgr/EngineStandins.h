#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Surface/ClientIfcBase.h"
#include "FullCapabilityAttach.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

// The peers of an engine test, started inside the test's namespace: the HTTPS
// test gateway (which takes the user's certificate store as its client store and
// records its events in "/opt/gateway-events") and the agent stand-in.
struct EngineStandins
{
    static constexpr const char* kGatewayEvents = "/opt/gateway-events";

    // agentOptions: more options of the agent stand-in (its end once its client has
    // gone, for one).
    EngineStandins(const vqc_test::PrivateNamespace& ns, const std::string& gatewayScenario,
                   const std::string& agentScenario, const std::vector<std::string>& agentOptions = {})
        : gateway("gateway_standin.py", {"--scenario", gatewayScenario, "--workdir", "/opt/gateway", "--events",
                                         kGatewayEvents, "--trust-dir", "/opt/.varek/certificates/ca", "--client-store",
                                         ns.home() + "/.varek/certificates", "--max-seconds", "60", "--announce-port"}),
          agent("agent_standin.py", agentArguments(agentScenario, agentOptions))
    {
    }

    // Whether both listen (a failure is reported). Each call blocks until its
    // stand-in's first line: the gateway's port, the agent's listening event.
    bool ready()
    {
        if (!gateway.started() || gateway.port() == 0 || !agent.started())
        {
            ADD_FAILURE() << "the stand-ins did not start";
            return false;
        }
        static_cast<void>(agent.port());
        return true;
    }

    static std::vector<std::string> agentArguments(const std::string& scenario, const std::vector<std::string>& more)
    {
        std::vector<std::string> arguments{"--max-seconds", "60", "--set", scenario};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    vqc_test::PythonPeer gateway;
    vqc_test::PythonPeer agent;
};

// Attaches app as a graphical client with every capability and asks for a
// connection to host.
inline void attachAndConnect(ClientIfcBase& app, const std::string& host)
{
    EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_GUI));
    EXPECT_TRUE(app.connect(host));
}

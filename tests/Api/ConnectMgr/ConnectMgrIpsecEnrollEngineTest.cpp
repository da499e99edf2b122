// Local enrollment on the IPsec road through the real engine, with the agent
// stand-in relaying the gateway's form in its IPsec dialogue and the HTTPS test
// gateway serving its certificate authority's PKCS#12 file, in a private mount
// and network namespace. The user chooses the authority: the agent ends the
// tunnel under negotiation, and its DISCONNECTED is held back while the file is
// fetched and imported, so the application sees the attempt go on; the new
// attempt then connects. When the import's password is refused and the user
// cancels the prompt asked again, DISCONNECTED reaches the application and the
// attempt ends instead of waiting for ever. An application
// in the event model: callbacks come when the test processes the announced events.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "EngineStandins.h"
#include "EventDrivenApp.h"
#include "GatewayReplies.h"
#include "PrivateNamespace.h"

using testing::Contains;
using testing::HasSubstr;

namespace
{
const std::string kProfile = "/opt/varek/qorvelclient/vpn/profile/gateway.xml";
const std::string kGatewayEvents = EngineStandins::kGatewayEvents;
const char kImportPrompt[] = "prompt Please enter the password for certificate import.";
const char kImported[] = "notice Certificate successfully imported. Establishing VPN...";

// The user: chooses the gateway's certificate authority when the form offers it,
// accepts the certificate-store warning and gives the import password; asked for
// it again, cancels.
class EnrollingApp : public EventDrivenApp
{
public:
    explicit EnrollingApp(std::string importPassword) : m_importPassword(std::move(importPassword)) {}

    void BannerCB(const std::string& banner) override
    {
        RecordingApp::BannerCB(banner);
        setBannerResponse(true);
    }
    void UserPromptCB(ConnectPromptInfo& prompt) override
    {
        RecordingApp::UserPromptCB(prompt);
        if (prompt.hasEnrollmentCA())
        {
            prompt.setUseEnrollmentCA(true);
            UserSubmit();
        }
        else if (PromptEntry* password = prompt.getPromptEntry("password"); password != nullptr)
        {
            if (m_answered)
            {
                prompt.setCanceled(true);
            }
            else
            {
                password->setValue(m_importPassword);
            }
            m_answered = true;
            UserSubmit();
        }
    }

private:
    std::string m_importPassword;
    bool m_answered = false;
};

std::string stateEvent(VPNState state)
{
    return "state " + std::to_string(state) + " ";
}

// The position of the first event that starts with text, or the end.
std::size_t firstAt(const std::vector<std::string>& events, const std::string& text, std::size_t from = 0)
{
    for (std::size_t i = from; i < events.size(); ++i)
    {
        if (events[i].rfind(text, 0) == 0)
        {
            return i;
        }
    }
    return events.size();
}

int count(const std::string& log, const std::string& text)
{
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    {
        ++n;
    }
    return n;
}

struct Outcome
{
    bool ended = false;
    std::vector<std::string> events;
    std::string agentEvents;
    std::string gatewayEvents;
};

class IpsecEnrollEngine : public testing::Test
{
protected:
    // Connects to the IPsec entry "Gateway" (address "gateway.test"); the agent
    // relays a form that offers the gateway's certificate authority, whose PKCS#12
    // file is under "p12-secret". The attempt is over once done says so; check
    // runs in the namespace then (or once the time is up).
    void enroll(const std::string& importPassword, const std::function<bool(const std::vector<std::string>&)>& done,
                const std::function<void(const Outcome&)>& check)
    {
        EXPECT_EQ(
            std::system(("'" VQC_TESTPKI_SCRIPT "' '" + m_namespace.hostPath("/opt/enroll") + "' >/dev/null").c_str()),
            0);
        m_namespace.writeFile(kProfile, R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile><ServerList><HostEntry><HostName>Gateway</HostName><HostAddress>gateway.test</HostAddress>
<PrimaryProtocol>IPsec<StandardAuthenticationOnly>true<AuthMethodDuringIKENegotiation>EAP-GTC</AuthMethodDuringIKENegotiation>
</StandardAuthenticationOnly></PrimaryProtocol></HostEntry></ServerList>
</KestrelinkProfile>
)");
        const std::string form =
            R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
            R"(<ca status="enabled" href="/local-ca/enroll"/><form>)"
            R"(<input type="text" name="username" label="Username:"/></form></auth></config-auth>)";
        const std::string agentScenario =
            R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up",)"
            R"("user_auth":[{"kind":"agg_auth","xml":")" +
            vqc_test::jsonEscaped(form) + R"("}]})";
        const std::string gatewayScenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
            R"("tls":{"cert":"good","client_cert":"none"},"routes":{"/local-ca/enroll":{"pkcs12":)"
            R"({"file":"/opt/enroll/client-rsa.p12","password":"p12-secret"}}},"responses":[]}]})";
        const vqc_test::RunResult result = m_namespace.runFunction(
            [&]
            {
                EngineStandins peers(m_namespace, gatewayScenario, agentScenario);
                if (!peers.ready())
                {
                    return 1;
                }
                EnrollingApp app(importPassword);
                attachAndConnect(app, "Gateway");
                Outcome outcome;
                outcome.ended = app.processUntil([&] { return done(app.events()); }, std::chrono::seconds(30));
                outcome.events = app.events();
                for (const std::string& line : peers.agent.lines())
                {
                    outcome.agentEvents += line + "\n";
                }
                outcome.gatewayEvents = m_namespace.readFile(kGatewayEvents);
                check(outcome);
                app.detach();
                return ::testing::Test::HasFailure() ? 1 : 0;
            },
            std::chrono::seconds(60));
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    }

    vqc_test::PrivateNamespace m_namespace;
};

TEST_F(IpsecEnrollEngine, TheTunnelsEndIsHeldBackUntilTheImportedCertificateConnects)
{
    enroll(
        "p12-secret",
        [](const std::vector<std::string>& events) { return firstAt(events, stateEvent(CONNECTED)) < events.size(); },
        [](const Outcome& outcome)
        {
            ASSERT_TRUE(outcome.ended) << testing::PrintToString(outcome.events);
            // The agent was asked to end the first tunnel and got the start parameters
            // twice: the new attempt is an IPsec one again.
            EXPECT_EQ(count(outcome.agentEvents, R"("event": "command")"), 1) << outcome.agentEvents;
            EXPECT_EQ(count(outcome.agentEvents, R"("event": "start_params")"), 2) << outcome.agentEvents;
            EXPECT_THAT(outcome.gatewayEvents, HasSubstr(R"("method": "GET", "path": "/local-ca/enroll")"));
            EXPECT_THAT(outcome.gatewayEvents, testing::Not(HasSubstr("p12-secret")));
            // From the form to the new tunnel the application never sees DISCONNECTED.
            const std::size_t form = firstAt(outcome.events, "prompt");
            const std::size_t imported = firstAt(outcome.events, kImported, form);
            EXPECT_LT(firstAt(outcome.events, kImportPrompt, form), imported);
            ASSERT_LT(imported, outcome.events.size()) << testing::PrintToString(outcome.events);
            EXPECT_EQ(firstAt(outcome.events, stateEvent(DISCONNECTED), form), outcome.events.size())
                << testing::PrintToString(outcome.events);
        });
}

TEST_F(IpsecEnrollEngine, ACancelledImportEndsTheAttemptWithDisconnected)
{
    enroll(
        "not-the-password",
        [](const std::vector<std::string>& events)
        {
            const std::size_t askedAgain = firstAt(events, kImportPrompt, firstAt(events, kImportPrompt) + 1);
            return firstAt(events, stateEvent(DISCONNECTED), askedAgain) < events.size();
        },
        [](const Outcome& outcome)
        {
            EXPECT_TRUE(outcome.ended) << testing::PrintToString(outcome.events);
            EXPECT_THAT(outcome.events, Contains("notice The password for the certificate import is not correct."));
            EXPECT_EQ(count(outcome.agentEvents, R"("event": "start_params")"), 1) << outcome.agentEvents;
        });
}
} // namespace

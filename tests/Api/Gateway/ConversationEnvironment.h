#pragma once

// What a test of the gateway conversation sets up inside a PrivateNamespace child:
// the storage paths and the preference manager (with a profile of the given
// client settings), and the HTTPS test gateway playing a scenario on
// 127.0.0.1:443 ("gateway.test") and 127.0.0.2:443 ("other.test"), its CA
// trusted in the machine store. Only for code that runs in such a child.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

namespace gateway_test
{

inline const std::string kGatewayDir = "/opt/gateway";
inline const std::string kEvents = kGatewayDir + "/events";
inline const std::string kMachineCaDir = "/opt/.varek/certificates/ca";
inline const std::string kProfileDir = "/opt/varek/qorvelclient/vpn/profile/";

// A listener of the scenario: "main" on 127.0.0.1 for gateway.test, "other" on
// 127.0.0.2 for other.test, both on port 443.
inline std::string listener(const std::string& name, const std::string& responses)
{
    const bool main = name == "main";
    return R"({"name":")" + name + R"(","address":")" + (main ? "127.0.0.1" : "127.0.0.2") +
           R"(","port":443,"tls":{"cert":")" + (main ? "good" : "wrong_name") + R"("},"responses":)" + responses + "}";
}

inline std::string scenario(const std::string& mainResponses, const std::string& otherResponses = "",
                            const std::string& proxy = "")
{
    std::string text = R"({"host":"gateway.test","listeners":[)" + listener("main", mainResponses);
    if (!otherResponses.empty())
    {
        text += "," + listener("other", otherResponses);
    }
    text += "]";
    if (!proxy.empty())
    {
        text += R"(,"proxy":)" + proxy;
    }
    return text + "}";
}

// A text as json.dumps writes it inside a string (ASCII input).
inline std::string jsonText(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

inline std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::string::size_type at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        ++count;
    }
    return count;
}

class Environment
{
public:
    // clientSettings: elements of the profile's ClientInitialization; hostSettings:
    // more elements of its one host entry ("gw" at gateway.test); bypassDownloader:
    // the local policy's, whether the session goes to the agent without a
    // downloader.
    explicit Environment(const std::string& scenarioText, const std::string& clientSettings = "",
                         const std::string& hostSettings = "", bool bypassDownloader = true)
    {
        EXPECT_EQ(CStoragePath::CreateSingletonInstance(m_paths), 0);
        writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                  std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy><BypassDownloader>") +
                      (bypassDownloader ? "true" : "false") + "</BypassDownloader></KestrelinkLocalPolicy>\n");
        writeFile(kProfileDir + "gw.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>" +
                      clientSettings +
                      "</ClientInitialization><ServerList><HostEntry><HostName>gw</HostName>"
                      "<HostAddress>gateway.test</HostAddress>" +
                      hostSettings + "</HostEntry></ServerList></KestrelinkProfile>\n");
        EXPECT_EQ(
            PreferenceMgr::createSingletonInstance(m_preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}), 0);
        if (m_preferences != nullptr)
        {
            EXPECT_EQ(m_preferences->loadPreferences("", "gw.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE), 0);
        }
        m_gateway = std::make_unique<vqc_test::PythonPeer>(
            "gateway_standin.py",
            std::vector<std::string>{"--scenario", scenarioText, "--workdir", kGatewayDir, "--events", kEvents,
                                     "--trust-dir", kMachineCaDir, "--announce-port", "--max-seconds", "120"});
        EXPECT_EQ(m_gateway->port(), 443) << "the test gateway did not start";
    }
    ~Environment()
    {
        m_gateway.reset();
        if (m_preferences != nullptr)
        {
            m_preferences->releaseInstance();
        }
        if (m_paths != nullptr)
        {
            m_paths->releaseInstance();
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // The requests the gateway saw, one JSON line each, in order.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::ifstream in(kEvents);
        for (std::string line; std::getline(in, line);)
        {
            if (line.find(R"("event": "request")") != std::string::npos)
            {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The tinyproxy port of the scenario's "proxy".
    std::string proxyPort() const
    {
        std::ifstream in(kGatewayDir + "/ready.json");
        const std::string ready((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::smatch match;
        return std::regex_search(ready, match, std::regex("\"proxy_port\": (\\d+)")) ? match[1].str() : "";
    }

private:
    static void writeFile(const std::string& path, const std::string& contents)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << contents;
    }

    CStoragePath* m_paths = nullptr;
    PreferenceMgr* m_preferences = nullptr;
    std::unique_ptr<vqc_test::PythonPeer> m_gateway;
};

// Runs body in a forked child inside a fresh namespace. GoogleTest assertions in
// the body fail the child; the parent shows the child's output when it failed.
inline void inNamespace(const std::function<void()>& body)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(150));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
}

} // namespace gateway_test

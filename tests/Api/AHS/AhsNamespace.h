#pragma once

// What the headend-selection tests do inside a PrivateNamespace child: a network
// whose DNS data make the selection cache's key, the profile and preference files,
// the preference manager, the HTTPS test gateway (with its plain and delayed
// listeners on 127.0.0.x), and a client that records every result it is handed.
// Only for code that runs in such a child (expectInNamespace): they change mounts
// and the network.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Api/AHS/AHSSettings.h"
#include "Api/AHS/CHeadendSelection.h"
#include "Api/AHS/IHeadendSelectionCB.h"
#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Utility/ApiThread.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Http/CurlMemory.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "NetNamespace.h"
#include "PrivateNamespace.h"

namespace ahs_test
{

inline const std::string kProfileDir = "/opt/varek/qorvelclient/vpn/profile/";
inline const std::string kGlobalPath = "/opt/varek/qorvelclient/vpn/.kestrelink_global";
inline const std::string kPolicyPath = "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml";
inline const std::string kGatewayDir = "/opt/gateway";

inline const std::string kSelectionEnabled =
    "<EnableAutomaticServerSelection UserControllable=\"false\">true</EnableAutomaticServerSelection>";

// A profile with automatic server selection set as given and the host entries
// (name, address) in order.
inline std::string profile(const std::vector<std::pair<std::string, std::string>>& hosts,
                           const std::string& selection = kSelectionEnabled, const std::string& more = "")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>" +
                       selection + more + "</ClientInitialization><ServerList>";
    for (const auto& [name, address] : hosts)
    {
        text += "<HostEntry><HostName>" + name + "</HostName><HostAddress>" + address + "</HostAddress></HostEntry>";
    }
    return text + "</ServerList></KestrelinkProfile>\n";
}

// The global preference file with the given automatic values.
inline std::string globalFile(const std::string& automatic)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkPreferences>" + automatic +
           "<ControllablePreferences></ControllablePreferences></KestrelinkPreferences>\n";
}

inline std::string localPolicy(const std::string& restriction)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy><RestrictPreferenceCaching>" +
           restriction + "</RestrictPreferenceCaching></KestrelinkLocalPolicy>\n";
}

// One interface (eth1, 192.0.2.10/24, the end of a veth pair) whose DNS data come
// from the resolver configuration given; NetworkManager is out of reach.
inline void makeNetwork(const std::string& resolvConf = "nameserver 192.0.2.53\nsearch corp.test\n")
{
    vqc_test::run("mount -t sysfs none /sys && ip link add eth1 type veth peer name eth10 && "
                  "ip addr add 192.0.2.10/24 dev eth1 && "
                  "ip link set eth1 up && ip link set eth10 up");
    vqc_test::waitForRunning("eth1", true);
    vqc_test::bindFile(resolvConf, "/etc/resolv.conf");
    vqc_test::noSystemBus();
}

// The storage paths, curl's global state and a preference manager with the
// profiles loaded ("corp.xml" the current one, as after connecting to one of its
// hosts), for the life of the object; reload() reads the files again.
class Preferences
{
public:
    Preferences()
    {
        EXPECT_EQ(InitCurlGlobal(), CURLE_OK);
        EXPECT_EQ(CStoragePath::CreateSingletonInstance(m_paths), 0);
        load();
    }
    ~Preferences()
    {
        unload();
        if (m_paths != nullptr)
        {
            m_paths->releaseInstance();
        }
    }
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    PreferenceMgr& manager() { return *m_manager; }

    std::shared_ptr<UserPreferences> global()
    {
        std::shared_ptr<UserPreferences> file;
        EXPECT_EQ(m_manager->getParsedPreferenceFile(PreferenceScopeGlobal, file), 0);
        return file;
    }

    // What the engine does after a selection that added to the cache.
    void saveGlobal() { EXPECT_TRUE(global()->storeAutomaticPreferences()); }

    void reload()
    {
        unload();
        load();
    }

private:
    void load()
    {
        ASSERT_EQ(PreferenceMgr::createSingletonInstance(m_manager, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}),
                  0);
        ASSERT_EQ(m_manager->loadPreferences("", "corp.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE), 0);
    }
    void unload()
    {
        if (m_manager != nullptr)
        {
            m_manager->releaseInstance();
            m_manager = nullptr;
        }
    }

    CStoragePath* m_paths = nullptr;
    PreferenceMgr* m_manager = nullptr;
};

// One result handed to the client.
struct Delivery
{
    unsigned reason = 0;
    std::vector<std::string> headends;
    long status = 0;
    std::string text;
};

class RecordingClient : public IHeadendSelectionCB
{
public:
    void AHSSelectedHost(unsigned reason, const std::vector<std::string>& headends, long status,
                         const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back({reason, headends, status, text});
    }
    std::vector<Delivery> deliveries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Delivery> m_deliveries;
};

// Runs one selection as the engine does, on an API thread, and waits until the
// thread has ended and the selection is freed (which waits for every thread it started). The
// proxy settings, when given, are handed over before the thread starts. The
// construction status is returned; the deliveries are the client's.
inline long runSelection(RecordingClient& client, const std::string& lastHost, unsigned reason,
                         const HS_SETTINGS* settings = nullptr, std::unique_ptr<ProxyIfc> proxy = {})
{
    long status = 0;
    auto selection = settings != nullptr
                         ? std::make_unique<CHeadendSelection>(status, &client, lastHost, reason, *settings)
                         : std::make_unique<CHeadendSelection>(status, &client, lastHost, reason);
    if (status != 0)
    {
        return status;
    }
    selection->SetProxy(proxy.release());
    ApiThread thread(selection.get());
    EXPECT_TRUE(thread.StartThread());
    thread.JoinThread();
    return 0;
}

// The HTTPS test gateway with a scenario, started inside the child and stopped with
// it; events() are the request and handshake records it wrote.
class Gateway
{
public:
    explicit Gateway(const std::string& scenario)
        : m_process({"/usr/bin/python3", std::string(VQC_PEERS_DIR) + "/gateway_standin.py", "--scenario", scenario,
                     "--workdir", kGatewayDir, "--events", kGatewayDir + "/events", "--announce", "--max-seconds",
                     "120"})
    {
        EXPECT_TRUE(m_process.waitForLine("ready")) << "the gateway did not start";
    }

    // The tinyproxy port of the scenario's "proxy".
    std::string proxyPort() const
    {
        std::smatch match;
        const std::string ready = vqc_test::readFile(kGatewayDir + "/ready.json");
        return std::regex_search(ready, match, std::regex("\"proxy_port\": (\\d+)")) ? match[1].str() : "";
    }

    std::vector<std::string> events(const std::string& kind) const
    {
        std::vector<std::string> lines;
        std::istringstream in(vqc_test::readFile(kGatewayDir + "/events"));
        for (std::string line; std::getline(in, line);)
        {
            if (line.find("\"event\": \"" + kind + "\"") != std::string::npos)
            {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The events of a kind once at least count are written: the stand-in records a
    // failed handshake after the client has gone. A count never reached ends with
    // the time limit of the test's namespace child.
    std::vector<std::string> eventsOnceThereAre(const std::string& kind, std::size_t count) const
    {
        std::vector<std::string> lines = events(kind);
        while (lines.size() < count)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = events(kind);
        }
        return lines;
    }

private:
    vqc_test::ChildProcess m_process;
};

// Runs body in a forked child inside the namespace. GoogleTest assertions in the
// body fail the child, and so does a sanitizer report; the parent shows the
// child's output when it failed.
inline vqc_test::RunResult inNamespace(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(120));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    // The child ends with _exit, so a sanitizer's report does not change its status.
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    return result;
}

// A listener of a scenario.
inline std::string listener(const std::string& name, const std::string& address, int port, int delayMs,
                            bool plain = false, const std::string& responses = R"([{"status":200}])")
{
    return R"({"name":")" + name + R"(","address":")" + address + R"(","port":)" + std::to_string(port) +
           R"(,"delay_ms":)" + std::to_string(delayMs) + (plain ? R"(,"plain":true)" : "") + R"(,"responses":)" +
           responses + "}";
}

} // namespace ahs_test

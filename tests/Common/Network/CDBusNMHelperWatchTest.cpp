// The NetworkManager change watch against the stand-in of tests/peers on a private
// bus, inside a private namespace. The debounce reads a clock the test sets, and
// every wait ends on a notification (or fails after a minute); a signal that must
// give none is followed by one that must, which arrives after it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Network/NetworkManager/CDBusNMHelper.h"
#include "LogCapture.h"
#include "NetworkManagerStandin.h"

using vqc_test::Checks;
using vqc_test::PrivateSystemBus;
using vqc_test::runInNamespace;
using namespace std::chrono_literals;

namespace
{

const std::string kRoot = "/org/freedesktop/NetworkManager";
const std::string kNM = "org.freedesktop.NetworkManager";

const char kFixture[] = R"({"devices": [{"interface": "eth1", "ip4": {}, "ip6": {}, "connection": {}}]})";

// A steady clock that the test moves; read on the watch thread.
class MovableClock
{
public:
    CDBusNMHelper::Clock function()
    {
        return [this] { return m_start + std::chrono::milliseconds(m_offset.load()); };
    }
    void moveTo(std::chrono::milliseconds offset) { m_offset = offset.count(); }

private:
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::atomic<long long> m_offset{0};
};

// A clock whose readings the test lists in advance: the watch reads it once when
// it is made and once for each signal that reaches its change rule, in the order
// the signals were sent, however late the watch thread gets to them.
class ScriptedClock
{
public:
    explicit ScriptedClock(std::vector<std::chrono::milliseconds> readings) : m_readings(std::move(readings)) {}
    CDBusNMHelper::Clock function()
    {
        return [this]
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            const std::chrono::milliseconds reading = m_readings.at(std::min(m_next, m_readings.size() - 1));
            ++m_next;
            return m_start + reading;
        };
    }

private:
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::mutex m_mutex;
    const std::vector<std::chrono::milliseconds> m_readings;
    std::size_t m_next = 0;
};

// One callback of the watch.
struct Notice
{
    std::string sender;
    std::string path;
    std::string interface;
    std::string signal;
    // The NetworkManager interface whose properties changed.
    std::string changed;
    std::thread::id thread;
    // The callback ran with a thread-default main context that is not GLib's global one.
    bool ownContext = false;
};

class Recorder
{
public:
    CDBusNMHelper::DnsChangeCallback callback()
    {
        return [this](const char* sender, const char* path, const char* interface, const char* signal,
                      GVariant* parameters)
        {
            const gchar* changed = nullptr;
            g_variant_get_child(parameters, 0, "&s", &changed);
            GMainContext* context = g_main_context_get_thread_default();
            const std::lock_guard<std::mutex> guard(m_mutex);
            m_notices.push_back(Notice{sender, path, interface, signal, changed, std::this_thread::get_id(),
                                       context != nullptr && context != g_main_context_default()});
            m_changed.notify_all();
        };
    }

    // Waits for the count-th notice; false when it does not come within a minute.
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return m_notices.size() >= count; });
    }

    std::vector<Notice> notices()
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_notices;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Notice> m_notices;
};

TEST(CDBusNMHelperWatchTest, DeliversDebouncedCallbacksOnItsOwnThreadAndContext)
{
    runInNamespace(
        [](Checks& checks)
        {
            PrivateSystemBus bus;
            bus.startNetworkManager(kFixture);
            const std::string ip4 = kRoot + "/IP4Config/1";
            const std::string active = kRoot + "/ActiveConnection/1";
            struct Step
            {
                std::chrono::milliseconds at;
                std::string path;
                std::string interface;
                std::string changed;
                bool reported;
            };
            const std::vector<Step> steps = {
                {1s, ip4, kNM + ".IP4Config", "{'Nameservers': <@au []>}", false}, // within 2 s of construction
                {3s, ip4, kNM + ".IP4Config", "{'Nameservers': <@au []>}", true},
                {4s, ip4, kNM + ".IP4Config", "{'Nameservers': <@au []>}", false}, // 1 s after the last
                {6s, ip4, kNM + ".IP4Config", "{'Gateway': <'192.0.2.1'>}", false},
                {6s, active, kNM + ".Connection.Active", "{'State': <uint32 2>}", false},
                {6s, active, kNM + ".Connection.Active", "{'Id': <'Wired'>}", true},
                // Not subscribed: it never reaches the change rule (and reads no clock).
                {9s, kRoot + "/Devices/1", kNM + ".Device", "{'Nameservers': <@au []>}", false},
                {9s, kRoot + "/DnsManager", kNM + ".DnsManager", "{'Mode': <'default'>}", true},
                {12s, kRoot + "/IP6Config/1", kNM + ".IP6Config", "{'Searches': <['a.test']>}", true},
            };
            std::vector<std::chrono::milliseconds> readings = {0ms};
            std::vector<std::string> expected;
            for (const Step& step : steps)
            {
                if (step.interface != kNM + ".Device")
                {
                    readings.push_back(step.at);
                }
                if (step.reported)
                {
                    expected.push_back(step.path + " " + step.interface);
                }
            }
            ScriptedClock clock(readings);
            Recorder recorder;
            CDBusNMHelper helper(clock.function());
            helper.AddDnsChangeCallback(recorder.callback());
            helper.StartNetworkChangeWatch();
            // A second start while the watch runs changes nothing: no second watch, no doubled callbacks.
            helper.StartNetworkChangeWatch();
            for (const Step& step : steps)
            {
                bus.emitPropertiesChanged(step.path, step.interface, step.changed);
            }
            // The last step is reported, so every earlier signal has been handled once it is.
            checks.check(recorder.waitFor(expected.size()), "all notices came");
            helper.StopNetworkChangeWatch();

            std::vector<std::string> seen;
            for (const Notice& notice : recorder.notices())
            {
                seen.push_back(notice.path + " " + notice.changed);
                checks.check(notice.sender.rfind(':', 0) == 0 &&
                                 notice.interface == "org.freedesktop.DBus.Properties" &&
                                 notice.signal == "PropertiesChanged",
                             "signal data " + notice.sender + " " + notice.interface + " " + notice.signal);
                checks.check(notice.thread != std::this_thread::get_id() && notice.ownContext,
                             "callback on the watch thread and its own main context");
            }
            std::string list;
            for (const std::string& one : seen)
            {
                list += "\n  " + one;
            }
            checks.check(seen == expected, "exactly the debounced DNS changes, in order:" + list);
        });
}

TEST(CDBusNMHelperWatchTest, StopWaitsForARunningCallbackAndTheWatchStartsAgain)
{
    runInNamespace(
        [](Checks& checks)
        {
            PrivateSystemBus bus;
            bus.startNetworkManager(kFixture);
            MovableClock clock;
            CDBusNMHelper helper(clock.function());
            helper.StopNetworkChangeWatch();

            std::mutex mutex;
            std::condition_variable changed;
            bool entered = false;
            bool released = false;
            std::atomic<bool> finished{false};
            std::string seenPath;
            // The callback's own state lives in the callback list; it is read after the
            // release, while Stop is already under way.
            const std::string path = kRoot + "/IP4Config/1";
            helper.AddDnsChangeCallback(
                [&, path](const char*, const char* objectPath, const char*, const char*, GVariant*)
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    entered = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return released; });
                    seenPath = path == objectPath ? path : "other";
                    finished = true;
                });
            helper.StartNetworkChangeWatch();
            clock.moveTo(3s);
            bus.emitPropertiesChanged(path, kNM + ".IP4Config", "{'Domains': <@as []>}");
            {
                std::unique_lock<std::mutex> lock(mutex);
                checks.check(changed.wait_for(lock, 60s, [&] { return entered; }), "callback entered");
                released = true;
                changed.notify_all();
            }
            helper.StopNetworkChangeWatch();
            checks.check(finished && seenPath == path, "Stop returned after the callback ended");
            helper.StopNetworkChangeWatch();

            // Stop emptied the list: only the callback registered anew is called.
            Recorder recorder;
            helper.AddDnsChangeCallback(recorder.callback());
            helper.StartNetworkChangeWatch();
            clock.moveTo(6s);
            bus.emitPropertiesChanged(path, kNM + ".IP4Config", "{'Nameservers': <@au []>}");
            checks.check(recorder.waitFor(1) && recorder.notices().size() == 1, "the watch runs again");
        });
}

TEST(CDBusNMHelperWatchTest, WithoutABusTheWatchEndsAtOnceAndCanBeStartedAgain)
{
    runInNamespace(
        [](Checks& checks)
        {
            vqc_test::noSystemBus();
            vqc_test::LogCapture log;
            {
                CDBusNMHelper helper;
                helper.StartNetworkChangeWatch();
                helper.StartNetworkChangeWatch();
                helper.StopNetworkChangeWatch();
                helper.StartNetworkChangeWatch();
                // The destructor joins the thread that ended on its own.
            }
            checks.check(log.count("Unable to connect to the system bus") == 3, "each start tried and failed");
            checks.check(log.count("Invoked Function: DBusNMHelper::startNetworkChangeWatch\n") == 3,
                         "each failed start logged");
        });
}

void onClosed(GDBusConnection*, gboolean, GError*, gpointer closed)
{
    static_cast<std::promise<void>*>(closed)->set_value();
}

TEST(CDBusNMHelperWatchTest, ASystemBusThatGoesAwayDoesNotEndTheProcess)
{
    runInNamespace(
        [](Checks& checks)
        {
            PrivateSystemBus bus;
            CDBusNMHelper helper;
            // Made before the watch thread that sets it starts.
            std::promise<void> closed;
            // The watch makes the process's system bus connection, on its own thread.
            helper.StartNetworkChangeWatch();
            const GObjectPtr<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
            // Runs after GLib's own handler, which would have ended the process.
            g_signal_connect_after(connection.get(), "closed", G_CALLBACK(onClosed), &closed);
            bus.stopBus();
            checks.check(closed.get_future().wait_for(60s) == std::future_status::ready, "the close was seen");
            helper.StopNetworkChangeWatch();
        });
}

} // namespace

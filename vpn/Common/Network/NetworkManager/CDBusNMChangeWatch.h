#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/Network/NetworkManager/GLibPointers.h"

// The NetworkManager change watch: a thread of its own, with its own GLib main
// context on which the signal subscriptions deliver, that receives
// NetworkManager's "PropertiesChanged" signals and calls the registered callbacks
// when one means a DNS change (at most once per 2 s). Stop quits the loop through
// that context and joins the thread before touching what the callbacks use.
class CDBusNMChangeWatch
{
public:
    // (sender, object path, interface name, signal name, parameters): the signal's
    // data; the parameters are borrowed for the call.
    using DnsChangeCallback = std::function<void(const char*, const char*, const char*, const char*, GVariant*)>;
    // The steady clock the debounce reads.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Changes closer together than this are reported once.
    static constexpr std::chrono::seconds DNS_CHANGE_INTERVAL{2};

    explicit CDBusNMChangeWatch(Clock clock);
    // Stops the watch first.
    ~CDBusNMChangeWatch();
    CDBusNMChangeWatch(const CDBusNMChangeWatch&) = delete;
    CDBusNMChangeWatch& operator=(const CDBusNMChangeWatch&) = delete;

    // Appends a copy; call it while the watch is stopped. Callbacks run on the watch
    // thread in registration order and must not block for long.
    void AddDnsChangeCallback(const DnsChangeCallback& callback);
    // Starts the watch unless one is starting or running, and returns once its
    // thread has subscribed to NetworkManager's signals or failed to (logged); a
    // change after the return is seen. Changes within 2 s of the construction are
    // not reported.
    void StartNetworkChangeWatch();
    // Ends the watch thread and waits for it (never while a callback runs), cancels
    // the subscriptions and empties the callback list. Nothing without a watch. Not
    // to be called from a callback, which runs on the thread it waits for.
    void StopNetworkChangeWatch();
    // The change rule: true, and the time of the last change set to now, when the
    // signal parameters name the DNS manager, an active connection's "Id", or an
    // IPv4/IPv6 configuration's "Nameservers", "Domains" or "Searches", and the last
    // reported change is at least 2 s old.
    bool isDnsConfigChanged(GVariant* parameters);

private:
    // Connects to the system bus and subscribes the four signals (watch thread).
    [[nodiscard]] long startNetworkChangeWatch();
    void subscribeToSignalWithMatch(const char* argumentNamespace, GDBusSignalCallback callback);
    void handleSignal(GDBusConnection* connection, const gchar* sender, const gchar* objectPath,
                      const gchar* interfaceName, const gchar* signalName, GVariant* parameters);
    static void onSignal(GDBusConnection* connection, const gchar* sender, const gchar* objectPath,
                         const gchar* interfaceName, const gchar* signalName, GVariant* parameters, gpointer watch);
    // The watch thread: subscribes, reports to Start, runs the loop, unsubscribes.
    void runNetworkChangeWatch(std::promise<void> started);

    std::vector<unsigned> m_subscriptionIds;
    std::vector<DnsChangeCallback> m_callbacks;
    GObjectPtr<GDBusConnection> m_connection;
    std::thread m_watchThread;
    GMainContextPtr m_context;
    GMainLoopPtr m_mainLoop;
    std::atomic<bool> m_running{false};
    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastDnsChange;
    // Serialises Start and Stop.
    std::mutex m_watchLock;
};

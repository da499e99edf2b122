/*
 * Listens on the system bus for NetworkManager property changes and passes on those that affect
 * DNS. Start creates a context and loop, launches the thread and waits on a promise until the
 * subscriptions are made or have failed. Each signal then goes from onSignal to handleSignal,
 * through the filter in isDnsConfigChanged, to the callbacks. The callback list is read on the
 * watch thread without a lock, so it may change only while that thread is not running. Stop
 * reverses the order: quit, join, then release.
 */
#include "Common/Network/NetworkManager/CDBusNMChangeWatch.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Network/NetworkManager/CDBusClient.h"
#include "Common/Network/NetworkManager/NetworkManagerNames.h"
#include "StatusCodes.h"

namespace names = NetworkManagerNames;

namespace
{
// Matched against the first signal argument, the name of the interface whose properties changed.
const char* const kWatchedInterfaces[] = {names::DNS_MANAGER, names::ACTIVE_CONNECTION, names::IP4_CONFIG,
                                          names::IP6_CONFIG};

gboolean quitLoop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

bool hasKey(GVariant* dictionary, const char* key)
{
    // The lookup returns a new reference, which the temporary pointer releases; a null type
    // accepts a value of any type.
    return GVariantPtr(g_variant_lookup_value(dictionary, key, nullptr)) != nullptr;
}
} // namespace

// m_lastDnsChange is initialised from m_clock, so m_clock must stay declared before it in the
// class.
CDBusNMChangeWatch::CDBusNMChangeWatch(Clock clock) : m_clock(std::move(clock)), m_lastDnsChange(m_clock()) {}

CDBusNMChangeWatch::~CDBusNMChangeWatch()
{
    StopNetworkChangeWatch();
}

void CDBusNMChangeWatch::AddDnsChangeCallback(const DnsChangeCallback& callback)
{
    m_callbacks.push_back(callback);
}

void CDBusNMChangeWatch::StartNetworkChangeWatch()
{
    const std::lock_guard<std::mutex> guard(m_watchLock);
    if (m_running)
    {
        return;
    }
    if (m_watchThread.joinable())
    {
        // An earlier start that failed on its thread.
        m_watchThread.join();
    }
    m_context.reset(g_main_context_new());
    m_mainLoop.reset(g_main_loop_new(m_context.get(), FALSE));
    // The promise is fulfilled on failure too, so the wait ends either way and m_running is
    // settled before the lock is released.
    std::promise<void> started;
    std::future<void> subscribed = started.get_future();
    m_watchThread = std::thread(&CDBusNMChangeWatch::runNetworkChangeWatch, this, std::move(started));
    subscribed.wait();
}

void CDBusNMChangeWatch::StopNetworkChangeWatch()
{
    const std::lock_guard<std::mutex> guard(m_watchLock);
    // Tests the thread and not m_running, because a start that failed leaves a finished thread
    // that still has to be joined.
    if (!m_watchThread.joinable())
    {
        return;
    }
    // Queued on the watch's own context, the quit is seen even when the loop has not begun to run.
    g_main_context_invoke(m_context.get(), quitLoop, m_mainLoop.get());
    m_watchThread.join();
    m_running = false;
    // Cleared only after the join, since the watch thread walks this list. A later start needs its
    // callbacks registered again.
    m_callbacks.clear();
    m_mainLoop.reset();
    m_context.reset();
    m_connection.reset();
}

void CDBusNMChangeWatch::runNetworkChangeWatch(std::promise<void> started)
{
    // GDBus delivers a signal to the context that was the thread's default at subscription time,
    // so this push has to precede the subscribing.
    g_main_context_push_thread_default(m_context.get());
    const long result = startNetworkChangeWatch();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "DBusNMHelper::startNetworkChangeWatch", static_cast<unsigned>(result), nullptr,
                            nullptr);
    }
    // Set before the promise, so that Start cannot return while m_running still holds the old
    // value.
    m_running = result == 0;
    started.set_value();
    if (result == 0)
    {
        g_main_loop_run(m_mainLoop.get());
    }
    // Unsubscribed on the thread that runs the callbacks, and before the drain below, so that
    // nothing queued can reach this object afterwards.
    for (const unsigned id : m_subscriptionIds)
    {
        g_dbus_connection_signal_unsubscribe(m_connection.get(), id);
    }
    m_subscriptionIds.clear();
    // Signals queued before the cancellation are released here without a callback.
    while (g_main_context_iteration(m_context.get(), FALSE))
    {
    }
    g_main_context_pop_thread_default(m_context.get());
}

long CDBusNMChangeWatch::startNetworkChangeWatch()
{
    if (m_connection == nullptr)
    {
        GError* error = nullptr;
        m_connection.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
        const GErrorPtr failure(error);
        if (m_connection == nullptr)
        {
            VQC_LOG_DEBUG('E', "Unable to connect to the system bus: %s", failure ? failure->message : "");
            return DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND;
        }
        // A system bus that goes away must not end the process.
        g_dbus_connection_set_exit_on_close(m_connection.get(), FALSE);
    }
    for (const char* watched : kWatchedInterfaces)
    {
        subscribeToSignalWithMatch(watched, &CDBusNMChangeWatch::onSignal);
    }
    return 0;
}

void CDBusNMChangeWatch::subscribeToSignalWithMatch(const char* argumentNamespace, GDBusSignalCallback callback)
{
    // The null object path accepts signals from every object of the service. The subscription
    // holds a plain pointer to this object, so it must be cancelled before the object goes away.
    m_subscriptionIds.push_back(g_dbus_connection_signal_subscribe(
        m_connection.get(), names::SERVICE, CDBusClient::PROPERTIES_INTERFACE, "PropertiesChanged", nullptr,
        argumentNamespace, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, callback, this, nullptr));
}

void CDBusNMChangeWatch::onSignal(GDBusConnection* connection, const gchar* sender, const gchar* objectPath,
                                  const gchar* interfaceName, const gchar* signalName, GVariant* parameters,
                                  gpointer watch)
{
    static_cast<CDBusNMChangeWatch*>(watch)->handleSignal(connection, sender, objectPath, interfaceName, signalName,
                                                          parameters);
}

void CDBusNMChangeWatch::handleSignal(GDBusConnection* /*connection*/, const gchar* sender, const gchar* objectPath,
                                      const gchar* interfaceName, const gchar* signalName, GVariant* parameters)
{
    // Printing the parameters is costly, so the text is built only when verbose logging is on.
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_NETWORK_ENV, 3);
    if (!component.empty())
    {
        const GCharPtr text(g_variant_print(parameters, TRUE));
        VQC_LOG_VERBOSE('I', component, 3, "Received Signal %s from Network Manager on interface %s with config: %s",
                        signalName, interfaceName, text.get());
    }
    // This test also restarts the interval when it returns true, so it is made once per signal and
    // not once per callback.
    if (!isDnsConfigChanged(parameters))
    {
        return;
    }
    for (const DnsChangeCallback& callback : m_callbacks)
    {
        callback(sender, objectPath, interfaceName, signalName, parameters);
    }
}

bool CDBusNMChangeWatch::isDnsConfigChanged(GVariant* parameters)
{
    if (parameters == nullptr || !g_variant_is_container(parameters))
    {
        return false;
    }
    const std::chrono::steady_clock::time_point now = m_clock();
    // A change 1.9 s after the last reported one is dropped, one at 2.0 s is examined. Dropped
    // signals do not move the start of the interval.
    if (now - m_lastDnsChange < DNS_CHANGE_INTERVAL)
    {
        return false;
    }
    std::string changedInterface;
    bool changed = false;
    GVariantIter iter;
    g_variant_iter_init(&iter, parameters);
    // "PropertiesChanged" carries the interface name, a dictionary of changed values and a list of
    // invalidated names, in that order. The name is therefore known when the dictionary is
    // reached.
    while (!changed)
    {
        const GVariantPtr element(g_variant_iter_next_value(&iter));
        if (element == nullptr)
        {
            break;
        }
        if (g_variant_is_of_type(element.get(), G_VARIANT_TYPE_STRING))
        {
            changedInterface = g_variant_get_string(element.get(), nullptr);
            // For the DNS manager the name alone is enough; the other interfaces need a matching
            // key in the dictionary.
            changed = changedInterface == names::DNS_MANAGER;
        }
        else if (g_variant_is_of_type(element.get(), G_VARIANT_TYPE_VARDICT))
        {
            if (changedInterface == names::ACTIVE_CONNECTION)
            {
                changed = hasKey(element.get(), "Id");
            }
            else if (changedInterface == names::IP4_CONFIG || changedInterface == names::IP6_CONFIG)
            {
                changed = hasKey(element.get(), "Nameservers") || hasKey(element.get(), "Domains") ||
                          hasKey(element.get(), "Searches");
            }
        }
    }
    if (changed)
    {
        m_lastDnsChange = now;
    }
    return changed;
}

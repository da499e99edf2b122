#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "ClientType.h"
#include "Common/Foundation/Utility/ApiRunnable.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/CTimeVal.h"

class ApiThread;
class CCEvent;
class CEventNotificationTlv;
class ClientIfc;
class CSharedAccessLock;
class PreferenceMgr;

// The per-application companion of ClientIfc: owns the "App API Access" lock
// that every public operation holds, keeps the attach bookkeeping, and runs the
// "Event Notification Monitoring" thread. That thread debounces the agent's
// local-policy and profile change notifications and, once the tunnel is down and
// no connect request runs, rebuilds the API engine (transmigration) and attaches
// it again, so that the new policy and profiles take effect. The thread starts
// with the first policy or profile change after attach: a run that gets none, as
// most short commands do, never starts it.
class ClientIfcData : private ApiRunnable
{
public:
    explicit ClientIfcData(ClientIfc* owner);
    ~ClientIfcData() override;
    ClientIfcData(const ClientIfcData&) = delete;
    ClientIfcData& operator=(const ClientIfcData&) = delete;

    // Readies the monitor's wake event (not for a management client) and attaches
    // the engine.
    bool attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect);
    // Detaches the engine when attached; the monitor keeps running.
    void detach();

    // Hands an agent or engine notification to the monitor thread, which the first
    // policy or profile change starts.
    void EventNotificationInternalCB(const std::shared_ptr<CEventNotificationTlv>& notification);
    [[nodiscard]] long enqueueEventNtfctn(const std::shared_ptr<CEventNotificationTlv>& notification);
    std::shared_ptr<CEventNotificationTlv> getNextEventNtfctn();

    const std::shared_ptr<CSharedAccessLock>& getAppApiLock() const { return m_pAppApiLock; }

    // Event codes of the notifications.
    static constexpr std::uint16_t kEventLocalPolicyChanged = 1;
    static constexpr std::uint16_t kEventProfileChanged = 2;
    static constexpr std::uint16_t kEventDisconnected = 3;

private:
    void run() override;
    void processEventNotificationQueue();
    void processEventDebouncing();
    // One attempt under the app lock: false when the lock failed (abort), else
    // done tells whether the transmigration ran.
    bool tryTransmigration(bool& done, bool& connectActive, bool& connectCleanup);
    void ClientIfcTransmigration();
    void refreshCapabilities();
    // Whether a monitor thread runs to take a notification: starts one unless it
    // exists, the notification is a disconnection (which only matters to a
    // running monitor) or the object is being destroyed.
    bool startMonitor(bool forDisconnection);
    void logVerbose(bool runComponents, const char* function, unsigned line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    ClientIfc* m_pOwner;
    std::shared_ptr<CSharedAccessLock> m_pAppApiLock;
    std::set<std::uint16_t> m_pendingEventCodes;
    std::uint32_t m_restartReason = 0;
    CTimeVal m_debounceEnd;
    CManualLock m_queueLock;
    std::unique_ptr<CCEvent> m_pWakeEvent;
    // Guards the start of the monitor thread against the destructor.
    std::mutex m_monitorLock;
    std::unique_ptr<ApiThread> m_pMonitorThread;
    // Set once the destructor runs: no monitor starts after it.
    bool m_bClosing = false;
    std::atomic<bool> m_bTerminate = false;
    std::deque<std::shared_ptr<CEventNotificationTlv>> m_notificationQueue;
    bool m_bAttached = false;
    ClientType m_clientType = ClientType_GUI;
    bool m_bFullCapabilities = false;
    CInstanceSmartPtr<PreferenceMgr> m_preferenceMgr;
};

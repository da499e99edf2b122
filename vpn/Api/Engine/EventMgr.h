#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Utility/CManualLock.h"

class IEngineHost;
class ConnectPromptInfo;
class CUserNoticeData;
class EventInst;

// The hand-over point between the API's threads and the application. API threads
// post events here; the owner's EventAvailable is told when an event lands in an
// empty queue; the application's ProcessEvents then delivers them, one per pass,
// to the owner's callbacks on its own thread, in a fixed order of priority.
//
// Notices, window hints and states queue in arrival order; every other kind is a
// single slot whose newer value replaces an undelivered older one.
class EventMgr
{
public:
    explicit EventMgr(IEngineHost* owner);
    virtual ~EventMgr();
    EventMgr(const EventMgr&) = delete;
    EventMgr& operator=(const EventMgr&) = delete;

    // Posting.
    void addMessage(CUserNoticeData& notice);
    void clearMessage();
    void setWMHint(WMHint hint, WMHintReason reason);
    // Commits and queues a state unless it is unchanged and not forced; refuses a
    // DISCONNECTED state while a single-sign-on logout prompt is pending.
    [[nodiscard]] long setState(VPNState state, VPNSubState subState, std::string text, bool force);
    void notifyState();
    // Stores a copy as the waiting prompt, replacing an undelivered one; refused
    // while a single-sign-on logout prompt is pending.
    [[nodiscard]] long setConnectPromptInfo(ConnectPromptInfo& prompt);
    void setExitNotice(const std::string& text, int exitCode);
    // Copies the record for StatsCB; null withdraws an undelivered record.
    void setStats(VPNStats* stats);
    void setServiceReady();
    void setActiveHost(const std::string& host);
    void setBanner(const std::string& banner);
    void setPreConnectReminder(const std::string& reminder);
    void setCertBlocked(const std::string& text);
    void setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed);

    // Delivery: runs the owner's callbacks on the calling thread until nothing is
    // queued, one event per pass in the order of priority. Each event is taken off
    // its queue under the queue lock and delivered after releasing it, so a
    // callback may answer into the engine while other threads post. While one
    // thread delivers, a call from another returns at once and leaves the events
    // to it; a call from inside a callback delivers on as before.
    void ProcessEvents();

    ConnectPromptInfo* getPendingConnectPromptInfo();
    void clearPendingConnectPromptInfo();
    VPNState getState();
    bool isEventAvailable();
    bool isExitNoticeAvailable();
    bool isWMHintAvailable();
    bool isStateAvailable();
    bool isMessageAvailable();

    // Lifecycle: delivery starts at setAttached and ends for good at setShutdown,
    // which returns once no callback to the application is under way on another
    // thread (one of this thread's may be: a callback that shuts down).
    void setAttached();
    void unSetAttached();
    void setShutdown();
    bool isShutdown();
    bool isAttached();

    // Take and release the queue lock, with the notify check and step when asked.
    // The queue lock is taken in both models: without the event model the agent
    // link's thread and the application's thread post at the same time.
    void activateLock(bool notify);
    void deactivateLock(bool notify);

private:
    // Holds the queue lock for a scope: activateLock on entry, deactivateLock on exit.
    class QueueLock
    {
    public:
        QueueLock(EventMgr& manager, bool notify) : m_manager(manager), m_notify(notify)
        {
            m_manager.activateLock(m_notify);
        }
        ~QueueLock() { m_manager.deactivateLock(m_notify); }
        QueueLock(const QueueLock&) = delete;
        QueueLock& operator=(const QueueLock&) = delete;

    private:
        EventMgr& m_manager;
        bool m_notify;
    };

    // Marks a callback to the application as under way on this thread; false (no
    // callback is to be made) once delivery ended: shut down or not attached.
    bool beginCallback();
    void endCallback();

    bool hasQueuedEvent() const;
    bool isSsoLogoutPending() const;
    // One event taken off the queue, with copies of what its callback receives.
    using Delivery = std::function<void()>;
    static std::shared_ptr<EventInst> takeFirst(std::list<std::unique_ptr<EventInst>>& queue);
    Delivery takeNextDelivery(bool connectRequestActive);
    Delivery takeSingleSlot();

    IEngineHost* m_pOwner;
    std::list<std::unique_ptr<EventInst>> m_noticeQueue;
    std::list<std::unique_ptr<EventInst>> m_hintQueue;
    std::list<std::unique_ptr<EventInst>> m_stateQueue;
    std::string m_exitText;
    int m_exitCode = 0;
    // Shared with a delivery in progress, which keeps it alive while cleared.
    std::shared_ptr<ConnectPromptInfo> m_pHandedPrompt;
    std::unique_ptr<ConnectPromptInfo> m_pWaitingPrompt;
    // Also read without the queue lock, to know whether to ask about the connect
    // request before taking it.
    std::atomic<bool> m_bPromptWaiting = false;
    bool m_bHoldStates = false;
    VPNStats m_stats;
    bool m_bStatsDue = false;
    bool m_bServiceReady = false;
    std::string m_activeHost;
    bool m_bActiveHostDue = false;
    std::string m_banner;
    bool m_bBannerDue = false;
    std::string m_reminder;
    bool m_bReminderDue = false;
    bool m_bNotifyPending = false;
    // The thread inside ProcessEvents; none when nobody delivers.
    std::thread::id m_deliveringThread;
    // Guards the queues and the due marks above: the posting threads and the
    // delivering one share them.
    CManualLock m_queueLock;
    // The engine's shut-down and attached marks, read on every thread.
    std::atomic<bool> m_bShutdown{false};
    std::atomic<bool> m_bAttached{false};
    // Guards the threads in a callback to the application, one entry per callback
    // under way (a callback may nest another), against setShutdown's wait for them.
    std::mutex m_callbackLock;
    std::condition_variable m_callbackEnded;
    std::vector<std::thread::id> m_callbackThreads;
    VPNState m_currentState = UNKNOWN;
    VPNSubState m_currentSubState = VPNSS_NORMAL;
    std::string m_currentStateText = "Unknown";
    // The warning and the blocked message keep their own texts, so a blocked
    // message posted before the warning was delivered cannot take its place.
    std::string m_certWarningText;
    std::string m_certBlockedText;
    std::list<std::string> m_certErrors;
    bool m_bCertBlocked = false;
    bool m_bCertWarning = false;
    bool m_bImportAllowed = false;
};

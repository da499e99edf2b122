/*
 * Keeps the application's attachment to the engine and rebuilds that engine once a policy or
 * profile change has settled. Notifications enter through EventNotificationInternalCB, wait in a
 * locked queue and are handled on a monitor thread that starts with the first change. That thread
 * restarts a debounce on further changes, then waits until the tunnel is disconnected and no
 * connect request is active or being cleaned up. It then takes the App API lock exclusively, has
 * ClientIfcBase replace its engine and attaches again with the client type and capabilities
 * recorded by attach. attach must come first, because it creates the wake event without which
 * notifications are refused.
 */
#include "Api/Surface/ClientIfcData.h"

#include <chrono>
#include <cstdarg>
#include <thread>
#include <vector>

#include "Api/Config/PreferenceMgr.h"
#include "Api/Model/SharedAccessLock.h"
#include "Api/Surface/ClientIfc.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiThread.h"
#include "Common/Foundation/Utility/ApiUtil.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/CThread.h"
#include "Common/TLV/CEventNotificationTlv.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned kDelayIntervalMs = 100;
// Counted in retries of kDelayIntervalMs: 600 x 100 ms gives one log line about every 60 seconds
// while a connect request holds up the transmigration.
constexpr std::uint64_t kDelayLogEvery = 600;
// Once the debounce has ended while the tunnel is still up, the tunnel state is
// re-read at this pace instead of in a busy loop; the engine's own
// "disconnected" notification wakes the thread earlier.
constexpr unsigned kNotDisconnectedRecheckMs = 500;
constexpr const char* kRestartNotice =
    "Policy settings were updated and a system restart is required for all updates to take effect. Please restart "
    "your computer as soon as possible.";

const char* yesNo(bool value)
{
    return value ? "YES" : "NO";
}

const char* principal(bool full)
{
    return full ? "Principal" : "Diminished";
}

void sleepMs(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

// The owner is kept as a raw pointer and is already called from here through refreshCapabilities,
// so its ClientIfcBase part must be constructed before this object, and the owner must outlive it.
// An absent preference manager is logged but does not stop construction.
ClientIfcData::ClientIfcData(ClientIfc* owner) : m_pOwner(owner)
{
    if (!m_preferenceMgr)
    {
        VQC_LOG_DEBUG('E', "Preference Manager instance has not been created as required.");
    }
    std::unique_ptr<CSharedAccessLock::CWaitNotify> waitNotify = std::make_unique<CSharedAccessLock::CWaitNotify>();
    m_pAppApiLock = std::make_shared<CSharedAccessLock>("App API Access", &CThread::GetCurrentThreadID, waitNotify);
    refreshCapabilities();
}

ClientIfcData::~ClientIfcData()
{
    std::unique_ptr<ApiThread> monitor;
    {
        // Closing flag and thread pointer change in one critical section. A concurrent
        // startMonitor has either stored its thread already, which is then ended below, or sees
        // m_bClosing and starts none. The lock is released before the join, because the monitor
        // thread would block forever if it needed this lock while being joined.
        std::lock_guard<std::mutex> lock(m_monitorLock);
        m_bClosing = true;
        monitor = std::move(m_pMonitorThread);
    }
    // A thread that was started is ended, whether or not it runs yet.
    if (monitor != nullptr)
    {
        logVerbose(false, "~ClientIfcData", __LINE__, "Terminating Event Notification Monitoring thread");
        // The flag is set before the event. In the opposite order the thread could wake, still
        // read false and go back to waiting with the wake-up used up.
        m_bTerminate = true;
        const long status = m_pWakeEvent->SetEvent(true);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr,
                                "Event Notification message processing failure");
        }
        else
        {
            monitor->JoinThread();
        }
    }
    {
        CAutoLock lock(m_queueLock);
        m_notificationQueue.clear();
    }
    // The thread object goes before the wake event and the App API lock, since run waits on the
    // former and tryTransmigration locks the latter.
    monitor.reset();
    m_pWakeEvent.reset();
    m_pendingEventCodes.clear();
    m_pAppApiLock.reset();
}

// Queries the capabilities with the standalone flag raised and discards the answer. The flag is
// left at false afterwards, whatever it was before. Used for the engine present at construction
// and again after each rebuild, before any re-attachment.
void ClientIfcData::refreshCapabilities()
{
    ClientIfcBase& base = *m_pOwner;
    base.setStandaloneConnection(true);
    static_cast<void>(base.hasFullCapabilities());
    base.setStandaloneConnection(false);
}

// Formats the message only if verbose level 3 is on for one of the listed components; an empty
// component name means there is nothing to log. Callers pass their own function name and line so
// that the entry points to them and not to this helper. The arguments must match the printf-style
// format.
void ClientIfcData::logVerbose(bool runComponents, const char* function, unsigned line, const char* format, ...)
{
    std::vector<CUST_LOG_COMPONENT> components{LOG_COMPONENT_KL_LOCAL_POLICY, LOG_COMPONENT_KL_PROFILES};
    if (runComponents)
    {
        components.insert(components.begin(), LOG_COMPONENT_VPN_API);
    }
    const std::string component = CAppLog::IsLogAggVerboseMessage(components, 3);
    if (component.empty())
    {
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    CAppLog::getFormattedMessage(format, args, text, sizeof(text));
    va_end(args);
    CAppLog::LogVerboseMessage(function, VQC_LOG_BASENAME, line, 'I', component, 3, "%s", text);
}

// While attached, a further call returns true and ignores its arguments, so changing the client
// type or capabilities needs a detach first. A management client gets no wake event, which matches
// enqueueEventNtfctn dropping its notifications.
bool ClientIfcData::attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect)
{
    if (m_bAttached)
    {
        VQC_LOG_DEBUG('I', "Already attached");
        return true;
    }
    m_clientType = clientType;
    if (clientType != ClientType_MGMT)
    {
        // Created before the engine is attached, so that a notification arriving during the
        // attachment already finds it. detach leaves the event in place, and a later attach reuses
        // it.
        if (m_pWakeEvent == nullptr)
        {
            long status = 0;
            m_pWakeEvent = std::make_unique<CCEvent>(status, -1, CCEvent::READ_HANDLE, "EventNotification");
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
                m_pWakeEvent.reset();
                return false;
            }
        }
        // The monitor thread itself starts with the first notification.
    }
    ClientIfcBase& base = *m_pOwner;
    m_bAttached = base.attach(clientType, requestFullCapabilities, suppressAutoConnect, false);
    if (!m_bAttached)
    {
        VQC_LOG_DEBUG('E', "ClientIfcBase::attach failure");
        return false;
    }
    // Records what was granted, not what was requested. Transmigration asks for this value again
    // and compares the new result with it.
    m_bFullCapabilities = base.hasFullCapabilities();
    VQC_LOG_DEBUG('I', "Given full capabilities: '%s'", m_bFullCapabilities ? "YES" : "NO");
    return true;
}

void ClientIfcData::detach()
{
    if (!m_bAttached)
    {
        return;
    }
    // Once this is false, a transmigration still rebuilds the engine but does not attach it again.
    // The monitor thread and wake event are not stopped here; they last until destruction.
    m_bAttached = false;
    m_bFullCapabilities = false;
    static_cast<ClientIfcBase&>(*m_pOwner).detach();
}

void ClientIfcData::EventNotificationInternalCB(const std::shared_ptr<CEventNotificationTlv>& notification)
{
    const long status = enqueueEventNtfctn(notification);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ClientIfcData::enqueueEventNtfctn", status, nullptr,
                            "Event Notification message processing failure");
    }
}

// Zero does not prove that the notification was queued: it is also returned for a management
// client and when startMonitor reports no running monitor. Non-zero means that the wake event is
// absent or could not be set.
long ClientIfcData::enqueueEventNtfctn(const std::shared_ptr<CEventNotificationTlv>& notification)
{
    if (m_clientType == ClientType_MGMT)
    {
        return 0;
    }
    if (m_pWakeEvent == nullptr)
    {
        VQC_LOG_DEBUG('E', "Event Notification message processing is not currently active");
        return GLOBAL_ERROR_NOT_INITIALIZED;
    }
    logVerbose(false, "enqueueEventNtfctn", __LINE__, "Enqueueing event notification message for handling thread");
    CEventNotificationTlv::EVENT_CODE code{};
    const bool disconnection = notification != nullptr && notification->GetEventCode(code) == 0 &&
                               code == CEventNotificationTlv::EVENT_TUNNEL_DISCONNECTED;
    if (!startMonitor(disconnection))
    {
        return 0;
    }
    {
        // The entry is pushed before the event is set, so the woken thread finds it. The queue
        // lock is dropped first, which lets that thread take it at once.
        CAutoLock lock(m_queueLock);
        m_notificationQueue.push_back(notification);
    }
    const long status = m_pWakeEvent->SetEvent(true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr, "Event Notification message processing failure");
    }
    return status;
}

// Returns true if a monitor thread exists or was started now. The check and the creation share
// m_monitorLock, so two simultaneous notifications cannot create two threads.
bool ClientIfcData::startMonitor(bool forDisconnection)
{
    std::lock_guard<std::mutex> lock(m_monitorLock);
    if (m_pMonitorThread != nullptr)
    {
        return true;
    }
    // Without a monitor no change awaits its debounce, and a "disconnected"
    // notification only restarts a pending debounce: it has nothing to do.
    if (forDisconnection || m_bClosing)
    {
        return false;
    }
    logVerbose(false, "startMonitor", __LINE__, "Starting Event Notification Monitoring thread");
    m_pMonitorThread = std::make_unique<ApiThread>(static_cast<ApiRunnable*>(this));
    if (!m_pMonitorThread->StartThread())
    {
        // Dropping the thread object lets the next change notification try to start a monitor
        // again; a leftover pointer would be taken for a running thread.
        m_pMonitorThread.reset();
        return false;
    }
    return true;
}

// Returns null when the queue is empty, which ends the caller's loop. The lock covers just the
// removal, so other threads can enqueue while a notification is being handled.
std::shared_ptr<CEventNotificationTlv> ClientIfcData::getNextEventNtfctn()
{
    CAutoLock lock(m_queueLock);
    if (m_notificationQueue.empty())
    {
        return nullptr;
    }
    std::shared_ptr<CEventNotificationTlv> next = m_notificationQueue.front();
    m_notificationQueue.pop_front();
    return next;
}

void ClientIfcData::run()
{
    logVerbose(true, "run", __LINE__, "Event Notification Monitoring thread started");
    while (!m_bTerminate)
    {
        std::string word;
        // The wait lasts as long as the debounce has left, so its end wakes the thread without a
        // new notification. With a change at 0 s and another at 0.6 s, the end moves from 1.0 s to
        // 1.6 s and the next wait is about 1000 ms.
        unsigned int waitMs = m_debounceEnd.GetMsecsRemaining(word);
        if (waitMs == 0 && !m_pendingEventCodes.empty())
        {
            waitMs = kNotDisconnectedRecheckMs;
        }
        logVerbose(true, "run", __LINE__, "Notification event wait timeout is '%u' milliseconds, '%s'", waitMs,
                   word.c_str());
        const long status = m_pWakeEvent->WaitEvent(waitMs, false, false);
        // A timeout is a normal result here: it is how an expired debounce or a state recheck gets
        // its turn.
        if (status != 0 && status != EVENT_ERROR_WAIT_TIMEOUT)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::waitEvent", status, nullptr,
                                "Terminating Event Notification Thread due to wait event error");
            break;
        }
        // The queue is drained first, so that a change that has just arrived extends the debounce
        // before its expiry is tested.
        processEventNotificationQueue();
        processEventDebouncing();
    }
    logVerbose(true, "run", __LINE__, "Event Notification Monitoring thread terminated");
    m_bTerminate = false;
}

// Turns queued notifications into pending codes and a debounce end time. The end is set from the
// current time, not added to the old end, so a burst of changes leads to one rebuild after the
// last of them. The pending codes, end time and restart reason are used without a lock, because
// the monitor thread alone works on them while it runs.
void ClientIfcData::processEventNotificationQueue()
{
    while (std::shared_ptr<CEventNotificationTlv> notification = getNextEventNtfctn())
    {
        CEventNotificationTlv::EVENT_CODE code{};
        const long status = notification->GetEventCode(code);
        if (status != 0 && status != TLV_ERROR_NO_MORE_DATA)
        {
            VQC_LOG_RETURN_CODE('E', "CEventNotificationTlv::GetEventCode", status, nullptr,
                                "Event Notification message processing loop failure");
            continue;
        }
        // Affects the log wording only. A zero end time means that no debounce is pending, as
        // processEventDebouncing resets it on completion.
        const char* restarting = (m_debounceEnd.tv_sec != 0 || m_debounceEnd.tv_usec != 0) ? "Restarting" : "Starting";
        CTimeVal now;
        now.TimeStamp();
        switch (static_cast<std::uint16_t>(code))
        {
        case kEventLocalPolicyChanged:
        {
            CEventNotificationTlv::SYSTEM_RESTART_REASON reason{};
            const long reasonStatus = notification->GetSystemRestartReason(reason);
            // A policy notification may lack a restart reason. The value starts at zero and is
            // zeroed again after a read error, so both cases count as "no restart needed" and the
            // change is still applied.
            if (reasonStatus != 0 && reasonStatus != TLV_ERROR_NO_MORE_DATA)
            {
                VQC_LOG_RETURN_CODE('E', "CEventNotificationTlv::GetSystemRestartReason", reasonStatus, nullptr,
                                    nullptr);
                reason = {};
            }
            m_restartReason = static_cast<std::uint32_t>(reason);
            VQC_LOG_DEBUG('I', "Received local policy file changed notification, '%s' debounce", restarting);
            m_debounceEnd = now;
            m_debounceEnd += CTimeVal(1, 0);
            m_pendingEventCodes.insert(kEventLocalPolicyChanged);
            break;
        }
        case kEventProfileChanged:
            VQC_LOG_DEBUG('I', "Received profile file changed notification, '%s' debounce", restarting);
            m_debounceEnd = now;
            m_debounceEnd += CTimeVal(1, 0);
            m_pendingEventCodes.insert(kEventProfileChanged);
            break;
        case kEventDisconnected:
            // Counts only if a change is pending. For a change at 10 s with the tunnel up, the
            // debounce ends at 11 s and the state is then rechecked; a disconnect at 60 s moves
            // the end to 62 s, leaving the tunnel two seconds to settle.
            if (!m_pendingEventCodes.empty())
            {
                VQC_LOG_DEBUG(
                    'I',
                    "Received \"disconnected\" event notification following transimigration events, '%s' debounce "
                    "with twice the delay",
                    restarting);
                m_debounceEnd = now;
                m_debounceEnd += CTimeVal(2, 0);
            }
            break;
        default:
            VQC_LOG_DEBUG('E', "Unsupported event code '%d'", static_cast<int>(code));
            break;
        }
    }
}

// Applies the pending changes once the debounce has expired and the state is disconnected. Until
// then it returns with the pending codes and end time untouched, so the loop in run comes back to
// them.
void ClientIfcData::processEventDebouncing()
{
    if (m_pendingEventCodes.empty())
    {
        return;
    }
    if (m_debounceEnd.tv_sec == 0 && m_debounceEnd.tv_usec == 0)
    {
        VQC_LOG_DEBUG('E', "Debouncing event notifications but debounce end time is ZERO");
        return;
    }
    CTimeVal now;
    now.TimeStamp();
    if (now.CompareTime(m_debounceEnd) < 0)
    {
        CTimeVal remaining = m_debounceEnd;
        remaining -= now;
        // Seconds and microseconds are merged for the log: 1 s and 250000 us remaining are shown
        // as 1250000.
        logVerbose(false, "processEventDebouncing", __LINE__,
                   "Event notification debounce still underway, '%lu' microseconds remaining.",
                   static_cast<unsigned long>(remaining.tv_sec) * 1000000UL +
                       static_cast<unsigned long>(remaining.tv_usec));
        return;
    }
    ClientIfcBase& base = *m_pOwner;
    const STATE state = base.getCurrentState();
    // The rebuild destroys the current engine, so it must not happen under a live tunnel. The
    // pending codes stay, and run tries again after the recheck interval or an earlier wake-up.
    if (state != STATE_DISCONNECTED)
    {
        logVerbose(false, "processEventDebouncing", __LINE__,
                   "Event notification debounce completed, but not disconnected. Current state is '%s'.",
                   CStringUtils::VpnSessionStateToString(state, false).c_str());
        return;
    }

    std::string noticeText;
    bool transmigrate = false;
    // Several pending codes still cause a single rebuild. Only restart reason 1 adds a notice for
    // the user; an unknown reason is logged but applied like an ordinary policy change.
    for (const std::uint16_t code : m_pendingEventCodes)
    {
        if (code == kEventLocalPolicyChanged)
        {
            if (m_restartReason == 0)
            {
                VQC_LOG_DEBUG('I', "Policy settings were updated");
                transmigrate = true;
            }
            else if (m_restartReason == 1)
            {
                VQC_LOG_DEBUG('I', "Security policy settings were updated.");
                noticeText = kRestartNotice;
                transmigrate = true;
            }
            else
            {
                VQC_LOG_DEBUG('E', "Unrecognized system restart reason: '%d'", static_cast<int>(m_restartReason));
                transmigrate = true;
            }
        }
        else if (code == kEventProfileChanged)
        {
            VQC_LOG_DEBUG('I', "Client profiles were updated");
            transmigrate = true;
        }
        else
        {
            VQC_LOG_DEBUG('E', "Unsupported debouncing event code for transmigration: '%d'", code);
        }
    }
    // Reset before the attempt, so an attempt aborted below is not repeated from these codes.
    // Notifications arriving during the delay loop stay queued, because this same thread drains
    // the queue, and start a debounce of their own afterwards.
    m_pendingEventCodes.clear();
    m_restartReason = 0;
    m_debounceEnd = CTimeVal();
    if (!transmigrate)
    {
        VQC_LOG_DEBUG('W', "Expected debounced event code for transmigration, but found none.");
        return;
    }

    if (!m_bTerminate)
    {
        bool done = false;
        bool connectActive = false;
        bool connectCleanup = false;
        // False means that the lock could not be taken and the attempt is given up; done tells
        // whether the rebuild ran. This first try stands outside the loop, so an idle client logs
        // no delay.
        if (!tryTransmigration(done, connectActive, connectCleanup))
        {
            return;
        }
        if (!done)
        {
            VQC_LOG_DEBUG(
                'W',
                "Delaying transmigration for active connect request completion, Iteration Count '%lu', Rollover Count "
                "'%u', Milliseconds Interval '%lu', Connect Request Active '%s', Connect Request Cleanup '%s'",
                0UL, 0U, static_cast<unsigned long>(kDelayIntervalMs), yesNo(connectActive), yesNo(connectCleanup));
            sleepMs(kDelayIntervalMs);
            std::uint64_t iteration = 1;
            unsigned rollovers = 0;
            // Each try releases the App API lock on return, so the sleeps between tries do not
            // hold up callers that need it to finish the connect request. Termination ends the
            // wait.
            while (!m_bTerminate)
            {
                if (!tryTransmigration(done, connectActive, connectCleanup))
                {
                    return;
                }
                if (done)
                {
                    VQC_LOG_DEBUG('W',
                                  "Transmigration was delayed, Iteration Count '%lu', Rollover Count '%u', "
                                  "Milliseconds Interval '%lu'",
                                  static_cast<unsigned long>(iteration), rollovers,
                                  static_cast<unsigned long>(kDelayIntervalMs));
                    break;
                }
                if (iteration % kDelayLogEvery == 0)
                {
                    VQC_LOG_DEBUG(
                        'W',
                        "Delaying transmigration for active connect request completion, Iteration Count '%lu', "
                        "Rollover Count '%u', Milliseconds Interval '%lu', Connect Request Active '%s', Connect "
                        "Request Cleanup '%s'",
                        static_cast<unsigned long>(iteration), rollovers, static_cast<unsigned long>(kDelayIntervalMs),
                        yesNo(connectActive), yesNo(connectCleanup));
                }
                // Unsigned overflow wraps to zero, and the rollover count keeps the logged total
                // meaningful after that.
                if (++iteration == 0)
                {
                    ++rollovers;
                }
                sleepMs(kDelayIntervalMs);
            }
        }
    }
    // Posted after the rebuild, because notices go through the engine and one given earlier would
    // go to the engine about to be destroyed.
    if (!noticeText.empty())
    {
        base.notice(noticeText, MsgType_Announcement, false, false, false, false);
    }
}

// Makes one attempt to rebuild the engine. The connect request is checked and the rebuild carried
// out under the same exclusive hold, so no holder of the App API lock can start a connection
// between the two. The quarantine reconnect is reset on each attempt, before the lock is taken.
bool ClientIfcData::tryTransmigration(bool& done, bool& connectActive, bool& connectCleanup)
{
    ClientIfcBase& base = *m_pOwner;
    base.ResetQuarantinedReconnect();
    CAutoReleaseSharedAccessLock guard(m_pAppApiLock);
    const long status = guard.Lock(CSharedAccessLock::EXCLUSIVE);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("processEventDebouncing", 'E',
                               "CAutoReleaseSharedAccessLock::CAutoReleaseSharedAccessLock", status, nullptr,
                               "Unable to exclusively acquire transmigration lock. Transmigration aborted.");
        return false;
    }
    connectActive = base.isConnectRequestActive();
    connectCleanup = base.isConnectRequestCleanup();
    done = !connectActive && !connectCleanup;
    if (done)
    {
        ClientIfcTransmigration();
    }
    return true;
}

// Must be called with the App API lock held exclusively, as tryTransmigration does. Rebuilds the
// engine, then restores the attachment if the application had one and is not shutting down.
void ClientIfcData::ClientIfcTransmigration()
{
    VQC_LOG_DEBUG('I', "Commencing transmigration");
    ClientIfcBase& base = *m_pOwner;
    // A refused rebuild (logged there) keeps the engine in place, and it is attached
    // again all the same.
    base.ClientIfcTransmigration();
    refreshCapabilities();
    if (!m_bTerminate && m_bAttached)
    {
        VQC_LOG_DEBUG('I',
                      "Re-attaching to VPN Agent IPC as '%s', '%s' full capabilities requested, and auto "
                      "connect suppressed",
                      ApiUtil::getClientTypeStr(m_clientType).c_str(), m_bFullCapabilities ? "with" : "without");
        // Auto connect is suppressed so that the rebuild does not itself open a connection. Unlike
        // the first attach, this one also suppresses the event-available check.
        if (!base.attach(m_clientType, m_bFullCapabilities, true, true))
        {
            VQC_LOG_DEBUG('E', "ClientIfcBase::attach failed");
        }
        else if (base.hasFullCapabilities() == m_bFullCapabilities)
        {
            VQC_LOG_DEBUG('I', "Transmigration re-attachment to VPN Agent IPC yielded the original capabilities");
        }
        else
        {
            VQC_LOG_DEBUG('E',
                          "Transmigration re-attachment to VPN Agent IPC resulted in different "
                          "capabilities. Original: '%s'. New: '%s'",
                          principal(m_bFullCapabilities), principal(!m_bFullCapabilities));
        }
    }
    VQC_LOG_DEBUG('I', "'%s' Application Transmigration completed", principal(m_bFullCapabilities));
}

/*
 * Collects what the engine has to tell the application and hands it over through the owner's
 * callbacks, one event at a time and the most urgent first. Setters store their event under the
 * queue lock and call EventAvailable on the owner when nothing was queued before; ProcessEvents
 * then drains what is stored. Notices, hints and states queue up in full, while the other kinds
 * have one slot each, where a newer value replaces an undelivered one. While the application is
 * not attached, events still gather and the wake-up is remembered until setAttached sends it.
 * After shutdown nothing more is delivered.
 */
#include "Api/Surface/EventMgr.h"

#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Surface/CUserNoticeData.h"
#include "Api/Surface/ClientIfcBase.h"
#include "Api/Surface/EventInst.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
// The prompt type of the single-sign-on logout prompt, which no other prompt or
// DISCONNECTED state may replace while it is pending.
constexpr int kSsoLogoutPromptType = 6;
// Context of a prompt that reaches the application while a connect request runs.
constexpr int kConnectRequestContext = 2;
} // namespace

EventMgr::EventMgr(ClientIfcBase* owner) : m_pOwner(owner) {}

// Whatever is still queued is freed undelivered. The queues hold raw pointers that this object
// owns, so each event has to leave its queue before or as it is deleted.
EventMgr::~EventMgr()
{
    deleteQueue(m_noticeQueue);
    deleteQueue(m_hintQueue);
    deleteQueue(m_stateQueue);
    delete m_pCurrentEvent;
    delete m_pHandedPrompt;
    delete m_pWaitingPrompt;
}

void EventMgr::deleteQueue(std::list<EventInst*>& queue)
{
    for (EventInst* event : queue)
    {
        delete event;
    }
    queue.clear();
}

void EventMgr::activateLock(bool notify)
{
    if (m_bUseLock)
    {
        m_queueLock.Lock();
    }
    // Tested before the caller adds its event, so only the step from empty to filled asks for a
    // wake-up: of three notices added in a row to empty queues, the first sets the flag and the
    // other two find an event waiting.
    if (notify && !hasQueuedEvent())
    {
        m_bNotifyPending = true;
    }
}

void EventMgr::deactivateLock(bool notify)
{
    // While detached the flag stays set, which is how setAttached learns of the missed wake-up. A
    // setter that refused or ignored its event can also get here with the flag set, so the
    // application must accept a wake-up that finds nothing queued.
    if (notify && m_bNotifyPending && !isShutdown() && isAttached())
    {
        m_pOwner->EventAvailable();
        m_bNotifyPending = false;
    }
    if (m_bUseLock)
    {
        m_queueLock.Unlock();
    }
}

// Change this only while no thread is between activateLock and deactivateLock: both read the flag,
// and a switch in between would leave the lock held or unlock one that was never taken.
void EventMgr::setLockUse(bool useLock)
{
    m_bUseLock = useLock;
}

// Has to name every slot that deliverOne and deliverSingleSlot serve. An event missing here would
// neither wake the application nor keep the delivery loop going.
bool EventMgr::hasQueuedEvent() const
{
    return !m_noticeQueue.empty() || !m_hintQueue.empty() || !m_stateQueue.empty() || !m_exitText.empty() ||
           m_bPromptWaiting || m_bStatsDue || m_bServiceReady || m_bActiveHostDue || m_bBannerDue || m_bReminderDue ||
           m_bCertWarning || m_bCertBlocked;
}

bool EventMgr::isSsoLogoutPending() const
{
    // The waiting copy stays allocated after its delivery, so the flag and not the pointer tells
    // whether it still counts. Once handed over, the prompt stays pending until
    // clearPendingConnectPromptInfo.
    return (m_bPromptWaiting && m_pWaitingPrompt != nullptr &&
            m_pWaitingPrompt->getConnectPromptType() == kSsoLogoutPromptType) ||
           (m_pHandedPrompt != nullptr && m_pHandedPrompt->getConnectPromptType() == kSsoLogoutPromptType);
}

void EventMgr::addMessage(CUserNoticeData& notice)
{
    EventInst* event = notice.m_pMsgWithArg != nullptr
                           ? new EventInst(*notice.m_pMsgWithArg, notice.m_type, notice.m_bSensitive)
                           : new EventInst(notice.m_text, notice.m_type, notice.m_bSensitive);
    activateLock(true);
    m_noticeQueue.push_back(event);
    deactivateLock(true);
}

void EventMgr::clearMessage()
{
    // Clearing is itself an event, a notice without text that takes its place behind the notices
    // already queued; those are still delivered first.
    EventInst* event = new EventInst(std::string(), MsgType_Info, false);
    activateLock(true);
    m_noticeQueue.push_back(event);
    deactivateLock(true);
}

void EventMgr::setWMHint(WMHint hint, WMHintReason reason)
{
    activateLock(true);
    m_hintQueue.push_back(new EventInst(hint, reason));
    deactivateLock(true);
}

long EventMgr::setState(VPNState state, VPNSubState subState, std::string text, bool force)
{
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 1);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 1, "setState %i %i", state, subState);
    }
    long status = 0;
    activateLock(true);
    // With force an unchanged state is queued again, but force does not override the refusal
    // below.
    if (state == m_currentState && subState == m_currentSubState && !force)
    {
        // Unchanged: nothing to tell the application.
    }
    else if (state == DISCONNECTED && isSsoLogoutPending())
    {
        status = EVENTMGR_ERROR_SSO_LOGOUT_PENDING;
    }
    else
    {
        // A DISCONNECTED that follows an undelivered prompt waits for it, so the application sees
        // the prompt first. Any other state committed later lifts the hold, and the queued states
        // then go out ahead of the prompt.
        m_bHoldStates = (state == DISCONNECTED) && m_bPromptWaiting;
        if (!component.empty())
        {
            VQC_LOG_VERBOSE('I', component, 1, "Commit setting state %i %i", state, subState);
        }
        m_currentState = state;
        m_currentSubState = subState;
        m_currentStateText = text;
        m_stateQueue.push_back(new EventInst(state, subState, text));
    }
    deactivateLock(true);
    return status;
}

// Repeats the last committed state without the unchanged test of setState, and leaves a hold on
// the states as it is.
void EventMgr::notifyState()
{
    activateLock(true);
    m_stateQueue.push_back(new EventInst(m_currentState, m_currentSubState, m_currentStateText));
    deactivateLock(true);
}

long EventMgr::setConnectPromptInfo(ConnectPromptInfo& prompt)
{
    long status = 0;
    activateLock(true);
    if (isSsoLogoutPending())
    {
        status = EVENTMGR_ERROR_SSO_LOGOUT_PENDING;
    }
    else
    {
        delete m_pWaitingPrompt;
        // The manager keeps its own copy, which replaces a prompt not yet delivered; the caller
        // still owns the one it passed.
        m_pWaitingPrompt = new ConnectPromptInfo(prompt);
        m_bPromptWaiting = true;
    }
    deactivateLock(true);
    return status;
}

void EventMgr::setExitNotice(const std::string& text, int exitCode)
{
    activateLock(true);
    m_exitText = text;
    m_exitCode = exitCode;
    deactivateLock(true);
}

// Null withdraws statistics that were not delivered yet. Two updates between deliveries lead to
// one StatsCB, with the later values.
void EventMgr::setStats(VPNStats* stats)
{
    activateLock(true);
    if (stats != nullptr)
    {
        m_stats = *stats;
        m_bStatsDue = true;
    }
    else
    {
        m_bStatsDue = false;
    }
    deactivateLock(true);
}

void EventMgr::setServiceReady()
{
    activateLock(true);
    m_bServiceReady = true;
    deactivateLock(true);
}

void EventMgr::setActiveHost(const std::string& host)
{
    activateLock(true);
    m_activeHost = host;
    m_bActiveHostDue = true;
    deactivateLock(true);
}

void EventMgr::setBanner(const std::string& banner)
{
    activateLock(true);
    m_banner = banner;
    m_bBannerDue = true;
    deactivateLock(true);
}

void EventMgr::setPreConnectReminder(const std::string& reminder)
{
    activateLock(true);
    m_reminder = reminder;
    m_bReminderDue = true;
    deactivateLock(true);
}

void EventMgr::setCertBlocked(const std::string& text)
{
    activateLock(true);
    m_certBlockedText = text;
    m_bCertBlocked = true;
    deactivateLock(true);
}

void EventMgr::setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed)
{
    activateLock(true);
    m_bCertWarning = true;
    m_bImportAllowed = importAllowed;
    m_certWarningText = server;
    m_certErrors = reasons;
    deactivateLock(true);
}

void EventMgr::ProcessEvents()
{
    activateLock(false);
    // Shutdown and attachment are checked again before each event, so a callback that detaches
    // stops the loop and the rest stays queued. The queue lock, when in use, is held during the
    // callbacks: setters on other threads wait, and getNextEventInstance takes it a second time on
    // this thread.
    while (hasQueuedEvent() && !isShutdown() && isAttached() && deliverOne())
    {
    }
    deactivateLock(false);
}

void EventMgr::deleteCurrentEvent()
{
    delete m_pCurrentEvent;
    m_pCurrentEvent = nullptr;
}

// Delivers the most urgent queued event; false when none was deliverable.
bool EventMgr::deliverOne()
{
    // Every delivery returns, so the next pass starts again from the top: a hint queued by a
    // callback overtakes notices that were already waiting.
    if (!m_exitText.empty())
    {
        const std::string text = m_exitText;
        m_pOwner->ExitNoticeCB(text, m_exitCode);
        m_exitText.clear();
        return true;
    }
    if (EventInst* hint = getNextEventInstance(m_hintQueue))
    {
        m_pOwner->WMHintCB(hint->m_hint, hint->m_reason);
        deleteCurrentEvent();
        return true;
    }
    // Passing over held states cannot stall the loop, because the waiting prompt that holds them
    // is itself delivered below and ends the hold.
    if (!(m_bPromptWaiting && m_bHoldStates))
    {
        if (EventInst* state = getNextEventInstance(m_stateQueue))
        {
            const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 1);
            if (!component.empty())
            {
                VQC_LOG_VERBOSE_AS("ProcessEvents", 'I', component, 1, "Invoking StateCB state=%i substate=%i",
                                   state->m_state, state->m_subState);
            }
            m_pOwner->StateCB(state->m_state, state->m_subState, std::string(state->m_text.c_str()));
            if (!component.empty())
            {
                VQC_LOG_VERBOSE_AS("ProcessEvents", 'I', component, 1, "Invoked StateCB");
            }
            deleteCurrentEvent();
            return true;
        }
    }
    if (EventInst* notice = getNextEventInstance(m_noticeQueue))
    {
        m_pOwner->NoticeCB(std::string(notice->m_text.c_str()), notice->m_type, notice->m_bSensitive);
        deleteCurrentEvent();
        return true;
    }
    if (m_bPromptWaiting)
    {
        // Cleared before the callback, so that a prompt set from inside UserPromptCB is kept for a
        // later pass.
        m_bPromptWaiting = false;
        m_bHoldStates = false;
        ConnectPromptInfo* previous = m_pHandedPrompt;
        m_pHandedPrompt = new ConnectPromptInfo(*m_pWaitingPrompt);
        if (m_pOwner->isConnectRequestActive())
        {
            m_pHandedPrompt->setRequestContext(kConnectRequestContext);
        }
        m_pOwner->UserPromptCB(*m_pHandedPrompt);
        // The earlier prompt lives until the application has been shown its successor, since a
        // pointer from getPendingConnectPromptInfo may still refer to it.
        delete previous;
        return true;
    }
    return deliverSingleSlot();
}

// Reached only when nothing more urgent was deliverable. The order of the branches is the order of
// delivery, one slot per call.
bool EventMgr::deliverSingleSlot()
{
    if (m_bServiceReady)
    {
        m_bServiceReady = false;
        m_pOwner->ServiceReadyCB();
    }
    else if (m_bStatsDue)
    {
        m_bStatsDue = false;
        m_pOwner->StatsCB(m_stats);
    }
    else if (m_bActiveHostDue)
    {
        m_bActiveHostDue = false;
        m_pOwner->deliverWebLaunchHostCB(m_activeHost);
    }
    else if (m_bBannerDue)
    {
        m_bBannerDue = false;
        m_pOwner->BannerCB(m_banner);
    }
    else if (m_bReminderDue)
    {
        m_bReminderDue = false;
        m_pOwner->PreConnectReminderCB(m_reminder);
    }
    else if (m_bCertWarning)
    {
        m_bCertWarning = false;
        m_pOwner->CertWarningCB(m_certWarningText, m_certErrors, m_bImportAllowed);
        m_certWarningText.clear();
        m_certErrors.clear();
    }
    else if (m_bCertBlocked)
    {
        m_bCertBlocked = false;
        m_pOwner->CertBlockedCB(m_certBlockedText);
        m_certBlockedText.clear();
    }
    else
    {
        return false;
    }
    return true;
}

ConnectPromptInfo* EventMgr::getPendingConnectPromptInfo()
{
    // Remains owned by the manager: null before the first delivery and after a clear, and valid
    // only until the next prompt is delivered or the pending one is cleared.
    return m_pHandedPrompt;
}

void EventMgr::clearPendingConnectPromptInfo()
{
    activateLock(false);
    delete m_pHandedPrompt;
    m_pHandedPrompt = nullptr;
    deactivateLock(false);
}

VPNState EventMgr::getState()
{
    activateLock(false);
    const VPNState state = m_currentState;
    deactivateLock(false);
    return state;
}

bool EventMgr::isEventAvailable()
{
    activateLock(false);
    const bool available = hasQueuedEvent();
    deactivateLock(false);
    return available;
}

bool EventMgr::isExitNoticeAvailable()
{
    return !m_exitText.empty();
}

bool EventMgr::isWMHintAvailable()
{
    return !m_hintQueue.empty();
}

bool EventMgr::isStateAvailable()
{
    return !m_stateQueue.empty();
}

bool EventMgr::isMessageAvailable()
{
    return !m_noticeQueue.empty();
}

// Frees the event returned before, so a caller may use its result only until the next call or
// deleteCurrentEvent. An empty queue gives null.
EventInst* EventMgr::getNextEventInstance(std::list<EventInst*>& queue)
{
    activateLock(false);
    deleteCurrentEvent();
    if (!queue.empty())
    {
        m_pCurrentEvent = queue.front();
        queue.pop_front();
    }
    EventInst* current = m_pCurrentEvent;
    deactivateLock(false);
    return current;
}

void EventMgr::setAttached()
{
    bool notify = false;
    {
        CAutoLock lock(m_attachedLock);
        notify = m_bNotifyPending;
        m_bNotifyPending = false;
        m_bAttached = true;
    }
    // Called after the attached lock is released, so that the owner's reaction, on whichever
    // thread, does not have to wait for it.
    if (notify && !isShutdown())
    {
        m_pOwner->EventAvailable();
    }
}

void EventMgr::unSetAttached()
{
    CAutoLock lock(m_attachedLock);
    m_bAttached = false;
}

void EventMgr::setShutdown()
{
    {
        CAutoLock lock(m_shutdownLock);
        m_bShutdown = true;
    }
    unSetAttached();
}

bool EventMgr::isShutdown()
{
    CAutoLock lock(m_shutdownLock);
    return m_bShutdown;
}

bool EventMgr::isAttached()
{
    CAutoLock lock(m_attachedLock);
    return m_bAttached;
}

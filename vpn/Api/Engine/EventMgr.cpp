#include "Api/Engine/EventMgr.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/EventInst.h"
#include "Api/Engine/IEngineHost.h"
#include "Api/Model/ConnectPromptInfo.h"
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

EventMgr::EventMgr(IEngineHost* owner) : m_pOwner(owner) {}

EventMgr::~EventMgr() = default;

void EventMgr::activateLock(bool notify)
{
    m_queueLock.Lock();
    if (notify && !hasQueuedEvent())
    {
        m_bNotifyPending = true;
    }
}

void EventMgr::deactivateLock(bool notify)
{
    // Announced after the queue lock is released: without the event model the
    // announcement delivers at once, and a callback must not run under the lock
    // that other threads need to post.
    const bool announce = notify && m_bNotifyPending && !isShutdown() && isAttached();
    if (announce)
    {
        m_bNotifyPending = false;
    }
    m_queueLock.Unlock();
    if (announce && beginCallback())
    {
        m_pOwner->EventAvailable();
        endCallback();
    }
}

bool EventMgr::beginCallback()
{
    const std::lock_guard<std::mutex> lock(m_callbackLock);
    if (m_bShutdown || !m_bAttached)
    {
        return false;
    }
    m_callbackThreads.push_back(std::this_thread::get_id());
    return true;
}

void EventMgr::endCallback()
{
    {
        const std::lock_guard<std::mutex> lock(m_callbackLock);
        m_callbackThreads.erase(
            std::find(m_callbackThreads.begin(), m_callbackThreads.end(), std::this_thread::get_id()));
    }
    m_callbackEnded.notify_all();
}

bool EventMgr::hasQueuedEvent() const
{
    return !m_noticeQueue.empty() || !m_hintQueue.empty() || !m_stateQueue.empty() || !m_exitText.empty() ||
           m_bPromptWaiting || m_bStatsDue || m_bServiceReady || m_bActiveHostDue || m_bBannerDue || m_bReminderDue ||
           m_bCertWarning || m_bCertBlocked;
}

bool EventMgr::isSsoLogoutPending() const
{
    return (m_bPromptWaiting && m_pWaitingPrompt != nullptr &&
            m_pWaitingPrompt->getConnectPromptType() == kSsoLogoutPromptType) ||
           (m_pHandedPrompt != nullptr && m_pHandedPrompt->getConnectPromptType() == kSsoLogoutPromptType);
}

void EventMgr::addMessage(CUserNoticeData& notice)
{
    auto event = notice.m_pMsgWithArg != nullptr
                     ? std::make_unique<EventInst>(*notice.m_pMsgWithArg, notice.m_type, notice.m_bSensitive)
                     : std::make_unique<EventInst>(notice.m_text, notice.m_type, notice.m_bSensitive);
    const QueueLock lock(*this, true);
    m_noticeQueue.push_back(std::move(event));
}

void EventMgr::clearMessage()
{
    auto event = std::make_unique<EventInst>(std::string(), MsgType_Info, false);
    const QueueLock lock(*this, true);
    m_noticeQueue.push_back(std::move(event));
}

void EventMgr::setWMHint(WMHint hint, WMHintReason reason)
{
    const QueueLock lock(*this, true);
    m_hintQueue.push_back(std::make_unique<EventInst>(hint, reason));
}

long EventMgr::setState(VPNState state, VPNSubState subState, std::string text, bool force)
{
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 1);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 1, "setState %i %i", state, subState);
    }
    long status = 0;
    const QueueLock lock(*this, true);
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
        m_bHoldStates = (state == DISCONNECTED) && m_bPromptWaiting;
        if (!component.empty())
        {
            VQC_LOG_VERBOSE('I', component, 1, "Commit setting state %i %i", state, subState);
        }
        m_currentState = state;
        m_currentSubState = subState;
        m_currentStateText = text;
        m_stateQueue.push_back(std::make_unique<EventInst>(state, subState, text));
    }
    return status;
}

void EventMgr::notifyState()
{
    const QueueLock lock(*this, true);
    m_stateQueue.push_back(std::make_unique<EventInst>(m_currentState, m_currentSubState, m_currentStateText));
}

long EventMgr::setConnectPromptInfo(ConnectPromptInfo& prompt)
{
    long status = 0;
    const QueueLock lock(*this, true);
    if (isSsoLogoutPending())
    {
        status = EVENTMGR_ERROR_SSO_LOGOUT_PENDING;
    }
    else
    {
        m_pWaitingPrompt = std::make_unique<ConnectPromptInfo>(prompt);
        m_bPromptWaiting = true;
    }
    return status;
}

void EventMgr::setExitNotice(const std::string& text, int exitCode)
{
    const QueueLock lock(*this, true);
    m_exitText = text;
    m_exitCode = exitCode;
}

void EventMgr::setStats(VPNStats* stats)
{
    const QueueLock lock(*this, true);
    if (stats != nullptr)
    {
        m_stats = *stats;
        m_bStatsDue = true;
    }
    else
    {
        m_bStatsDue = false;
    }
}

void EventMgr::setServiceReady()
{
    const QueueLock lock(*this, true);
    m_bServiceReady = true;
}

void EventMgr::setActiveHost(const std::string& host)
{
    const QueueLock lock(*this, true);
    m_activeHost = host;
    m_bActiveHostDue = true;
}

void EventMgr::setBanner(const std::string& banner)
{
    const QueueLock lock(*this, true);
    m_banner = banner;
    m_bBannerDue = true;
}

void EventMgr::setPreConnectReminder(const std::string& reminder)
{
    const QueueLock lock(*this, true);
    m_reminder = reminder;
    m_bReminderDue = true;
}

void EventMgr::setCertBlocked(const std::string& text)
{
    const QueueLock lock(*this, true);
    m_certBlockedText = text;
    m_bCertBlocked = true;
}

void EventMgr::setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed)
{
    const QueueLock lock(*this, true);
    m_bCertWarning = true;
    m_bImportAllowed = importAllowed;
    m_certWarningText = server;
    m_certErrors = reasons;
}

void EventMgr::ProcessEvents()
{
    // One thread delivers at a time, so the order holds; a caller that finds
    // another thread delivering leaves the queue to it, as that thread drains it.
    // The queue lock is released before each callback: a callback may take engine
    // locks that posting threads hold while they post.
    const std::thread::id self = std::this_thread::get_id();
    bool nested = false;
    {
        const QueueLock lock(*this, false);
        if (m_deliveringThread != std::thread::id() && m_deliveringThread != self)
        {
            return;
        }
        nested = m_deliveringThread == self;
        m_deliveringThread = self;
    }
    while (true)
    {
        // Asked before the queue lock is taken: the answer needs the connection
        // manager's lock, which its thread holds while it posts.
        const bool promptSeen = m_bPromptWaiting;
        const bool requestActive = promptSeen && m_pOwner->connectRequestActive();
        Delivery delivery;
        {
            const QueueLock lock(*this, false);
            if (m_bPromptWaiting && !promptSeen)
            {
                continue; // a prompt came meanwhile: ask about the request first
            }
            if (!isShutdown() && isAttached())
            {
                delivery = takeNextDelivery(requestActive);
            }
            if (!delivery)
            {
                // Given up in the same hold as the last look at the queue, so an
                // event posted afterwards finds no delivering thread to wait for.
                if (!nested)
                {
                    m_deliveringThread = std::thread::id();
                }
                return;
            }
        }
        // A shut-down that came meanwhile drops the event: the application gets no
        // callback once setShutdown returned.
        if (beginCallback())
        {
            delivery();
            endCallback();
        }
    }
}

std::shared_ptr<EventInst> EventMgr::takeFirst(std::list<std::unique_ptr<EventInst>>& queue)
{
    std::shared_ptr<EventInst> event = std::move(queue.front());
    queue.pop_front();
    return event;
}

// Takes the most urgent queued event off the queue, under the queue lock, as a
// call that owns everything it passes to the callback; empty when none is due.
// A prompt is marked as part of the connect request when one was active.
EventMgr::Delivery EventMgr::takeNextDelivery(bool connectRequestActive)
{
    const QueueLock lock(*this, false);
    IEngineHost* owner = m_pOwner;
    if (!m_exitText.empty())
    {
        return [owner, text = std::exchange(m_exitText, std::string()), code = m_exitCode]
        { owner->ExitNoticeCB(text, code); };
    }
    if (!m_hintQueue.empty())
    {
        return [owner, hint = takeFirst(m_hintQueue)] { owner->WMHintCB(hint->m_hint, hint->m_reason); };
    }
    if (!(m_bPromptWaiting && m_bHoldStates) && !m_stateQueue.empty())
    {
        return [owner, state = takeFirst(m_stateQueue)]
        {
            const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 1);
            if (!component.empty())
            {
                VQC_LOG_VERBOSE_AS("ProcessEvents", 'I', component, 1, "Invoking StateCB state=%i substate=%i",
                                   state->m_state, state->m_subState);
            }
            owner->StateCB(state->m_state, state->m_subState, std::string(state->m_text.c_str()));
            if (!component.empty())
            {
                VQC_LOG_VERBOSE_AS("ProcessEvents", 'I', component, 1, "Invoked StateCB");
            }
        };
    }
    if (!m_noticeQueue.empty())
    {
        return [owner, notice = takeFirst(m_noticeQueue)]
        { owner->NoticeCB(std::string(notice->m_text.c_str()), notice->m_type, notice->m_bSensitive); };
    }
    if (m_bPromptWaiting)
    {
        m_bPromptWaiting = false;
        m_bHoldStates = false;
        auto handed = std::make_shared<ConnectPromptInfo>(*m_pWaitingPrompt);
        if (connectRequestActive)
        {
            handed->setRequestContext(kConnectRequestContext);
        }
        // The previous prompt lives until the application has the new one, and the
        // new one until the callback returns, even when the answer clears it.
        return [owner, handed, previous = std::exchange(m_pHandedPrompt, handed)] { owner->UserPromptCB(*handed); };
    }
    return takeSingleSlot();
}

EventMgr::Delivery EventMgr::takeSingleSlot()
{
    IEngineHost* owner = m_pOwner;
    if (m_bServiceReady)
    {
        m_bServiceReady = false;
        return [owner] { owner->ServiceReadyCB(); };
    }
    if (m_bStatsDue)
    {
        m_bStatsDue = false;
        return [owner, stats = m_stats]() mutable { owner->StatsCB(stats); };
    }
    if (m_bActiveHostDue)
    {
        m_bActiveHostDue = false;
        return [owner, host = m_activeHost] { owner->deliverWebLaunchHostCB(host); };
    }
    if (m_bBannerDue)
    {
        m_bBannerDue = false;
        return [owner, banner = m_banner] { owner->BannerCB(banner); };
    }
    if (m_bReminderDue)
    {
        m_bReminderDue = false;
        return [owner, reminder = m_reminder] { owner->PreConnectReminderCB(reminder); };
    }
    if (m_bCertWarning)
    {
        m_bCertWarning = false;
        return [owner, text = std::exchange(m_certWarningText, std::string()),
                errors = std::exchange(m_certErrors, std::list<std::string>()), importAllowed = m_bImportAllowed]
        { owner->CertWarningCB(text, errors, importAllowed); };
    }
    if (m_bCertBlocked)
    {
        m_bCertBlocked = false;
        return [owner, text = std::exchange(m_certBlockedText, std::string())] { owner->CertBlockedCB(text); };
    }
    return {};
}

ConnectPromptInfo* EventMgr::getPendingConnectPromptInfo()
{
    return m_pHandedPrompt.get();
}

void EventMgr::clearPendingConnectPromptInfo()
{
    const QueueLock lock(*this, false);
    m_pHandedPrompt.reset();
}

VPNState EventMgr::getState()
{
    const QueueLock lock(*this, false);
    const VPNState state = m_currentState;
    return state;
}

bool EventMgr::isEventAvailable()
{
    const QueueLock lock(*this, false);
    const bool available = hasQueuedEvent();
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

void EventMgr::setAttached()
{
    bool notify = false;
    {
        const QueueLock queue(*this, false);
        notify = m_bNotifyPending;
        m_bNotifyPending = false;
        m_bAttached = true;
    }
    if (notify && beginCallback())
    {
        m_pOwner->EventAvailable();
        endCallback();
    }
}

void EventMgr::unSetAttached()
{
    m_bAttached = false;
}

void EventMgr::setShutdown()
{
    std::unique_lock<std::mutex> lock(m_callbackLock);
    m_bShutdown = true;
    unSetAttached();
    // A callback of another thread may still be in the application, which may be
    // destroyed once its detach returns: it is waited for.
    const std::thread::id self = std::this_thread::get_id();
    m_callbackEnded.wait(lock,
                         [&]
                         {
                             return std::all_of(m_callbackThreads.begin(), m_callbackThreads.end(),
                                                [&](const std::thread::id& thread) { return thread == self; });
                         });
}

bool EventMgr::isShutdown()
{
    return m_bShutdown;
}

bool EventMgr::isAttached()
{
    return m_bAttached;
}

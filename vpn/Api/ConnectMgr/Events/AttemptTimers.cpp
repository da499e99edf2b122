/*
 * Turns the expiry of two timers into work for the manager's thread. Both timers report to
 * OnTimerExpired, which tells them apart by the context number given in create: the idle timer
 * leaves a mark that takeAuthIdleExpiry hands out, and the poll timer queues an event through
 * ConnectEvents. Until create has run, and again after destroy, the timer pointers are null, and
 * starting or stopping then does nothing beyond, for the idle timer, a log line. Starts, stops and
 * running checks hold the lock passed to the constructor.
 */
#include "Api/ConnectMgr/Events/AttemptTimers.h"

#include <utility>

#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "Common/Foundation/Utility/CTimerList.h"

AttemptTimers::AttemptTimers(CManualLock& lock, ConnectEvents& events) : m_lock(lock), m_events(events) {}

AttemptTimers::~AttemptTimers()
{
    destroy();
}

void AttemptTimers::create(CTimerList& timers)
{
    long status = 0;
    m_pSsoAuthPollTimer =
        std::make_unique<CTimer>(status, &timers, static_cast<ITimerCB*>(this), nullptr, kSsoAuthPollTimerContext);
    // A timer whose constructor reports a failure is dropped at once, so a null pointer is what
    // the other methods test for and a half-made timer is never started. The other timer is still
    // tried.
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::CTimer", status, nullptr, "SSO auth poll timer");
        m_pSsoAuthPollTimer.reset();
    }
    m_pAuthIdleTimer =
        std::make_unique<CTimer>(status, &timers, static_cast<ITimerCB*>(this), nullptr, kAuthIdleTimerContext);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::CTimer", status, nullptr, "Auth idle timer");
        m_pAuthIdleTimer.reset();
    }
}

void AttemptTimers::destroy()
{
    m_pSsoAuthPollTimer.reset();
    CAutoLock guard(m_lock);
    m_pAuthIdleTimer.reset();
}

unsigned long AttemptTimers::authIdleTimeoutMs(ConnectPromptType type, std::uint32_t gatewaySeconds)
{
    // This type is tested before the gateway's value, so even a non-zero value starts no timer for
    // it. For the other types the gateway wins over the defaults: 90 seconds gives 90,000 ms, for
    // single sign-on too.
    if (type == ConnectPromptType_StateAndHost)
    {
        return 0;
    }
    if (gatewaySeconds != 0)
    {
        return static_cast<unsigned long>(gatewaySeconds) * 1000UL;
    }
    return type == ConnectPromptType_SsoEmbeddedBrowser ? kSsoPromptIdleMs : kPromptIdleMs;
}

void AttemptTimers::onUserPromptRequested(ConnectPromptInfo& prompt, std::uint32_t gatewaySeconds)
{
    CAutoLock guard(m_lock);
    const unsigned long ms = authIdleTimeoutMs(prompt.getConnectPromptType(), gatewaySeconds);
    // Returning here leaves the timer as it is: one started for an earlier prompt is not stopped.
    if (ms == 0)
    {
        return;
    }
    if (m_pAuthIdleTimer == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL auth idle timer");
        return;
    }
    if (long status = m_pAuthIdleTimer->StartTimer(ms); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", status, nullptr, nullptr);
    }
}

void AttemptTimers::cancelAuthIdleTimer()
{
    CAutoLock guard(m_lock);
    if (m_pAuthIdleTimer == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL auth idle timer");
        return;
    }
    if (m_pAuthIdleTimer->IsRunning())
    {
        if (long status = m_pAuthIdleTimer->StopTimer(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimer::StopTimer", status, nullptr, nullptr);
        }
        else
        {
            VQC_LOG_DEBUG('I', "Authentication idle timer stopped.");
        }
    }
}

bool AttemptTimers::isAuthIdleTimerRunning()
{
    CAutoLock guard(m_lock);
    // A timer that could not be made counts as not running.
    return m_pAuthIdleTimer != nullptr && m_pAuthIdleTimer->IsRunning();
}

void AttemptTimers::startSsoAuthPollTimer()
{
    CAutoLock guard(m_lock);
    if (m_pSsoAuthPollTimer == nullptr)
    {
        return;
    }
    if (long status = m_pSsoAuthPollTimer->StartTimer(kSsoAuthPollMs); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", status, nullptr, nullptr);
    }
}

void AttemptTimers::stopSsoAuthPollTimer()
{
    CAutoLock guard(m_lock);
    if (m_pSsoAuthPollTimer != nullptr && m_pSsoAuthPollTimer->IsRunning())
    {
        if (long status = m_pSsoAuthPollTimer->StopTimer(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimer::StopTimer", status, nullptr, nullptr);
        }
    }
}

bool AttemptTimers::isSsoAuthPollTimerRunning()
{
    CAutoLock guard(m_lock);
    return m_pSsoAuthPollTimer != nullptr && m_pSsoAuthPollTimer->IsRunning();
}

void AttemptTimers::OnTimerExpired(void* /*userData*/, unsigned long timerContext)
{
    // No lock is taken here, because the loop already holds it while timers fire. The idle case
    // only sets the mark, which leaves the cancel to the manager once the timer check is over.
    switch (timerContext)
    {
    case kAuthIdleTimerContext:
        VQC_LOG_DEBUG('I', "AuthIdleTimer fired");
        m_authIdleExpired = true;
        break;
    case kSsoAuthPollTimerContext:
        // This fails when there is no loop event to queue for; that poll is then dropped with a
        // log line.
        if (!m_events.activate(ConnectEvents::EVENT_RESEND_AUTH_POLL))
        {
            VQC_LOG_DEBUG('E', "Failed to activate connect event");
        }
        break;
    default:
        VQC_LOG_DEBUG('E', "Unknown timer user context (%lu)", timerContext);
        break;
    }
}

bool AttemptTimers::takeAuthIdleExpiry()
{
    // Reading and clearing together makes one expiry count once: after a true result, later calls
    // give false until the timer fires again.
    return std::exchange(m_authIdleExpired, false);
}

#pragma once

#include <cstdint>
#include <memory>

#include "Api/Model/ConnectPromptInfoBase.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/ITimerCB.h"

class ConnectEvents;
class ConnectPromptInfo;
class CTimer;
class CTimerList;

// The manager's two timers, which live on its execution context and fire on its
// thread inside the loop's timer check: the authentication idle timer, started
// for a prompt handed to the application, marks the authentication to be
// cancelled when the user leaves the prompt unanswered (the manager takes the
// mark after the check); the single-sign-on poll timer queues the next status
// poll of a browser login. Other threads start and stop them under the manager's
// lock, which the loop holds while they fire.
class AttemptTimers : private ITimerCB
{
public:
    static constexpr unsigned long kSsoAuthPollMs = 3000;
    static constexpr unsigned long kSsoPromptIdleMs = 1800000;
    static constexpr unsigned long kPromptIdleMs = 180000;

    AttemptTimers(CManualLock& lock, ConnectEvents& events);
    ~AttemptTimers() override;
    AttemptTimers(const AttemptTimers&) = delete;
    AttemptTimers& operator=(const AttemptTimers&) = delete;

    // Makes both timers on timers (a failure is logged; that timer is then missing).
    void create(CTimerList& timers);
    // Drops both timers.
    void destroy();

    // The idle time of a prompt: the gateway's "auth-idle-timeout" in seconds when
    // not 0, else 1,800,000 ms for single sign-on (type 5) and 180,000 ms for others;
    // 0 (no timer) for prompt type 4.
    static unsigned long authIdleTimeoutMs(ConnectPromptType type, std::uint32_t gatewaySeconds);
    // Starts (or restarts) the idle timer for a prompt handed to the application;
    // gatewaySeconds is the gateway's "auth-idle-timeout" of the attempt.
    void onUserPromptRequested(ConnectPromptInfo& prompt, std::uint32_t gatewaySeconds);
    void cancelAuthIdleTimer();
    bool isAuthIdleTimerRunning();
    void startSsoAuthPollTimer();
    void stopSsoAuthPollTimer();
    bool isSsoAuthPollTimerRunning();
    // Whether the idle timer fired since the last call (the mark is cleared).
    bool takeAuthIdleExpiry();

private:
    static constexpr unsigned long kSsoAuthPollTimerContext = 0;
    static constexpr unsigned long kAuthIdleTimerContext = 1;

    void OnTimerExpired(void* userData, unsigned long timerContext) override;

    CManualLock& m_lock;
    ConnectEvents& m_events;
    // The idle timer fired; set and taken on the manager's thread only.
    bool m_authIdleExpired = false;
    std::unique_ptr<CTimer> m_pSsoAuthPollTimer;
    std::unique_ptr<CTimer> m_pAuthIdleTimer;
};

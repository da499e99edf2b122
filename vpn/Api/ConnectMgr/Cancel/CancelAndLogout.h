#pragma once

#include <chrono>
#include <memory>
#include <string>

class AttemptContext;
class AttemptTimers;
class ConnectEvents;
class IConnectMgrAgent;
class RequestCancel;
class SsoSession;
class Teardown;

// The cancel of a connect request's authentication, at once or deferred to the
// manager's thread; the logout and the reset it needs are Teardown's. Only the
// manager and its drive cancel: the steps ask for it in their outcome.
//
// A cancel names the request it ends (its RequestCancel) and moves only that
// request's record forward: none to under way as it is asked for, once per
// request on whatever thread, and under way to ended once it has told the gateway
// (a logout within kLogoutLimit) and the agent (the disconnect of a tunnel it was
// handed or runs, and the cancel notice) and has reported DISCONNECTED. A newer
// request is never touched by an older one's cancel.
//
// As it begins, the cancel aborts the request's token, which ends whatever the
// request's thread waits for below (a gateway transfer, a pause, the agent's
// connect-host answer) at once. A cancel at once runs on the caller's thread while
// the request's thread may still be in a gateway transfer: its logout waits, within
// its bound, for that thread to give the conversation up (Attempt::runCancelLogout),
// so that the two never drive the transport together.
class CancelAndLogout
{
public:
    // The longest the gateway's logout may take: a silent gateway does not hold
    // the cancel's end back.
    static constexpr std::chrono::milliseconds kLogoutLimit{750};

    CancelAndLogout(AttemptContext& context, IConnectMgrAgent& agent, SsoSession& ssoSession, Teardown& teardown,
                    ConnectEvents& events, AttemptTimers& timers);
    CancelAndLogout(const CancelAndLogout&) = delete;
    CancelAndLogout& operator=(const CancelAndLogout&) = delete;

    // Cancels the authentication of the request open now (or of the last one),
    // once per request: with defer the rest runs as the cancel's event, which
    // carries the request's record, on the manager's thread (handleDeferredCancel);
    // otherwise at once: logout (SSL with aggregate authentication), the agent's
    // disconnect (of a tunnel it was handed too), the cancel notice to the agent,
    // and then DISCONNECTED.
    [[nodiscard]] long cancelUserAuth(bool defer);
    // The cancel's event on the manager's thread, for request: nothing when that
    // request's cancel is not under way (it ran already).
    void handleDeferredCancel(const std::shared_ptr<RequestCancel>& request);
    // Whether this thread is in a cancel that reports the request's end (its
    // DISCONNECTED for the application), and the record of that request (null when
    // none): a newer request may have opened meanwhile.
    static bool isReportingItsEnd() { return st_pReportingEnd != nullptr; }
    static RequestCancel* requestReportingItsEnd() { return st_pReportingEnd; }

private:
    // Empties the single-sign-on values unless the gateway gave a session cookie;
    // on the attempt's own thread (a deferred cancel does it in its event).
    void cleanupSsoDataOfUnauthenticated();
    // The gateway's logout under an end of its own, although the request's gateway
    // requests were ended: bounded (a cancel the user asked for), the whole logout,
    // the wait for the request's thread and redirects included, ends within
    // kLogoutLimit; otherwise only the transport's usual time-outs bound it. A
    // failure is logged at importance.
    void logout(char importance, bool bounded);
    // The agent's disconnect: of a tunnel the request handed over, or of one the
    // agent reports; logs whether the command went, was not needed or failed.
    void disconnectAgent(const RequestCancel& request);
    // The cancel has told the gateway and the agent: DISCONNECTED for the
    // application, while the cancel is still under way, so that no other
    // DISCONNECTED is published before it. The cancel ends as the engine takes that
    // report (see ConnectMgr::holdsDisconnectedForCancel), or here when it did not.
    void endCancel(RequestCancel& request, bool updateStateMessage);

    static thread_local RequestCancel* st_pReportingEnd;

    AttemptContext& m_context;
    IConnectMgrAgent& m_agent;
    SsoSession& m_ssoSession;
    Teardown& m_teardown;
    ConnectEvents& m_events;
    AttemptTimers& m_timers;
};

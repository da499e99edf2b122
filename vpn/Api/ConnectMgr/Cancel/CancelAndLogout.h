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
// request on whatever thread; its work runs once, on the thread that takes it
// (the cancel at once, the cancel's event, or the clean-up of the request's end,
// whichever comes first): a logout of the gateway session, the agent's disconnect
// (of a tunnel it was handed or runs) and the cancel notice, then the report of
// the request's end (DISCONNECTED, a RequestEndReport of its own). The record
// moves to ended in one place (settle), once the engine has decided that report,
// or once the report returned. A newer request is never touched by an older
// one's cancel or end.
//
// As it begins, the cancel aborts the request's token, which ends whatever the
// request's thread waits for below (a gateway transfer, a pause, the agent's
// connect-host answer) at once. A cancel at once runs on the caller's thread while
// the request's thread may still be in one of its roads, a gateway transfer
// perhaps: it waits, within kLogoutLimit, for that road to end before it works on
// the attempt (AttemptContext::road), so that the two never work on the attempt's
// data or drive the transport together. Past that bound it sends no logout and
// leaves the attempt's data as it is, and still tells the agent and reports the end.
class CancelAndLogout
{
public:
    // The longest the gateway's logout may take, redirects included, when the
    // cancel was asked for (by the user, the idle timer or a step): a silent
    // gateway does not hold the cancel's end back. The clean-up of a request's end
    // that cancels by itself keeps the transport's usual limits.
    static constexpr std::chrono::milliseconds kLogoutLimit{750};

    CancelAndLogout(AttemptContext& context, IConnectMgrAgent& agent, SsoSession& ssoSession, Teardown& teardown,
                    ConnectEvents& events, AttemptTimers& timers);
    CancelAndLogout(const CancelAndLogout&) = delete;
    CancelAndLogout& operator=(const CancelAndLogout&) = delete;

    // Cancels the authentication of the request open now (or of the last one),
    // once per request: with defer the work runs as the cancel's event, which
    // carries the request's record, on the manager's thread (handleDeferredCancel);
    // otherwise at once on this thread: logout (SSL with aggregate authentication),
    // the agent's disconnect (of a tunnel it was handed too), the cancel notice to
    // the agent, and then DISCONNECTED.
    [[nodiscard]] long cancelUserAuth(bool defer);
    // The same for request (the attempt's, when one of its steps asks for its cancel).
    [[nodiscard]] long cancelRequest(const std::shared_ptr<RequestCancel>& request, bool defer);
    // The cancel's event on the manager's thread, for request: nothing when that
    // request's cancel ran already (at once, or in the clean-up of its end).
    void handleDeferredCancel(const std::shared_ptr<RequestCancel>& request);
    // The clean-up of request's end, at once on the thread that runs it, on the
    // request's own attempt: a cancel asked for before and not yet run is carried
    // out here as it was asked for; otherwise the clean-up cancels the request
    // itself, its logout within the transport's usual limits. Nothing when the
    // cancel ran already. The status of the cancel notice.
    [[nodiscard]] long cancelAtRequestEnd(const std::shared_ptr<RequestCancel>& request);
    // The engine has decided (published or held back) the DISCONNECTED with which
    // this thread reports a cancel's end: that cancel has ended.
    void settleReportedEnd();

private:
    // The work of request's cancel at once on this thread; askedFor: the cancel
    // was asked for (its logout is bounded). The status of the cancel notice.
    [[nodiscard]] long runAtOnce(const std::shared_ptr<RequestCancel>& request, bool askedFor);
    // Empties the single-sign-on values unless the gateway gave a session cookie;
    // on the attempt's own thread (a deferred cancel does it in its event).
    void cleanupSsoDataOfUnauthenticated();
    // The gateway's logout under an end of its own, although the request's gateway
    // requests were ended, by deadline: for a cancel asked for, kLogoutLimit after
    // it began to wait for the request's road, the wait for the request's thread
    // and the redirects included; otherwise time_point::max(), and only the
    // transport's usual time-outs bound it. A failure is logged at importance.
    void logout(char importance, std::chrono::steady_clock::time_point deadline);
    // The agent's disconnect: of a tunnel the request handed over, or of one the
    // agent reports; logs whether the command went, was not needed or failed.
    void disconnectAgent(const RequestCancel& request);
    // The cancel has told the gateway and the agent: DISCONNECTED for the
    // application, reported as request's cancel's own end, so that no other
    // DISCONNECTED is published before it. The cancel ends as the engine settles
    // that report, or here when it did not.
    void endCancel(const std::shared_ptr<RequestCancel>& request, bool updateStateMessage);
    // The one place where a cancel ends.
    static void settle(RequestCancel& request);

    AttemptContext& m_context;
    IConnectMgrAgent& m_agent;
    SsoSession& m_ssoSession;
    Teardown& m_teardown;
    ConnectEvents& m_events;
    AttemptTimers& m_timers;
};

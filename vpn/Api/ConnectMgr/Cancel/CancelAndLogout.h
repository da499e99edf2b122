#pragma once

#include <chrono>
#include <memory>
#include <string>

class AttemptContext;
class AttemptTimers;
class CAbortToken;
class ConnectEvents;
class EndCleanups;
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
// connect-host answer) at once. A cancel works on the attempt only while it holds
// the request's road (AttemptContext::road): the cancel's event as every road
// entry does, and a cancel at once on another thread, while the request's thread
// may still be in one of its roads (a gateway transfer perhaps), once that road
// has ended, so that the two never work on the attempt's data or drive the
// transport together. When that road has not ended within kLogoutLimit, the
// cancel is left to it: the road's thread carries it out (the logout, the agent
// told, the end reported) as the road ends; every wait of a road is the request's
// token's, so it ends soon after the abort.
class CancelAndLogout
{
public:
    // The longest the gateway's logout may take, redirects included, when the
    // cancel was asked for (by the user, the idle timer or a step): a silent
    // gateway does not hold the cancel's end back. The clean-up of a request's end
    // that cancels by itself keeps the transport's usual limits while the
    // application stays attached, and this bound once it leaves (EndCleanups).
    static constexpr std::chrono::milliseconds kLogoutLimit{750};

    CancelAndLogout(AttemptContext& context, IConnectMgrAgent& agent, SsoSession& ssoSession, Teardown& teardown,
                    ConnectEvents& events, AttemptTimers& timers, EndCleanups& endCleanups);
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
    // The engine has published a DISCONNECTED of request with the agent link lost:
    // a cancel of it under way has ended with it (its DISCONNECTED is that one, the
    // agent hearing of nothing); its work still logs the gateway out as it runs, and
    // its own report is then a repeat.
    void settleWithoutTheAgent(RequestCancel& request);

private:
    // The work of request's cancel at once on this thread, once it holds the
    // request's road (or left to that road's thread); askedFor: the cancel was asked
    // for (its logout is bounded). The status of the cancel notice (0 when the
    // cancel was left to the road).
    [[nodiscard]] long runAtOnce(const std::shared_ptr<RequestCancel>& request, bool askedFor);
    // The cancel left to the request's road, on the road's thread as the road ends:
    // its work, the logout within a bound of its own, then its end reported.
    void runLeftToTheRoad(const std::shared_ptr<RequestCancel>& request, bool askedFor);
    // The cancel's work on the request's attempt (nothing of it when a newer
    // request's attempt took its place), with the road held: the logout (asked for:
    // until deadline), the agent's disconnect and the cancel notice, whose status
    // it gives; updateMessage: whether the report of the end updates the state's
    // message.
    [[nodiscard]] long cancelOnTheAttempt(const std::shared_ptr<RequestCancel>& request, bool askedFor,
                                          std::chrono::steady_clock::time_point deadline, bool& updateMessage);
    // Empties the single-sign-on values unless the gateway gave a session cookie;
    // on the attempt's own thread (a deferred cancel does it in its event).
    void cleanupSsoDataOfUnauthenticated();
    // The gateway's logout under an end of its own (end, deadline), although the
    // request's gateway requests were ended: for a cancel asked for, a token that
    // nothing aborts and kLogoutLimit after the cancel began to wait for the
    // request's road, the wait for the request's thread and the redirects
    // included; for the clean-up's own, EndCleanups::Logout's. A failure is logged
    // at importance.
    void logout(char importance, std::shared_ptr<const CAbortToken> end,
                std::chrono::steady_clock::time_point deadline);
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
    EndCleanups& m_endCleanups;
};

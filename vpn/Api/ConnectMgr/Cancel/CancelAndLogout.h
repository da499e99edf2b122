#pragma once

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
// request on whatever thread, which aborts the request's token at once (whatever
// the request's thread waits for below, a gateway transfer, a pause, the agent's
// connect-host answer, ends then); its work runs once, on the thread that takes
// it (the cancel's event, the cancel at once, or the clean-up of the request's
// end, whichever comes first): a logout of the gateway session (within
// Teardown::kLogoutLimit), the agent's disconnect (of a tunnel it was handed or
// runs) and the cancel notice, then the report of the request's end
// (DISCONNECTED, a RequestEndReport of its own). The record moves to ended in one
// place (settle), once the engine has decided that report, or once the report
// returned. A newer request is never touched by an older one's cancel or end.
//
// The work is done on the thread that works on the request's attempt (see the
// table at the top of ConnectMgr.h): the cancel's event on the manager's thread;
// a cancel at once (without the event model) on the caller's thread when the
// request's road is free, else left to the road's thread, which takes and does it
// as the road ends.
class CancelAndLogout
{
public:
    CancelAndLogout(AttemptContext& context, IConnectMgrAgent& agent, SsoSession& ssoSession, Teardown& teardown,
                    ConnectEvents& events, AttemptTimers& timers);
    CancelAndLogout(const CancelAndLogout&) = delete;
    CancelAndLogout& operator=(const CancelAndLogout&) = delete;

    // Cancels the authentication of the request open now (or of the last one),
    // once per request: with defer the work runs as the cancel's event, which
    // carries the request's record, on the manager's thread (handleDeferredCancel);
    // otherwise at once on this thread, or left to the request's road (0 then):
    // logout (SSL with aggregate authentication), the agent's disconnect (of a
    // tunnel it was handed too), the cancel notice to the agent, and then
    // DISCONNECTED.
    [[nodiscard]] long cancelUserAuth(bool defer);
    // The same for request (the attempt's, when one of its steps asks for its cancel).
    [[nodiscard]] long cancelRequest(const std::shared_ptr<RequestCancel>& request, bool defer);
    // The cancel's event on the manager's thread, for request: nothing when that
    // request's cancel ran already (at once, or in the clean-up of its end).
    void handleDeferredCancel(const std::shared_ptr<RequestCancel>& request);
    // The clean-up of request's end, with the road held: a cancel asked for
    // before and not yet run is carried out here as it was asked for; otherwise the
    // clean-up cancels the request itself. Nothing when the cancel ran already.
    // The status of the cancel notice.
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
    // The cancel at once of request, whose cancel began: its work on this thread
    // when the request's road is free, else left to the road's thread. The status
    // of the cancel notice (0 when left, or when another thread took the work).
    [[nodiscard]] long runAtOnce(const std::shared_ptr<RequestCancel>& request);
    // The cancel left to the request's road, on the road's thread as the road ends:
    // its work when nothing took it meanwhile (the end's clean-up may carry it out
    // first), then its end reported.
    void runLeftToTheRoad(const std::shared_ptr<RequestCancel>& request);
    // The cancel's work, with the road held, on the request's attempt (nothing of
    // it when the request's attempt is not in place: AttemptContext::placeOf): the
    // logout, the agent's disconnect and the cancel notice, whose status it gives;
    // updateMessage: whether the report of the end updates the state's message.
    [[nodiscard]] long cancelOnTheAttempt(const std::shared_ptr<RequestCancel>& request, bool& updateMessage);
    // Empties the single-sign-on values unless the gateway gave a session cookie;
    // on the attempt's own thread (a deferred cancel does it in its event).
    void cleanupSsoDataOfUnauthenticated();
    // The gateway's logout under an end of its own, within Teardown::kLogoutLimit
    // from now, redirects included, although the request's gateway requests were
    // ended. A failure is logged at importance.
    void logout(char importance);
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

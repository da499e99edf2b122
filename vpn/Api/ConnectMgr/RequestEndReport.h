#pragma once

#include <memory>

class RequestCancel;

// The end of one connect request as the manager reports it itself (a cancel's
// end, a failed attempt): while a report lives, the DISCONNECTED this thread
// reports is that request's. The engine takes the state on this same thread and
// asks the manager which request it ends (setConnectRequestComplete) and whether
// it holds the state back for a cancel under way: the report answers with its
// record, and says whether it is the request's cancel reporting its own end (never
// held back). The agent's reports come with one too, taken before the agent model
// stores the state; a DISCONNECTED without any (the engine's refresh of the
// application's view) ends the request whose attempt is in place. Reports nest
// (the end of a request may run its clean-up at once, which reports again); the
// innermost one answers.
class RequestEndReport
{
public:
    enum class Kind
    {
        // The request's cancel has done its work and reports the request's end.
        CancelsOwn,
        // The request's attempt failed.
        Failure,
        // The agent reports a state: a DISCONNECTED ends the request whose attempt
        // was in place as the report came (a request opened since has not reached
        // the agent).
        AgentReport
    };

    RequestEndReport(std::shared_ptr<RequestCancel> request, Kind kind);
    ~RequestEndReport();
    RequestEndReport(const RequestEndReport&) = delete;
    RequestEndReport& operator=(const RequestEndReport&) = delete;

    // The report this thread makes now; null when it makes none.
    static const RequestEndReport* current() { return st_pCurrent; }

    const std::shared_ptr<RequestCancel>& request() const { return m_pRequest; }
    bool isCancelsOwn() const { return m_kind == Kind::CancelsOwn; }

private:
    const std::shared_ptr<RequestCancel> m_pRequest;
    const Kind m_kind;
    const RequestEndReport* const m_pOuter;

    static thread_local const RequestEndReport* st_pCurrent;
};

#pragma once

#include <memory>
#include <mutex>

class Attempt;
class IConnectIfcCB;
class RequestHistory;
struct RequestStart;

// The attempt of the manager's current request, which every part of the manager
// reaches through this one place. A request that starts gets a new attempt, and
// the one of a request that ended is dropped (a stand-in, which answers the
// engine as the ended one did, takes its place until the next request begins),
// so nothing an attempt set reaches a later request but through the history.
// The manager's thread (and the caller's thread that runs a request without the
// event model) uses it through get() and alone replaces it; the other threads
// (the engine's readers, the agent link, the application's answers) take a share
// of it, which keeps the attempt they read alive for as long as they read it.
class CurrentAttempt
{
public:
    // callbacks is what the gateway conversation reaches the manager through;
    // history is what the attempts before this one left.
    CurrentAttempt(IConnectIfcCB& callbacks, RequestHistory& history);
    CurrentAttempt(const CurrentAttempt&) = delete;
    CurrentAttempt& operator=(const CurrentAttempt&) = delete;

    Attempt& get() { return *m_pAttempt; }
    const Attempt& get() const { return *m_pAttempt; }
    // Any thread.
    std::shared_ptr<Attempt> share() const;
    RequestHistory& history() { return m_history; }
    // A new attempt, started with start, takes the place of the current one, which
    // is dropped once no share of it is left; the old one is returned to the caller.
    std::shared_ptr<Attempt> renew(const RequestStart& start);

private:
    IConnectIfcCB& m_callbacks;
    RequestHistory& m_history;
    // Guards the pointer against share() while renew() replaces it.
    mutable std::mutex m_lock;
    std::shared_ptr<Attempt> m_pAttempt;
};

#pragma once

#include <memory>

class Attempt;
class IConnectIfcCB;
class RequestHistory;

// The attempt of the manager's requests, which every part of the manager reaches
// through this one place. The manager's thread (and the caller's thread that runs
// a request without the event model) uses it through get(); the other threads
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
    std::shared_ptr<Attempt> share() const { return m_pAttempt; }

private:
    const std::shared_ptr<Attempt> m_pAttempt;
};

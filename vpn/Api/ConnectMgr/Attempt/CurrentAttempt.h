#pragma once

#include <functional>
#include <memory>
#include <mutex>

class Attempt;
class IConnectIfcCB;
class RequestCancel;
class RequestHistory;
struct RequestStart;

// The attempt of the manager's current request, which every part of the manager
// reaches through this one place. A request that starts gets a new attempt, and
// the one of a request that ended is dropped (a stand-in, which answers the
// engine as the ended one did, takes its place until the next request begins),
// so nothing an attempt set reaches a later request but through the history.
// With the event model the manager's thread uses it through get() and alone
// replaces it. Without it, the caller's thread runs the request and the agent
// link's thread ends it, each through a Hold (see ConnectMgr). The other threads
// take a share of it, which keeps the attempt they read alive for as long as they
// read it: a single reading (the engine's readers, the application's answers)
// through share(); a whole handling (the agent's messages handled on the agent
// link's thread without the event model) through a Hold, under which get() and
// share() on that thread answer the held attempt.
class CurrentAttempt
{
public:
    // The current attempt, held by the thread that makes this for as long as it
    // lives: the attempt stays alive, and get() and share() on this thread answer
    // it even once another thread has put a new attempt in its place (what the
    // handling does then reaches the dropped attempt only, not the new one). A
    // new attempt this thread puts in is held in its place. Holds nest.
    class Hold
    {
    public:
        explicit Hold(CurrentAttempt& current);
        // Holds attempt (the one in place when a work left to a road is run on that
        // road's thread, whatever attempt the thread held before).
        Hold(CurrentAttempt& current, std::shared_ptr<Attempt> attempt);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        friend class CurrentAttempt;
        const CurrentAttempt& m_current;
        std::shared_ptr<Attempt> m_pAttempt;
        Hold* m_pOuter;
    };

    // callbacks is what the gateway conversation reaches the manager through;
    // history is what the attempts before this one left; before is the record of
    // the time before the first request (ConnectRequest's), which the attempt in
    // place until then runs for.
    CurrentAttempt(IConnectIfcCB& callbacks, RequestHistory& history, std::shared_ptr<RequestCancel> before);
    CurrentAttempt(const CurrentAttempt&) = delete;
    CurrentAttempt& operator=(const CurrentAttempt&) = delete;

    Attempt& get();
    const Attempt& get() const;
    // Any thread.
    std::shared_ptr<Attempt> share() const;
    // The attempt in place now, whatever attempt this thread holds; any thread.
    std::shared_ptr<Attempt> inPlace() const;
    RequestHistory& history() { return m_history; }
    // What a new attempt takes from the one it follows (this thread's, see get()),
    // before any other thread can see it.
    using TakeOver = std::function<void(Attempt& next, Attempt& earlier)>;
    // A new attempt, started with start and complete with what takeOver gives it,
    // takes the place of the current one, which is dropped once no share of it is
    // left; the old one is returned to the caller. This thread's holds of this
    // object hold the new one from then on.
    std::shared_ptr<Attempt> renew(const RequestStart& start, const TakeOver& takeOver = {});

private:
    // The attempt this thread holds of this object; null without a hold.
    const std::shared_ptr<Attempt>* held() const;

    // The innermost hold of this thread, of any object.
    static thread_local Hold* st_pHold;

    IConnectIfcCB& m_callbacks;
    RequestHistory& m_history;
    // Guards the pointer against share() while renew() replaces it.
    mutable std::mutex m_lock;
    std::shared_ptr<Attempt> m_pAttempt;
};

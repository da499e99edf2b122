#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Common/Foundation/Utility/CAbortToken.h"

// The cancel of one connect request: the request's identity, the state of its
// cancel, what the request has handed to the agent that a cancel takes back, and
// the waits a cancel cuts short. A request gets its own when it opens (a restart
// of the same request keeps it); every attempt of the request, and the cancel's
// event, hold it and ask it, so nothing of a cancel passes from one request to
// another.
//
// The cancel only moves forward: none, under way (asked for, once, on any
// thread), ended (the thread that runs it has told the gateway and the agent and
// reported the request's end). Each hand-over is marked before it checks the
// cancel, and the cancel marks itself before it reads the marks, under one lock:
// so a hand-over either happens before the cancel, which then sees it and takes
// it back, or not at all. As it marks itself the cancel aborts the request's
// token (abortToken), which the request's waits and the layers below it (the
// gateway's transfers, the agent's answers) ask: a wait either sees the cancel as
// it begins, or the cancel wakes it. Any thread; the lock is held only for the
// marks, the abort, and the queuing of a hand-over to the agent (which does not
// block).
class RequestCancel
{
public:
    enum class State
    {
        None,
        UnderWay,
        Ended
    };

    explicit RequestCancel(std::uint64_t requestId) : m_requestId(requestId) {}
    RequestCancel(const RequestCancel&) = delete;
    RequestCancel& operator=(const RequestCancel&) = delete;

    // The request's identity (0 for the record before the first request).
    std::uint64_t requestId() const { return m_requestId; }
    State state() const { return m_state.load(); }
    bool isCancelled() const { return state() != State::None; }
    bool isUnderWay() const { return state() == State::UnderWay; }

    // The cancel marks itself under way and aborts the request's token (which wakes
    // its waits); false (and nothing done) when the request was cancelled already:
    // a request is cancelled once.
    bool begin();
    // The cancel has done its work; false when it was not under way.
    bool end();

    // Waits time on the thread that runs the request (a delay before the next
    // step), or less once the request's cancel begins; true when the request was
    // cancelled, before the pause or during it.
    bool pause(std::chrono::milliseconds time) const { return m_pAbort->sleepFor(time); }
    // Aborted as the cancel begins, never before and never back: what the request's
    // waits, and the layers below that work for it, ask. Shared, so that what is
    // handed it may outlive the record.
    const CAbortToken& abortToken() const { return *m_pAbort; }
    std::shared_ptr<const CAbortToken> shareAbortToken() const { return m_pAbort; }

    // Hands the tunnel to the agent (send queues the start parameters) unless the
    // request was cancelled: marked handed over as it goes (unless send failed, or
    // the agent reported the tunnel meanwhile). False, with send not run, after a
    // cancel; status is send's result otherwise.
    bool handOverTunnel(const std::function<long()>& send, long& status);
    // The agent reported the tunnel up or down: a cancel from now on goes by the
    // state the agent reported.
    void tunnelReported();
    // Whether a tunnel was handed to the agent and not yet reported up or down.
    bool isTunnelHandedOver() const;

private:
    const std::uint64_t m_requestId;
    std::atomic<State> m_state{State::None};
    // Orders the marks of the hand-overs and waits against the cancel's own;
    // recursive, as what is handed over may answer on the same thread.
    mutable std::recursive_mutex m_lock;
    bool m_tunnelHandedOver = false;
    const std::shared_ptr<CAbortToken> m_pAbort = std::make_shared<CAbortToken>();
};

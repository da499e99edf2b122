#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Common/Foundation/Utility/CAbortToken.h"

// The record of one connect request: the request's identity, the state of its
// cancel, what the request has handed to the agent that a cancel takes back, the
// waits a cancel cuts short, and whether the clean-up of its end is pending. Only
// ConnectRequest makes records: one as a request opens (a restart of the same
// request keeps it), and the one before the first request. Every attempt of the
// request, the cancel's event and the end's clean-up hold it and ask it, so
// nothing of a cancel or an end passes from one request to another.
//
// The cancel only moves forward: none, under way (asked for, once, on any
// thread), ended (the thread that ran it has told the gateway and the agent and
// reported the request's end). Its work runs once, on the thread that takes it
// (takeRun): the cancel's event, the cancel at once, or the clean-up of the
// request's end, whichever comes first.
//
// The request's road stops (isStopped) once its cancel begins or its end is known
// (stop: the agent's DISCONNECTED taken for it, the application leaving), on the
// thread that learns it, before anything waits for the road: both abort the
// request's token (abortToken), which the request's waits and the layers below it
// (the gateway's transfers, the agent's answers) ask, so a wait either sees the
// stop as it begins, or the stop wakes it. Each hand-over is marked before it
// checks the stop, and the stop marks itself before it reads the marks, under one
// lock: so a hand-over either happens before the stop, which then sees it and
// takes it back, or not at all. Any thread; the lock is held only for the marks,
// the abort, and the queuing of a hand-over to the agent (which does not block).
class RequestCancel
{
public:
    enum class State
    {
        None,
        UnderWay,
        Ended
    };

    // What only ConnectRequest can make: the key to the constructor.
    class MakerKey
    {
        friend class ConnectRequest;
        MakerKey() = default;
    };

    RequestCancel(MakerKey /*maker*/, std::uint64_t requestId) : m_requestId(requestId) {}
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
    // The request's end is known: its token is aborted (its road returns, nothing
    // more of it is handed over), its cancel left as it is.
    void stop();
    // Whether the request's road goes no further: its cancel began or its end is
    // known.
    bool isStopped() const { return m_pAbort->isAborted(); }
    // The thread that runs the cancel's work takes it, once the cancel is under
    // way; false when it was taken already (or no cancel was asked for).
    bool takeRun();
    // The cancel has done its work and reported the request's end; false when it
    // was not under way.
    bool end();
    // The clean-up of the request's end is taken (queued or run), until it is done:
    // false while another is pending, so that one end is cleaned up once, whichever
    // reports of it come meanwhile. A later end of the same request (a tunnel it
    // started that comes and goes again) is cleaned up again.
    bool takeCleanup() { return !m_cleanupPending.exchange(true); }
    void cleanupDone() { m_cleanupPending = false; }

    // Waits time on the thread that runs the request (a delay before the next
    // step), or less once the request's cancel begins; true when the request was
    // cancelled, before the pause or during it.
    bool pause(std::chrono::milliseconds time) const { return m_pAbort->sleepFor(time); }
    // Aborted as the cancel begins or the end is known, never before and never
    // back: what the request's waits, and the layers below that work for it, ask. Shared, so that what is
    // handed it may outlive the record.
    const CAbortToken& abortToken() const { return *m_pAbort; }
    std::shared_ptr<const CAbortToken> shareAbortToken() const { return m_pAbort; }

    // Hands the tunnel to the agent (send queues the start parameters) unless the
    // request was stopped: marked handed over as it goes (unless send failed, or
    // the agent reported the tunnel meanwhile). False, with send not run, after a
    // cancel or the end; status is send's result otherwise.
    bool handOverTunnel(const std::function<long()>& send, long& status);
    // The agent reported the tunnel up or down: a cancel from now on goes by the
    // state the agent reported.
    void tunnelReported();
    // Whether a tunnel was handed to the agent and not yet reported up or down.
    bool isTunnelHandedOver() const;

private:
    const std::uint64_t m_requestId;
    std::atomic<State> m_state{State::None};
    std::atomic<bool> m_runTaken{false};
    std::atomic<bool> m_cleanupPending{false};
    // Orders the marks of the hand-overs and waits against the stop's;
    // recursive, as what is handed over may answer on the same thread.
    mutable std::recursive_mutex m_lock;
    bool m_tunnelHandedOver = false;
    const std::shared_ptr<CAbortToken> m_pAbort = std::make_shared<CAbortToken>();
};

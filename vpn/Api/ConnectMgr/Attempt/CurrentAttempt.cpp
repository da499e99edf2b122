/*
 * Keeps one shared attempt in place and, per thread, a chain of holds that can pin an attempt for
 * that thread. Lookups try the thread's own holds first and fall back to the attempt in place.
 * renew() builds the successor, repoints this thread's holds, then swaps it in, so other threads'
 * holds keep the old attempt.
 */
#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"

#include <utility>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Common/Foundation/Utility/CTestPoints.h"

CurrentAttempt::CurrentAttempt(IConnectIfcCB& callbacks, RequestHistory& history, std::shared_ptr<RequestCancel> before)
    : m_callbacks(callbacks), m_history(history)
{
    RequestStart start;
    start.request = std::move(before);
    m_pAttempt = std::make_shared<Attempt>(callbacks, history, start);
}

thread_local CurrentAttempt::Hold* CurrentAttempt::st_pHold = nullptr;

CurrentAttempt::Hold::Hold(CurrentAttempt& current) : Hold(current, current.share()) {}

CurrentAttempt::Hold::Hold(CurrentAttempt& current, std::shared_ptr<Attempt> attempt)
    : m_current(current), m_pAttempt(std::move(attempt)), m_pOuter(st_pHold)
{
    st_pHold = this;
}

CurrentAttempt::Hold::~Hold()
{
    // Restoring the outer hold requires holds to end in reverse order of their making, on the same
    // thread.
    st_pHold = m_pOuter;
}

const std::shared_ptr<Attempt>* CurrentAttempt::held() const
{
    // The chain is shared by all objects of this class, so an inner hold may belong to another one
    // and is skipped.
    for (const Hold* hold = st_pHold; hold != nullptr; hold = hold->m_pOuter)
    {
        if (&hold->m_current == this)
        {
            return &hold->m_pAttempt;
        }
    }
    return nullptr;
}

Attempt& CurrentAttempt::get()
{
    const std::shared_ptr<Attempt>* attempt = held();
    // Without a hold the pointer is read unlocked, so no other thread may be replacing it.
    return attempt != nullptr ? **attempt : *m_pAttempt;
}

const Attempt& CurrentAttempt::get() const
{
    const std::shared_ptr<Attempt>* attempt = held();
    return attempt != nullptr ? **attempt : *m_pAttempt;
}

std::shared_ptr<Attempt> CurrentAttempt::share() const
{
    if (const std::shared_ptr<Attempt>* attempt = held(); attempt != nullptr)
    {
        return *attempt;
    }
    return inPlace();
}

std::shared_ptr<Attempt> CurrentAttempt::inPlace() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pAttempt;
}

std::shared_ptr<Attempt> CurrentAttempt::renew(const RequestStart& start, const TakeOver& takeOver)
{
    std::shared_ptr<Attempt> next = std::make_shared<Attempt>(m_callbacks, m_history, start);
    if (takeOver)
    {
        // get() must still answer the earlier attempt here, hence before the holds are repointed.
        takeOver(*next, get());
    }
    // Another thread may read the current attempt (or its request's record) meanwhile.
    CTestPoints::reach("CurrentAttempt.nextComplete");
    for (Hold* hold = st_pHold; hold != nullptr; hold = hold->m_pOuter)
    {
        if (&hold->m_current == this)
        {
            hold->m_pAttempt = next;
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // After the swap next is the old attempt, so returning it keeps its destructor from running
    // under the lock.
    m_pAttempt.swap(next);
    return next;
}

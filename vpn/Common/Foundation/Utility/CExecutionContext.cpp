/*
 * Keeps a process-wide table of event loops, indexed by instance id, and runs the steps of those
 * loops. Creation, acquisition and release work on the same slot under one static lock, and the
 * slot's count decides when its context is destroyed. A step asks the timer list how long it may
 * sleep, sleeps in the event list for that time, then lets the timer list fire what is due.
 */
#include "Common/Foundation/Utility/CExecutionContext.h"

#include <algorithm>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned long kNoLimit = 0xFFFFFFFF;
constexpr unsigned long kDefaultWaitMs = 1000;
} // namespace

CManualLock CExecutionContext::sm_AcquisitionLock;
std::vector<CExecutionContext::Slot> CExecutionContext::sm_InstanceVector;

long CExecutionContext::CreateMultitonInstance(CExecutionContext*& context, INSTANCE_ID id)
{
    CAutoLock lock(sm_AcquisitionLock);
    context = nullptr;
    // Ids serve directly as indexes, so creating id 4 in an empty table makes slots 0 to 4, and
    // the other four stay free.
    if (sm_InstanceVector.size() <= id)
    {
        sm_InstanceVector.resize(static_cast<std::size_t>(id) + 1);
    }
    Slot& slot = sm_InstanceVector[id];
    if (slot.context != nullptr || slot.count != 0)
    {
        VQC_LOG_DEBUG('E', "Attempting to create a multiton instance class that already exists");
        return EXECUTIONCONTEXT_ERROR_ALREADY_INITIALIZED;
    }
    // The constructor is private, so std::make_unique could not call it.
    slot.context.reset(new CExecutionContext(id));
    slot.count = 1;
    context = slot.context.get();
    return 0;
}

CExecutionContext* CExecutionContext::acquireInstance(INSTANCE_ID id)
{
    CAutoLock lock(sm_AcquisitionLock);
    if (id >= sm_InstanceVector.size() || sm_InstanceVector[id].context == nullptr)
    {
        return nullptr;
    }
    Slot& slot = sm_InstanceVector[id];
    ++slot.count;
    return slot.context.get();
}

std::uint32_t CExecutionContext::GetAcquisitionCount(INSTANCE_ID id)
{
    CAutoLock lock(sm_AcquisitionLock);
    return id < sm_InstanceVector.size() ? sm_InstanceVector[id].count : 0;
}

void CExecutionContext::releaseInstance()
{
    CAutoLock lock(sm_AcquisitionLock);
    if (m_instanceId >= sm_InstanceVector.size())
    {
        // Every context is owned by its slot, so this one is not ours to end.
        VQC_LOG_DEBUG('W', "Releasing an execution context instance that does not exist in the multiton vector");
        return;
    }
    Slot& slot = sm_InstanceVector[m_instanceId];
    if (slot.context.get() != this)
    {
        VQC_LOG_DEBUG('W', "Releasing an execution context instance that does not match the multiton vector");
        return;
    }
    if (slot.count > 1)
    {
        --slot.count;
        return;
    }
    if (slot.count == 0)
    {
        VQC_LOG_DEBUG('E', "Releasing an execution context instance with a multiton acquisition count of zero");
    }
    // CreateMultitonInstance takes a slot only when both its context is null and its count is 0,
    // so both are cleared here.
    slot.count = 0;
    // Ends this object's life: nothing of it is used after the reset.
    slot.context.reset();
}

long CExecutionContext::WaitOnTimersAndEvents(unsigned long limitMs, bool flag)
{
    // With a limit of 0 the timers are not asked and the wait stays 0, which makes the step a
    // poll.
    unsigned long waitMs = 0;
    if (limitMs != 0)
    {
        unsigned long nextExpiryMs = 0;
        const long rc = m_timerList.TimeToExpired(nextExpiryMs);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CTimerList::TimeToExpired", rc, nullptr, "Defaulting to %d ms event wait",
                                static_cast<int>(kDefaultWaitMs));
            nextExpiryMs = kDefaultWaitMs;
        }
        // The shortest time wins: with a limit of 5000 and a timer due in 200 ms, the step waits
        // 200 ms. Including kNoLimit keeps the value within 32 bits for the cast below, since
        // unsigned long may be wider.
        waitMs = std::min({limitMs, nextExpiryMs, kNoLimit});
    }

    long rc = m_eventList.WaitOnEvents(static_cast<unsigned int>(waitMs), flag);
    // A timeout is the normal way to reach a due timer, so it goes on to CheckExpired; another
    // error ends the step before the timers are checked.
    if (rc != 0 && rc != EVENT_ERROR_WAIT_TIMEOUT)
    {
        VQC_LOG_RETURN_CODE('E', "CEventList::WaitOnEvents", rc, nullptr, nullptr);
        return rc;
    }
    rc = m_timerList.CheckExpired();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimerList::CheckExpired", rc, nullptr, nullptr);
    }
    return rc;
}

long CExecutionContext::WaitOnTimersAndEvents(bool poll)
{
    return WaitOnTimersAndEvents(poll ? 0 : kNoLimit, false);
}

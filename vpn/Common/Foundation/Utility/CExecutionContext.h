#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Foundation/Events/CEventList.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/CTimerList.h"

// One single-threaded event loop: an event list and a timer list that one thread
// steps with WaitOnTimersAndEvents. The contexts are process-wide, one per
// INSTANCE_ID slot, each with a count of its holders: CreateMultitonInstance makes
// a context with one holder, acquireInstance adds one, releaseInstance takes one
// away and the last release destroys the context. Other threads reach a loop only
// by setting one of its events.
class CExecutionContext
{
public:
    enum INSTANCE_ID : unsigned
    {
        API_IPC = 0,      // the API's IPC thread
        CONNECT_MGR = 2,  // the connection manager's thread
        HOST_LOCATOR = 4, // one alternate host resolution at a time
    };

    // EXECUTIONCONTEXT_ERROR_ALREADY_INITIALIZED when the slot is taken; context is
    // null unless creation succeeds.
    [[nodiscard]] static long CreateMultitonInstance(CExecutionContext*& context, INSTANCE_ID id);
    // The slot's context with one more holder, or null when the slot is free.
    static CExecutionContext* acquireInstance(INSTANCE_ID id);
    static std::uint32_t GetAcquisitionCount(INSTANCE_ID id);
    // Gives back one holding; the last one destroys the context.
    void releaseInstance();

    // One loop step: waits until an event is ready or the next timer is due (at most
    // limitMs), dispatches the ready events, then fires the due timers. The flag is
    // passed on to the event list.
    [[nodiscard]] long WaitOnTimersAndEvents(unsigned long limitMs, bool flag);
    // One step that polls (true) or waits without a limit of its own (false).
    [[nodiscard]] long WaitOnTimersAndEvents(bool poll);

    CEventList& GetEventList() { return m_eventList; }
    CTimerList& GetTimerList() { return m_timerList; }
    INSTANCE_ID GetInstanceId() const { return m_instanceId; }

    CExecutionContext(const CExecutionContext&) = delete;
    CExecutionContext& operator=(const CExecutionContext&) = delete;

private:
    // A slot owns its context; the context lives while the slot's count is above 0.
    struct Slot
    {
        std::unique_ptr<CExecutionContext> context;
        std::uint32_t count = 0;
    };
    friend struct std::default_delete<CExecutionContext>;

    explicit CExecutionContext(INSTANCE_ID id) : m_instanceId(id) {}
    ~CExecutionContext() = default;

    static CManualLock sm_AcquisitionLock;
    static std::vector<Slot> sm_InstanceVector;

    INSTANCE_ID m_instanceId;
    // Declared in this order so that the timer list is destroyed first.
    CEventList m_eventList;
    CTimerList m_timerList;
};

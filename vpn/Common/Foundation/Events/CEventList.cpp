/*
 * Runs one select over a group of events and calls back those that became ready. WaitOnEvents
 * first lets collectDescriptors turn the members into a read set and a write set, then hands what
 * select left in them to dispatchReady, which processes the ready events on the calling thread.
 * The vector is split by m_persistentCount: members before that index are in each wait, members
 * from it on join only while their operation is pending. AddEvent and RemoveEvent keep that
 * boundary true, and both tell the event which list it belongs to.
 */
#include "Common/Foundation/Events/CEventList.h"

#include <errno.h>

#include <algorithm>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTimeVal.h"
#include "Common/Foundation/Utility/SystemUtilities.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned int kInfiniteWait = 0xFFFFFFFF;
} // namespace

CEventList::~CEventList()
{
    if (m_events.empty())
    {
        return;
    }
    VQC_LOG_DEBUG('W', "Deletion of event list containing '%zu' events", m_events.size());
    // Each event holds a pointer to its list, which would dangle once the list is gone.
    for (CCEvent* event : m_events)
    {
        if (event != nullptr)
        {
            // Leaving a list always succeeds.
            static_cast<void>(event->setEventList(nullptr));
        }
    }
}

long CEventList::AddEvent(CCEvent* event)
{
    if (m_events.size() >= MAX_EVENTS)
    {
        return EVENTLIST_ERROR_LIMIT_EXCEEDED;
    }
    if (event == nullptr)
    {
        return EVENTLIST_ERROR_BAD_PARAMETER;
    }
    // The event must accept the list before the vector changes, so a refusal leaves the list as it
    // was.
    const long rc = event->setEventList(this);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::setEventList", rc, nullptr, nullptr);
        return rc;
    }
    if (event->GetEventType() == CCEvent::PERSISTENT)
    {
        // Persistent events stay in front: the first operation event, when there is
        // one, moves to the end and the new event takes its place.
        if (m_persistentCount < m_events.size())
        {
            // With P1, O1, O2 and a count of 1, adding P2 gives P1, P2, O2, O1 and a count of 2.
            // Persistent events keep their order, operation events may not.
            m_events.push_back(m_events[m_persistentCount]);
            m_events[m_persistentCount] = event;
        }
        else
        {
            m_events.push_back(event);
        }
        ++m_persistentCount;
    }
    else
    {
        m_events.push_back(event);
    }
    return 0;
}

long CEventList::RemoveEvent(CCEvent* event)
{
    if (event == nullptr)
    {
        return EVENTLIST_ERROR_BAD_PARAMETER;
    }
    const auto found = std::find(m_events.begin(), m_events.end(), event);
    if (found == m_events.end())
    {
        return EVENTLIST_ERROR_EVENT_NOT_FOUND;
    }
    // Taken before the erase, which invalidates the iterator.
    const auto position = static_cast<std::size_t>(found - m_events.begin());
    m_events.erase(found);
    // Leaving a list always succeeds.
    static_cast<void>(event->setEventList(nullptr));
    // The position decides, not the event type: losing a member in front of the boundary moves the
    // boundary down by one.
    if (position < m_persistentCount)
    {
        --m_persistentCount;
    }
    return 0;
}

// Fills both sets from scratch, as select overwrites them on each wait. One unusable member fails
// the whole wait. When no member takes part, maxDescriptor stays -1 and the caller passes a count
// of 0.
long CEventList::collectDescriptors(fd_set& readSet, fd_set& writeSet, int& maxDescriptor) const
{
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    maxDescriptor = -1;
    for (std::size_t i = 0; i < m_events.size(); ++i)
    {
        const CCEvent* event = m_events[i];
        if (event == nullptr)
        {
            return EVENTLIST_ERROR_NULL_POINTER;
        }
        if (i >= m_persistentCount && !event->m_bOperationPending)
        {
            continue;
        }
        const int readEnd = event->m_pipe[0];
        if (readEnd < 0 || readEnd >= FD_SETSIZE)
        {
            VQC_LOG_DEBUG_AS("WaitOnEvents", 'E', "Event has an unusable pipe descriptor %d", readEnd);
            return EVENTLIST_ERROR_BAD_EVENT_PIPE;
        }
        FD_SET(readEnd, &readSet);
        maxDescriptor = std::max(maxDescriptor, readEnd);

        const int descriptor = event->m_descriptor;
        // Zero and negative values mean that the event watches nothing besides its pipe.
        if (descriptor <= 0)
        {
            continue;
        }
        if (event->m_descriptorType > CCEvent::WRITE_HANDLE)
        {
            VQC_LOG_DEBUG_AS("WaitOnEvents", 'E', "Event has an invalid handle type %u",
                             static_cast<unsigned>(event->m_descriptorType));
            return EVENTLIST_ERROR_BAD_EVENT_HANDLE_TYPE;
        }
        // A descriptor the select set cannot hold is refused, never written past the set.
        if (descriptor >= FD_SETSIZE)
        {
            VQC_LOG_DEBUG_AS("WaitOnEvents", 'E', "Descriptor %d does not fit in a select set of %d", descriptor,
                             FD_SETSIZE);
            return EVENTLIST_ERROR_BAD_HANDLE;
        }
        FD_SET(descriptor, event->m_descriptorType == CCEvent::READ_HANDLE ? &readSet : &writeSet);
        maxDescriptor = std::max(maxDescriptor, descriptor);
    }
    return 0;
}

// Dispatches in list order and stops at the first event that fails. Ready events behind it are not
// called in this pass, but an undrained pipe stays readable and shows up again in the next wait.
long CEventList::dispatchReady(fd_set& readSet, fd_set& writeSet)
{
    // The list is read afresh at every step: a callback may add or remove members.
    for (std::size_t i = 0; i < m_events.size(); ++i)
    {
        CCEvent* event = m_events[i];
        if (event == nullptr)
        {
            return EVENTLIST_ERROR_NULL_POINTER;
        }
        const int readEnd = event->m_pipe[0];
        const int descriptor = event->m_descriptor;
        // The range is tested before FD_ISSET, which must not be given a descriptor outside the
        // set.
        const bool pipeReady = readEnd >= 0 && readEnd < FD_SETSIZE && FD_ISSET(readEnd, &readSet);
        bool descriptorReady = false;
        if (descriptor > 0 && descriptor < FD_SETSIZE)
        {
            descriptorReady =
                FD_ISSET(descriptor, event->m_descriptorType == CCEvent::READ_HANDLE ? &readSet : &writeSet);
        }
        if (!pipeReady && !descriptorReady)
        {
            continue;
        }
        // Taken out of the sets so that another member watching the same descriptor
        // is not dispatched in this pass.
        if (pipeReady)
        {
            FD_CLR(readEnd, &readSet);
        }
        if (descriptor > 0 && descriptor < FD_SETSIZE)
        {
            // Both sets are cleared whichever one matched. If two members watch descriptor 7, the
            // first one is dispatched and the second only if its own pipe is ready.
            FD_CLR(descriptor, &readSet);
            FD_CLR(descriptor, &writeSet);
        }
        // The sets are cleared before this call because the callback may change the list, after
        // which the event should not be touched again here.
        const long rc = event->processSignaledEvent(true);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE_AS("WaitOnEvents", 'E', "CCEvent::processSignaledEvent", rc, nullptr, nullptr);
            return rc;
        }
    }
    return 0;
}

long CEventList::WaitOnEvents(unsigned int timeoutMs, bool)
{
    // Without members the call is a plain sleep that returns 0, not EVENT_ERROR_WAIT_TIMEOUT. An
    // infinite wait is refused since no event could end it.
    if (m_events.empty())
    {
        if (timeoutMs == kInfiniteWait)
        {
            VQC_LOG_DEBUG('E', "Cannot do an infinite wait with no events on which to wait");
            return EVENTLIST_ERROR_BAD_PARAMETER;
        }
        milliseconds_sleep(static_cast<int>(timeoutMs));
        return 0;
    }

    fd_set readSet;
    fd_set writeSet;
    int maxDescriptor = -1;
    long rc = collectDescriptors(readSet, writeSet, maxDescriptor);
    if (rc != 0)
    {
        return rc;
    }

    CTimeVal timeout = CTimeVal::FromMilliseconds(timeoutMs);
    // select takes the highest descriptor plus one, not the number of descriptors.
    const int ready = qvx_select(maxDescriptor + 1, &readSet, &writeSet, nullptr, &timeout);
    if (ready == 0)
    {
        return EVENT_ERROR_WAIT_TIMEOUT;
    }
    if (ready < 0)
    {
        VQC_LOG_RETURN_CODE('E', "qvx_select", errno, nullptr, nullptr);
        return EVENT_ERROR_WAIT_FAILED;
    }
    return dispatchReady(readSet, writeSet);
}

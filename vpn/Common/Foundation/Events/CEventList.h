#pragma once

#include <sys/select.h>

#include <cstdint>
#include <vector>

class CCEvent;

// The events that one event loop waits on together with a single select: the
// persistent events first, in the order they were added, then the operation events.
// A list and the waits on it belong to the loop's thread; it has no lock.
class CEventList
{
public:
    static constexpr std::size_t MAX_EVENTS = 1024;

    CEventList() = default;
    // Detaches the remaining members; the events themselves live on.
    ~CEventList();
    CEventList(const CEventList&) = delete;
    CEventList& operator=(const CEventList&) = delete;

    // EVENTLIST_ERROR_LIMIT_EXCEEDED when full, EVENTLIST_ERROR_BAD_PARAMETER for null,
    // or the event's refusal to join.
    [[nodiscard]] long AddEvent(CCEvent* event);
    // EVENTLIST_ERROR_BAD_PARAMETER for null, EVENTLIST_ERROR_EVENT_NOT_FOUND when not a member.
    [[nodiscard]] long RemoveEvent(CCEvent* event);
    // One wait over the members; ready members are dispatched in list order on this
    // thread. EVENT_ERROR_WAIT_TIMEOUT when nothing became ready. The flag is not used.
    [[nodiscard]] long WaitOnEvents(unsigned int timeoutMs, bool unused);

private:
    [[nodiscard]] long collectDescriptors(fd_set& readSet, fd_set& writeSet, int& maxDescriptor) const;
    [[nodiscard]] long dispatchReady(fd_set& readSet, fd_set& writeSet);

    std::uint32_t m_persistentCount = 0;
    std::vector<CCEvent*> m_events;
};

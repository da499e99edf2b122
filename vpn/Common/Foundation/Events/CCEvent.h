#pragma once

#include "Common/Foundation/Events/ISignalable.h"

class CEventList;
class IEventCB;

// A waitable event built on a non-blocking self-pipe. Any thread may set it; one
// thread waits on it, alone (WaitEvent) or as a member of a CEventList. Besides
// its pipe it can watch one further descriptor, owned by the caller, for reading
// or writing, so that one wait serves both a signal and readiness of a socket.
// Several sets before one wait coalesce into one dispatch.
//
// Every descriptor must fit in a select set (below FD_SETSIZE): SetDescriptor
// refuses a larger one, a pipe above the range fails construction, and a wait
// refuses a watched descriptor beyond it with an error.
class CCEvent : public ISignalable
{
public:
    enum EVENT_TYPE : unsigned
    {
        STANDALONE = 0, // never joins a list; waited on with WaitEvent
        PERSISTENT = 1, // always part of its list's wait
        OPERATION = 2,  // part of its list's wait only while an operation is pending
    };

    enum EVENT_HANDLE_TYPE : unsigned
    {
        READ_HANDLE = 0,  // watch the descriptor for reading
        WRITE_HANDLE = 1, // watch the descriptor for writing
    };

    using EventCallback = void (*)(void* userData, int eventData);

    // An event with a plain callback; joins list when it is not null. The name is not used.
    CCEvent(long& status, CEventList* list, EVENT_TYPE type, EventCallback callback, void* userData,
            unsigned long eventData, int descriptor, EVENT_HANDLE_TYPE descriptorType, const char* name);
    // The same with a callback object.
    CCEvent(long& status, CEventList* list, EVENT_TYPE type, IEventCB* callback, void* userData,
            unsigned long eventData, int descriptor, EVENT_HANDLE_TYPE descriptorType, const char* name);
    // A standalone event without list or callback.
    CCEvent(long& status, int descriptor, EVENT_HANDLE_TYPE descriptorType, const char* name);
    // Leaves its list; closes the pipe but not the watched descriptor.
    ~CCEvent() override;
    CCEvent(const CCEvent&) = delete;
    CCEvent& operator=(const CCEvent&) = delete;

    // Writes the 2-byte token without logging; the write's result (2, or -1).
    [[nodiscard]] long Signal() override;
    // Signals the event from any thread: 0, or EVENT_ERROR_SET_FAILED (logged when log
    // is true). The pipe does not block: when it is full of unconsumed signals the set
    // fails, but the event is signalled all the same.
    [[nodiscard]] long SetEvent(bool log);
    // Clears the operation-pending mark and drains the pipe without calling back.
    [[nodiscard]] long ResetEvent();
    // Waits on this event alone; EVENT_ERROR_WAIT_TIMEOUT when nothing happened. The
    // middle flag is not used.
    [[nodiscard]] long WaitEvent(unsigned int timeoutMs, bool unused, bool invokeCallback);

    void SetOperationPending() { m_bOperationPending = true; }
    bool IsOperationPending() const { return m_bOperationPending; }
    EVENT_TYPE GetEventType() const { return m_eventType; }
    // EVENT_ERROR_BAD_PARAMETER for a descriptor that is not positive or does not fit
    // in a select set, or a type other than read or write.
    [[nodiscard]] long SetDescriptor(int descriptor, EVENT_HANDLE_TYPE type);

    // Membership, kept by CEventList.
    [[nodiscard]] long setEventList(CEventList* list);
    // Drains the pipe and, when asked, calls the callback (object before function).
    [[nodiscard]] long processSignaledEvent(bool invokeCallback);

private:
    friend class CEventList;

    CCEvent(EVENT_TYPE type, IEventCB* callbackObject, EventCallback callback, void* userData, unsigned long eventData,
            int descriptor, EVENT_HANDLE_TYPE descriptorType);
    [[nodiscard]] long basicConstructor(CEventList* list);
    [[nodiscard]] long createPipe();
    void closePipe();
    [[nodiscard]] long writeToken();

    CEventList* m_pEventList = nullptr;
    EVENT_TYPE m_eventType;
    IEventCB* m_pEventCB;
    EventCallback m_pfnEventCB;
    void* m_pUserData;
    unsigned long m_eventData;
    bool m_bOperationPending = false;
    int m_pipe[2] = {-1, -1};
    int m_descriptor;
    EVENT_HANDLE_TYPE m_descriptorType;
};

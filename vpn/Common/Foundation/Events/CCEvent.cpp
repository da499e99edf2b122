/*
 * Makes an event something select can wait for: setting it writes a token to its own pipe, whose
 * read end then becomes readable. WaitEvent watches that end, together with one outside descriptor
 * if there is one, then drains the pipe and runs the callback. Construction creates the pipe
 * before joining a list and reports through status, which the caller must check because the object
 * exists even after a failure. The destructor leaves the list and then closes the pipe.
 */
#include "Common/Foundation/Events/CCEvent.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "Common/Foundation/Events/CEventList.h"
#include "Common/Foundation/Events/IEventCB.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTimeVal.h"
#include "Common/Foundation/Utility/SystemUtilities.h"
#include "StatusCodes.h"

namespace
{

// The token a set writes: the letter and its terminating NUL.
const char kToken[2] = {'x', '\0'};

// Interrupted reads retried while draining before the drain counts as failed.
constexpr int kMaxDrainInterrupts = 100;

// FD_SET on a descriptor of FD_SETSIZE or more would write outside the set. Only the upper bound
// is tested here; callers exclude negative values themselves.
bool fitsInSelectSet(int descriptor)
{
    return descriptor < FD_SETSIZE;
}

// Reads the pipe empty; 0 when drained, -1 (errno set) on failure. A read that
// fills less than the buffer took all the pipe held, so no further read is made
// to be told that it is empty.
int drainPipe(int readEnd)
{
    char buffer[16];
    int interrupts = 0;
    for (;;)
    {
        const ssize_t got = ::read(readEnd, buffer, sizeof(buffer));
        if (got > 0)
        {
            if (static_cast<std::size_t>(got) < sizeof(buffer))
            {
                return 0;
            }
            // A full buffer may have left tokens behind, so the pipe is read again.
            continue;
        }
        // Zero means that the write end is closed; EAGAIN means that the non-blocking pipe is
        // empty. Both count as drained.
        if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
        {
            return 0;
        }
        if (errno != EINTR || ++interrupts > kMaxDrainInterrupts)
        {
            return -1;
        }
    }
}

} // namespace

CCEvent::CCEvent(EVENT_TYPE type, IEventCB* callbackObject, EventCallback callback, void* userData,
                 unsigned long eventData, int descriptor, EVENT_HANDLE_TYPE descriptorType)
    : m_eventType(type), m_pEventCB(callbackObject), m_pfnEventCB(callback), m_pUserData(userData),
      m_eventData(eventData), m_descriptor(descriptor), m_descriptorType(descriptorType)
{
}

CCEvent::CCEvent(long& status, CEventList* list, EVENT_TYPE type, EventCallback callback, void* userData,
                 unsigned long eventData, int descriptor, EVENT_HANDLE_TYPE descriptorType, const char*)
    : CCEvent(type, nullptr, callback, userData, eventData, descriptor, descriptorType)
{
    status = basicConstructor(list);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::basicConstructor", status, nullptr, nullptr);
    }
    else if (callback == nullptr)
    {
        // The pipe already exists here, and the destructor closes it.
        status = EVENT_ERROR_BAD_PARAMETER;
    }
}

CCEvent::CCEvent(long& status, CEventList* list, EVENT_TYPE type, IEventCB* callback, void* userData,
                 unsigned long eventData, int descriptor, EVENT_HANDLE_TYPE descriptorType, const char*)
    : CCEvent(type, callback, nullptr, userData, eventData, descriptor, descriptorType)
{
    status = basicConstructor(list);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::basicConstructor", status, nullptr, nullptr);
    }
    else if (callback == nullptr)
    {
        status = EVENT_ERROR_BAD_PARAMETER;
    }
}

// There is no callback, so a wait that is to succeed must pass invokeCallback as false; otherwise
// it drains the pipe and returns EVENT_ERROR_NO_CALLBACK.
CCEvent::CCEvent(long& status, int descriptor, EVENT_HANDLE_TYPE descriptorType, const char*)
    : CCEvent(STANDALONE, nullptr, nullptr, nullptr, 0, descriptor, descriptorType)
{
    status = basicConstructor(nullptr);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::basicConstructor", status, nullptr, nullptr);
    }
}

CCEvent::~CCEvent()
{
    // Leaving the list comes first, so that it does not keep an event whose pipe is closed.
    if (m_pEventList != nullptr)
    {
        const long rc = m_pEventList->RemoveEvent(this);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CEventList::RemoveEvent", rc, nullptr, nullptr);
        }
    }
    closePipe();
}

long CCEvent::basicConstructor(CEventList* list)
{
    if (m_eventType > OPERATION || (m_eventType == STANDALONE && list != nullptr))
    {
        return EVENT_ERROR_BAD_PARAMETER;
    }
    long rc = createPipe();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "createPipe", rc, nullptr, nullptr);
        return rc;
    }
    // The event joins the list only once its pipe exists. If joining fails, the pipe stays open
    // until the destructor runs.
    if (list != nullptr)
    {
        rc = list->AddEvent(this);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CEventList::AddEvent", rc, nullptr, nullptr);
            return rc;
        }
    }
    return 0;
}

long CCEvent::createPipe()
{
    // Close-on-exec, so that launched programs do not inherit the loop's pipes.
    // Both ends are non-blocking: a drain stops at an empty pipe, and a setter never
    // waits on a loop that has stopped draining.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        // -1 marks an end as not open: WaitEvent then returns EVENT_ERROR_NOT_INITIALIZED and
        // closePipe skips it.
        m_pipe[0] = m_pipe[1] = -1;
        VQC_LOG_RETURN_CODE('E', "::pipe", errno, nullptr, nullptr);
        return EVENT_ERROR_CREATE_FAILED;
    }
    // Only the read end is checked, since the write end is never put in a select set.
    if (!fitsInSelectSet(m_pipe[0]))
    {
        VQC_LOG_DEBUG('E', "Event pipe descriptor %d does not fit in a select set of %d", m_pipe[0], FD_SETSIZE);
        closePipe();
        return EVENT_ERROR_CREATE_FAILED;
    }
    return 0;
}

void CCEvent::closePipe()
{
    for (int& end : m_pipe)
    {
        if (end >= 0)
        {
            ::close(end);
            // This makes a second call harmless, as when the destructor runs after createPipe has
            // already closed the pipe.
            end = -1;
        }
    }
}

// Returns the bytes written, 2 for a whole token, or -1 with errno set. Only an interrupted write
// is retried; a full pipe fails at once with EAGAIN.
long CCEvent::writeToken()
{
    ssize_t written;
    do
    {
        written = ::write(m_pipe[1], kToken, sizeof(kToken));
    } while (written < 0 && errno == EINTR);
    return written;
}

// Unlike SetEvent, this returns the raw write result, so success is a positive number and not 0.
long CCEvent::Signal()
{
    return writeToken();
}

long CCEvent::SetEvent(bool log)
{
    if (writeToken() > 0)
    {
        return 0;
    }
    if (log)
    {
        VQC_LOG_RETURN_CODE('E', "::write", errno, nullptr, nullptr);
    }
    return EVENT_ERROR_SET_FAILED;
}

// Draining removes all waiting tokens, so several sets before one reset count as a single signal.
long CCEvent::ResetEvent()
{
    m_bOperationPending = false;
    if (drainPipe(m_pipe[0]) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::read", errno, nullptr, nullptr);
        return EVENT_ERROR_RESET_FAILED;
    }
    return 0;
}

long CCEvent::SetDescriptor(int descriptor, EVENT_HANDLE_TYPE type)
{
    // Descriptor 0 is refused because WaitEvent takes values of 0 or below as no descriptor. A
    // refused call leaves the previous descriptor in place.
    if (descriptor <= 0 || !fitsInSelectSet(descriptor) || type > WRITE_HANDLE)
    {
        return EVENT_ERROR_BAD_PARAMETER;
    }
    m_descriptor = descriptor;
    m_descriptorType = type;
    return 0;
}

long CCEvent::setEventList(CEventList* list)
{
    // Null detaches the event without further checks. Joining requires that it is on no list, so
    // moving it to another list takes a detach first.
    if (list == nullptr)
    {
        m_pEventList = nullptr;
        return 0;
    }
    if (m_pEventList != nullptr)
    {
        return EVENT_ERROR_EVENT_IS_ALREADY_ON_A_LIST;
    }
    if (m_pEventCB == nullptr && m_pfnEventCB == nullptr)
    {
        return EVENT_ERROR_NO_CALLBACK;
    }
    if (m_eventType != PERSISTENT && m_eventType != OPERATION)
    {
        return EVENT_ERROR_EVENT_TYPE_INVALID_FOR_LISTS;
    }
    m_pEventList = list;
    return 0;
}

long CCEvent::processSignaledEvent(bool invokeCallback)
{
    // The reset comes before the callback, so a set made while the callback runs stays in the pipe
    // and wakes the next wait. The other order would drain that signal unseen.
    const long rc = ResetEvent();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::ResetEvent", rc, nullptr, nullptr);
        return rc;
    }
    if (!invokeCallback)
    {
        return 0;
    }
    // The callback object takes precedence over the plain function.
    if (m_pEventCB != nullptr)
    {
        m_pEventCB->OnEventSignaled(m_pUserData, m_eventData);
    }
    else if (m_pfnEventCB != nullptr)
    {
        m_pfnEventCB(m_pUserData, static_cast<int>(m_eventData));
    }
    else
    {
        return EVENT_ERROR_NO_CALLBACK;
    }
    return 0;
}

long CCEvent::WaitEvent(unsigned int timeoutMs, bool, bool invokeCallback)
{
    if (m_pipe[0] < 0)
    {
        return EVENT_ERROR_NOT_INITIALIZED;
    }
    const bool watchDescriptor = m_descriptor > 0 && m_descriptorType <= WRITE_HANDLE;
    // A descriptor the select set cannot hold is refused, never written past the set.
    if (watchDescriptor && !fitsInSelectSet(m_descriptor))
    {
        VQC_LOG_DEBUG('E', "Descriptor %d does not fit in a select set of %d", m_descriptor, FD_SETSIZE);
        return EVENT_ERROR_BAD_HANDLE;
    }

    fd_set readSet;
    fd_set writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_SET(m_pipe[0], &readSet);
    int maxDescriptor = m_pipe[0];
    if (watchDescriptor)
    {
        FD_SET(m_descriptor, m_descriptorType == READ_HANDLE ? &readSet : &writeSet);
        maxDescriptor = std::max(maxDescriptor, m_descriptor);
    }

    CTimeVal timeout = CTimeVal::FromMilliseconds(timeoutMs);
    // select wants the highest descriptor plus one: with the pipe at 5 and the descriptor at 9, it
    // is given 10.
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
    // This also runs when only the outside descriptor is ready; the empty pipe then counts as
    // drained. Nothing here reads or writes that descriptor, so while it stays ready, the next
    // wait returns at once.
    const long rc = processSignaledEvent(invokeCallback);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::processSignaledEvent", rc, nullptr, nullptr);
    }
    return rc;
}

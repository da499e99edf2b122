/*
 * Implements a named lock that several threads can hold shared or one thread exclusively, with
 * re-entry counted per thread and a queue for those that must wait. A request tries to acquire the
 * lock under the mutex; if it can't, it is entered in the queue and its thread sleeps until a full
 * release wakes all waiters, which then try again. The front queue entry goes first, and
 * neighbouring shared requests are bundled in one entry so that they are granted together. The
 * possessor map, the state and the queue describe one situation and are changed only with the
 * mutex held. A scoped holder at the end pairs a successful lock with its release.
 */
#include "Api/Model/SharedAccessLock.h"

#include <utility>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

// A verbose line of the lock's component; the text is only built when enabled.
#define LOCK_VERBOSE(level, ...)                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_SHARED_ACCESS_LOCK, (level));         \
        if (!component.empty())                                                                                        \
        {                                                                                                              \
            VQC_LOG_VERBOSE('I', component, (level), __VA_ARGS__);                                                     \
        }                                                                                                              \
    } while (false)

// Errors skip the component check that the verbose lines make.
#define LOCK_ERROR(...) VQC_LOG_DEBUG('E', __VA_ARGS__)

// The arguments that close most lines: state, possessor count, pending count.
#define LOCK_STATUS GetLockStateStr(m_state).c_str(), m_possessors.size(), m_pendingRequests.size()

// An exclusive entry refuses company, which keeps a shared request from being bundled with a
// thread that must have the lock alone.
bool CSharedAccessLock::PendingRequests::AddSharedRequest(unsigned long thread)
{
    if (m_exclusive)
    {
        return false;
    }
    m_threads.insert(thread);
    return true;
}

// The wait object is taken over from the caller, whose pointer is empty afterwards; a null one is
// replaced by a new object. The thread id function is called on each Lock and Unlock without a
// check, so it must not be null.
CSharedAccessLock::CSharedAccessLock(const std::string& name, unsigned long (*threadId)(),
                                     std::unique_ptr<CWaitNotify>& waitNotify)
    : m_name(name), m_threadId(threadId), m_waitNotify(std::move(waitNotify))
{
    if (!m_waitNotify)
    {
        m_waitNotify = std::make_unique<CWaitNotify>();
    }
    VQC_LOG_DEBUG('I', "Shared Access Lock '%s' created", m_name.c_str());
}

CSharedAccessLock::~CSharedAccessLock()
{
    VQC_LOG_DEBUG('I', "Shared Access Lock '%s' destroyed", m_name.c_str());
}

bool CSharedAccessLock::isExclusiveKind(LockRequestType type)
{
    return type == EXCLUSIVE || type == EXCLUSIVE_FAIL_IF_EXCLUSIVE;
}

// Blocks until the lock is granted or the request fails. Returns 0 when the calling thread holds
// the lock; each such return needs its own Unlock from the same thread.
long CSharedAccessLock::Lock(LockRequestType type)
{
    const unsigned long thread = m_threadId();
    std::unique_lock<CLockableManualLock> guard(m_mutex);
    // The check relies on the order of the enumerators: a type added outside these two bounds
    // would be refused here.
    if (type < EXCLUSIVE || type > SHARED_FAIL_IF_EXCLUSIVE)
    {
        LOCK_ERROR("'%s': thread '%lu' requested invalid Lock Request Type '%d'", m_name.c_str(), thread,
                   static_cast<int>(type));
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    // Each wake-up repeats the whole request. acquireLock returning false with status 0 means that
    // the thread is in the queue and has to wait; false with another status ends the attempt.
    for (;;)
    {
        long status = 0;
        if (acquireLock(status, thread, type))
        {
            LOCK_VERBOSE(3, "'%s': thread '%lu' granted Lock Request Type '%s'", m_name.c_str(), thread,
                         GetLockRequestTypeStr(type).c_str());
            return 0;
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSharedLockAccess::acquireLock", static_cast<unsigned>(status), nullptr,
                                "'%s': thread '%lu'", m_name.c_str(), thread);
            return status;
        }
        LOCK_VERBOSE(3, "'%s': thread '%lu' waiting on lock", m_name.c_str(), thread);
        // The wait has to give up the mutex while the thread sleeps, or no other thread could get
        // into Unlock to wake it. The mutex is held again for the next attempt.
        m_waitNotify->wait(guard);
    }
}

// Records a first hold with count 1. It overwrites an existing count, so re-entry is counted in
// acquireLock instead. The state changes only for the first possessor; further shared ones find it
// already HELD_SHARED.
void CSharedAccessLock::grant(unsigned long thread, LockRequestType type)
{
    m_possessors[thread] = 1;
    if (m_state == UNLOCKED)
    {
        m_state = isExclusiveKind(type) ? HELD_EXCLUSIVE : HELD_SHARED;
    }
}

// Decides by the current state whether the thread gets the lock now, is queued or is refused. True
// means granted; false with status 0 means queued.
bool CSharedAccessLock::acquireLock(long& status, unsigned long thread, LockRequestType type)
{
    // Lock already holds this mutex, so it must let its owner in a second time. This inner hold
    // ends on return, before Lock goes to wait.
    CAutoLock lock(m_mutex);
    status = 0;
    const bool exclusive = isExclusiveKind(type);
    const auto holder = m_possessors.find(thread);

    switch (m_state)
    {
    case HELD_SHARED:
    {
        // Holders are served before the queue is looked at. If a re-entrant request had to queue
        // behind a waiting exclusive one, each would wait for the other.
        if (holder != m_possessors.end())
        {
            // A shared holder can't upgrade: the exclusive request would wait for a release that
            // includes the thread's own, so it fails at once.
            if (exclusive)
            {
                LOCK_ERROR("'%s': EXCLUSIVE RE-ENTRANT REQUEST by thread '%lu' FOR LOCK HELD SHARED, State '%s', "
                           "'%zu' threads holding lock, Pending Requests list size '%zu'",
                           m_name.c_str(), thread, LOCK_STATUS);
                status = GLOBAL_ERROR_UNEXPECTED;
                return false;
            }
            ++holder->second;
            LOCK_VERBOSE(2,
                         "'%s': Re-entrant Shared Access granted to thread '%lu', Ref Count '%u', State '%s', '%zu' "
                         "threads holding lock, Pending Requests list size '%zu'",
                         m_name.c_str(), thread, holder->second, LOCK_STATUS);
            return true;
        }
        if (exclusive)
        {
            return queueRequest(status, thread, type);
        }
        bool granted = m_pendingRequests.empty();
        if (!granted)
        {
            PendingRequests& front = m_pendingRequests.front();
            // Lets in the rest of a shared bundle. With threads 7 and 9 in the front entry, 7 may
            // take the free lock and set HELD_SHARED; 9 then arrives here, leaves the entry as its
            // last thread and removes it, which brings the next entry to the front.
            if (front.m_threads.count(thread) != 0)
            {
                if (front.m_exclusive)
                {
                    LOCK_ERROR("'%s': Internal Error: REQUEST TYPE INCOMPATIBILITY, Thread '%lu', Request Type '%s', "
                               "Pending Type '%s', Pending Count '%zu', State '%s', '%zu' threads holding lock, "
                               "Pending Requests list size '%zu'",
                               m_name.c_str(), thread, GetLockRequestTypeStr(type).c_str(), "EXCLUSIVE",
                               front.m_threads.size(), LOCK_STATUS);
                    status = GLOBAL_ERROR_UNEXPECTED;
                    return false;
                }
                front.m_threads.erase(thread);
                if (front.m_threads.empty())
                {
                    m_pendingRequests.pop_front();
                }
                granted = true;
            }
            else if (type == PRIORITY_SHARED)
            {
                // A priority request passes the queue while the lock is held shared. The entries
                // stay as they are, and an exclusive request among them waits for this holder too.
                granted = true;
            }
            else
            {
                LOCK_VERBOSE(3,
                             "'%s': Thread '%lu' not at front of pending list and shared request is not a priority "
                             "request, State '%s', '%zu' threads holding lock, Pending Requests list size '%zu'",
                             m_name.c_str(), thread, LOCK_STATUS);
                // Ordinary shared requests line up although the lock is held shared; otherwise a
                // steady flow of them could keep a waiting exclusive request out for ever.
                return queueRequest(status, thread, type);
            }
        }
        grant(thread, type);
        LOCK_VERBOSE(2,
                     "'%s': '%s' access request granted to thread '%lu', State '%s', '%zu' threads holding lock, "
                     "Pending Requests List size '%zu'",
                     m_name.c_str(), GetLockRequestTypeStr(type).c_str(), thread, LOCK_STATUS);
        return granted;
    }

    case HELD_EXCLUSIVE:
        // The exclusive holder may enter again with either kind of request, and the state stays
        // exclusive. An exclusive followed by a shared request gives count 2, so the lock is free
        // only after two Unlock calls.
        if (holder != m_possessors.end())
        {
            if (!exclusive)
            {
                LOCK_VERBOSE(3,
                             "'%s': Shared re-entrant request by thread '%lu' for lock held exclusively, State '%s', "
                             "'%zu' threads holding lock, Pending Requests list size '%zu'",
                             m_name.c_str(), thread, LOCK_STATUS);
            }
            ++holder->second;
            LOCK_VERBOSE(2,
                         "'%s': Re-entrant Exclusive Access granted to thread '%lu', Ref Count '%u', State '%s', "
                         "'%zu' threads holding lock, Pending Requests list size '%zu'",
                         m_name.c_str(), thread, holder->second, LOCK_STATUS);
            return true;
        }
        // Tested after re-entry, so these types fail only when another thread has the lock.
        if (type == EXCLUSIVE_FAIL_IF_EXCLUSIVE || type == SHARED_FAIL_IF_EXCLUSIVE)
        {
            LOCK_VERBOSE(3, "'%s': thread '%lu',request type '%s', lock held exclusively", m_name.c_str(), thread,
                         GetLockRequestTypeStr(type).c_str());
            status = GLOBAL_ERROR_RESOURCE_NOT_AVAILABLE;
            return false;
        }
        return queueRequest(status, thread, type);

    case UNLOCKED:
    {
        bool granted = m_pendingRequests.empty();
        // A free lock with a queue occurs between a full release and the retry of the woken
        // threads. A newcomer must not slip in ahead of them.
        if (!granted)
        {
            PendingRequests& front = m_pendingRequests.front();
            if (front.m_threads.count(thread) != 0)
            {
                // The waiting entry must be of the requested kind, and an exclusive entry must
                // hold this thread alone; anything else means that the queue is inconsistent.
                if (front.m_exclusive != exclusive || (exclusive && front.m_threads.size() > 1))
                {
                    LOCK_ERROR("'%s': Internal Error: REQUEST TYPE INCOMPATIBILITY. Thread '%lu', Request Type '%s', "
                               "Pending Type '%s', Pending Count '%zu', State '%s', '%zu' threads holding lock, "
                               "Pending Requests list size '%zu'",
                               m_name.c_str(), thread, GetLockRequestTypeStr(type).c_str(),
                               front.m_exclusive ? "EXCLUSIVE" : "SHARED", front.m_threads.size(), LOCK_STATUS);
                    status = GLOBAL_ERROR_UNEXPECTED;
                    return false;
                }
                front.m_threads.erase(thread);
                if (front.m_threads.empty())
                {
                    m_pendingRequests.pop_front();
                }
                granted = true;
            }
            else if (!exclusive && m_pendingRequests.size() == 1 && !front.m_exclusive)
            {
                granted = true;
            }
        }
        if (!granted)
        {
            LOCK_VERBOSE(3,
                         "'%s': Thread '%lu' not at front of pending list, State '%s', '%zu' threads holding lock, "
                         "Pending Requests list size '%zu'",
                         m_name.c_str(), thread, LOCK_STATUS);
            return queueRequest(status, thread, type);
        }
        grant(thread, type);
        LOCK_VERBOSE(2,
                     "'%s': '%s' Access granted to thread '%lu', State '%s', '%zu' threads holding lock, Pending "
                     "Requests list size '%zu'",
                     m_name.c_str(), GetLockRequestTypeStr(type).c_str(), thread, LOCK_STATUS);
        return true;
    }
    }
    // Reached only if the state is none of the three enumerators.
    return queueRequest(status, thread, type);
}

// Handles a thread that woke up but still can't have the lock. When its entry matches the request,
// status stays 0 and Lock waits again, with its place in the queue kept.
bool CSharedAccessLock::continuePending(long& status, const PendingRequests& entry, unsigned long thread,
                                        LockRequestType type)
{
    const bool exclusive = isExclusiveKind(type);
    if (entry.m_exclusive == exclusive && (!exclusive || entry.m_threads.size() == 1))
    {
        LOCK_VERBOSE(2, "'%s': thread '%lu' request continues pending", m_name.c_str(), thread);
        return false;
    }
    LOCK_ERROR("'%s': Internal Error: REQUEST TYPE INCOMPATIBILITY, Thread '%lu', Request Type '%s', Pending Type "
               "'%s', Pending Count '%zu', State '%s', '%zu' threads holding lock, Pending Requests list size '%zu'",
               m_name.c_str(), thread, GetLockRequestTypeStr(type).c_str(), entry.m_exclusive ? "EXCLUSIVE" : "SHARED",
               entry.m_threads.size(), LOCK_STATUS);
    status = GLOBAL_ERROR_UNEXPECTED;
    return false;
}

// Finds or makes the thread's place in the queue. The result is false on every path, since queuing
// grants nothing; status tells waiting (0) from failure.
bool CSharedAccessLock::queueRequest(long& status, unsigned long thread, LockRequestType type)
{
    bool exclusivePending = false;
    for (PendingRequests& entry : m_pendingRequests)
    {
        // Looking for the thread first keeps a retry from queuing it twice, and keeps an
        // EXCLUSIVE_FAIL_IF_EXCLUSIVE waiter from being refused because of its own pending entry.
        if (entry.m_threads.count(thread) != 0)
        {
            return continuePending(status, entry, thread, type);
        }
        // A priority request joins the first shared entry, even ahead of exclusive ones. With
        // exclusive A, shared B, exclusive C queued, it joins B, while an ordinary shared request
        // gets a new entry behind C.
        if (type == PRIORITY_SHARED && !entry.m_exclusive)
        {
            entry.AddSharedRequest(thread);
            LOCK_VERBOSE(2, "'%s': thread '%lu' request continues pending", m_name.c_str(), thread);
            return false;
        }
        exclusivePending = exclusivePending || entry.m_exclusive;
    }
    // These types don't line up behind another exclusive request. EXCLUSIVE_FAIL_IF_EXCLUSIVE does
    // wait when only shared requests are in its way.
    if ((type == EXCLUSIVE_FAIL_IF_EXCLUSIVE || type == SHARED_FAIL_IF_EXCLUSIVE) && exclusivePending)
    {
        LOCK_VERBOSE(3, "'%s': thread '%lu',request type '%s', an exclusive request is already pending", m_name.c_str(),
                     thread, GetLockRequestTypeStr(type).c_str());
        status = GLOBAL_ERROR_RESOURCE_NOT_AVAILABLE;
        return false;
    }
    if (type == SHARED_FAIL_IF_EXCLUSIVE)
    {
        LOCK_ERROR("'%s': SHARED_FAIL_IF_EXCLUSIVE request type not expected here", m_name.c_str());
        status = GLOBAL_ERROR_UNEXPECTED;
        return false;
    }
    // Only the last entry is considered, so the request doesn't pass an exclusive one that came
    // earlier.
    if (!isExclusiveKind(type) && !m_pendingRequests.empty() && !m_pendingRequests.back().m_exclusive)
    {
        if (!m_pendingRequests.back().AddSharedRequest(thread))
        {
            LOCK_ERROR("'%s': Internal Error: ADD SHARED REQUEST FAILED, Thread '%lu', State '%s', '%zu' threads "
                       "holding lock, Pending Requests list size '%zu'",
                       m_name.c_str(), thread, LOCK_STATUS);
            status = GLOBAL_ERROR_UNEXPECTED;
            return false;
        }
        LOCK_VERBOSE(2,
                     "'%s': Thread '%lu', bundled Request Type '%s' in Pending Requests List shared requests, State "
                     "'%s', '%zu' threads holding lock, Pending Requests list size '%zu'",
                     m_name.c_str(), thread, GetLockRequestTypeStr(type).c_str(), LOCK_STATUS);
        return false;
    }
    m_pendingRequests.emplace_back(isExclusiveKind(type), thread);
    LOCK_VERBOSE(2,
                 "'%s': Thread '%lu', added Request Type '%s' to Pending Requests List, State '%s', '%zu' threads "
                 "holding lock, Pending Requests list size '%zu'",
                 m_name.c_str(), thread, GetLockRequestTypeStr(type).c_str(), LOCK_STATUS);
    return false;
}

// Gives back one hold of the calling thread. Waiters are woken only when the last hold of the last
// possessor is gone.
long CSharedAccessLock::Unlock()
{
    const unsigned long thread = m_threadId();
    std::unique_lock<CLockableManualLock> guard(m_mutex);
    const auto holder = m_possessors.find(thread);

    if (m_state != UNLOCKED)
    {
        if (holder == m_possessors.end())
        {
            LOCK_ERROR("'%s': thread '%lu' ATTEMPTED RELEASE OF LOCK IT DOES NOT HOLD, state '%s', '%zu' threads "
                       "holding lock, Pending Requests List size '%zu'",
                       m_name.c_str(), thread, LOCK_STATUS);
            return GLOBAL_ERROR_RESOURCE_NOT_ALLOCATED;
        }
        // The new count is copied because the log line below needs it after the map entry may have
        // been erased.
        const std::uint32_t count = --holder->second;
        if (count == 0)
        {
            m_possessors.erase(holder);
            if (m_possessors.empty())
            {
                m_state = UNLOCKED;
            }
        }
        const bool released = m_state == UNLOCKED;
        LOCK_VERBOSE(2,
                     "'%s': thread '%lu' '%s', Ref Count '%u', state '%s', '%zu' threads holding lock, Pending "
                     "Requests List size '%zu'",
                     m_name.c_str(), thread, released ? "fully releases lock" : "gives up lock", count, LOCK_STATUS);
        if (released)
        {
            // The mutex is released first so that woken threads don't run straight into it. All
            // are woken because only the front entry can go on: a single wake-up could reach a
            // thread further back, which would sleep again and leave the lock idle.
            guard.unlock();
            m_waitNotify->notify_all();
        }
        return 0;
    }

    // From here the state is UNLOCKED. An empty map means a plain surplus Unlock; possessors left
    // in it contradict the state and are reported as an unexpected error.
    if (m_possessors.empty())
    {
        LOCK_ERROR("'%s': thread '%lu' ATTEMPTED RELEASE OF UNHELD LOCK, State '%s', '%zu' threads holding lock, "
                   "Pending Requests List size is '%zu'",
                   m_name.c_str(), thread, LOCK_STATUS);
        return GLOBAL_ERROR_RESOURCE_NOT_ALLOCATED;
    }
    if (holder != m_possessors.end())
    {
        // Drops the caller's stray entry, so that it doesn't count as a holder later; entries of
        // other threads are left alone.
        m_possessors.erase(holder);
        LOCK_ERROR("'%s': thread '%lu' IN LOCK POSSESSORS MAP during state '%s', '%zu' threads are holding lock, "
                   "Pending Requests List size is '%zu'",
                   m_name.c_str(), thread, LOCK_STATUS);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    LOCK_ERROR("'%s': thread '%lu', state '%s', '%zu' THREADS REMAIN IN LOCK POSSESSORS MAP, Pending Requests List "
               "size is '%zu'",
               m_name.c_str(), thread, LOCK_STATUS);
    return GLOBAL_ERROR_UNEXPECTED;
}

// Gives the names for the log lines; a value outside the enumerators becomes UNKNOWN.
std::string CSharedAccessLock::GetLockRequestTypeStr(LockRequestType type)
{
    switch (type)
    {
    case EXCLUSIVE:
        return "EXCLUSIVE";
    case SHARED:
        return "SHARED";
    case PRIORITY_SHARED:
        return "PRIORITY_SHARED";
    case EXCLUSIVE_FAIL_IF_EXCLUSIVE:
        return "EXCLUSIVE_FAIL_IF_EXCLUSIVE";
    case SHARED_FAIL_IF_EXCLUSIVE:
        return "SHARED_FAIL_IF_EXCLUSIVE";
    }
    return "UNKNOWN";
}

std::string CSharedAccessLock::GetLockStateStr(LockState state)
{
    switch (state)
    {
    case UNLOCKED:
        return "UNLOCKED";
    case HELD_EXCLUSIVE:
        return "HELD_EXCLUSIVE";
    case HELD_SHARED:
        return "HELD_SHARED";
    }
    return "UNKNOWN";
}

// Shares ownership, so the lock lives at least as long as this object. Nothing is locked until
// Lock is called.
CAutoReleaseSharedAccessLock::CAutoReleaseSharedAccessLock(std::shared_ptr<CSharedAccessLock> lock)
    : m_lock(std::move(lock))
{
}

// Must run on the thread that called Lock, since Unlock finds the hold by the calling thread's id.
// A destructor can't return the status, so a failure is only logged.
CAutoReleaseSharedAccessLock::~CAutoReleaseSharedAccessLock()
{
    if (m_locked && m_lock)
    {
        const long status = m_lock->Unlock();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSharedAccessUnlock::Unlock", static_cast<unsigned>(status), nullptr, nullptr);
        }
    }
}

long CAutoReleaseSharedAccessLock::Lock(CSharedAccessLock::LockRequestType type)
{
    if (!m_lock)
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    const long status = m_lock->Lock(type);
    if (status == 0)
    {
        // Set only on success, so a refused request leads to no Unlock. It is a flag and not a
        // count: one object covers one successful Lock.
        m_locked = true;
    }
    return status;
}

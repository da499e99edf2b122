#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Common/Foundation/Utility/CManualLock.h"

// A named shared/exclusive lock, re-entrant per thread. Threads are told apart
// by the number that the identity function returns. Requests that cannot be
// granted wait in a first-in-first-out list in which waiting shared requests are
// grouped; a priority shared request may join current shared holders while
// others wait, and the fail-if-exclusive requests are refused at once instead of
// waiting behind an exclusive owner.
class CSharedAccessLock
{
public:
    enum LockRequestType : int
    {
        EXCLUSIVE = 0,
        SHARED = 1,
        PRIORITY_SHARED = 2,
        EXCLUSIVE_FAIL_IF_EXCLUSIVE = 3,
        SHARED_FAIL_IF_EXCLUSIVE = 4
    };

    enum LockState : int
    {
        UNLOCKED = 0,
        HELD_EXCLUSIVE = 1,
        HELD_SHARED = 2
    };

    // The internal mutex in the form the standard waiting functions take.
    class CLockableManualLock : public CManualLock
    {
    public:
        void lock() { Lock(); }
        void unlock() { Unlock(); }
    };

    // Where blocked requests wait; replaceable so that tests can observe waits.
    class CWaitNotify : public std::condition_variable_any
    {
    public:
        virtual ~CWaitNotify() = default;
        virtual void notify_all() { std::condition_variable_any::notify_all(); }
        virtual void wait(std::unique_lock<CLockableManualLock>& lock) { std::condition_variable_any::wait(lock); }
    };

    // One entry of the pending list: one thread waiting for exclusive access, or
    // any number of threads waiting together for shared access.
    class PendingRequests
    {
    public:
        PendingRequests(bool exclusive, unsigned long thread) : m_exclusive(exclusive), m_threads{thread} {}
        virtual ~PendingRequests() = default;

        // Adds a thread to a shared entry; false for an exclusive entry.
        bool AddSharedRequest(unsigned long thread);

        bool m_exclusive;
        std::set<unsigned long> m_threads;
    };

    // Takes ownership of waitNotify (the caller's pointer is left empty); a
    // default wait/notify object is made when none is given.
    CSharedAccessLock(const std::string& name, unsigned long (*threadId)(), std::unique_ptr<CWaitNotify>& waitNotify);
    virtual ~CSharedAccessLock();
    CSharedAccessLock(const CSharedAccessLock&) = delete;
    CSharedAccessLock& operator=(const CSharedAccessLock&) = delete;

    // Blocks until the request is granted (0) or refused (a status code).
    [[nodiscard]] long Lock(LockRequestType type);
    // Releases one hold of the calling thread.
    [[nodiscard]] long Unlock();
    // One decision under the internal mutex: true granted; false with status 0
    // wait; false with a non-zero status refused.
    bool acquireLock(long& status, unsigned long thread, LockRequestType type);

    static std::string GetLockRequestTypeStr(LockRequestType type);
    static std::string GetLockStateStr(LockState state);

private:
    static bool isExclusiveKind(LockRequestType type);
    bool queueRequest(long& status, unsigned long thread, LockRequestType type);
    bool continuePending(long& status, const PendingRequests& entry, unsigned long thread, LockRequestType type);
    void grant(unsigned long thread, LockRequestType type);

    std::string m_name;
    unsigned long (*m_threadId)();
    CLockableManualLock m_mutex;
    std::unique_ptr<CWaitNotify> m_waitNotify;
    LockState m_state = UNLOCKED;
    std::map<unsigned long, std::uint32_t> m_possessors;
    std::list<PendingRequests> m_pendingRequests;
};

// Scope guard of a CSharedAccessLock: keeps the lock object alive and releases
// the lock when it goes, if it was obtained.
class CAutoReleaseSharedAccessLock
{
public:
    explicit CAutoReleaseSharedAccessLock(std::shared_ptr<CSharedAccessLock> lock);
    virtual ~CAutoReleaseSharedAccessLock();
    CAutoReleaseSharedAccessLock(const CAutoReleaseSharedAccessLock&) = delete;
    CAutoReleaseSharedAccessLock& operator=(const CAutoReleaseSharedAccessLock&) = delete;

    // Requests the lock and marks the guard locked when it is granted.
    [[nodiscard]] long Lock(CSharedAccessLock::LockRequestType type);
    // Marks the lock as obtained by the owner through the lock object itself.
    void setLocked() { m_locked = true; }
    bool isLocked() const { return m_locked; }

private:
    std::shared_ptr<CSharedAccessLock> m_lock;
    bool m_locked = false;
};

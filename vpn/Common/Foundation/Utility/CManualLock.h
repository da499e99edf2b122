#pragma once

#include <pthread.h>

#include <cstdint>

// Recursive mutex that counts how often it is held, the lock of nearly every
// object. Destruction releases every outstanding hold.
class CManualLock
{
public:
    // The spin count argument is kept for its callers; it has no effect.
    explicit CManualLock(unsigned long spinCount = 500);
    virtual ~CManualLock();
    CManualLock(const CManualLock&) = delete;
    CManualLock& operator=(const CManualLock&) = delete;

    // Takes the mutex (blocking); returns the new hold count.
    std::int64_t Lock();
    // Takes the mutex when it is free; false (and nothing changed) otherwise.
    bool TryLock();
    // Releases one hold; returns the remaining count, 0 (nothing done) when not held.
    std::int64_t Unlock();

private:
    pthread_mutex_t m_mutex;
    std::int64_t m_lockCount = 0;
};

// Holds a CManualLock for the life of a scope.
class CAutoLock
{
public:
    explicit CAutoLock(CManualLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CAutoLock() { m_lock.Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CManualLock& m_lock;
};

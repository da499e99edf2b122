/*
 * Builds a counted lock on a recursive pthread mutex, where Lock and Unlock change the count while
 * the mutex is held.
 */
#include "Common/Foundation/Utility/CManualLock.h"

CManualLock::CManualLock(unsigned long /*spinCount*/)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Lets a thread that holds the lock take it again in a nested call instead of blocking on
    // itself.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CManualLock::~CManualLock()
{
    while (m_lockCount > 0)
    {
        --m_lockCount;
        pthread_mutex_unlock(&m_mutex);
    }
    pthread_mutex_destroy(&m_mutex);
}

std::int64_t CManualLock::Lock()
{
    pthread_mutex_lock(&m_mutex);
    return ++m_lockCount;
}

bool CManualLock::TryLock()
{
    if (pthread_mutex_trylock(&m_mutex) != 0)
    {
        return false;
    }
    ++m_lockCount;
    return true;
}

std::int64_t CManualLock::Unlock()
{
    // Only the holder calls Unlock, so it reads its own count under the mutex.
    if (m_lockCount == 0)
    {
        return 0;
    }
    // Copied before the unlock, since another thread may change the count right after it.
    const std::int64_t remaining = --m_lockCount;
    pthread_mutex_unlock(&m_mutex);
    return remaining;
}

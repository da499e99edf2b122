/*
 * Casts pthread_self to a number, which is not the kernel's tid.
 */
#include "Common/Utility/CThread.h"

#include <pthread.h>

unsigned long CThread::GetCurrentThreadID()
{
    return static_cast<unsigned long>(pthread_self());
}

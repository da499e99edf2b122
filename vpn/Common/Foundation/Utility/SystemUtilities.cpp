#include "Common/Foundation/Utility/SystemUtilities.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTimeVal.h"
#include "StatusCodes.h"

int qvx_select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, CTimeVal* timeout)
{
    // Without a timeout every call polls; with one, an interrupted call is repeated
    // with the time left until the deadline. A failed select leaves the sets unchanged.
    struct timeval wait
    {
    };
    CTimeVal deadline;
    if (timeout != nullptr)
    {
        wait.tv_sec = static_cast<time_t>(timeout->tv_sec);
        wait.tv_usec = static_cast<suseconds_t>(timeout->tv_usec);
        deadline.TimeStamp();
        deadline += *timeout;
    }
    for (;;)
    {
        struct timeval remaining = wait;
        const int result = ::select(count, readSet, writeSet, errorSet, &remaining);
        if (result >= 0)
        {
            return result;
        }
        if (errno != EINTR)
        {
            VQC_LOG_DEBUG('E', "qvx_select failed with errno: %d", errno);
            return -1;
        }
        if (timeout != nullptr)
        {
            CTimeVal left = deadline;
            CTimeVal now;
            now.TimeStamp();
            left -= now;
            if (left.tv_sec == 0 && left.tv_usec == 0)
            {
                return 0;
            }
            wait.tv_sec = static_cast<time_t>(left.tv_sec);
            wait.tv_usec = static_cast<suseconds_t>(left.tv_usec);
        }
    }
}

void milliseconds_sleep(int milliseconds)
{
    ::usleep(static_cast<useconds_t>(milliseconds) * 1000U);
}

namespace
{
// The wall clock that every reading here takes, so that they name the same second:
// time() and the coarse clock take up a new second only at the next tick.
bool readWallClock(timespec& now)
{
    return ::clock_gettime(CLOCK_REALTIME, &now) == 0;
}
} // namespace

unsigned GetCurrentTimeMillis()
{
    timespec now{};
    if (!readWallClock(now))
    {
        return 0;
    }
    return static_cast<unsigned>(static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                                 static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL);
}

time_t GetCurrentTimeSeconds()
{
    timespec now{};
    return readWallClock(now) ? now.tv_sec : static_cast<time_t>(-1);
}

long TimeNow(struct tm* now)
{
    if (now == nullptr)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    const time_t seconds = GetCurrentTimeSeconds();
    localtime_r(&seconds, now);
    return 0;
}

long TimeNowToString(const char* format, char* buffer, unsigned size)
{
    if (format == nullptr || buffer == nullptr || size == 0)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    struct tm now
    {
    };
    TimeNow(&now);
    if (::strftime(buffer, size, format, &now) == 0)
    {
        VQC_LOG_RETURN_CODE('E', "_tcsftime", 0, nullptr, "%s", format);
        buffer[0] = '\0';
        return GLOBAL_ERROR_UNEXPECTED;
    }
    return 0;
}

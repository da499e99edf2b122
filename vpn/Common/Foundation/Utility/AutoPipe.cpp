/*
 * Creates a pipe and tracks each end by its descriptor, where -1 marks an end that Close and the
 * destructor have nothing left to do for.
 */
#include "Common/Foundation/Utility/AutoPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

AutoPipe::AutoPipe(long& status)
{
    status = 0;
    if (pipe2(m_ends, O_CLOEXEC) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "pipe", errno, nullptr, nullptr);
        m_ends[READ_END] = -1;
        m_ends[WRITE_END] = -1;
        status = GLOBAL_ERROR_UNEXPECTED;
    }
}

AutoPipe::~AutoPipe()
{
    // A destructor cannot report; closing an already closed end is harmless.
    static_cast<void>(Close(READ_END));
    static_cast<void>(Close(WRITE_END));
}

long AutoPipe::Close(const PIPE_END& end)
{
    if (m_ends[end] == -1)
    {
        return 0;
    }
    // EINTR counts as closed: Linux has released the descriptor by then, and closing it again
    // could hit one that another thread has just opened.
    if (close(m_ends[end]) != 0 && errno != EINTR)
    {
        VQC_LOG_RETURN_CODE('E', "close", errno, nullptr, nullptr);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    m_ends[end] = -1;
    return 0;
}

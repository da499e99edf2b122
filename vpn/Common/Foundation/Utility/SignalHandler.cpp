/*
 * Replaces the handler of one signal through sigaction, handing back the earlier handler only when
 * that worked.
 */
#include "Common/Foundation/Utility/SignalHandler.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"

bool install_sighdlr(int signalNumber, SignalHandlerFunc handler, SignalHandlerFunc* previous)
{
    struct sigaction action
    {
    };
    struct sigaction old
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a blocking call this signal interrupts can fail with EINTR.
    action.sa_flags = 0;
    if (::sigaction(signalNumber, &action, &old) != 0)
    {
        // Saved at once, since the calls below may change errno.
        const int error = errno;
        VQC_LOG_RETURN_CODE('E', "sigaction", error, nullptr, "Failed to install signal handler (%s). Signal# = %d.",
                            std::strerror(error), signalNumber);
        return false;
    }
    if (previous != nullptr)
    {
        *previous = old.sa_handler;
    }
    return true;
}

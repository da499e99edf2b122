// The test build of the command-line client over the real engine
// (example_signal_gate): once its signal watcher has recorded a signal, the
// watcher's thread waits at the named pipe that VQC_TEST_SIGNAL_GATE names until a
// writer has opened and closed it (tests/peers/interrupt_run.py --signal-held). What
// the agent reports meanwhile reaches the client before the signal wakes its
// request's wait. VQC_TEST_SIGNAL_GATE_POINT names another of the watcher's points
// to wait at instead ("CLISignalWatcher.stopped": the client is being torn down).
// Without the variables the build behaves as the program does.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Common/Foundation/Utility/CTestPoints.h"

namespace
{
const char* const sGate = std::getenv("VQC_TEST_SIGNAL_GATE");
const char* const sGatePoint = std::getenv("VQC_TEST_SIGNAL_GATE_POINT");

void holdAtGate(const char* name)
{
    if (sGate == nullptr ||
        std::string_view(name) != (sGatePoint != nullptr ? sGatePoint : "CLISignalWatcher.signalRecorded"))
    {
        return;
    }
    int fd = -1;
    // Opening the pipe to read waits for its writer.
    while ((fd = ::open(sGate, O_RDONLY)) < 0 && errno == EINTR)
    {
    }
    if (fd < 0)
    {
        return;
    }
    char buffer[64];
    ssize_t count = 0;
    // Read until the writer has closed it.
    while ((count = ::read(fd, buffer, sizeof(buffer))) > 0 || (count < 0 && errno == EINTR))
    {
    }
    ::close(fd);
}

const bool sInstalled = []
{
    CTestPoints::setHook(&holdAtGate);
    return true;
}();
} // namespace

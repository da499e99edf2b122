// A graphical client keeps re-attaching in the background while the agent is
// absent, with the back-off 2, 2, 2, 5 ... seconds, and reports the attempts and
// the outage once the agent is back. Runs in a private network namespace, where
// the agent stand-in takes 127.0.0.1:29754.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FullCapabilityAttach.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"

namespace
{
// Waits until the log holds count lines with text, or the time is up.
bool waitForLog(const vqc_test::LogCapture& log, const std::string& text, std::size_t count, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (log.count(text) < count)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int reattachScenario()
{
    vqc_test::LogCapture log;
    RecordingApp app;
    if (!attachWithFullCapabilities(app, ClientType_GUI))
    {
        std::fprintf(stderr, "attach refused\n");
        return 10;
    }
    // Attempts 1 to 3 fail with 2 s each; the 4th failure waits 5 s.
    if (!waitForLog(log, "Re-attaching to Agent IPC in '5' seconds", 1, std::chrono::seconds(20)) ||
        log.count("Re-attaching to Agent IPC in '2' seconds") != 3)
    {
        std::fprintf(stderr, "unexpected back-off\n");
        return 11;
    }
    auto agent = std::make_unique<vqc_test::PythonPeer>(
        "agent_standin.py", std::vector<std::string>{"--max-seconds", "30"}, vqc_test::PythonPeer::Output::Inherit);
    if (!agent->started())
    {
        return 12;
    }
    // The stand-in is meant to be listening by the 5th attempt; on a loaded machine
    // it may come later, and the report then counts the attempts made until then.
    bool reattached = waitForLog(log, "Re-attached to Agent IPC in '", 1, std::chrono::seconds(20));
    app.detach();
    agent.reset();
    const std::string attempts = std::to_string(log.count("Re-attaching to Agent IPC in '") + 1);
    if (!reattached || log.count("Re-attached to Agent IPC in '" + attempts + "' attempt(s)") != 1)
    {
        std::fprintf(stderr, "no re-attach reported after %s attempts\n", attempts.c_str());
        return 13;
    }
    return log.count("Lost connection to VPN service") == 0 && log.count("No connection to VPN service.") >= 1 ? 0 : 14;
}

TEST(ReattachBackoffTest, BacksOffWhileAbsentAndCountsTheAttemptsOnReturn)
{
    vqc_test::PrivateNamespace ns;
    vqc_test::RunResult result = ns.runFunction(reattachScenario, std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
}
} // namespace

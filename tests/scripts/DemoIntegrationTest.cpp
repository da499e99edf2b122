// scripts/demo_inside.sh, the namespace half of scripts/demo.sh (the part that
// runs the client), inside a private namespace of the test's own whose home
// folder stands for the user's real one: the command given to the demo runs
// against the stand-ins like the demo's own commands, and the client's files stay
// inside the demo's namespace.

#include <sys/stat.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "PrivateNamespace.h"

namespace
{

TEST(Demo, RunsTheGivenCommandAgainstTheStandInsAndWritesNothingInTheHomeFolder)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result =
        ns.run({"/bin/bash", VQC_SOURCE_DIR "/scripts/demo_inside.sh", "state"}, {}, std::chrono::minutes(3));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;

    // In this order.
    std::size_t from = 0;
    for (const char* text : {"$ example state\nTunnel down\n", "$ example hosts\nHost List:\n\tDemo Gateway\n",
                             "$ example connect", "Current State (1): Connected\n", "$ example stats\n",
                             "VPN Stats:", "$ example disconnect\n", "Current State (4): Disconnected\n"})
    {
        const std::size_t at = result.out.find(text, from);
        if (at == std::string::npos)
        {
            ADD_FAILURE() << "missing '" << text << "' in order in:\n" << result.out << result.err;
            break;
        }
        from = at;
    }
    for (const char* folder : {"/.vpn", "/.varek"})
    {
        struct stat status = {};
        EXPECT_NE(::stat(ns.hostPath(ns.home() + folder).c_str(), &status), 0) << folder << " written in the home";
    }
}

} // namespace

#include "PrivateNamespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace
{

TEST(PrivateNamespaceTest, FixedPathsAreTemporaryAndPrivate)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/varek/qorvelclient/in.txt", "from the test");
    const vqc_test::RunResult result = ns.runFunction(
        [&]
        {
            std::ifstream in("/opt/varek/qorvelclient/in.txt");
            std::string text;
            std::getline(in, text);
            std::ofstream("/opt/varek/qorvelclient/out.txt") << "from the child";
            const passwd* user = getpwuid(getuid());
            std::printf("read=%s home=%s HOME=%s entries=%zu\n", text.c_str(), user != nullptr ? user->pw_dir : "",
                        std::getenv("HOME"),
                        static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/opt"),
                                                          std::filesystem::directory_iterator())));
            std::fprintf(stderr, "to stderr\n");
            return 3;
        });
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_EQ(result.out, "read=from the test home=" + ns.home() + " HOME=" + ns.home() + " entries=1\n");
    EXPECT_EQ(result.err, "to stderr\n");
    EXPECT_EQ(ns.readFile("/opt/varek/qorvelclient/out.txt"), "from the child");
    EXPECT_FALSE(std::filesystem::exists("/opt/varek/qorvelclient/out.txt"));
}

TEST(PrivateNamespaceTest, LoopbackIsUpAndPortsArePrivate)
{
    // Two namespaces bind the same fixed port at once without conflict.
    vqc_test::PrivateNamespace first;
    vqc_test::PrivateNamespace second;
    auto connectToSelf = []
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(29754);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 1) != 0)
        {
            return 1;
        }
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        return connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? 0 : 2;
    };
    EXPECT_EQ(first.runFunction(connectToSelf).exitStatus, 0);
    EXPECT_EQ(second.runFunction(connectToSelf).exitStatus, 0);
}

TEST(PrivateNamespaceTest, RunsProgramsAndBoundsTheWait)
{
    vqc_test::PrivateNamespace ns;
    vqc_test::RunResult result = ns.run({"/bin/sh", "-c", "echo \"$VQC_X\"; exit 4"}, {{"VQC_X", "value"}});
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(result.out, "value\n");

    result = ns.run({"/nonexistent/program"});
    EXPECT_EQ(result.exitStatus, vqc_test::kSetupFailedStatus);
    EXPECT_NE(result.err.find("execve"), std::string::npos);

    result = ns.runFunction(
        []
        {
            pause();
            return 0;
        },
        std::chrono::milliseconds(200));
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitStatus, -1);
}

// Whatever the function throws ends the child with its own status and is named on
// its stderr: the child never unwinds into the test runner, which would otherwise
// go on running the remaining tests as a second test process.
TEST(PrivateNamespaceTest, ThrowingFunctionEndsTheChild)
{
    struct Case
    {
        std::function<int()> function;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {[]() -> int
         {
             std::printf("before the throw\n");
             throw std::runtime_error("no route to the peer");
         },
         "before the throw\n", "runFunction: the function threw std::runtime_error: no route to the peer\n"},
        {[]() -> int { throw 42; }, "", "runFunction: the function threw int\n"},
    };
    vqc_test::PrivateNamespace ns;
    for (const Case& c : cases)
    {
        const vqc_test::RunResult result = ns.runFunction(c.function);
        EXPECT_EQ(result.exitStatus, vqc_test::kFunctionThrewStatus) << result.out << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

} // namespace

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
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "PrivateFolder.h"

namespace
{

// The names of a folder's entries, in order.
std::set<std::string> entriesOf(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
    {
        text += name + ";";
    }
    return text;
}

TEST(PrivateNamespaceTest, FixedPathsAreTemporaryAndPrivate)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/varek/qorvelclient/in.txt", "from the test");
    // Inside, "/opt" shows the machine's entries (but the client's own folders) and the test's.
    std::set<std::string> expected = entriesOf("/opt");
    expected.erase(".varek");
    expected.insert("varek");
    // The test's own program stays in sight wherever the checkout lies, below "/opt" too.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const vqc_test::RunResult result = ns.runFunction(
        [&]
        {
            std::ifstream in("/opt/varek/qorvelclient/in.txt");
            std::string text;
            std::getline(in, text);
            std::ofstream("/opt/varek/qorvelclient/out.txt") << "from the child";
            const passwd* user = getpwuid(getuid());
            std::printf("read=%s home=%s HOME=%s entries=%s program=%d\n", text.c_str(),
                        user != nullptr ? user->pw_dir : "", std::getenv("HOME"), joined(entriesOf("/opt")).c_str(),
                        std::filesystem::exists(program));
            std::fprintf(stderr, "to stderr\n");
            return 3;
        });
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_EQ(result.out, "read=from the test home=" + ns.home() + " HOME=" + ns.home() +
                              " entries=" + joined(expected) + " program=1\n");
    EXPECT_EQ(result.err, "to stderr\n");
    EXPECT_EQ(ns.readFile("/opt/varek/qorvelclient/out.txt"), "from the child");
    EXPECT_FALSE(std::filesystem::exists("/opt/varek/qorvelclient/out.txt"));
    // The mount points of the machine's entries are gone from the test's folder.
    EXPECT_EQ(entriesOf(ns.hostPath("/opt")), std::set<std::string>{"varek"});
}

// A folder made private keeps the machine's entries in sight (folders, files and
// symbolic links, writable as they are) but for the hidden names; what the test
// fills replaces the machine's entry of the same name, and what the child adds
// stays in the replacement (or in the child's tmpfs).
TEST(PrivateNamespaceTest, APrivateFolderHidesOnlyWhatTheTestFills)
{
    namespace fs = std::filesystem;
    vqc_test::PrivateNamespace ns;
    const std::string machine = ns.home() + "/machine";
    const std::string replacement = ns.home() + "/replacement";
    fs::create_directories(machine + "/folder");
    fs::create_directories(replacement);
    std::ofstream(machine + "/file") << "machine's";
    std::ofstream(machine + "/folder/inner") << "inner";
    fs::create_symlink("file", machine + "/link");
    std::ofstream(machine + "/hidden") << "hidden";
    std::ofstream(machine + "/filled") << "machine's";
    std::ofstream(replacement + "/filled") << "test's";
    const auto read = [](const std::string& path)
    {
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        return fs::exists(fs::symlink_status(path)) ? text : "(none)";
    };
    const vqc_test::PrivateFolder folder(machine, {"hidden"}, replacement);
    const vqc_test::RunResult result = ns.runFunction(
        [&]
        {
            const char* step = nullptr;
            if (!folder.Mount(step))
            {
                std::perror(step);
                return 1;
            }
            std::ofstream(machine + "/added") << "child's";
            std::ofstream(machine + "/folder/written") << "child's";
            std::printf("%s %s %s %d %s %s|", read(machine + "/file").c_str(), read(machine + "/folder/inner").c_str(),
                        read(machine + "/link").c_str(), fs::is_symlink(machine + "/link"),
                        read(machine + "/hidden").c_str(), read(machine + "/filled").c_str());
            vqc_test::PrivateFolder::MakePrivate(machine, {"file"});
            std::ofstream(machine + "/fresh") << "child's";
            std::printf("%s %s %s\n", read(machine + "/file").c_str(), read(machine + "/filled").c_str(),
                        read(machine + "/fresh").c_str());
            return 0;
        });
    folder.RemoveMountPoints();

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "machine's inner machine's 1 (none) test's|(none) test's child's\n");
    EXPECT_EQ(joined(entriesOf(replacement)), "added;filled;");
    EXPECT_EQ(joined(entriesOf(machine)), "file;filled;folder;hidden;link;");
    EXPECT_EQ(read(machine + "/folder/written"), "child's");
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

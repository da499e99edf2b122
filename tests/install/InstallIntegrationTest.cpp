// "cmake --install" of this build inside a private namespace, whose /opt is its
// own: what lands under the install root (with DESTDIR: under the staging folder
// only); the installed program, which lists the hosts and connects through the
// gateway and agent stand-ins with its modules beside it; and the command-line
// client built as an application against the installed API library
// (find_package), which does the same with the install root's modules.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kRoot = "/opt/varek/qorvelclient";
const std::string kHostList = "Host List:\n\tDemo Gateway\n\tDemo Backup\n\t\n";

std::string readSource(const std::string& relativePath)
{
    std::ifstream in(std::string(VQC_SOURCE_DIR) + "/" + relativePath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Install : public testing::Test
{
protected:
    void SetUp() override
    {
        // The demo's profile, and a local policy that skips the downloader (the
        // stand-ins have none).
        m_namespace.writeFile(kRoot + "/vpn/profile/demo.xml", readSource("tests/peers/profiles/demo.xml"));
        m_namespace.writeFile(
            kRoot + "/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    }

    // cmake --install of this build with the further arguments and variables.
    void install(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables)
    {
        std::vector<std::string> argv = {VQC_CMAKE, "--install", VQC_BUILD_DIR};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const vqc_test::RunResult result = m_namespace.run(argv, variables, std::chrono::minutes(5));
        ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    }

    // The program with the arguments, its log on standard output.
    vqc_test::RunResult run(const std::string& program, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return m_namespace.run(argv, {{"VQC_LOGGING_OUTPUT", "STDOUT"}});
    }

    // "connect" with the demo's user through the demo's gateway and the agent stand-in.
    vqc_test::RunResult connect(const std::string& program)
    {
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py",
            {"--scenario", std::string(VQC_SOURCE_DIR) + "/tests/peers/profiles/demo_gateway.json", "--workdir",
             "/opt/gateway", "--trust-dir", "/opt/.varek/certificates/ca", "--max-seconds", "120", "--"});
        const std::vector<std::string> agent = vqc_test::PythonPeer::commandLine(
            "with_standin.py",
            {"--set", R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}]})", "--max-seconds", "120", "--",
             program, "connect", "vpn.example.test", "demo", "demo-password"});
        argv.insert(argv.end(), agent.begin(), agent.end());
        return m_namespace.run(argv, {{"VQC_LOGGING_OUTPUT", "STDOUT"}}, std::chrono::minutes(2));
    }

    bool exists(const std::string& insidePath) const
    {
        struct stat status = {};
        return ::stat(m_namespace.hostPath(insidePath).c_str(), &status) == 0;
    }

    vqc_test::PrivateNamespace m_namespace;
};

TEST_F(Install, PutsEveryPieceBelowTheRootAndHonoursDestdir)
{
    install({}, {{"DESTDIR", "/opt/stage"}});

    const char* const pieces[] = {
        "bin/example",
        "bin/libvqc_http_module.so",
        "bin/libvqc_netmgr_module.so",
        "debuglogconfig.json",
        "include/qorvelclient/Api/Surface/ClientIfc.h",
        "include/qorvelclient/Api/Model/ConnectPromptInfo.h",
        "include/qorvelclient/AgentEnums.h",
        "lib/libvqc_api.a",
        "lib/libvqc_foundation.a",
        "lib/cmake/qorvelclient/qorvelclientConfig.cmake",
        "lib/cmake/qorvelclient/qorvelclientConfigVersion.cmake",
        "lib/cmake/qorvelclient/qorvelclientTargets.cmake",
        "lib/cmake/qorvelclient/http_module_imports.ld",
        "lib/cmake/qorvelclient/http_module_exports.list",
    };
    for (const char* piece : pieces)
    {
        EXPECT_TRUE(exists("/opt/stage" + kRoot + "/" + piece)) << piece;
    }
    EXPECT_FALSE(exists(kRoot + "/bin")) << "written outside DESTDIR";
    EXPECT_FALSE(exists("/opt/stage" + kRoot + "/include/qorvelclient/Api/Engine/ClientIfcInternal.h"))
        << "an engine header that no public header includes";
    EXPECT_FALSE(exists("/opt/stage" + kRoot + "/include/qorvelclient/Common/Foundation/Utility/CTestPoints.h"))
        << "the tests' named points: the example program builds without them";
}

TEST_F(Install, TheInstalledProgramListsTheHostsAndConnectsWithItsModulesBesideIt)
{
    install({"--prefix", kRoot}, {});

    const vqc_test::RunResult hosts = run(kRoot + "/bin/example", {"hosts"});
    EXPECT_EQ(hosts.exitStatus, 0) << hosts.out << hosts.err;
    EXPECT_THAT(hosts.out, HasSubstr(kHostList));
    // The installed log configuration is read, and names only known components.
    EXPECT_THAT(hosts.out, HasSubstr("Custom debug log configuration file found"));
    EXPECT_THAT(hosts.out, Not(HasSubstr("Skipping entry")));

    const vqc_test::RunResult connected = connect(kRoot + "/bin/example");
    EXPECT_EQ(connected.exitStatus, 0) << connected.out << connected.err;
    EXPECT_THAT(connected.out, HasSubstr("Current State (1): Connected"));
    EXPECT_THAT(connected.out, HasSubstr("Loaded the HTTP module '" + kRoot + "/bin/libvqc_http_module.so'"));
}

TEST_F(Install, TheClientBuiltAgainstTheInstalledLibraryListsTheHostsAndConnects)
{
    install({"--prefix", kRoot}, {});
    const std::string build = "/opt/application";
    const std::vector<std::vector<std::string>> steps = {
        {VQC_CMAKE, "-S", std::string(VQC_SOURCE_DIR) + "/tests/install/app", "-B", build, "-G", "Ninja",
         "-DCMAKE_CXX_COMPILER=" VQC_CXX_COMPILER, "-DCMAKE_PREFIX_PATH=" + kRoot,
         "-DEXAMPLE_SOURCES=" + std::string(VQC_SOURCE_DIR) + "/vpn/Api/apiDoc/examples/CLI"},
        {VQC_CMAKE, "--build", build},
    };
    for (const std::vector<std::string>& step : steps)
    {
        const vqc_test::RunResult result = m_namespace.run(step, {}, std::chrono::minutes(10));
        ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    }

    const vqc_test::RunResult hosts = run(build + "/example", {"hosts"});
    EXPECT_EQ(hosts.exitStatus, 0) << hosts.out << hosts.err;
    EXPECT_THAT(hosts.out, HasSubstr(kHostList));

    const vqc_test::RunResult connected = connect(build + "/example");
    EXPECT_EQ(connected.exitStatus, 0) << connected.out << connected.err;
    EXPECT_THAT(connected.out, HasSubstr("Current State (1): Connected"));
    EXPECT_THAT(connected.out, HasSubstr("Loaded the HTTP module '" + kRoot + "/bin/libvqc_http_module.so'"));
}

} // namespace

// "example connect" against the HTTPS test gateway and the agent stand-in, in a
// private mount and network namespace, dumped as a crash or an attacker would
// dump it. Made to quit (SIGQUIT) while it waits at a prompt, the client writes no
// core: it is not dumpable. Dumped by root with gdb's gcore, which a non-dumpable
// process cannot refuse: once the gateway has accepted the password, the only copy
// left is the command-line client's own, kept for the forms until its request
// ends; once the tunnel is up, neither the password nor the session token is left.

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GatewayReplies.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::HasSubstr;

namespace
{
const std::string kPassword = "Pw-in-no-dump-7c2e";
const std::string kSession = "S3SS10N-T0KEN-in-no-dump-41d9";
// The client keeps the user name to its end, and it is too long to be held inside
// a string object: found in a dump, it shows that the dump holds the client's heap.
const std::string kUser = "alice-in-the-dump-5b0f";
const std::string kAgentEvents = "/opt/standin-events";
const std::string kGatewayEvents = "/opt/gateway-events";

using vqc_test::xmlReply;

const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                          R"(<input type="text" name="username" label="Username:"/>)"
                          R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
const std::string kComplete = R"(<config-auth client="vpn" type="complete"><session-token>)" + kSession +
                              R"(</session-token><auth id="success"/><config client="vpn" type="private">)"
                              R"(<vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
                              R"(</vpn-base-config></config></config-auth>)";

std::string gatewayScenario(const std::string& clientCertMode)
{
    return R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
           R"("tls":{"cert":"good","client_cert":")" +
           clientCertMode + R"("},"responses":[)" + xmlReply(kForm) + "," + xmlReply(kComplete) + "]}]}";
}

const std::string kAgentScenario = R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up"})";

// The memory a core file holds: its loaded segments (its notes hold the command
// line the debugger started the program with, which is not the program's memory).
class CoreMemory
{
public:
    explicit CoreMemory(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        m_core.resize(in ? static_cast<std::size_t>(in.tellg()) : 0);
        in.seekg(0);
        in.read(m_core.data(), static_cast<std::streamsize>(m_core.size()));
        Elf64_Ehdr header;
        if (m_core.size() < sizeof(header) || m_core.compare(0, SELFMAG, ELFMAG) != 0)
        {
            return;
        }
        m_core.copy(reinterpret_cast<char*>(&header), sizeof(header));
        if (header.e_type != ET_CORE || header.e_phentsize != sizeof(Elf64_Phdr) ||
            header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr) > m_core.size())
        {
            return;
        }
        for (unsigned i = 0; i < header.e_phnum; ++i)
        {
            Elf64_Phdr segment;
            m_core.copy(reinterpret_cast<char*>(&segment), sizeof(segment), header.e_phoff + i * sizeof(segment));
            if (segment.p_type == PT_LOAD && segment.p_offset + segment.p_filesz <= m_core.size())
            {
                m_segments.emplace_back(segment.p_offset, segment.p_filesz);
            }
        }
    }

    // How often text occurs in the memory; 0 for a file that is no core.
    int count(const std::string& text) const
    {
        int count = 0;
        const std::boyer_moore_searcher searcher(text.begin(), text.end());
        for (const auto& [offset, size] : m_segments)
        {
            const auto begin = m_core.begin() + static_cast<std::ptrdiff_t>(offset);
            const auto end = begin + static_cast<std::ptrdiff_t>(size);
            for (auto at = std::search(begin, end, searcher); at != end; at = std::search(at + 1, end, searcher))
            {
                ++count;
            }
        }
        return count;
    }

private:
    std::string m_core;
    std::vector<std::pair<std::size_t, std::size_t>> m_segments;
};

class CoreDumpEndToEnd : public testing::Test
{
protected:
    CoreDumpEndToEnd()
    {
        // The session goes to the agent with the start parameters: the local policy
        // skips the downloader.
        m_namespace.writeFile(
            "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    }

    vqc_test::PrivateNamespace m_namespace;
};

// gdb runs the client and stops it twice: when its application has heard that the
// attempt is authenticated (the Connecting state, after the gateway accepted the
// password and sent the session), and when the request is over, the tunnel up,
// before the client's objects go. Each time gcore dumps it.
TEST_F(CoreDumpEndToEnd, DumpsHoldOnlyTheClientsOwnPasswordOnceItIsAcceptedAndNoSecretOnceConnected)
{
    const std::string authenticatedCore = "/opt/authenticated.core";
    const std::string endedCore = "/opt/ended.core";
    std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
        "gateway_standin.py",
        {"--scenario", gatewayScenario("none"), "--workdir", "/opt/gateway", "--events", kGatewayEvents, "--trust-dir",
         "/opt/.varek/certificates/ca", "--max-seconds", "90", "--"});
    const std::vector<std::string> agent = vqc_test::PythonPeer::commandLine(
        "with_standin.py", {"--set", kAgentScenario, "--events", kAgentEvents, "--max-seconds", "90", "--"});
    argv.insert(argv.end(), agent.begin(), agent.end());
    // The first stop is at the first instruction of the state callback, where $esi
    // holds the state, for Connecting (0); the dump is taken once it has returned.
    const std::vector<std::string> gdb = {"gdb",
                                          "-nx",
                                          "-batch",
                                          "-iex",
                                          "set debuginfod enabled off",
                                          "-ex",
                                          "handle all nostop noprint pass",
                                          "-ex",
                                          "tbreak *'CLIClientImpl::StateCB' if $esi == 0",
                                          "-ex",
                                          "run",
                                          "-ex",
                                          "finish",
                                          "-ex",
                                          "gcore " + authenticatedCore,
                                          "-ex",
                                          "tbreak CLIClientImpl::~CLIClientImpl",
                                          "-ex",
                                          "continue",
                                          "-ex",
                                          "gcore " + endedCore,
                                          "-ex",
                                          "kill",
                                          "--args",
                                          EXAMPLE_PATH,
                                          "connect",
                                          "gateway.test",
                                          kUser,
                                          kPassword};
    argv.insert(argv.end(), gdb.begin(), gdb.end());
    const vqc_test::RunResult result = m_namespace.run(argv, {}, std::chrono::seconds(120));

    ASSERT_FALSE(result.timedOut) << result.out << result.err;
    // The road went as far as the tunnel, and the answers reached the gateway.
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected")) << result.err;
    EXPECT_THAT(m_namespace.readFile(kGatewayEvents), HasSubstr(kPassword));
    EXPECT_THAT(m_namespace.readFile(kAgentEvents), HasSubstr(kSession));
    // The user name, which the client keeps, shows that each file holds its memory.
    const CoreMemory authenticated(m_namespace.hostPath(authenticatedCore));
    ASSERT_GT(authenticated.count(kUser), 0) << "no dump at Connecting\n" << result.out << result.err;
    // The command-line client's own copy: a later form may still ask for it.
    EXPECT_LE(authenticated.count(kPassword), 1);
    const CoreMemory ended(m_namespace.hostPath(endedCore));
    ASSERT_GT(ended.count(kUser), 0) << "no dump at the end\n" << result.out << result.err;
    EXPECT_EQ(ended.count(kPassword), 0);
    EXPECT_EQ(ended.count(kSession), 0);
}

// The gateway demands a client certificate, and the only one the profile allows
// has its key under a password: the client asks for it on its input, which the test
// holds open and never writes to.
TEST_F(CoreDumpEndToEnd, ClientQuitWhileWaitingAtAPromptWritesNoCore)
{
    m_namespace.writeFile(
        "/opt/varek/qorvelclient/vpn/profile/gateway.xml",
        vqc_test::gatewayProfile("<CertificateMatch><DistinguishedName><DistinguishedNameDefinition Operator=\"Equal\" "
                                 "Wildcard=\"Disabled\" MatchCase=\"Enabled\"><Name>CN</Name><Pattern>client-locked"
                                 "</Pattern></DistinguishedNameDefinition></DistinguishedName></CertificateMatch>"));
    const std::string workingDirectory = "/opt/client-cwd";
    m_namespace.writeFile(workingDirectory + "/.keep", "");
    const std::string prompt = "Please enter your Certificate store password.";
    const vqc_test::RunResult result = m_namespace.runFunction(
        [&]
        {
            vqc_test::PythonPeer gateway("gateway_standin.py",
                                         {"--scenario", gatewayScenario("required"), "--workdir", "/opt/gateway",
                                          "--trust-dir", "/opt/.varek/certificates/ca", "--client-store",
                                          m_namespace.home() + "/.varek/certificates", "--max-seconds", "90",
                                          "--announce-port"});
            vqc_test::PythonPeer agent("agent_standin.py", {"--max-seconds", "90", "--set", kAgentScenario});
            if (gateway.port() == 0 || !agent.started())
            {
                std::printf("the stand-ins did not start\n");
                return 1;
            }
            // The agent's first line is its listening event.
            static_cast<void>(agent.port());
            // A dumpable process would leave its core in its working directory.
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            int input[2];
            int output[2];
            if (setrlimit(RLIMIT_CORE, &unlimited) != 0 || pipe2(input, O_CLOEXEC) != 0 ||
                pipe2(output, O_CLOEXEC) != 0)
            {
                std::perror("set-up");
                return 1;
            }
            const pid_t client = fork();
            if (client == 0)
            {
                // A test run started in the background has SIGQUIT ignored.
                signal(SIGQUIT, SIG_DFL);
                dup2(input[0], STDIN_FILENO);
                dup2(output[1], STDOUT_FILENO);
                if (chdir(workingDirectory.c_str()) == 0)
                {
                    execl(EXAMPLE_PATH, EXAMPLE_PATH, "connect", "gateway.test", kUser.c_str(), kPassword.c_str(),
                          static_cast<char*>(nullptr));
                }
                _exit(127);
            }
            close(input[0]);
            close(output[1]);
            std::string printed;
            char buffer[4096];
            ssize_t count = 0;
            while (printed.find(prompt) == std::string::npos && (count = read(output[0], buffer, sizeof(buffer))) > 0)
            {
                printed.append(buffer, static_cast<std::size_t>(count));
            }
            kill(client, SIGQUIT);
            int status = 0;
            waitpid(client, &status, 0);
            std::printf("%s\nended by signal %d, core dumped: %s\n", printed.c_str(),
                        WIFSIGNALED(status) ? WTERMSIG(status) : 0, WCOREDUMP(status) ? "yes" : "no");
            close(input[1]);
            close(output[0]);
            return 0;
        },
        std::chrono::seconds(120));

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("User Message: " + prompt));
    EXPECT_THAT(result.out, HasSubstr("ended by signal 3, core dumped: no"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_namespace.hostPath(workingDirectory)))
    {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(left, testing::ElementsAre(".keep"));
}

} // namespace

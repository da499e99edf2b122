#pragma once

// Runs a program, or a function in a forked child, inside a private mount and
// network namespace, so that tests can use the system's fixed paths and ports
// without touching the machine and can run in parallel.
//
// Inside the namespace:
//   - every mount is private, so nothing propagates back to the machine;
//   - the network has only the loopback interface, and it is up;
//   - "/opt" is the test's own temporary directory, through which every entry of
//     the machine's "/opt" shows as it is (a checkout below it included; see
//     PrivateFolder) but "varek" and ".varek": the client's installation
//     "/opt/varek/qorvelclient" and the machine certificate store start empty.
//     What a test puts below "/opt" is its own, under names the machine's "/opt"
//     does not use;
//   - the current user's home directory, in the password database and in HOME,
//     is a fresh temporary directory.
// The temporary directories live on the host side and are removed when the
// PrivateNamespace object goes; files can be placed before a run and read after
// it with writeFile / readFile, which take paths as seen inside the namespace.
//
//     PrivateNamespace ns;
//     ns.writeFile("/opt/varek/qorvelclient/debuglogconfig.json", R"({"vpn_api": 2})");
//     RunResult r = ns.run({programPath, "arg"}, {{"VQC_LOGGING_OUTPUT", "STDOUT"}});
//     EXPECT_EQ(r.exitStatus, 0) << r.err;
//
// Entering the namespaces needs root (tests run as root). The namespaces are
// always entered in a forked child: a multi-threaded process cannot unshare its
// mount namespace. runFunction runs arbitrary code after fork, so call it only
// from a single-threaded test process (the function itself may start threads).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vqc_test
{

class PrivateFolder;

struct RunResult
{
    // The exit status, or -1 when the child was killed by a signal or timed out.
    int exitStatus = -1;
    // The signal that ended the child, 0 when it exited.
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Exit status of a child whose namespace could not be set up (the reason is on its stderr).
constexpr int kSetupFailedStatus = 125;
// Exit status of a runFunction child whose function threw (what it threw is on its stderr).
constexpr int kFunctionThrewStatus = 123;

class PrivateNamespace
{
public:
    PrivateNamespace();
    ~PrivateNamespace();
    PrivateNamespace(const PrivateNamespace&) = delete;
    PrivateNamespace& operator=(const PrivateNamespace&) = delete;

    // The current user's home directory inside the namespace.
    const std::string& home() const { return m_home; }

    // Where a path below "/opt" or the home directory, as seen inside the
    // namespace, lies on the host; empty for any other path.
    std::string hostPath(const std::string& insidePath) const;
    // Writes a file (creating its folders) at a path as seen inside the namespace.
    void writeFile(const std::string& insidePath, const std::string& contents, mode_t mode = 0644) const;
    // Reads a file at a path as seen inside the namespace; empty when missing.
    std::string readFile(const std::string& insidePath) const;

    // Runs argv[0] with the arguments, the test's environment plus the given
    // variables, and the bounded wait; stdout and stderr are captured.
    RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Runs the function in a forked child inside the namespace; its result is the
    // child's exit status. stdout and stderr are captured. A function that throws
    // ends the child with kFunctionThrewStatus, naming what it threw on stderr.
    RunResult runFunction(const std::function<int()>& function,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

private:
    RunResult runChild(const std::function<void()>& childBody, std::chrono::milliseconds timeout) const;
    void enterNamespace(const PrivateFolder& opt) const;

    std::string m_root;
    std::string m_opt;
    std::string m_home;
    std::string m_passwd;
};

} // namespace vqc_test

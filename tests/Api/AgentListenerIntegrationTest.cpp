/*
 * Starts real listening processes under chosen users and checks that both system readers of
 * AgentListenerCheck report the expected count and trust. For each case the test enters a new
 * namespace, where startListener forks a child that binds, listens and signals over a pipe. Both
 * readers then run against that same child, and closing a second pipe lets it exit. Creating
 * listeners for several uids needs the right to change user ids inside the namespace.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "AgentListenerCheckProbe.h"
#include "PrivateNamespace.h"

namespace
{

constexpr unsigned short kPort = 29754;
constexpr uid_t kUser = 1000;
// Must be neither root nor kUser, since the cases expect those two to be trusted.
constexpr uid_t kOtherUser = 65534;

struct Listener
{
    uid_t owner;
    int family;
    const char* address;
    unsigned short port;
};

// Starts a process that listens as the owner and stays until holdWrite closes.
// Returns its pid, or -1.
pid_t startListener(const Listener& listener, int& holdWrite)
{
    // ready carries one byte from child to parent once the socket listens; hold carries no data,
    // and its closing tells the child to leave.
    int ready[2];
    int hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0)
    {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        close(ready[0]);
        // Without this the child would itself keep the write end open, and its read on hold would
        // never see end of file.
        close(hold[1]);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (listener.family == AF_INET)
        {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(listener.port);
            inet_pton(AF_INET, listener.address, &v4->sin_addr);
            length = sizeof(*v4);
        }
        else
        {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(listener.port);
            inet_pton(AF_INET6, listener.address, &v6->sin6_addr);
            length = sizeof(*v6);
        }
        // A socket belongs to the user who made it.
        if (setresgid(listener.owner, listener.owner, listener.owner) != 0 ||
            setresuid(listener.owner, listener.owner, listener.owner) != 0)
        {
            perror("setresuid");
            _exit(1);
        }
        // Created only after the ids have changed, so that the socket gets the owner's uid. The
        // group is changed before the user because a process that has given up root normally may
        // no longer change its group.
        const int socket = ::socket(listener.family, SOCK_STREAM, 0);
        if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(socket, 1) != 0)
        {
            perror("listener");
            _exit(1);
        }
        const char byte = 1;
        char ignored;
        // The byte is sent only after listen has succeeded, so the parent cannot look too early.
        // The read then blocks until the parent closes its end and returns 0, which counts as
        // success.
        if (write(ready[1], &byte, 1) != 1 || read(hold[0], &ignored, 1) < 0)
        {
            _exit(1);
        }
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which must
        // not run or be flushed twice.
        _exit(0);
    }
    // With the parent's copy closed, a child that dies before writing makes the read below return
    // 0 instead of blocking forever.
    close(ready[1]);
    close(hold[0]);
    char byte = 0;
    const bool started = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    holdWrite = hold[1];
    return started ? child : -1;
}

// Real listeners in a private network namespace, judged through the socket
// diagnostics and through the socket tables: both give the same answer.
TEST(AgentListenerIntegrationTest, DiagnosticsAndTablesAgreeOnRealListeners)
{
    struct Case
    {
        const char* name;
        Listener listener;
        unsigned found;
        bool trusted;
    };
    const Case cases[] = {
        {"another user on loopback", {kOtherUser, AF_INET, "127.0.0.1", kPort}, 1, false},
        {"another user on the IPv4 wildcard", {kOtherUser, AF_INET, "0.0.0.0", kPort}, 1, false},
        {"another user on the IPv6 wildcard", {kOtherUser, AF_INET6, "::", kPort}, 1, false},
        {"the trusted user on loopback", {kUser, AF_INET, "127.0.0.1", kPort}, 1, true},
        {"root on loopback", {0, AF_INET, "127.0.0.1", kPort}, 1, true},
        {"another loopback address", {kOtherUser, AF_INET, "127.0.0.2", kPort}, 0, true},
        {"another port", {kOtherUser, AF_INET, "127.0.0.1", kPort + 1}, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so a listener from one case cannot occupy the port or be
        // counted in the next.
        vqc_test::PrivateNamespace ns;
        const vqc_test::RunResult result = ns.runFunction(
            [&c]
            {
                int hold = -1;
                const pid_t listener = startListener(c.listener, hold);
                if (listener < 0)
                {
                    // Distinct from the mismatch count, which is at most 2.
                    return 10;
                }
                int mismatches = 0;
                for (const bool diag : {true, false})
                {
                    // Reset for each reader, so the second result owes nothing to the first.
                    unsigned found = 0;
                    bool trusted = true;
                    const long status = diag ? AgentListenerCheckProbe::QuerySocketDiag(kPort, kUser, found, trusted)
                                             : AgentListenerCheckProbe::ReadProcTables(kPort, kUser, found, trusted);
                    if (status != 0 || found != c.found || trusted != c.trusted)
                    {
                        std::fprintf(stderr, "%s: status %ld, found %u, trusted %d\n", diag ? "diag" : "tables", status,
                                     found, trusted ? 1 : 0);
                        ++mismatches;
                    }
                }
                // Must come before waitpid: the child leaves only when this end closes, so waiting
                // first would hang.
                close(hold);
                waitpid(listener, nullptr, 0);
                return mismatches;
            });
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
}

} // namespace

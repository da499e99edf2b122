#include <malloc.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Api/apiDoc/examples/CLI/CLIClientImpl.h"

namespace
{
// Blocks up to this size come from the heap rather than from a mapping of their own.
constexpr int kLargestHeapBlock = 4 * 1024 * 1024;

void printUsage()
{
    printf("usage: example [connect <host> <username> <pswd>, disconnect, stats, state, hosts, defaultHost, "
           "showGroups <host>]\n");
}
} // namespace

int main(int argc, char** argv)
{
    // The run holds secrets (the password, the gateway session, the agent's session
    // key): no core dump is written and no process of the same user may attach.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    {
        perror("prctl(PR_SET_DUMPABLE)");
        return 1;
    }
    // A profile is read whole and parsed through buffers of a few hundred kilobytes.
    // Mapped, each is faulted in page by page and handed back when freed; taken from
    // the heap, the pages they leave are reused by the host lists built next.
    static_cast<void>(mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock));
    const std::string command = argc < 2 ? "" : argv[1];
    // Every printed line reaches a pipe at once, so a script that reads the
    // output sees the progress of a request while it runs. The profile listings
    // print one answer and end: they are written in as few writes as it takes.
    const bool printsOneAnswer = command == "hosts" || command == "defaultHost";
    setvbuf(stdout, nullptr, printsOneAnswer ? _IOFBF : _IOLBF, 0);
    // A key's password is read from standard input: unbuffered, no stdio buffer
    // keeps a copy of it after the line is read.
    setvbuf(stdin, nullptr, _IONBF, 0);
    if (argc < 2)
    {
        printUsage();
        return 0;
    }
    const bool isConnect = command == "connect" && argc >= 5;
    // The password leaves the command line at once, so that the process list
    // does not show it for the length of the run.
    SecureString<std::string> password;
    if (isConnect)
    {
        password = SecureString<std::string>::GetAndClear(argv[4]);
    }
    if (isConnect && argc > 6)
    {
        std::string extra;
        for (int i = 6; i < argc; ++i)
        {
            extra += std::string(" ") + argv[i];
        }
        printf("Unexpected arguments after the group:%s\n", extra.c_str());
        printUsage();
        return 1;
    }

    CLIClientImpl client;
    bool runLoop = true;
    if (command == "hosts")
    {
        client.printHostList();
        return 0;
    }
    if (command == "defaultHost")
    {
        client.printDefaultHost();
        return 0;
    }
    client.watchSignals();
    if (!client.attach(ClientType_CLI, true, true))
    {
        printf("Failed to contact vpn service, check log\n");
        return client.exitStatus(1);
    }
    if (client.interruptSignal() != 0)
    {
        // Interrupted while attaching: no request is started.
        runLoop = false;
    }
    else if (isConnect)
    {
        client.connect(argv[2], argv[3], password, argc == 6 ? argv[5] : "");
        // The client keeps its own copy for the gateway's form.
        SecureString<std::string>::Reset(password);
    }
    else if (command == "disconnect")
    {
        client.disconnect();
    }
    else if (command == "stats")
    {
        client.getStats();
    }
    else if (command == "state")
    {
        client.SetRequestType(REQ_STATE);
        printf("%s\n", client.isConnected(false) ? "Tunnel up" : "Tunnel down");
    }
    else if (command == "showGroups" && argc == 3)
    {
        client.showGroups(argv[2]);
    }
    else
    {
        runLoop = false;
        printUsage();
    }
    int status = 0;
    if (runLoop && (!client.ProcessEvents() || client.connectFailed()))
    {
        status = 1;
    }
    client.detach();
    return client.exitStatus(status);
}

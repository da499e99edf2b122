#include <cstdio>

// The command-line client. Until the client API is built, every command reports
// that the VPN service cannot be reached.
int main(int argc, char** /*argv*/)
{
    if (argc < 2)
    {
        printf("usage: example [connect <host> <username> <pswd>, disconnect, stats, state, hosts, defaultHost, "
               "showGroups <host>]\n");
        return 0;
    }
    printf("Failed to contact vpn service, check log\n");
    return 1;
}

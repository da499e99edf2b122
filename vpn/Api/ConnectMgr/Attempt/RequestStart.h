#pragma once

#include <list>
#include <memory>
#include <string>

class RequestCancel;

// What a connect request was taken with, handed to its attempt when the attempt
// begins on the manager's thread (filled from the request there): the host asked
// for and its backup hosts, the tunnel group asked for, whether the attempt
// starts from scratch (false for the attempt a tunnel-group change starts),
// whether the request only shows the gateway's groups, and whether the attempt
// starts a request (false when it goes on with the request of the attempt before
// it: a tunnel-group change, a new connection), and the record of the request it
// runs for (see RequestCancel), which every attempt is given. The stand-in attempt
// between two requests starts with the record of the request that ended and
// nothing else; the attempt before the first request with the record of that time.
struct RequestStart
{
    std::string connectHost;
    std::list<std::string> backupHosts;
    std::string connectGroup;
    bool freshConnection = true;
    bool groupListOnly = false;
    bool newRequest = true;
    std::shared_ptr<RequestCancel> request;
};

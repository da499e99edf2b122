#pragma once

#include <string>

#include "Common/Network/DnsRecords.h"

class CIPAddrList;

// The owner of a CDNSRequest. Both operations are called on the thread that steps
// the request's execution context (or inside Query).
class IDNSRequestCB
{
public:
    // The one completion of a query: status 0 with at least one record, or a failure
    // with an empty list. name is the question as sent (the reverse name of a PTR
    // query). The records belong to the request; copy what is needed. The request
    // must not be destroyed inside this call.
    virtual void OnDNSRequestComplete(long status, const std::string& name, const DnsResponseList& records) = 0;
    // Fills the servers to ask. GLOBAL_ERROR_NOT_IMPLEMENTED means the owner has none
    // of its own and the default servers are used; any other failure ends the query.
    [[nodiscard]] virtual long GetDnsServers(CIPAddrList& servers) = 0;
    virtual ~IDNSRequestCB() = default;
};

#pragma once

#include <memory>

class CTransport;

// Where the engine and the gateway conversation get their HTTP transport, from
// the HTTP module (CHttpModule), which the first call loads unless the
// certificate stores loaded it already.
class CTransportFactory
{
public:
    // A new libcurl transport, or null with status set: CTRANSPORT_ERROR_INIT when
    // the module could not be loaded, else the failure of the transport's
    // construction (logged by the transport).
    static std::unique_ptr<CTransport> CreateTransport(long& status);
};

#pragma once

#include <memory>
#include <string>

class ApiRunnable;
class IHeadendSelectionCB;
class ProxyIfc;

// Where the engine gets a headend selection: the selection probes the secure
// gateways over HTTP, so it lives in the HTTP module, which the first call loads.
class CHeadendSelectionFactory
{
public:
    // A selection for client (the engine), ready to run on an ApiThread with a copy
    // of proxy for its probes; the caller keeps it until that thread has been joined.
    // Null with status set when the module could not be loaded
    // (CTRANSPORT_ERROR_INIT) or the selection cannot run (its status).
    static std::unique_ptr<ApiRunnable> Create(long& status, IHeadendSelectionCB* client,
                                               const std::string& lastHostName, unsigned reason, const ProxyIfc& proxy);
};

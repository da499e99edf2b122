// The entry of the HTTP module (libvqc_http_module.so): the table that
// CHttpModule reads after loading the module.
#include <curl/curl.h>

#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "Common/Http/CurlMemory.h"
#include "Common/Http/Loader/HttpModuleAbi.h"
#include "Common/Http/Module/CCertHelperModule.h"

namespace
{
long initialize()
{
    return static_cast<long>(InitCurlGlobal());
}

void cleanup()
{
    curl_global_cleanup();
}

CTransport* createTransport(long& status)
{
    return new CTransportCurlStatic(status);
}

ICertHelper* createCertHelper(long& status, unsigned int storeMask, const std::string& userName)
{
    return new CCertHelperModule(status, storeMask, userName);
}

IConnectIfc* createConnectIfc(long& status, ConnectProtocolType protocol, IConnectIfcCB* cb)
{
    return new ConnectIfc(status, protocol, cb);
}

const HttpModuleEntry kEntry{kHttpModuleAbiVersion, &initialize,       &cleanup,
                             &createTransport,      &createCertHelper, &createConnectIfc};
} // namespace

extern "C" __attribute__((visibility("default"))) const HttpModuleEntry* vqc_http_module_entry()
{
    return &kEntry;
}

// The entry of the HTTP module (libvqc_http_module.so): the table that
// CHttpModule reads after loading the module.
#include <curl/curl.h>

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Api/Gateway/Conversation/TransportSettings.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "Common/Http/CurlMemory.h"
#include "Common/Http/Loader/HttpModuleAbi.h"
#include "Common/Http/Module/CCertHelperModule.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/CodeSign/CVerifyFileSignatureCollective.h"
#include "CommonCrypt/SCEP/CScepSubjectName.h"

namespace
{
// Runs libcurl's process-wide setup, which has to come before the transports are used; the result
// code is only widened to long.
long initialize()
{
    return static_cast<long>(InitCurlGlobal());
}

// The counterpart of initialize, to be called once libcurl is no longer in use by the module's
// objects.
void cleanup()
{
    curl_global_cleanup();
}

// The object is returned even when status reports a failure, so the caller has to dispose of it in
// both cases. The same holds for the other creators that take a status.
CTransport* createTransport(long& status)
{
    return new CTransportCurlStatic(status, std::make_unique<TransportSettings>());
}

ICertHelper* createCertHelper(long& status, unsigned int storeMask, const std::string& userName)
{
    return new CCertHelperModule(status, storeMask, userName);
}

IConnectIfc* createConnectIfc(long& status, ConnectProtocolType protocol, IConnectIfcCB* cb)
{
    return new ConnectIfc(status, protocol, cb);
}

ApiRunnable* createHeadendSelection(long& status, IHeadendSelectionCB* client, const std::string& lastHostName,
                                    unsigned reason, const ProxyIfc& proxy)
{
    auto* selection = new CHeadendSelection(status, client, lastHostName, reason);
    if (status == 0)
    {
        // The selection gets its own heap copy, so it does not depend on the caller's proxy object
        // staying alive. After a failed construction no copy is made.
        selection->SetProxy(new ProxyIfc(proxy));
    }
    return selection;
}

IScepSubjectName* createScepSubjectName()
{
    return new CScepSubjectName();
}

IVerifyFileSignature* createFileSignatureVerifier(long& status)
{
    // This constructor reports no status, so success is set here to keep the out value defined.
    status = 0;
    return new CVerifyFileSignatureCollective();
}

// Filled by position: the order must match the members of HttpModuleEntry, with the ABI version
// first.
const HttpModuleEntry kEntry{kHttpModuleAbiVersion,
                             &initialize,
                             &cleanup,
                             &createTransport,
                             &createCertHelper,
                             &createConnectIfc,
                             &createHeadendSelection,
                             &createScepSubjectName,
                             &createFileSignatureVerifier};
} // namespace

// C linkage keeps the symbol name unmangled for lookup by name, and default visibility exports it
// even in a build that hides symbols. The table is static, so the pointer holds while the module
// is loaded and is not to be freed.
extern "C" __attribute__((visibility("default"))) const HttpModuleEntry* vqc_http_module_entry()
{
    return &kEntry;
}

/*
 * Gets an HTTP transport through the module's entry table, loading the module if needed, and
 * passes its ownership to the caller.
 */
#include "Common/Http/Loader/CTransportFactory.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CTransport.h"
#include "Common/Http/Loader/CHttpModule.h"

std::unique_ptr<CTransport> CTransportFactory::CreateTransport(long& status)
{
    const HttpModuleEntry* entry = nullptr;
    status = CHttpModule::Acquire(entry);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHttpModule::Acquire", status, nullptr, "no HTTP transport can be made");
        return nullptr;
    }
    std::unique_ptr<CTransport> transport(entry->createTransport(status));
    if (status != 0)
    {
        // Destroys a transport whose construction failed, so a non-zero status always comes with
        // null.
        transport.reset();
    }
    return transport;
}

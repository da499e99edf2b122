/*
 * Creates a gateway conversation through the creation function of the acquired HTTP module and
 * reports a failure of either step in result.
 */
#include "Api/Gateway/CConnectIfcFactory.h"

#include "Api/Gateway/IConnectIfc.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/Loader/CHttpModule.h"

std::unique_ptr<IConnectIfc> CConnectIfcFactory::CreateConnectIfc(long& result, ConnectProtocolType protocol,
                                                                  IConnectIfcCB* cb)
{
    const HttpModuleEntry* entry = nullptr;
    result = CHttpModule::Acquire(entry);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHttpModule::Acquire", result, nullptr, "no gateway conversation can be made");
        return nullptr;
    }
    // Ownership is taken before result is checked, so an object returned along with a failure
    // status is destroyed and the caller gets null.
    std::unique_ptr<IConnectIfc> conversation(entry->createConnectIfc(result, protocol, cb));
    if (result != 0)
    {
        conversation.reset();
    }
    return conversation;
}

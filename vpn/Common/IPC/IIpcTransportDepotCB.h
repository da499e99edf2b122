#pragma once

#include "Common/IPC/IIpcTransportBaseCB.h"

// The depot side of an IPC connection: also given the peer's registration requests.
class IIpcTransportDepotCB : public IIpcTransportBaseCB
{
public:
    virtual void OnNegotiateMessageTypesRequest(CIpcMessage& message, void* user) = 0;
};

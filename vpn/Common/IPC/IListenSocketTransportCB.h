#pragma once

#include "Common/IPC/CAcceptedSocketInfo.h"
#include "Common/IPC/ISocketTransportCB.h"

// The user of a listening transport: given every accepted connection. A result of 0
// means the user has taken the descriptor; otherwise the listener closes it.
class IListenSocketTransportCB : public ISocketTransportCB
{
public:
    [[nodiscard]] virtual long OnSocketAcceptComplete(long status, CAcceptedSocketInfo& info) = 0;
};

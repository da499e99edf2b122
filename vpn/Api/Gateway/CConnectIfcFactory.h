#pragma once

#include <memory>

#include "AgentEnums.h"

class IConnectIfc;
class IConnectIfcCB;

// Where the connection manager gets the gateway conversation of an attempt.
class CConnectIfcFactory
{
public:
    // A new conversation with its own transport, or null with result set to the
    // failure (logged) when none can be made. cb (may be null) answers the
    // conversation's questions; it must outlive the conversation.
    static std::unique_ptr<IConnectIfc> CreateConnectIfc(long& result, ConnectProtocolType protocol, IConnectIfcCB* cb);
};

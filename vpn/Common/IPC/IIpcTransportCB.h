#pragma once

#include <string>

#include "Common/IPC/IIpcTransportBaseCB.h"

// The client side of an IPC connection: also told how its registration ended and
// when another application registered with the depot.
class IIpcTransportCB : public IIpcTransportBaseCB
{
public:
    virtual void OnNegotiateMessageTypesComplete(long result, unsigned bitmap, std::string& applicationName,
                                                 unsigned activeClientPolicy, unsigned sameApplicationRegistrations,
                                                 void* user) = 0;
    virtual void OnOtherApplicationNegotiation(unsigned bitmap, std::string& applicationName, void* user) = 0;
};

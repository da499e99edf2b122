#include "Common/Network/NetworkManager/NetworkManagerCalls.h"

// The one symbol libvqc_netmgr_module.so exports for its loader.
extern "C" __attribute__((visibility("default"))) const NetworkManagerCalls* vqc_netmgr_module_entry()
{
    const NetworkManagerCalls* calls = nullptr;
    return AcquireNetworkManagerCalls(calls) == 0 ? calls : nullptr;
}

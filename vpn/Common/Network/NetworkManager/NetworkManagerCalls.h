#pragma once

#include <string>
#include <vector>

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/IP/CIPAddr.h"

// The two NetworkManager questions of the interface queries (INetworkManagerQueries)
// as plain calls. GLib and GIO, which answer them, bring nine libraries; the HTTP
// module, which asks them only on some roads, links vqc_netmgr_loader instead of
// vqc_netmgr and loads the GLib side, libvqc_netmgr_module.so beside it, when a
// question is first asked.
struct NetworkManagerCalls
{
    unsigned abiVersion;
    long (*getDNSConfig)(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                         std::vector<CIPAddr>& servers);
    long (*getDHCP4ServerAddress)(const std::string& interfaceName, std::string& server);
};

inline constexpr unsigned kNetworkManagerCallsVersion = 1;
inline constexpr const char* kNetworkManagerModuleFileName = "libvqc_netmgr_module.so";
inline constexpr const char* kNetworkManagerModuleEntrySymbol = "vqc_netmgr_module_entry";
// The module's entry: its calls, or null.
using NetworkManagerModuleEntryFunction = const NetworkManagerCalls* (*)();

// The calls. vqc_netmgr's answer directly; vqc_netmgr_loader's load the module
// on the first call (once per process; a failed load is tried again next time)
// and return DBUSNMHELPER_ERROR_NOT_INITIALIZED, logged, when it cannot be loaded
// or is of another version.
[[nodiscard]] long AcquireNetworkManagerCalls(const NetworkManagerCalls*& calls);

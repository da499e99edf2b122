/*
 * Finds, loads and checks the module that holds the GLib side, then hands out its table of calls.
 * The first call takes the lock, derives the path, opens the file, looks up the entry and checks
 * the table; later calls return the cached pointer. The cache is set only after the checks have
 * passed, so a failure leaves it null and the next call starts again.
 */
#include <dlfcn.h>

#include <mutex>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Network/NetworkManager/NetworkManagerCalls.h"
#include "StatusCodes.h"

namespace
{
std::mutex sm_lock;
// Guarded by sm_lock. The module stays loaded until the process ends: GLib keeps
// process-wide state.
const NetworkManagerCalls* sm_pCalls = nullptr;

// The module's path: beside the file that holds this code (the HTTP module, or
// the program that links the loader).
std::string modulePath()
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<const void*>(&modulePath), &info) == 0 || info.dli_fname == nullptr)
    {
        return kNetworkManagerModuleFileName;
    }
    const std::string self = info.dli_fname;
    // /opt/a/libx.so gives /opt/a/ plus the module's name; without a slash the bare name is left,
    // which dlopen looks for on its search path.
    const std::size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + kNetworkManagerModuleFileName;
}
} // namespace

long AcquireNetworkManagerCalls(const NetworkManagerCalls*& calls)
{
    std::lock_guard<std::mutex> guard(sm_lock);
    if (sm_pCalls == nullptr)
    {
        const std::string path = modulePath();
        void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
        {
            // dlerror clears its text when read, so it is fetched once and kept.
            const char* why = dlerror();
            VQC_LOG_RETURN_CODE('E', "dlopen", DBUSNMHELPER_ERROR_NOT_INITIALIZED, nullptr,
                                "NetworkManager module '%s': %s", path.c_str(), why != nullptr ? why : "unknown");
            return DBUSNMHELPER_ERROR_NOT_INITIALIZED;
        }
        auto entry =
            reinterpret_cast<NetworkManagerModuleEntryFunction>(dlsym(handle, kNetworkManagerModuleEntrySymbol));
        const NetworkManagerCalls* found = entry != nullptr ? entry() : nullptr;
        // The version is tested before the pointers, because a table of another version may be
        // laid out differently behind its first member.
        if (found == nullptr || found->abiVersion != kNetworkManagerCallsVersion || found->getDNSConfig == nullptr ||
            found->getDHCP4ServerAddress == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "dlsym", DBUSNMHELPER_ERROR_NOT_INITIALIZED, nullptr,
                                "NetworkManager module '%s' has no usable entry '%s' of version %u", path.c_str(),
                                kNetworkManagerModuleEntrySymbol, kNetworkManagerCallsVersion);
            dlclose(handle);
            return DBUSNMHELPER_ERROR_NOT_INITIALIZED;
        }
        sm_pCalls = found;
    }
    calls = sm_pCalls;
    return 0;
}

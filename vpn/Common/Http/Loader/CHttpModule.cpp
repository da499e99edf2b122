/*
 * Loads the HTTP module once per process and hands out its entry table. Loading and libcurl set-up
 * are tracked apart: sm_pEntry tells that a checked module is present, sm_initialized that its
 * set-up is in force. Acquire finds the file and AcquireFrom does whichever of the two steps is
 * still due, while Shutdown undoes only the set-up. One mutex guards this state.
 */
#include "Common/Http/Loader/CHttpModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "CommonCrypt/COpensslUtility.h"
#include "StatusCodes.h"

namespace
{
// A function-local static is built on first use, so the lock also works for callers that run
// during static initialization.
std::mutex& moduleLock()
{
    static std::mutex lock;
    return lock;
}

// Guarded by moduleLock. The library handle is kept for the life of the process:
// libcurl and OpenSSL are not made to be unloaded.
void* sm_handle = nullptr;
const HttpModuleEntry* sm_pEntry = nullptr;
bool sm_initialized = false;

// Called with moduleLock held. The globals are set only after every check has passed, so a failed
// load leaves them null and the next Acquire tries again.
long loadModule(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* why = dlerror();
        VQC_LOG_RETURN_CODE('E', "dlopen", CTRANSPORT_ERROR_INIT, nullptr, "HTTP module '%s': %s", path.c_str(),
                            why != nullptr ? why : "unknown");
        return CTRANSPORT_ERROR_INIT;
    }
    auto entryFunction = reinterpret_cast<HttpModuleEntryFunction>(dlsym(handle, kHttpModuleEntrySymbol));
    const HttpModuleEntry* entry = entryFunction != nullptr ? entryFunction() : nullptr;
    // The order matters: the version is compared before any function pointer is read, because a
    // table of another version may be laid out differently.
    if (entry == nullptr || entry->abiVersion != kHttpModuleAbiVersion || entry->initialize == nullptr ||
        entry->cleanup == nullptr || entry->createTransport == nullptr || entry->createCertHelper == nullptr ||
        entry->createConnectIfc == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "dlsym", CTRANSPORT_ERROR_INIT, nullptr,
                            "HTTP module '%s' has no usable entry '%s' of version %u (found version %d)", path.c_str(),
                            kHttpModuleEntrySymbol, kHttpModuleAbiVersion,
                            entry != nullptr ? static_cast<int>(entry->abiVersion) : -1);
        // The handle of a refused module is dropped; nothing of it has run but its constructors.
        dlclose(handle);
        return CTRANSPORT_ERROR_INIT;
    }
    sm_handle = handle;
    sm_pEntry = entry;
    return 0;
}
} // namespace

std::string CHttpModule::DefaultPath()
{
    char executable[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length <= 0)
    {
        return {};
    }
    std::string path(executable, static_cast<std::size_t>(length));
    // Keeps the last slash: "/opt/app" has it at index 4, so substr(0, 5) gives "/opt/" and the
    // file name follows directly.
    const std::string beside = path.substr(0, path.rfind('/') + 1) + kHttpModuleFileName;
    if (access(beside.c_str(), F_OK) == 0)
    {
        return beside;
    }
    // An application installed elsewhere loads the module of the install root.
    CInstanceSmartPtr<CStoragePath> paths;
    // Without storage paths the absent file's path is returned rather than an empty one, so the
    // later dlopen failure logs the path that was tried.
    return paths ? paths->GetBinariesPath() + kHttpModuleFileName : beside;
}

// The lock is released before AcquireFrom, which takes it again and repeats the checks, so threads
// that arrive together still load the module only once.
long CHttpModule::Acquire(const HttpModuleEntry*& entry)
{
    {
        std::lock_guard<std::mutex> guard(moduleLock());
        if (sm_pEntry != nullptr && sm_initialized)
        {
            entry = sm_pEntry;
            return 0;
        }
    }
    const std::string path = DefaultPath();
    if (path.empty())
    {
        VQC_LOG_RETURN_CODE('E', "readlink", CTRANSPORT_ERROR_INIT, nullptr,
                            "the executable's directory, where the HTTP module is, is unknown");
        return CTRANSPORT_ERROR_INIT;
    }
    return AcquireFrom(path, entry);
}

// The path counts only while no module is loaded; afterwards the loaded one is returned whatever
// path is given.
long CHttpModule::AcquireFrom(const std::string& path, const HttpModuleEntry*& entry)
{
    std::lock_guard<std::mutex> guard(moduleLock());
    if (sm_pEntry == nullptr)
    {
        const long status = loadModule(path);
        if (status != 0)
        {
            return status;
        }
        VQC_LOG_DEBUG('I', "Loaded the HTTP module '%s'", path.c_str());
    }
    if (!sm_initialized)
    {
        // libcrypto is set up first, without its configuration file, so libcurl's
        // set-up of libssl does not read that file either.
        COpensslUtility::InitOpenSSL(true);
        // On failure the module stays loaded with sm_initialized false, so the next call skips
        // dlopen and retries just the set-up.
        const long result = sm_pEntry->initialize();
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "curl_global_init_mem", CTRANSPORT_ERROR_INIT, nullptr, "libcurl result %ld",
                                result);
            return CTRANSPORT_ERROR_INIT;
        }
        sm_initialized = true;
    }
    entry = sm_pEntry;
    return 0;
}

void CHttpModule::Shutdown()
{
    std::lock_guard<std::mutex> guard(moduleLock());
    // The flag makes a second Shutdown do nothing. The library stays mapped, so entry pointers
    // handed out earlier still point to the table.
    if (sm_pEntry != nullptr && sm_initialized)
    {
        sm_pEntry->cleanup();
        sm_initialized = false;
    }
}

bool CHttpModule::IsLoaded()
{
    std::lock_guard<std::mutex> guard(moduleLock());
    return sm_handle != nullptr;
}

/*
 * Wraps dlopen, dlsym and dlclose around a single handle, so that one object holds at most one
 * library. Loading and attaching first free the old handle through STFreeLibrary, which takes it
 * out with Detach before closing it. Lookups work on whatever handle is held at that moment.
 */
#include "Common/Foundation/Utility/CHModuleMgr.h"

#include <dlfcn.h>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

CHModuleMgr::~CHModuleMgr()
{
    // Freeing logs its own failure; there is nothing more to do.
    static_cast<void>(STFreeLibrary());
}

CHModuleMgr& CHModuleMgr::operator=(CHModuleMgr& other)
{
    if (this != &other)
    {
        // Detach empties the other object before Attach stores the handle here, so two objects do
        // not both close it.
        Attach(other.Detach());
    }
    return *this;
}

long CHModuleMgr::STLoadLibrary(const char* path, bool quiet)
{
    return STLoadLibraryEx(path, RTLD_LAZY, quiet);
}

long CHModuleMgr::STLoadLibraryEx(const char* path, unsigned flags, bool quiet)
{
    // Freeing logs its own failure; there is nothing more to do.
    static_cast<void>(STFreeLibrary());
    // The old library has been let go by now, so a null path or a failed load leaves the object
    // empty.
    if (path == nullptr)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    m_hModule = ::dlopen(path, static_cast<int>(flags));
    if (m_hModule == nullptr)
    {
        // Read even when quiet, because reading also clears the pending error text.
        const char* error = ::dlerror();
        if (!quiet)
        {
            VQC_LOG_DEBUG('W', "dlopen unable to load '%s': '%s'", path, error != nullptr ? error : "");
        }
        return GLOBAL_ERROR_NOT_INITIALIZED;
    }
    return 0;
}

long CHModuleMgr::STGetProcAddress(void*& address, const char* name, bool quiet)
{
    if (m_hModule == nullptr)
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (name == nullptr)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    ::dlerror();
    // The dlerror call above discards any older error, so the text read after a failure belongs to
    // this lookup.
    address = ::dlsym(m_hModule, name);
    if (address == nullptr)
    {
        const char* error = ::dlerror();
        if (!quiet)
        {
            VQC_LOG_DEBUG('W', "dlsym unable to retrieve '%s': '%s'", name, error != nullptr ? error : "");
        }
        return GLOBAL_ERROR_NULL_POINTER;
    }
    return 0;
}

long CHModuleMgr::STFreeLibrary()
{
    // The member is cleared before dlclose, so a failed close is not tried again by the
    // destructor.
    void* handle = Detach();
    if (handle != nullptr && ::dlclose(handle) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "dlclose", static_cast<unsigned>(-1), nullptr, nullptr);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    return 0;
}

void CHModuleMgr::Attach(void* handle)
{
    // Freeing logs its own failure; there is nothing more to do.
    static_cast<void>(STFreeLibrary());
    m_hModule = handle;
}

void* CHModuleMgr::Detach()
{
    void* handle = m_hModule;
    m_hModule = nullptr;
    return handle;
}

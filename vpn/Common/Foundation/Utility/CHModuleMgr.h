#pragma once

// Owns one shared-library handle (null when none) and closes it when it is
// replaced or destroyed. The last argument of the loading and lookup operations
// suppresses their log line when true.
class CHModuleMgr
{
public:
    CHModuleMgr() = default;
    ~CHModuleMgr();
    CHModuleMgr(const CHModuleMgr&) = delete;
    // Closes the held handle and takes the other's, which is cleared.
    CHModuleMgr& operator=(CHModuleMgr& other);

    // Closes the held handle, then loads path with lazy binding: 0;
    // GLOBAL_ERROR_BAD_PARAMETER for a null path; GLOBAL_ERROR_NOT_INITIALIZED when loading fails.
    [[nodiscard]] long STLoadLibrary(const char* path, bool quiet);
    // The same with the caller's dlopen flags.
    [[nodiscard]] long STLoadLibraryEx(const char* path, unsigned flags, bool quiet);
    // Looks up name in the held library: 0; GLOBAL_ERROR_UNEXPECTED without a held
    // handle; GLOBAL_ERROR_BAD_PARAMETER for a null name; GLOBAL_ERROR_NULL_POINTER
    // when the symbol is missing.
    [[nodiscard]] long STGetProcAddress(void*& address, const char* name, bool quiet);
    // Closes the held handle and clears it: 0 (also when none is held);
    // GLOBAL_ERROR_UNEXPECTED when closing fails.
    [[nodiscard]] long STFreeLibrary();

    // Closes the held handle and takes the given one.
    void Attach(void* handle);
    // Gives the held handle away and clears it.
    void* Detach();

private:
    void* m_hModule = nullptr;
};

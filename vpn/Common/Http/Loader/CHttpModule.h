#pragma once

#include <string>

#include "Common/Http/Loader/HttpModuleAbi.h"

// The process-wide handle of the HTTP module (HttpModuleAbi.h). The module is
// loaded by the first Acquire, from the executable's own directory
// (kHttpModuleFileName beside /proc/self/exe) or, for a program that has none
// there, from the install root's bin/; with every symbol of the module
// bound at once (it is linked with -z now; the libraries it brings bind as they
// were built to); its libcurl set-up runs then too. It stays loaded until the process ends.
// Thread-safe.
class CHttpModule
{
public:
    // The module's entry table, loading and setting up the module on the first
    // call (and again after Shutdown). CTRANSPORT_ERROR_INIT when the module
    // cannot be loaded, lacks its entry, is of another version or its set-up
    // fails; each cause is logged with the loader's text.
    [[nodiscard]] static long Acquire(const HttpModuleEntry*& entry);
    // Acquire from the given file instead of the one beside the executable (tests).
    [[nodiscard]] static long AcquireFrom(const std::string& path, const HttpModuleEntry*& entry);
    // Runs the module's clean-up when its set-up ran; nothing when it was never
    // loaded. The engine calls it at teardown.
    static void Shutdown();
    // Whether a module is loaded in the process.
    static bool IsLoaded();
    // The module file beside the running executable; when there is none, the one in
    // the install root's bin/ (CStoragePath::GetBinariesPath) while the storage
    // paths exist. Empty when /proc/self/exe cannot be read.
    static std::string DefaultPath();
};

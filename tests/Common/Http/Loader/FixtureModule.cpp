// Modules that a program must refuse: one whose entry table is of another
// version, and one without the entry (built without VQC_FIXTURE_ENTRY).
#include "Common/Http/Loader/HttpModuleAbi.h"

#ifdef VQC_FIXTURE_ENTRY
namespace
{
long initialize()
{
    return 0;
}

void cleanup() {}

CTransport* createTransport(long& status)
{
    status = -1;
    return nullptr;
}

const HttpModuleEntry kEntry{kHttpModuleAbiVersion + 1, &initialize, &cleanup, &createTransport, nullptr, nullptr};
} // namespace

extern "C" __attribute__((visibility("default"))) const HttpModuleEntry* vqc_http_module_entry()
{
    return &kEntry;
}
#else
extern "C" __attribute__((visibility("default"))) int vqc_fixture_without_entry()
{
    return 0;
}
#endif

/*
 * Gets a subject-name builder through the HTTP module's entry table, loading the module if needed.
 */
#include "Common/Http/Loader/CScepSubjectNameFactory.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/Loader/CHttpModule.h"
#include "CommonCrypt/SCEP/IScepSubjectName.h"

std::unique_ptr<IScepSubjectName> CScepSubjectNameFactory::Create(long& status)
{
    const HttpModuleEntry* entry = nullptr;
    status = CHttpModule::Acquire(entry);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHttpModule::Acquire", status, nullptr, "no subject name can be built");
        return nullptr;
    }
    // This entry reports no status of its own, so status keeps the 0 that Acquire gave.
    return std::unique_ptr<IScepSubjectName>(entry->createScepSubjectName());
}

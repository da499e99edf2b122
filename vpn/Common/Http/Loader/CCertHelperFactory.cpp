/*
 * Hands out certificate-store objects, made by the maker when one is set and otherwise through the
 * HTTP module's entry table. Create looks at the maker on every call, so SetMaker affects only the
 * calls that come after it.
 */
#include "Common/Http/Loader/CCertHelperFactory.h"

#include <mutex>
#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/Loader/CHttpModule.h"

namespace
{
std::mutex sm_makerMutex;
CCertHelperFactory::Maker sm_maker;
} // namespace

std::unique_ptr<ICertHelper> CCertHelperFactory::Create(long& status, unsigned int storeMask,
                                                        const std::string& userName)
{
    {
        std::lock_guard<std::mutex> guard(sm_makerMutex);
        if (sm_maker)
        {
            // Runs with sm_makerMutex held, so a maker must not call Create or SetMaker itself:
            // std::mutex is not recursive.
            return sm_maker(status, storeMask, userName);
        }
    }
    const HttpModuleEntry* entry = nullptr;
    status = CHttpModule::Acquire(entry);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHttpModule::Acquire", status, nullptr, "the certificate stores cannot be opened");
        return nullptr;
    }
    // The object is returned even when status is non-zero, so callers have to check status as well
    // as the pointer.
    return std::unique_ptr<ICertHelper>(entry->createCertHelper(status, storeMask, userName));
}

void CCertHelperFactory::SetMaker(Maker maker)
{
    std::lock_guard<std::mutex> guard(sm_makerMutex);
    sm_maker = std::move(maker);
}

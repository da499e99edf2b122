/*
 * Makes a headend selection through the HTTP module's entry table and gives the caller its
 * ownership, passing the arguments on unchanged.
 */
#include "Common/Http/Loader/CHeadendSelectionFactory.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiRunnable.h"
#include "Common/Http/Loader/CHttpModule.h"

std::unique_ptr<ApiRunnable> CHeadendSelectionFactory::Create(long& status, IHeadendSelectionCB* client,
                                                              const std::string& lastHostName, unsigned reason,
                                                              const ProxyIfc& proxy)
{
    const HttpModuleEntry* entry = nullptr;
    status = CHttpModule::Acquire(entry);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHttpModule::Acquire", status, nullptr, "no headend selection can be made");
        return nullptr;
    }
    // Owned from the moment it is made, so the early clean-up below also frees a selection whose
    // constructor failed.
    std::unique_ptr<ApiRunnable> selection(entry->createHeadendSelection(status, client, lastHostName, reason, proxy));
    if (status != 0)
    {
        // The selection has not been run on a thread yet, so it can be freed at once.
        selection.reset();
    }
    return selection;
}

/*
 * Gets a signature verifier through the HTTP module's entry table, loading the module if needed,
 * and passes its ownership to the caller.
 */
#include "Common/Http/Loader/CFileVerifierFactory.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/Loader/CHttpModule.h"
#include "IVerifyFileSignature.h"

std::unique_ptr<IVerifyFileSignature> CFileVerifierFactory::CreateFileVerifier(long& status)
{
    const HttpModuleEntry* entry = nullptr;
    status = CHttpModule::Acquire(entry);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHttpModule::Acquire", status, nullptr, "no signature verifier can be made");
        return nullptr;
    }
    std::unique_ptr<IVerifyFileSignature> verifier(entry->createFileSignatureVerifier(status));
    if (status != 0)
    {
        // A verifier that reports a failure is destroyed here, so a caller never holds one
        // together with a non-zero status.
        verifier.reset();
    }
    return verifier;
}

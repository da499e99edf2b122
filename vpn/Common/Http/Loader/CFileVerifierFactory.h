#pragma once

#include <memory>

class IVerifyFileSignature;

// Where the program gets a checker of embedded code signatures: the check runs
// over the certificate stores, which live in the HTTP module, so the first call
// loads the module (CHttpModule).
class CFileVerifierFactory
{
public:
    // A new collective verifier, or null with status set: CTRANSPORT_ERROR_INIT
    // when the module could not be loaded.
    static std::unique_ptr<IVerifyFileSignature> CreateFileVerifier(long& status);
};

#pragma once

#include <vector>

// Checks the code signature of a file before it is run or loaded. Implementations
// return 0 for a valid signature and a status code otherwise.
class IVerifyFileSignature
{
public:
    virtual ~IVerifyFileSignature() = default;

    // Valid when the signer's common name equals signerName (ignoring case), the
    // signing time is not before earliestSigningTime (seconds since 1970) and, when
    // originalName is given, the recorded original name passes the check against it.
    // A required fileVersion (not null) is refused as not implemented.
    [[nodiscard]] virtual long IsValid(const char* file, const char* signerName, unsigned long earliestSigningTime,
                                       const char* originalName, const char* fileVersion) = 0;
    // The same against a list of acceptable signers, tried in order; an empty list
    // accepts any signer.
    [[nodiscard]] virtual long IsValid(const char* file, std::vector<const char*> signerNames,
                                       unsigned long earliestSigningTime, const char* originalName,
                                       const char* fileVersion) = 0;
    // The signing time of the file, seconds since 1970.
    [[nodiscard]] virtual long GetTimestamp(const char* file, unsigned long& timestamp) = 0;
};

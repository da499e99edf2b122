#pragma once

#include <string>

// Checks a certificate's key-usage bits against a profile's required list: digits
// joined by "," ("8" digitalSignature 0x80 ... "1" encipherOnly 0x01, "0"
// decipherOnly 0x8000).
class CVerifyKeyUsage
{
public:
    // CERTIFICATE_ERROR_VERIFY_KEYUSAGE_NOT_FOUND for certBits 0,
    // CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED for a missing bit or a bad token.
    [[nodiscard]] static long Verify(const std::string& required, unsigned long certBits);
    [[nodiscard]] static long parseKU(const std::string& required, unsigned long& mask);
};

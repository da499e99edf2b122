#pragma once

#include <string>

// Tells whether a PKCS#12 container is protected only by ciphers strong enough
// to import it: a layer (an encrypted safe or a shrouded key) under 40-bit RC2
// or RC4 or under single DES makes the whole container weak. Encrypted safes
// are opened with the password to look at the keys inside; what cannot be
// parsed or opened is left to the importer to reject.
class CPKCS12CipherCheck
{
public:
    // 0, or CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED for a weak container.
    [[nodiscard]] static long CheckCiphers(const unsigned char* der, unsigned int length, const std::string& password);
};

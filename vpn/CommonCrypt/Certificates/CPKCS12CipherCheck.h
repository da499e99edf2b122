#pragma once

#include <openssl/pkcs12.h>

#include <string>

// Looks at the ciphers that protect a PKCS#12 container: the encrypted safes and
// the shrouded keys.
//
// CheckCiphers tells whether a container is protected only by ciphers strong
// enough to import it: a layer under 40-bit RC2 or RC4 or under single DES makes
// the whole container weak. Encrypted safes are opened with the password to look
// at the keys inside; what cannot be parsed or opened is left to the importer to
// reject.
//
// FindLegacyCipher names a cipher that OpenSSL keeps in its legacy provider (RC2,
// RC4, single DES and the like), as files written by OpenSSL 1.x or with
// "openssl pkcs12 -export -legacy" use (40-bit RC2 for the certificates). It
// looks only at what the password is not needed for: the ciphers of the
// encrypted safes and of the shrouded keys in plain safes.
class CPKCS12CipherCheck
{
public:
    // 0, or CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED for a weak container.
    [[nodiscard]] static long CheckCiphers(const unsigned char* der, unsigned int length, const std::string& password);

    // The name of the first legacy cipher ("rc2-40-cbc"); empty when there is none
    // or the container's safes cannot be read.
    [[nodiscard]] static std::string FindLegacyCipher(const PKCS12* container);
};

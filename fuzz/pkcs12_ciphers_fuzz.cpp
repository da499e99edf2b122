// Feeds arbitrary bytes to the cipher checks of PKCS#12 containers, which walk
// the safes and key bags of whatever parses: the check for weak ciphers (opening
// encrypted safes with the fixed password "secret") and the search for legacy
// ones. Seeds (fuzz/make_cert_seeds.sh): containers of the test PKI's EC client
// under each cipher the checks tell apart, and one with nothing encrypted.
#include <openssl/pkcs12.h>

#include <cstddef>
#include <cstdint>

#include "CommonCrypt/Certificates/CPKCS12CipherCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)CPKCS12CipherCheck::CheckCiphers(data, static_cast<unsigned int>(size), "secret");
    const unsigned char* cursor = data;
    PKCS12* container = d2i_PKCS12(nullptr, &cursor, static_cast<long>(size));
    (void)CPKCS12CipherCheck::FindLegacyCipher(container);
    PKCS12_free(container);
    return 0;
}

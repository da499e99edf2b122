// Feeds arbitrary bytes to the cipher check of PKCS#12 containers, which walks
// the safes and key bags of whatever parses (opening encrypted safes with the
// fixed password "secret"). Seeds: containers of the test PKI's EC client made
// by "openssl pkcs12 -export" with AES, with a 40-bit RC2 key and with DES safes.
#include <cstddef>
#include <cstdint>

#include "CommonCrypt/Certificates/CPKCS12CipherCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)CPKCS12CipherCheck::CheckCiphers(data, static_cast<unsigned int>(size), "secret");
    return 0;
}

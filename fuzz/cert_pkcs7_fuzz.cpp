// Feeds arbitrary bytes to the PKCS#7 bundle parser and its certificate readers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CommonCrypt/Certificates/CCertPKCS7.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"

// Builds one bundle from a copy of the input and, only when the constructor leaves status at 0,
// runs the readers on it, ignoring what they find.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    long status = 0;
    CCertPKCS7 bundle(status, std::vector<unsigned char>(data, data + size));
    if (status != 0)
    {
        return 0;
    }
    std::list<std::vector<unsigned char>> ders;
    (void)bundle.GetDERCertList(ders);
    STACK_OF(X509)* borrowed = nullptr;
    (void)bundle.GetX509Stack(borrowed);
    // Unlike the borrowed stack above, which is never freed here, this one belongs to the caller
    // after a successful call and must be released.
    STACK_OF(X509)* copies = nullptr;
    if (bundle.GetX509StackAlloc(copies) == 0)
    {
        COpenSSLCertUtils::FreeX509Stack(copies);
    }
    std::vector<unsigned char> encoded;
    (void)bundle.GetPKCS7(encoded);
    return 0;
}

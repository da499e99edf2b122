// Feeds arbitrary bytes to the code-sign block parser and to every reader of a
// parsed block. A block that parses must serialize back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CommonCrypt/CodeSign/CCodeSignTlv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CCodeSignTlv block;
    const auto length = static_cast<unsigned int>(size);
    if (block.SetCodeSignTlv(data, length) != 0)
    {
        return 0;
    }
    (void)block.IsValid();
    (void)block.HoldsOnlyCodeSignAttributes();
    std::vector<unsigned char> value(64);
    for (unsigned int capacity : {0U, 64U})
    {
        unsigned int got = capacity;
        (void)block.GetCert(capacity != 0 ? value.data() : nullptr, got);
        got = capacity;
        (void)block.GetImCert(capacity != 0 ? value.data() : nullptr, got);
        got = capacity;
        (void)block.GetSignature(nullptr, capacity != 0 ? value.data() : nullptr, got,
                                 CCodeSignTlv::TLV_TYPE_SIGNATURE_SHA256);
    }
    unsigned int needed = 0;
    (void)block.GetCodeSignTlv(nullptr, needed);
    std::vector<unsigned char> again(needed);
    if (block.GetCodeSignTlv(again.data(), needed) != 0 || needed != size ||
        (size != 0 && std::memcmp(again.data(), data, size) != 0))
    {
        std::abort();
    }
    return 0;
}

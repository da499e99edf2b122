// Feeds arbitrary bytes to the Base64 and hexadecimal decoders as text, and
// checks that encoding the bytes and decoding the result gives them back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Foundation/Conversion/CBinHex.h"
#include "Common/Foundation/Conversion/lBase64.h"

namespace
{

void checkBase64(const std::string& bytes)
{
    std::istringstream text(bytes);
    std::ostringstream decoded;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(lBase64::Decode(text, decoded));

    std::istringstream plain(bytes);
    std::ostringstream encoded;
    lBase64::Encode(plain, encoded, static_cast<int>(bytes.length() % 80));
    std::istringstream encodedText(encoded.str());
    std::ostringstream roundTrip;
    if (lBase64::Decode(encodedText, roundTrip) != 0 || roundTrip.str() != bytes)
    {
        __builtin_trap();
    }
}

void checkHex(const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<unsigned>(size);
    unsigned dataSize = length / 2;
    std::vector<unsigned char> bytes(dataSize + 1);
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(CBinHex::hex2bin(reinterpret_cast<const char*>(data), length, bytes.data(), dataSize));

    unsigned textSize = 0;
    if (CBinHex::bin2hex(data, length, nullptr, textSize) != 0)
    {
        return;
    }
    std::vector<char> text(textSize);
    std::vector<unsigned char> back(size + 1);
    unsigned backSize = length;
    if (CBinHex::bin2hex(data, length, text.data(), textSize) != 0 ||
        CBinHex::hex2bin(text.data(), 2 * length, back.data(), backSize) != 0 ||
        !std::equal(data, data + size, back.begin()))
    {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkBase64(std::string(reinterpret_cast<const char*>(data), size));
    checkHex(data, size);
    return 0;
}

#pragma once

#include <cstdint>

// One enciphered value. The record in memory and its serialized form are the same
// bytes: this 28-byte header (host byte order), then bufferSize bytes, of which the
// first dataLength are AES-256 ciphertext and the rest carry no meaning.
struct ObfuscatedData
{
    static constexpr std::uint32_t kHeaderSize = 28;
    static constexpr std::uint32_t kIvSize = 16;

    std::uint32_t keyRef;
    std::uint32_t bufferSize;
    std::uint32_t dataLength;
    unsigned char iv[kIvSize];

    // A zeroed record with room for bufferSize bytes behind the header; null when
    // the total size does not fit in 32 bits or memory is short.
    static ObfuscatedData* Allocate(std::uint32_t bufferSize);
    // Frees a record made by Allocate; null is allowed.
    static void Free(ObfuscatedData* record);

    // Header plus buffer: the record's serialized size.
    std::uint32_t TotalSize() const { return kHeaderSize + bufferSize; }
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this) + kHeaderSize; }
    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(this) + kHeaderSize; }
};

static_assert(sizeof(ObfuscatedData) == ObfuscatedData::kHeaderSize, "the record header is 28 bytes on the wire");

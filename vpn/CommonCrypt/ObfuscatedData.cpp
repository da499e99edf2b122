/*
 * Allocates and releases records whose header and variable-size buffer share one calloc block, so
 * Free needs a single std::free and accepts null.
 */
#include "CommonCrypt/ObfuscatedData.h"

#include <cstdlib>
#include <limits>
#include <new>

ObfuscatedData* ObfuscatedData::Allocate(std::uint32_t bufferSize)
{
    // Keeps header plus buffer within 32 bits; larger requests return null.
    if (bufferSize > std::numeric_limits<std::uint32_t>::max() - kHeaderSize)
    {
        return nullptr;
    }
    // One zeroed block of header and buffer, released by Free.
    void* memory = std::calloc(1, std::size_t{kHeaderSize} + bufferSize);
    if (memory == nullptr)
    {
        return nullptr;
    }
    auto* record = new (memory) ObfuscatedData{};
    record->bufferSize = bufferSize;
    return record;
}

void ObfuscatedData::Free(ObfuscatedData* record)
{
    std::free(record);
}

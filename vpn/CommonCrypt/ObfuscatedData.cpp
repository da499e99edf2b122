#include "CommonCrypt/ObfuscatedData.h"

#include <cstring>
#include <limits>
#include <new>

ObfuscatedData* ObfuscatedData::Allocate(std::uint32_t bufferSize)
{
    if (bufferSize > std::numeric_limits<std::uint32_t>::max() - kHeaderSize)
    {
        return nullptr;
    }
    const std::size_t total = std::size_t{kHeaderSize} + bufferSize;
    void* memory = ::operator new(total, std::nothrow);
    if (memory == nullptr)
    {
        return nullptr;
    }
    std::memset(memory, 0, total);
    auto* record = new (memory) ObfuscatedData{};
    record->bufferSize = bufferSize;
    return record;
}

void ObfuscatedData::Free(ObfuscatedData* record)
{
    ::operator delete(record);
}

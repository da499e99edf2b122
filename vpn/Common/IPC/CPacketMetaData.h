#pragma once

#include <cstdint>

// The context that travels with a posted read and comes back with its completion:
// where the bytes go and how many have arrived.
class CPacketMetaData
{
public:
    CPacketMetaData() = default;
    CPacketMetaData(unsigned char* data, std::uint32_t capacity, std::uint32_t offset, std::uint32_t length)
        : m_pData(data), m_capacity(capacity), m_offset(offset), m_length(length)
    {
    }
    virtual ~CPacketMetaData() = default;

    // Counts received bytes; GLOBAL_ERROR_BAD_PARAMETER when they would not fit.
    [[nodiscard]] long addDataLength(std::uint32_t added);
    void reset() { m_length = 0; }

    unsigned char* m_pData = nullptr;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_offset = 0;
    std::uint32_t m_length = 0;
    std::uint8_t m_flag = 0;
};

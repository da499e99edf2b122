/*
 * Keeps offset plus received bytes within the buffer's capacity; a refused addition leaves the
 * count unchanged.
 */
#include "Common/IPC/CPacketMetaData.h"

#include "StatusCodes.h"

long CPacketMetaData::addDataLength(std::uint32_t added)
{
    // Summed in 64 bits, since a wrapped 32-bit total could pass the check.
    const std::uint64_t total = static_cast<std::uint64_t>(m_offset) + m_length + added;
    if (total > m_capacity)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    m_length += added;
    return 0;
}

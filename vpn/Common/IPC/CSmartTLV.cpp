/*
 * Stores and fetches numbered record fields as byte attributes of a TLV list, passing the wider
 * sizes of the accessor interface on to the 16-bit ones of CTLV. Values are checked before they
 * are narrowed, failures are logged, and a buffer that is too small is answered with the length
 * that CTLV gives back.
 */
#include "Common/IPC/CSmartTLV.h"

#include <algorithm>

#include "Common/Foundation/Logging/LogMacros.h"

namespace
{
constexpr unsigned long kMaxValueLength = 0xFFFF;
constexpr unsigned long kMaxCapacity = 0xFFFFFFFE;
} // namespace

long CSmartTLV::setDataHelper(unsigned id, const unsigned char* data, unsigned long length)
{
    if (data == nullptr && length != 0)
    {
        VQC_LOG_DEBUG('E', "Buffer is NULL");
        return TLV_ERROR_BAD_PARAMETER;
    }
    if (length > kMaxValueLength)
    {
        VQC_LOG_DEBUG('E', "Data is too large for TLV");
        return TLV_ERROR_BAD_PARAMETER;
    }
    // A type with bit 15 set would read back as a basic attribute.
    if (id > 0x7FFF)
    {
        VQC_LOG_DEBUG('E', "Invalid field number %u", id);
        return TLV_ERROR_BAD_PARAMETER;
    }
    // The checks above make both casts exact; a length of 65536, for instance, would otherwise be
    // stored as 0.
    const long rc = AddAttribute(static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(length), data);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTLV::AddAttribute", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

long CSmartTLV::getDataHelper(unsigned id, unsigned char* buffer, unsigned long& size, unsigned occurrence,
                              unsigned /*reserved*/) const
{
    if (buffer != nullptr && size > kMaxCapacity)
    {
        VQC_LOG_DEBUG('E', "Data is too large for TLV");
        return TLV_ERROR_BAD_PARAMETER;
    }
    // No value is longer than 65535 bytes, so a larger capacity reads as that.
    std::uint16_t length = buffer == nullptr ? 0 : static_cast<std::uint16_t>(std::min(size, kMaxValueLength));
    // A null buffer goes in with capacity 0, so the call can serve as a size query. A capacity of
    // 70000 goes in as 65535, where a bare cast would give 4464.
    const long rc = GetInfoByType(static_cast<std::uint16_t>(id), buffer, length, occurrence);
    if (rc == 0)
    {
        size = length;
        return 0;
    }
    if (rc == TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        size = length;
        return GLOBAL_ERROR_INSUFFICIENT_BUFFER;
    }
    VQC_LOG_RETURN_CODE('E', "CTLV::GetInfoByType", static_cast<unsigned>(rc), nullptr, nullptr);
    return rc;
}

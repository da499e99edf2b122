/*
 * Moves a whole CExtensibleStats through one attribute: the setter stores its serialized bytes,
 * and the getter copies them to a local buffer and deserializes them into the caller's object.
 */
#include "Common/TLV/CStatisticsTlv.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/IpcValueHelpers.h"

long CStatisticsTlv::SetStatisticsInfo(CExtensibleStats& stats)
{
    unsigned char* data = nullptr;
    unsigned length = 0;
    const long rc = stats.GetSerialized(data, length);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CExtensibleStats::Serialize", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    // The attribute length has 16 bits. Without this test the cast below would turn 65536 into 0.
    if (length > 0xFFFF)
    {
        return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    return IpcValue::Found(AddAttribute(ATTR_STATISTICS, static_cast<std::uint16_t>(length), data));
}

long CStatisticsTlv::GetStatisticsInfo(CExtensibleStats& stats) const
{
    unsigned char buffer[CExtensibleStats::MAX_SERIALIZED_SIZE] = {};
    // Holds the buffer's capacity going in and the stored length coming out, which DeSerialize
    // then uses.
    std::uint16_t length = sizeof(buffer);
    long rc = IpcValue::Found(GetInfoByType(ATTR_STATISTICS, buffer, length));
    if (rc != 0)
    {
        return rc;
    }
    rc = stats.DeSerialize(buffer, length);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CExtensibleStats::DeSerialize", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

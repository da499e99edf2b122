#pragma once

#include "Common/IPC/CIPCTLV.h"
#include "Common/TLV/CExtensibleStats.h"

// STATISTICS (id 4, type 8): the tunnel counters in their serialized form, one
// attribute of at most 1024 bytes.
class CStatisticsTlv : public CIPCTLV
{
public:
    static constexpr std::uint16_t ATTR_STATISTICS = 1;

    explicit CStatisticsTlv(long& status) : CIPCTLV(status, IPC_MSG_STATISTICS, IPC_MSG_TYPE_SESSION_INFO, nullptr) {}
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 4 and type 8.
    CStatisticsTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
    {
        if (status == 0 && (getMessageId() != IPC_MSG_STATISTICS || getMessageType() != IPC_MSG_TYPE_SESSION_INFO))
        {
            status = TLV_ERROR_BAD_PARAMETER;
        }
    }

    [[nodiscard]] long SetStatisticsInfo(CExtensibleStats& stats);
    // Sets the counters of the attribute in stats, keeping its other entries.
    // TLV_ERROR_NO_ATTRIBUTE when absent, TLV_ERROR_INSUFFICIENT_BUFFER above 1024
    // bytes; stats is then unchanged.
    [[nodiscard]] long GetStatisticsInfo(CExtensibleStats& stats) const;
};

#pragma once

#include "Common/IPC/CIPCTLV.h"

// The acknowledgement with a result value that the agent returns for some
// requests, and the depot's answer to a request nobody handles. Ids 3, 9, 12, 18.
class CAcknowledge : public CIPCTLV
{
public:
    static constexpr std::uint16_t ATTR_ACK_VALUE = 1;
    static constexpr std::uint16_t ATTR_SYSTEM_ERROR_VALUE = 2;

    CAcknowledge(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB);
    // The acknowledgement sent as the reply to the request info came from.
    CAcknowledge(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info);
    // TLV_ERROR_BAD_PARAMETER unless the frame is an acknowledgement of the expected id.
    CAcknowledge(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected);

    // 0 for the acknowledgement ids, else TLV_ERROR_BAD_PARAMETER.
    [[nodiscard]] static long validateMessageId(IPC_MESSAGE_ID id);

    [[nodiscard]] long setAckValue(const int& value);
    [[nodiscard]] long getAckValue(int& value) const;
    [[nodiscard]] long setSystemErrorValue(const unsigned& value);
    [[nodiscard]] long getSystemErrorValue(unsigned& value) const;
};

#pragma once

#include <string>

#include "Common/IPC/CIPCTLV.h"

// The agent's commands to the API (type 12): API_CMD_INITIATE_CONNECT (20),
// API_CMD_HOST_SELECTION (22, answered with the selected host) and
// API_CMD_WARN_CERT_EXPIRY (34, with the expiring certificate's thumbprint).
class CApiCommandTlv : public CIPCTLV
{
public:
    static constexpr std::uint16_t ATTR_STRING_PARAM = 1;

    // Each gives TLV_ERROR_BAD_PARAMETER for an id other than 20, 22 or 34.
    CApiCommandTlv(long& status, IPC_MESSAGE_ID id);
    CApiCommandTlv(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB);
    CApiCommandTlv(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info);
    // Also TLV_ERROR_BAD_PARAMETER unless the frame has type 12 and the expected id.
    CApiCommandTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected);

    [[nodiscard]] static long validateMessageId(IPC_MESSAGE_ID id);

    [[nodiscard]] long SetStringParam(const std::string& value);
    [[nodiscard]] long GetStringParam(std::string& value) const;
};

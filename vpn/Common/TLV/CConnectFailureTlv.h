#pragma once

#include "Common/IPC/CIPCTLV.h"
#include "Common/TLV/IpcMessageTypes.h"

// CONNECT_FAILURE (id 30, type 3): the agent's reason for a failed attempt.
class CConnectFailureTlv : public CIPCTLV
{
public:
    static constexpr std::uint16_t ATTR_FAILURE_REASON = 1;

    explicit CConnectFailureTlv(long& status);
    // Checks neither id nor type: the receiver routes the frame by its id.
    CConnectFailureTlv(long& status, const CIpcMessage& message);

    [[nodiscard]] long SetFailureReason(CONNECT_FAILURE_REASON reason);
    [[nodiscard]] long GetFailureReason(CONNECT_FAILURE_REASON& reason) const;
};

#pragma once

#include "Common/IPC/CIPCTLV.h"

// LOCALLAN (id 7, type 12): the agent asks whether local network access is
// allowed; the reply carries the flag as basic attribute 1.
class CLocalLAN : public CIPCTLV
{
public:
    static constexpr std::uint16_t ATTR_LOCAL_LAN_FLAG = 1;

    CLocalLAN(long& status, IIpcResponseCB* responseCB);
    CLocalLAN(long& status, const CIpcResponseInfo& info);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 7 and type 12.
    CLocalLAN(long& status, const CIpcMessage& message);

    [[nodiscard]] long SetLocalLANFlag(bool allowed)
    {
        const long rc = AddAttribute(ATTR_LOCAL_LAN_FLAG, static_cast<std::uint16_t>(allowed ? 1 : 0));
        return rc == TLV_ERROR_NO_MORE_DATA ? 0 : rc;
    }
};

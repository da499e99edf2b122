#pragma once

#include "Common/IPC/CIPCTLV.h"

// BAD_VPN_CONFIG (id 8, type 3): the agent tells the API to end, with a reason and
// a delay limit that the API passes on unchanged.
class CTerminateTlv : public CIPCTLV
{
public:
    enum REASON_CODE : std::uint16_t
    {
        REASON_UNKNOWN = 0,
        REASON_SYSTEM_SHUTDOWN = 1,
        REASON_SERVICE_FAILURE = 2,
        REASON_SERVICE_STOPPED = 3,
        REASON_USER_LOGOFF = 4,
        REASON_SOFTWARE_UPDATE = 5,
        REASON_SOFTWARE_UNINSTALL = 6,
        REASON_SBL_BYPASS = 7,
        REASON_USER_TUNNEL_STARTED = 8
    };

    static constexpr std::uint16_t ATTR_REASON_CODE = 1;
    static constexpr std::uint16_t ATTR_DELAY_LIMIT = 2;

    explicit CTerminateTlv(long& status);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 8 and type 3.
    CTerminateTlv(long& status, const CIpcMessage& message);

    // The reason's name; "UNLISTED" above 8.
    static const char* GetReasonCodeText(REASON_CODE code);

    [[nodiscard]] long SetReasonCode(REASON_CODE code);
    // 0 when absent.
    [[nodiscard]] long GetReasonCode(REASON_CODE& code) const;
    [[nodiscard]] long SetDelayLimit(unsigned long limit);
    [[nodiscard]] long GetDelayLimit(unsigned long& limit) const;
};

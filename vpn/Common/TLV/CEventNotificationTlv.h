#pragma once

#include "Common/IPC/CIPCTLV.h"

// EVENT_NOTIFICATION (id 45, type 10): an event of the agent, and the API's own
// "tunnel disconnected" notice, which it builds but never sends.
class CEventNotificationTlv : public CIPCTLV
{
public:
    enum EVENT_CODE : std::uint16_t
    {
        EVENT_LOCAL_POLICY_CHANGED = 1,
        EVENT_PROFILE_CHANGED = 2,
        EVENT_TUNNEL_DISCONNECTED = 3
    };

    enum SYSTEM_RESTART_REASON : std::uint16_t
    {
        SYSTEM_RESTART_NONE = 0,
        SYSTEM_RESTART_REQUIRED = 1
    };

    static constexpr std::uint16_t ATTR_EVENT_CODE = 1;
    static constexpr std::uint16_t ATTR_SYSTEM_RESTART_REASON = 2;

    explicit CEventNotificationTlv(long& status);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 45 and type 10.
    CEventNotificationTlv(long& status, const CIpcMessage& message);

    [[nodiscard]] long SetEventCode(EVENT_CODE code);
    // 0 when absent.
    [[nodiscard]] long GetEventCode(EVENT_CODE& code) const;
    [[nodiscard]] long SetSystemRestartReason(SYSTEM_RESTART_REASON reason);
    // 0 when absent.
    [[nodiscard]] long GetSystemRestartReason(SYSTEM_RESTART_REASON& reason) const;
};

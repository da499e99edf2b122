/*
 * Builds and reads event notifications: a sender sets the 16-bit event code and restart reason,
 * and a receiver wraps a frame, checks status and reads them back.
 */
#include "Common/TLV/CEventNotificationTlv.h"

#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

CEventNotificationTlv::CEventNotificationTlv(long& status)
    : CIPCTLV(status, IPC_MSG_EVENT_NOTIFICATION, IPC_MSG_TYPE_EVENT_NOTIFICATION, nullptr)
{
}

CEventNotificationTlv::CEventNotificationTlv(long& status, const CIpcMessage& message)
    : CIPCTLV(status, message, nullptr)
{
    // A parse failure from the base class stays in status; id and type are compared only for a
    // frame that parsed.
    if (status == 0 &&
        (getMessageId() != IPC_MSG_EVENT_NOTIFICATION || getMessageType() != IPC_MSG_TYPE_EVENT_NOTIFICATION))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CEventNotificationTlv::SetEventCode(EVENT_CODE code)
{
    return Found(AddAttribute(ATTR_EVENT_CODE, static_cast<std::uint16_t>(code)));
}

long CEventNotificationTlv::GetEventCode(EVENT_CODE& code) const
{
    std::uint16_t value = 0;
    const long rc = Found(GetInfoByType(ATTR_EVENT_CODE, value));
    // The output is written on failure too. 0 is not a named event, so it cannot be mistaken for
    // one.
    code = static_cast<EVENT_CODE>(rc == 0 ? value : 0);
    return rc;
}

long CEventNotificationTlv::SetSystemRestartReason(SYSTEM_RESTART_REASON reason)
{
    return Found(AddAttribute(ATTR_SYSTEM_RESTART_REASON, static_cast<std::uint16_t>(reason)));
}

long CEventNotificationTlv::GetSystemRestartReason(SYSTEM_RESTART_REASON& reason) const
{
    std::uint16_t value = 0;
    const long rc = Found(GetInfoByType(ATTR_SYSTEM_RESTART_REASON, value));
    // Here 0 equals SYSTEM_RESTART_NONE, so only rc tells a missing attribute from an explicit
    // "none".
    reason = static_cast<SYSTEM_RESTART_REASON>(rc == 0 ? value : 0);
    return rc;
}

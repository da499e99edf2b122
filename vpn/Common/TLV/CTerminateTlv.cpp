/*
 * Packs a notice to end into a reason code and a delay limit, and reads both back. The getters
 * treat failure differently: the reason is reset to 0, while the limit keeps the caller's value.
 */
#include "Common/TLV/CTerminateTlv.h"

#include <iterator>

#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

CTerminateTlv::CTerminateTlv(long& status) : CIPCTLV(status, IPC_MSG_BAD_VPN_CONFIG, IPC_MSG_TYPE_USER_NOTICE, nullptr)
{
}

CTerminateTlv::CTerminateTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    if (status == 0 && (getMessageId() != IPC_MSG_BAD_VPN_CONFIG || getMessageType() != IPC_MSG_TYPE_USER_NOTICE))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

const char* CTerminateTlv::GetReasonCodeText(REASON_CODE code)
{
    // The position equals the enum value, so a new reason needs its name at the same index. Code 8
    // gives USER_TUNNEL_STARTED; 9 lies past the nine entries and gives UNLISTED.
    static const char* const kNames[] = {
        "UNKNOWN",         "SYSTEM_SHUTDOWN",    "SERVICE_FAILURE", "SERVICE_STOPPED",    "USER_LOGOFF",
        "SOFTWARE_UPDATE", "SOFTWARE_UNINSTALL", "SBL_BYPASS",      "USER_TUNNEL_STARTED"};
    return code < std::size(kNames) ? kNames[code] : "UNLISTED";
}

long CTerminateTlv::SetReasonCode(REASON_CODE code)
{
    return Found(AddAttribute(ATTR_REASON_CODE, static_cast<std::uint16_t>(code)));
}

long CTerminateTlv::GetReasonCode(REASON_CODE& code) const
{
    std::uint16_t value = 0;
    const long rc = Found(GetInfoByType(ATTR_REASON_CODE, value));
    code = static_cast<REASON_CODE>(rc == 0 ? value : 0);
    return rc;
}

long CTerminateTlv::SetDelayLimit(unsigned long limit)
{
    // The size of unsigned long differs between platforms, so the value is added as a fixed 64-bit
    // number.
    const std::uint64_t value = limit;
    return Found(addNumberValue(ATTR_DELAY_LIMIT, value));
}

long CTerminateTlv::GetDelayLimit(unsigned long& limit) const
{
    std::uint64_t value = 0;
    const long rc = getNumberValue(ATTR_DELAY_LIMIT, value);
    if (rc == 0)
    {
        limit = value;
    }
    return rc;
}

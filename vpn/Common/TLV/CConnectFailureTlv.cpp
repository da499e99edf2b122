/*
 * Builds and reads the notice that carries one failure reason as a number attribute.
 */
#include "Common/TLV/CConnectFailureTlv.h"

#include "Common/TLV/IpcValueHelpers.h"

CConnectFailureTlv::CConnectFailureTlv(long& status)
    : CIPCTLV(status, IPC_MSG_CONNECT_FAILURE, IPC_MSG_TYPE_USER_NOTICE, nullptr)
{
}

CConnectFailureTlv::CConnectFailureTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr) {}

long CConnectFailureTlv::SetFailureReason(CONNECT_FAILURE_REASON reason)
{
    return IpcValue::Found(addNumberValue(ATTR_FAILURE_REASON, reason));
}

long CConnectFailureTlv::GetFailureReason(CONNECT_FAILURE_REASON& reason) const
{
    // The code of getNumberValue goes back unfiltered, without the Found step the setter uses.
    return getNumberValue(ATTR_FAILURE_REASON, reason);
}

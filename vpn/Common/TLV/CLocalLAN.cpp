/*
 * Builds the local network access request or its reply, or wraps a received frame, turning status
 * into an error when a parsed frame is of another kind.
 */
#include "Common/TLV/CLocalLAN.h"

CLocalLAN::CLocalLAN(long& status, IIpcResponseCB* responseCB)
    : CIPCTLV(status, IPC_MSG_LOCALLAN, IPC_MSG_TYPE_REQUEST, responseCB, nullptr)
{
}

CLocalLAN::CLocalLAN(long& status, const CIpcResponseInfo& info)
    : CIPCTLV(status, IPC_MSG_LOCALLAN, IPC_MSG_TYPE_REQUEST, info, nullptr)
{
}

CLocalLAN::CLocalLAN(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    if (status == 0 && (getMessageId() != IPC_MSG_LOCALLAN || getMessageType() != IPC_MSG_TYPE_REQUEST))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

/*
 * Builds and checks session command messages, whose whole content is the message id.
 */
#include "Common/TLV/CSessionCommandTlv.h"

CSessionCommandTlv::CSessionCommandTlv(long& status, IPC_MESSAGE_ID id)
    : CIPCTLV(status, id, IPC_MSG_TYPE_SESSION_COMMAND, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

CSessionCommandTlv::CSessionCommandTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected)
    : CIPCTLV(status, message, nullptr)
{
    // The id must be one of the two commands as well as the expected one, so passing some other id
    // as expected cannot widen what is accepted.
    if (status == 0 && (validateMessageId(getMessageId()) != 0 || getMessageType() != IPC_MSG_TYPE_SESSION_COMMAND ||
                        getMessageId() != expected))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CSessionCommandTlv::validateMessageId(IPC_MESSAGE_ID id)
{
    return id == IPC_MSG_CMD_RESETSTATS || id == IPC_MSG_CMD_DISCONNECT ? 0 : TLV_ERROR_BAD_PARAMETER;
}

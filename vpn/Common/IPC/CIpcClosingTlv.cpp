/*
 * Stores an exit status as a numeric attribute of an IPC closing message and reads it back, with
 * construction errors reported through the status reference.
 */
#include "Common/IPC/CIpcClosingTlv.h"

CIpcClosingTlv::CIpcClosingTlv(long& status) : CIPCTLV(status, IPC_MSG_IPC_CLOSING, IPC_MSG_TYPE_REGISTRATION, nullptr)
{
}

CIpcClosingTlv::CIpcClosingTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    // A parse error already in status is kept, since the kind check runs on success alone.
    if (status == 0 && (getMessageId() != IPC_MSG_IPC_CLOSING || getMessageType() != IPC_MSG_TYPE_REGISTRATION))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CIpcClosingTlv::SetExitStatus(int exitStatus)
{
    return addNumberValue(ATTR_EXIT_STATUS, exitStatus);
}

long CIpcClosingTlv::GetExitStatus(int& exitStatus) const
{
    int read = 0;
    std::uint16_t size = sizeof(read);
    const long rc = GetInfoByType(ATTR_EXIT_STATUS, reinterpret_cast<unsigned char*>(&read), size);
    if (rc == 0)
    {
        exitStatus = read;
    }
    return rc;
}

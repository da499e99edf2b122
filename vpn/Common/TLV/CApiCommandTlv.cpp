/*
 * Builds and reads request frames that carry one of three command ids plus an optional string
 * parameter. The base class creates or parses the frame first and the constructors then check the
 * id, so a refused id shows only in status, and the caller must test that before using the object.
 */
#include "Common/TLV/CApiCommandTlv.h"

#include "Common/TLV/IpcValueHelpers.h"

CApiCommandTlv::CApiCommandTlv(long& status, IPC_MESSAGE_ID id) : CIPCTLV(status, id, IPC_MSG_TYPE_REQUEST, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

CApiCommandTlv::CApiCommandTlv(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB)
    : CIPCTLV(status, id, IPC_MSG_TYPE_REQUEST, responseCB, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

CApiCommandTlv::CApiCommandTlv(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info)
    : CIPCTLV(status, id, IPC_MSG_TYPE_REQUEST, info, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

CApiCommandTlv::CApiCommandTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected)
    : CIPCTLV(status, message, nullptr)
{
    // An error from the base class is kept, as these checks run only on status 0. The id must be
    // known and also be the expected one: with 20 expected, a frame with 22 is refused.
    if (status == 0 && (validateMessageId(getMessageId()) != 0 || getMessageType() != IPC_MSG_TYPE_REQUEST ||
                        getMessageId() != expected))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CApiCommandTlv::validateMessageId(IPC_MESSAGE_ID id)
{
    // A new command id must be added here, or the constructors refuse it.
    switch (id)
    {
    case IPC_MSG_API_CMD_INITIATE_CONNECT:
    case IPC_MSG_API_CMD_HOST_SELECTION:
    case IPC_MSG_API_CMD_WARN_CERT_EXPIRY:
        return 0;
    default:
        return TLV_ERROR_BAD_PARAMETER;
    }
}

long CApiCommandTlv::SetStringParam(const std::string& value)
{
    return IpcValue::Found(addStringValue(ATTR_STRING_PARAM, value));
}

long CApiCommandTlv::GetStringParam(std::string& value) const
{
    return IpcValue::Found(getStringValue(ATTR_STRING_PARAM, value));
}

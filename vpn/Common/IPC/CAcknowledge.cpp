/*
 * Builds and reads acknowledgements on top of the TLV message class, always without a data crypt,
 * so the values are stored plain. Each constructor lets the base work first and then checks the
 * message id, which keeps an earlier base error in status. The two values are 4-byte numbers under
 * separate attribute types.
 */
#include "Common/IPC/CAcknowledge.h"

namespace
{
// Turns the code for a last occurrence into success, so setters return 0 or a real error.
long Found(long rc)
{
    return rc == TLV_ERROR_NO_MORE_DATA ? 0 : rc;
}
} // namespace

CAcknowledge::CAcknowledge(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB)
    : CIPCTLV(status, id, IPC_MSG_TYPE_ACKNOWLEDGE, responseCB, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

CAcknowledge::CAcknowledge(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info)
    : CIPCTLV(status, id, IPC_MSG_TYPE_ACKNOWLEDGE, info, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

CAcknowledge::CAcknowledge(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected)
    : CIPCTLV(status, message, nullptr)
{
    // The base parses without checking id or type, so both are checked here, after parsing
    // succeeded.
    if (status == 0 && (validateMessageId(getMessageId()) != 0 || getMessageType() != IPC_MSG_TYPE_ACKNOWLEDGE ||
                        getMessageId() != expected))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CAcknowledge::validateMessageId(IPC_MESSAGE_ID id)
{
    switch (id)
    {
    case IPC_MSG_ACK_AGENT_PRETUNNEL_RESULT:
    case IPC_MSG_ACK_DOWNLOADERRESULT:
    case IPC_MSG_ACK_DEPOT_INCAPABLE:
    case IPC_MSG_ACK_AGENT_PREFUPDT_RESULT:
        return 0;
    default:
        return TLV_ERROR_BAD_PARAMETER;
    }
}

long CAcknowledge::setAckValue(const int& value)
{
    return Found(addNumberValue(ATTR_ACK_VALUE, value));
}

long CAcknowledge::getAckValue(int& value) const
{
    return getNumberValue(ATTR_ACK_VALUE, value);
}

long CAcknowledge::setSystemErrorValue(const unsigned& value)
{
    return Found(addNumberValue(ATTR_SYSTEM_ERROR_VALUE, value));
}

long CAcknowledge::getSystemErrorValue(unsigned& value) const
{
    return getNumberValue(ATTR_SYSTEM_ERROR_VALUE, value);
}

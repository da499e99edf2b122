/*
 * Builds and reads the frame that carries texts for the user. A sender constructs it with a kind
 * and then adds texts; a receiver constructs it from a message and reads them back by index. Texts
 * and translate flags are two separate attribute lists tied only by position, so they have to grow
 * together. Both constructors report through status.
 */
#include "Common/IPC/CUserMessageTlv.h"

#include "Common/Foundation/Logging/LogMacros.h"

CUserMessageTlv::CUserMessageTlv(long& status, USER_MESSAGE_TYPE kind)
    : CIPCTLV(status, IPC_MSG_USER_MESSAGE, IPC_MSG_TYPE_USER_NOTICE, nullptr)
{
    if (status != 0)
    {
        return;
    }
    if (kind < USER_MESSAGE_TYPE_FIRST || kind > USER_MESSAGE_TYPE_LAST)
    {
        status = TLV_ERROR_BAD_PARAMETER;
        return;
    }
    status = AddAttribute(ATTR_MESSAGE_TYPE, static_cast<std::uint16_t>(kind));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::AddAttribute", static_cast<unsigned>(status), nullptr, nullptr);
    }
}

CUserMessageTlv::CUserMessageTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    // The identity is checked only once the base has accepted the frame, so an error from the base
    // is not overwritten.
    if (status == 0 && (getMessageId() != IPC_MSG_USER_MESSAGE || getMessageType() != IPC_MSG_TYPE_USER_NOTICE))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CUserMessageTlv::AddMessage(const std::string& text, bool translate)
{
    long rc = addStringValue(ATTR_MESSAGES, text);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::addStringValue", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    rc = AddAttribute(ATTR_TRANSLATE_FLAGS, static_cast<std::uint16_t>(translate ? 1 : 0));
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::AddAttribute", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

long CUserMessageTlv::GetMessage(unsigned index, std::string& text, bool& translate) const
{
    // TLV_ERROR_NO_MORE_DATA passes both lookups and ends in 0, so a result of 0 does not prove
    // that a text exists at this index.
    long rc = getStringValue(ATTR_MESSAGES, text, index);
    if (rc != 0 && rc != TLV_ERROR_NO_MORE_DATA)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::getStringValue", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    std::uint16_t flag = 0;
    rc = GetInfoByType(ATTR_TRANSLATE_FLAGS, flag, index);
    if (rc != 0 && rc != TLV_ERROR_NO_MORE_DATA)
    {
        VQC_LOG_RETURN_CODE('E', "CTLV::GetInfoByType", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    translate = flag != 0;
    return 0;
}

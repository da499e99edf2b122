/*
 * Builds and reads the message that carries the enrollment host's URL as a text attribute. The
 * base class constructs or parses first, and the constructors then check the id, so the status
 * they give must be 0 before the object is used. The setter and getter pass the text to the base
 * class's string operations and use Found to count its no-more-data status as success.
 */
#include "Common/TLV/NotifyAgentTlv.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/IpcValueHelpers.h"

namespace
{

void LogIdRefused(IPC_MESSAGE_ID id)
{
    VQC_LOG_RETURN_CODE_AS("NotifyAgentTlv", 'E', "NotifyAgentTlv::validateMessageId",
                           static_cast<unsigned>(TLV_ERROR_BAD_PARAMETER), nullptr, "id %d", static_cast<int>(id));
}
} // namespace

NotifyAgentTlv::NotifyAgentTlv(long& status, IPC_MESSAGE_ID id) : CIPCTLV(status, id, IPC_MSG_TYPE_PREFERENCE, nullptr)
{
    checkConstruction(status, id);
}

NotifyAgentTlv::NotifyAgentTlv(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB)
    : CIPCTLV(status, id, IPC_MSG_TYPE_PREFERENCE, responseCB, nullptr)
{
    checkConstruction(status, id);
}

NotifyAgentTlv::NotifyAgentTlv(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info)
    : CIPCTLV(status, id, IPC_MSG_TYPE_PREFERENCE, info, nullptr)
{
    checkConstruction(status, id);
}

NotifyAgentTlv::NotifyAgentTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected)
    : CIPCTLV(status, message, nullptr)
{
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV", static_cast<unsigned>(status), nullptr, nullptr);
        return;
    }
    // The caller's expected id is tested before the frame, and only this refusal is logged here.
    // The frame must then carry the fixed id and the preference type itself.
    if (validateMessageId(expected) != 0)
    {
        LogIdRefused(expected);
        status = TLV_ERROR_BAD_PARAMETER;
    }
    else if (getMessageId() != IPC_MSG_NAAT_SCEP_INITIATE || getMessageType() != IPC_MSG_TYPE_PREFERENCE)
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

void NotifyAgentTlv::checkConstruction(long& status, IPC_MESSAGE_ID id) const
{
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("NotifyAgentTlv", 'E', "CIPCTLV", static_cast<unsigned>(status), nullptr, nullptr);
        return;
    }
    // Reached only when the base construction gave 0, so an error from the base class is kept and
    // not replaced by the id check.
    status = validateMessageId(id);
    if (status != 0)
    {
        LogIdRefused(id);
    }
}

long NotifyAgentTlv::validateMessageId(IPC_MESSAGE_ID id)
{
    return id == IPC_MSG_NAAT_SCEP_INITIATE ? 0 : TLV_ERROR_BAD_PARAMETER;
}

long NotifyAgentTlv::SetSCEPHostUrl(const std::string& url)
{
    return IpcValue::Found(addStringValue(ATTR_SCEP_HOST_URL, url));
}

long NotifyAgentTlv::GetSCEPHostUrl(std::string& url) const
{
    return IpcValue::Found(getStringValue(ATTR_SCEP_HOST_URL, url));
}

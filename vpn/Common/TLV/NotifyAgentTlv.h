#pragma once

#include <string>

#include "Common/IPC/CIPCTLV.h"

// NAAT_SCEP_INITIATE (id 31, type 7): the API tells the agent to start a
// certificate enrollment through the given host.
class NotifyAgentTlv : public CIPCTLV
{
public:
    static constexpr std::uint16_t ATTR_SCEP_HOST_URL = 2;

    // Each gives TLV_ERROR_BAD_PARAMETER, logged, for an id other than 31.
    NotifyAgentTlv(long& status, IPC_MESSAGE_ID id);
    NotifyAgentTlv(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB);
    NotifyAgentTlv(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info);
    // TLV_ERROR_BAD_PARAMETER for an expected id other than 31 (logged), or a frame
    // whose id is not 31 or whose type is not 7.
    NotifyAgentTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected);

    [[nodiscard]] static long validateMessageId(IPC_MESSAGE_ID id);

    [[nodiscard]] long SetSCEPHostUrl(const std::string& url);
    [[nodiscard]] long GetSCEPHostUrl(std::string& url) const;

private:
    void checkConstruction(long& status, IPC_MESSAGE_ID id) const;
};

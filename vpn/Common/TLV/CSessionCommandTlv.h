#pragma once

#include "Common/IPC/CIPCTLV.h"

// The API's session commands to the agent (type 6): CMD_RESETSTATS (10) and
// CMD_DISCONNECT (11). The id is the command; there are no attributes.
class CSessionCommandTlv : public CIPCTLV
{
public:
    // TLV_ERROR_BAD_PARAMETER for an id other than 10 or 11.
    CSessionCommandTlv(long& status, IPC_MESSAGE_ID id);
    // Also TLV_ERROR_BAD_PARAMETER unless the frame has type 6 and the expected id.
    CSessionCommandTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected);

    [[nodiscard]] static long validateMessageId(IPC_MESSAGE_ID id);
};

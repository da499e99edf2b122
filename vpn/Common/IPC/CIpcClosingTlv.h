#pragma once

#include "Common/IPC/CIPCTLV.h"

// The notice that one end is about to close the connection.
class CIpcClosingTlv : public CIPCTLV
{
public:
    static constexpr std::uint16_t ATTR_EXIT_STATUS = 1;

    explicit CIpcClosingTlv(long& status);
    // TLV_ERROR_BAD_PARAMETER unless the frame is id 13, type 5.
    CIpcClosingTlv(long& status, const CIpcMessage& message);

    [[nodiscard]] long SetExitStatus(int exitStatus);
    // The lookup's status unchanged.
    [[nodiscard]] long GetExitStatus(int& exitStatus) const;
};

/*
 * Gives tests access to four static functions of AgentListenerCheck, passing every argument
 * through unchanged and returning the status as it comes. The Query and Read calls look at the
 * running system, while the two Scan calls judge data that the test supplies. The tests start with
 * found at 0 and trusted at true, and read them only as the result of a call whose status is 0.
 */
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <istream>

#include "Api/Engine/AgentListenerCheck.h"

// The tests' seam into AgentListenerCheck: its readers of the kernel's socket
// diagnostics and socket tables, which the check itself keeps private.
struct AgentListenerCheckProbe
{
    [[nodiscard]] static long QuerySocketDiag(unsigned short port, uid_t trustedUid, unsigned& found, bool& trusted)
    {
        return AgentListenerCheck::QuerySocketDiag(port, trustedUid, found, trusted);
    }
    [[nodiscard]] static long ReadProcTables(unsigned short port, uid_t trustedUid, unsigned& found, bool& trusted)
    {
        return AgentListenerCheck::ReadProcTables(port, trustedUid, found, trusted);
    }
    // done turns true when the scan meets the message that ends the dump.
    [[nodiscard]] static long ScanDiagReply(const unsigned char* data, std::size_t length, unsigned short port,
                                            uid_t trustedUid, unsigned& found, bool& trusted, bool& done)
    {
        return AgentListenerCheck::ScanDiagReply(data, length, port, trustedUid, found, trusted, done);
    }
    [[nodiscard]] static long ScanTable(std::istream& table, unsigned short port, uid_t trustedUid, unsigned& found,
                                        bool& trusted)
    {
        return AgentListenerCheck::ScanTable(table, port, trustedUid, found, trusted);
    }
};

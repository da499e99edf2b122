#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/IPC/SocketType.h"

// One connection accepted by a listening transport: the descriptor, its peer and
// the execution context the connected transport is to run on.
class CAcceptedSocketInfo
{
public:
    CAcceptedSocketInfo() = default;
    virtual ~CAcceptedSocketInfo() = default;

    CExecutionContext::INSTANCE_ID m_context = CExecutionContext::API_IPC;
    int m_socket = -1;
    SOCKTYPE m_socketType = SOCKTYPE_TCP;
    sockaddr_storage m_peerAddress{};
    std::uint32_t m_error = 0;
};

#pragma once

#include <cstdint>

#include "Common/IPC/IIpcResponseCB.h"

// The correlation record of one request: the response handle, the request id the
// connection gave it and the requester's context value. A reply built from a
// received request's record carries the request's three values back.
class CIpcResponseInfo
{
public:
    // The generic handle (all ones): the reply goes to the general receiver.
    static IIpcResponseCB* GenericResponseCB() { return reinterpret_cast<IIpcResponseCB*>(~std::uintptr_t{0}); }

    CIpcResponseInfo() = default;
    CIpcResponseInfo(IIpcResponseCB* responseCB, std::uint32_t requestId, std::uint32_t userContext)
        : m_pResponseCB(responseCB), m_requestId(requestId), m_userContext(userContext)
    {
    }
    CIpcResponseInfo(const CIpcResponseInfo&) = default;
    CIpcResponseInfo& operator=(const CIpcResponseInfo&) = default;
    virtual ~CIpcResponseInfo() = default;

    IIpcResponseCB* getResponseCB() const { return m_pResponseCB; }
    std::uint32_t getRequestId() const { return m_requestId; }
    std::uint32_t getUserContext() const { return m_userContext; }
    void setResponseCB(IIpcResponseCB* responseCB) { m_pResponseCB = responseCB; }
    void setRequestId(std::uint32_t requestId) { m_requestId = requestId; }
    void setUserContext(std::uint32_t userContext) { m_userContext = userContext; }

    // The handle as it travels in a frame.
    std::uint64_t getResponseHandle() const { return reinterpret_cast<std::uintptr_t>(m_pResponseCB); }
    void setResponseHandle(std::uint64_t handle)
    {
        m_pResponseCB = reinterpret_cast<IIpcResponseCB*>(static_cast<std::uintptr_t>(handle));
    }

private:
    IIpcResponseCB* m_pResponseCB = nullptr;
    std::uint32_t m_requestId = 0;
    std::uint32_t m_userContext = 0;
};

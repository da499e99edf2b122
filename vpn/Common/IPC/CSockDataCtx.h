/*
 * Tracks how far one socket transfer has got in a buffer that the caller owns. start() records the
 * request, advance() moves the position after a chunk, restart() rewinds it for the same buffer,
 * and clear() frees the context; a non-null buffer marks it as in use.
 */
#pragma once

#include <cstdint>

// The state of one read or write of a socket transport.
class CSockDataCtx
{
public:
    CSockDataCtx() = default;
    virtual ~CSockDataCtx() = default;
    CSockDataCtx(const CSockDataCtx&) = delete;
    CSockDataCtx& operator=(const CSockDataCtx&) = delete;

    void start(unsigned char* buffer, std::uint32_t length, void* userContext)
    {
        m_pBuffer = buffer;
        m_pUserContext = userContext;
        m_requested = length;
        restart();
    }
    // Back to the start of the buffer.
    void restart()
    {
        m_transferred = 0;
        m_remaining = m_requested;
        m_pNext = m_pBuffer;
    }
    // After start() with 100 bytes, advance(40) leaves 60 remaining and m_pNext at byte 40. A
    // count beyond the request leaves 0 instead of wrapping.
    void advance(std::uint32_t bytes)
    {
        m_transferred += bytes;
        m_remaining = m_transferred < m_requested ? m_requested - m_transferred : 0;
        m_pNext = m_pBuffer + m_transferred;
    }
    // Free again; the partial flag stays.
    void clear()
    {
        m_pBuffer = nullptr;
        m_pUserContext = nullptr;
        m_requested = 0;
        m_transferred = 0;
        m_remaining = 0;
        m_pNext = nullptr;
    }
    bool inUse() const { return m_pBuffer != nullptr; }

    unsigned char* m_pBuffer = nullptr;
    void* m_pUserContext = nullptr;
    std::uint32_t m_requested = 0;
    std::uint32_t m_transferred = 0;
    bool m_bPartial = false;
    std::uint64_t m_remaining = 0;
    unsigned char* m_pNext = nullptr;
};

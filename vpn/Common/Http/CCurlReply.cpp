#include "Common/Http/CCurlReply.h"

#include <algorithm>
#include <new>

#include "Common/Foundation/Utility/WipedBuffer.h"

namespace
{
// Small body deliveries (a reply sent in one-byte chunks) share chunks of this size,
// so that a chunk's bookkeeping never outweighs the bytes it holds.
constexpr std::size_t kBodyChunkBytes = 64 * 1024;
} // namespace

CCurlReply::~CCurlReply()
{
    Clear();
}

bool CCurlReply::KeepHeaderLine(const char* data, std::size_t length, bool throughProxy) noexcept
{
    if (throughProxy && !m_headerLines.empty())
    {
        const Chunk& last = m_headerLines.back();
        if (last.size() == 2 && last[0] == '\r' && last[1] == '\n')
        {
            ClearHeaders();
        }
    }
    try
    {
        m_headerLines.emplace_back(data, data + length);
    }
    catch (const std::bad_alloc&)
    {
        // The transfer ends with a write error, which its outcome reports.
        return false;
    }
    return true;
}

bool CCurlReply::KeepBody(const char* data, std::size_t length, std::uint32_t limit) noexcept
{
    if (length > limit - m_bodyBytes)
    {
        m_tooLarge = true;
        return false;
    }
    try
    {
        if (m_bodyChunks.empty() || m_bodyChunks.back().capacity() - m_bodyChunks.back().size() < length)
        {
            m_bodyChunks.emplace_back().reserve(std::max(length, kBodyChunkBytes));
        }
        // Within the reserved room the chunk never moves, so no unwiped copy is left.
        Chunk& chunk = m_bodyChunks.back();
        chunk.insert(chunk.end(), data, data + length);
    }
    catch (const std::bad_alloc&)
    {
        // Nothing is logged here, which would need memory too: the transfer ends
        // with a write error, which its outcome reports.
        return false;
    }
    m_bodyBytes += length;
    return true;
}

void CCurlReply::TakeHeaderText(std::string& raw)
{
    for (const Chunk& line : m_headerLines)
    {
        const std::string text(line.begin(), line.end());
        raw.append(text.c_str());
    }
    ClearHeaders();
}

std::unique_ptr<unsigned char[]> CCurlReply::TakeBody(std::uint32_t& length)
{
    // KeepBody kept no more than the limit, which a 32-bit length holds.
    length = static_cast<std::uint32_t>(m_bodyBytes);
    if (length == 0)
    {
        return nullptr;
    }
    auto body = std::make_unique<unsigned char[]>(length);
    std::size_t offset = 0;
    for (const Chunk& chunk : m_bodyChunks)
    {
        std::copy(chunk.begin(), chunk.end(), body.get() + offset);
        offset += chunk.size();
    }
    Clear();
    return body;
}

void CCurlReply::ClearHeaders()
{
    wipe(m_headerLines);
}

void CCurlReply::Clear()
{
    ClearHeaders();
    wipe(m_bodyChunks);
    m_bodyBytes = 0;
    m_tooLarge = false;
}

void CCurlReply::wipe(std::list<Chunk>& chunks)
{
    for (Chunk& chunk : chunks)
    {
        SecureWipe(chunk.data(), chunk.size());
    }
    chunks.clear();
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

// The reply of one transfer as libcurl delivers it to the transport's callbacks:
// its header lines and its body in chunks, the body counted against a limit as it
// arrives, joined once the transfer has ended. Every chunk is zero-filled when it
// goes. One thread at a time, the transfer's.
class CCurlReply
{
public:
    CCurlReply() = default;
    ~CCurlReply();
    CCurlReply(const CCurlReply&) = delete;
    CCurlReply& operator=(const CCurlReply&) = delete;

    // Keeps one header line. Through a proxy, the first line after a complete block
    // (the last line kept is exactly "\r\n") drops that block: the proxy's own reply
    // to the tunnel request gives way to the block that follows it. False when the
    // memory cannot be had.
    bool KeepHeaderLine(const char* data, std::size_t length, bool throughProxy) noexcept;
    // Keeps one body delivery, in the last chunk while it has room; false when the
    // body would pass limit (TooLarge then holds) or the memory cannot be had.
    bool KeepBody(const char* data, std::size_t length, std::uint32_t limit) noexcept;
    bool TooLarge() const { return m_tooLarge; }

    // Appends the header lines, each up to its first zero byte, and drops them.
    void TakeHeaderText(std::string& raw);
    // The body in one buffer (null when there is none) and its length; the chunks
    // are dropped.
    std::unique_ptr<unsigned char[]> TakeBody(std::uint32_t& length);

    // Drops the header lines.
    void ClearHeaders();
    // Drops everything the transfer collected, and the body's count.
    void Clear();

private:
    using Chunk = std::vector<unsigned char>;

    static void wipe(std::list<Chunk>& chunks);

    std::list<Chunk> m_headerLines;
    std::list<Chunk> m_bodyChunks;
    std::size_t m_bodyBytes = 0;
    // The transfer was stopped because its body passed the limit.
    bool m_tooLarge = false;
};

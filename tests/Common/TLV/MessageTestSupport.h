/*
 * Lets a test compare a message with a payload written by hand, attribute by attribute. Attr and
 * Basic append to a Bytes, which is then either compared with payload() of a frame from FrameOf or
 * sent through RawFrame to a parsing constructor.
 */
#pragma once

// Frames for message tests: a frame owner, a frame built from a message and one
// made from raw payload bytes as a peer would send them.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Common/IPC/CIPCTLV.h"

namespace vqc_test
{
using Bytes = std::vector<unsigned char>;

// Sole owner of its frame. Copying is disabled because two owners would destroy the same frame
// twice.
class OwnedFrame
{
public:
    OwnedFrame() = default;
    ~OwnedFrame()
    {
        if (m_message != nullptr)
        {
            m_message->destroyIpcMessage();
        }
    }
    OwnedFrame(const OwnedFrame&) = delete;
    OwnedFrame& operator=(const OwnedFrame&) = delete;

    // The frame pointer to fill; a frame held before is released.
    CIpcMessage*& slot()
    {
        if (m_message != nullptr)
        {
            m_message->destroyIpcMessage();
            // Reset before the pointer is handed out, so a build that fails does not leave a
            // destroyed frame behind.
            m_message = nullptr;
        }
        return m_message;
    }
    CIpcMessage* get() const { return m_message; }
    const CIpcMessage& operator*() const { return *m_message; }
    Bytes payload() const
    {
        // Copies what follows the header; a frame must be held.
        return Bytes(m_message->getBytes() + CIpcMessage::HEADER_SIZE,
                     m_message->getBytes() + m_message->getFrameSize());
    }

private:
    CIpcMessage* m_message = nullptr;
};

inline void FrameOf(const CIPCTLV& message, OwnedFrame& frame)
{
    ASSERT_EQ(message.getIpcMessage(frame.slot()), 0);
}

inline void RawFrame(IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type, const Bytes& payload, OwnedFrame& frame,
                     const CIpcResponseInfo& info = CIpcResponseInfo(), bool response = false)
{
    ASSERT_EQ(
        CIpcMessage::buildIpcMessage(frame.slot(), static_cast<unsigned>(payload.size()), id, type, info, response), 0);
    // An empty vector may return a null data(), which memcpy must not be given.
    if (!payload.empty())
    {
        std::memcpy(frame.get()->getBytes() + CIpcMessage::HEADER_SIZE, payload.data(), payload.size());
    }
}

// Appends one attribute head (big-endian) and its value.
inline void Attr(Bytes& out, std::uint16_t type, const Bytes& value)
{
    out.insert(out.end(), {static_cast<unsigned char>(type >> 8), static_cast<unsigned char>(type),
                           static_cast<unsigned char>(value.size() >> 8), static_cast<unsigned char>(value.size())});
    out.insert(out.end(), value.begin(), value.end());
}

// Short form: the top type bit is set and the value replaces the length, so type 17 with value 2
// gives 80 11 00 02.
inline void Basic(Bytes& out, std::uint16_t type, std::uint16_t value)
{
    out.insert(out.end(), {static_cast<unsigned char>(0x80 | (type >> 8)), static_cast<unsigned char>(type),
                           static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)});
}

// The value keeps host byte order, unlike the attribute heads.
inline Bytes U32(std::uint32_t value)
{
    Bytes out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

inline Bytes U64(std::uint64_t value)
{
    Bytes out(8);
    std::memcpy(out.data(), &value, 8);
    return out;
}

// The terminator counts towards the attribute length.
inline Bytes Text(const std::string& text)
{
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

} // namespace vqc_test

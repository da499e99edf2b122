#pragma once

#include <cstdint>

#include "AgentEnums.h"
#include "Common/IPC/CIpcResponseInfo.h"

// The 5-bit category of an IPC message (bits 0-4 of header byte 36). A registering
// client subscribes by a bitmap with bit n for type n.
enum IPC_MESSAGE_TYPE : unsigned
{
    IPC_MSG_TYPE_ACKNOWLEDGE = 0,
    IPC_MSG_TYPE_PRETUNNEL = 1,
    IPC_MSG_TYPE_USER_NOTICE = 3,
    IPC_MSG_TYPE_STATE = 4,
    IPC_MSG_TYPE_REGISTRATION = 5,
    IPC_MSG_TYPE_SESSION_COMMAND = 6,
    IPC_MSG_TYPE_PREFERENCE = 7,
    IPC_MSG_TYPE_SESSION_INFO = 8,
    IPC_MSG_TYPE_DOWNLOADER = 9,
    IPC_MSG_TYPE_EVENT_NOTIFICATION = 10,
    IPC_MSG_TYPE_REQUEST = 12,
    IPC_MSG_TYPE_MAX = 31
};

// One framed IPC message in one heap block: a 38-byte header in host byte order and
// a payload holding a serialized TLV list.
//
//   0 magic "QKRV" (0x56524B51)   4 header length (38)   6 payload length
//   8 response handle (8 bytes)  16 reserved (8)        24 request id
//  28 user context               32 reserved (4)        36 type | 0x80 in a reply
//  37 message id                 38 payload
//
// Frames are made only by the builders and released only with destroyIpcMessage,
// which zero-fills the whole block first.
class CIpcMessage
{
public:
    static constexpr std::uint32_t MAGIC = 0x56524B51;
    static constexpr unsigned HEADER_SIZE = 38;
    static constexpr unsigned MAX_FRAME_SIZE = 65535;
    static constexpr unsigned MAX_PAYLOAD_SIZE = 65535;
    static constexpr unsigned char RESPONSE_FLAG = 0x80;
    static constexpr unsigned char TYPE_MASK = 0x1F;

    // A zeroed frame with the header set from the arguments; GLOBAL_ERROR_BAD_PARAMETER
    // (logged, message untouched) for a payload above 65535, an id above 255 or a type
    // above 31.
    [[nodiscard]] static long buildIpcMessage(CIpcMessage*& message, unsigned payloadSize, IPC_MESSAGE_ID id,
                                              IPC_MESSAGE_TYPE type, const CIpcResponseInfo& info, bool isResponse);
    // A block of totalSize bytes starting with sourceLength bytes of source, the rest
    // zero; GLOBAL_ERROR_BAD_PARAMETER for no source, an empty one or a total not above it.
    [[nodiscard]] static long buildIpcMessage(CIpcMessage*& message, const unsigned char* source, unsigned sourceLength,
                                              unsigned totalSize);
    // An independent copy of header and payload.
    [[nodiscard]] long copyIpcMessage(CIpcMessage*& copy) const;
    void destroyIpcMessage();

    std::uint32_t getMagic() const;
    std::uint16_t getHeaderLength() const;
    std::uint16_t getPayloadLength() const;
    std::uint64_t getResponseHandle() const;
    std::uint32_t getRequestId() const;
    void setRequestId(std::uint32_t requestId);
    std::uint32_t getUserContext() const;
    // Sets the 4-byte user context and zeroes the 4 reserved bytes after it.
    void setUserContext(std::uint32_t userContext);
    unsigned char getTypeByte() const;
    IPC_MESSAGE_TYPE getMessageType() const { return static_cast<IPC_MESSAGE_TYPE>(getTypeByte() & TYPE_MASK); }
    bool isResponse() const { return (getTypeByte() & RESPONSE_FLAG) != 0; }
    IPC_MESSAGE_ID getMessageId() const;
    // The correlation fields read back into a record.
    CIpcResponseInfo getResponseInfo() const;

    // The block: frame bytes from the magic on, and its allocated size.
    const unsigned char* getBytes() const;
    unsigned char* getBytes();
    unsigned getBlockSize() const;
    // Header length plus payload length, as the header announces it.
    unsigned getFrameSize() const { return static_cast<unsigned>(getHeaderLength()) + getPayloadLength(); }
    // True when the header is 38 bytes and the announced frame fits the block.
    bool isWellFormed() const;

    CIpcMessage(const CIpcMessage&) = delete;
    CIpcMessage& operator=(const CIpcMessage&) = delete;

private:
    CIpcMessage() = default;
    ~CIpcMessage() = default;
    static CIpcMessage* allocate(unsigned size);

    // The header; the payload follows it in the same block.
    unsigned char m_bytes[HEADER_SIZE];
};

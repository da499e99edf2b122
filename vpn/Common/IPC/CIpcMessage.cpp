/*
 * Builds, copies, reads and destroys IPC frames, which live in one heap block made of a size
 * prefix, the header and the payload. Both builders and the copy go through allocate, which zeroes
 * the block and records its size; the accessors then reach the header fields by fixed offset. The
 * recorded size, not the length the header announces, bounds copying and wiping. A message pointer
 * must therefore come from a builder or a copy and go back through destroyIpcMessage once, because
 * the start of the block is computed from it.
 */
#include "Common/IPC/CIpcMessage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "StatusCodes.h"

namespace
{

// Each block starts with its allocated size, ahead of the frame bytes.
constexpr std::size_t kPrefixSize = 8;

// Offsets count from the magic, not from the start of the block, so kPrefixSize is never part of
// them.
constexpr unsigned kMagicOffset = 0;
constexpr unsigned kHeaderLengthOffset = 4;
constexpr unsigned kPayloadLengthOffset = 6;
constexpr unsigned kHandleOffset = 8;
constexpr unsigned kRequestIdOffset = 24;
constexpr unsigned kUserContextOffset = 28;
constexpr unsigned kReservedAfterContextOffset = 32;
constexpr unsigned kTypeOffset = 36;
constexpr unsigned kIdOffset = 37;

// Copies through memcpy because a field may be unaligned in the byte array. The value stays in
// host byte order, and the caller must keep offset plus sizeof(T) inside the block.
template <typename T> T ReadField(const unsigned char* bytes, unsigned offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

template <typename T> void WriteField(unsigned char* bytes, unsigned offset, T value)
{
    std::memcpy(bytes + offset, &value, sizeof(T));
}

// Steps back over the size prefix, which is only valid for a message that allocate placed.
unsigned char* BlockOf(const CIpcMessage* message)
{
    return reinterpret_cast<unsigned char*>(const_cast<CIpcMessage*>(message)) - kPrefixSize;
}
} // namespace

// A request for 10 bytes is raised to 38 and takes a 46-byte block; the prefix then records 38,
// the size without the prefix itself.
CIpcMessage* CIpcMessage::allocate(unsigned size)
{
    // Never smaller than a header, so every header field read stays inside the block.
    size = std::max(size, HEADER_SIZE);
    auto* block = new unsigned char[kPrefixSize + size]();
    WriteField<std::uint32_t>(block, 0, size);
    return new (block + kPrefixSize) CIpcMessage;
}

long CIpcMessage::buildIpcMessage(CIpcMessage*& message, unsigned payloadSize, IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type,
                                  const CIpcResponseInfo& info, bool isResponse)
{
    const auto idValue = static_cast<unsigned>(id);
    // All arguments are checked before anything is allocated, so a rejected call leaves nothing to
    // release.
    if (payloadSize > MAX_PAYLOAD_SIZE || idValue > 0xFF || type > IPC_MSG_TYPE_MAX)
    {
        VQC_LOG_DEBUG('E', "Invalid IPC message: id %u, type %u, size %u (max %u)", idValue,
                      static_cast<unsigned>(type), payloadSize, MAX_PAYLOAD_SIZE);
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    CIpcMessage* frame = allocate(HEADER_SIZE + payloadSize);
    unsigned char* bytes = frame->m_bytes;
    WriteField<std::uint32_t>(bytes, kMagicOffset, MAGIC);
    WriteField<std::uint16_t>(bytes, kHeaderLengthOffset, HEADER_SIZE);
    WriteField<std::uint16_t>(bytes, kPayloadLengthOffset, static_cast<std::uint16_t>(payloadSize));
    WriteField<std::uint64_t>(bytes, kHandleOffset, info.getResponseHandle());
    WriteField<std::uint32_t>(bytes, kRequestIdOffset, info.getRequestId());
    WriteField<std::uint32_t>(bytes, kUserContextOffset, info.getUserContext());
    // Type and reply flag share one byte: a reply of type 5 is stored as 0x85.
    bytes[kTypeOffset] = static_cast<unsigned char>(type | (isResponse ? RESPONSE_FLAG : 0));
    bytes[kIdOffset] = static_cast<unsigned char>(idValue);
    message = frame;
    return 0;
}

// Used for a frame whose start has been read and whose rest will be filled in later. The header in
// source is not examined here; the caller checks it first.
long CIpcMessage::buildIpcMessage(CIpcMessage*& message, const unsigned char* source, unsigned sourceLength,
                                  unsigned totalSize)
{
    if (source == nullptr || sourceLength == 0 || totalSize <= sourceLength)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    CIpcMessage* frame = allocate(totalSize);
    std::memcpy(frame->getBytes(), source, sourceLength);
    message = frame;
    return 0;
}

long CIpcMessage::copyIpcMessage(CIpcMessage*& copy) const
{
    // A well-formed message is copied up to its frame size, without spare bytes behind it.
    // Otherwise the announced length may exceed the block, so the whole block is copied instead.
    const unsigned size = isWellFormed() ? getFrameSize() : getBlockSize();
    CIpcMessage* frame = allocate(size);
    std::memcpy(frame->getBytes(), getBytes(), size);
    copy = frame;
    return 0;
}

void CIpcMessage::destroyIpcMessage()
{
    unsigned char* block = BlockOf(this);
    // The size is stored inside the block, so it has to be read before the wipe clears it.
    const unsigned size = getBlockSize();
    this->~CIpcMessage();
    SecureWipe(block, kPrefixSize + size);
    // The block was allocated as a byte array by allocate().
    const std::unique_ptr<unsigned char[]> memory(block);
}

const unsigned char* CIpcMessage::getBytes() const
{
    return m_bytes;
}

unsigned char* CIpcMessage::getBytes()
{
    return m_bytes;
}

unsigned CIpcMessage::getBlockSize() const
{
    return ReadField<std::uint32_t>(BlockOf(this), 0);
}

// With a 138-byte block, a payload length of 100 passes (38 + 100) and 101 does not. The magic is
// not part of this test.
bool CIpcMessage::isWellFormed() const
{
    return getHeaderLength() == HEADER_SIZE && getFrameSize() <= getBlockSize();
}

std::uint32_t CIpcMessage::getMagic() const
{
    return ReadField<std::uint32_t>(m_bytes, kMagicOffset);
}

std::uint16_t CIpcMessage::getHeaderLength() const
{
    return ReadField<std::uint16_t>(m_bytes, kHeaderLengthOffset);
}

std::uint16_t CIpcMessage::getPayloadLength() const
{
    return ReadField<std::uint16_t>(m_bytes, kPayloadLengthOffset);
}

std::uint64_t CIpcMessage::getResponseHandle() const
{
    return ReadField<std::uint64_t>(m_bytes, kHandleOffset);
}

std::uint32_t CIpcMessage::getRequestId() const
{
    return ReadField<std::uint32_t>(m_bytes, kRequestIdOffset);
}

void CIpcMessage::setRequestId(std::uint32_t requestId)
{
    WriteField<std::uint32_t>(m_bytes, kRequestIdOffset, requestId);
}

std::uint32_t CIpcMessage::getUserContext() const
{
    return ReadField<std::uint32_t>(m_bytes, kUserContextOffset);
}

void CIpcMessage::setUserContext(std::uint32_t userContext)
{
    WriteField<std::uint32_t>(m_bytes, kUserContextOffset, userContext);
    WriteField<std::uint32_t>(m_bytes, kReservedAfterContextOffset, 0);
}

unsigned char CIpcMessage::getTypeByte() const
{
    return m_bytes[kTypeOffset];
}

IPC_MESSAGE_ID CIpcMessage::getMessageId() const
{
    return static_cast<IPC_MESSAGE_ID>(m_bytes[kIdOffset]);
}

// The handle becomes a pointer again here, but it is only a number taken from the frame. Match it
// against an outstanding record before calling through it, as CIpcTransport::dispatchFrame does.
CIpcResponseInfo CIpcMessage::getResponseInfo() const
{
    CIpcResponseInfo info;
    info.setResponseHandle(getResponseHandle());
    info.setRequestId(getRequestId());
    info.setUserContext(getUserContext());
    return info;
}

/*
 * Keeps the attributes of one IPC message and converts between that list and a frame. On the way
 * out, values are added one by one, enciphered if a crypt was created, and getIpcMessage then
 * sizes, builds and fills the frame. On the way in, the constructor parses the payload as stored,
 * and deciphering waits until a value is read. The typed string, vector and number helpers all go
 * through the overloaded attribute calls, so they need not know whether a crypt is present. The
 * crypt is chosen at construction and stays the same afterwards.
 */
#include "Common/IPC/CIPCTLV.h"

#include <cstring>
#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"

namespace
{

// The frame header and the head of the attribute being added.
constexpr unsigned kFrameOverhead = CIpcMessage::HEADER_SIZE + CSingleTLV::HEAD_SIZE;
// The largest length that fits the 16-bit length of an attribute, 65535 bytes. Sizes are compared
// with it before they are cast to std::uint16_t, since a cast of 65536 would give 0.
constexpr unsigned kMaxValueLength = 0xFFFF;
} // namespace

CIPCTLV::CIPCTLV(long& status, IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type, IDataCrypt::PFDataCryptCreate createCrypt)
    : m_messageId(id), m_messageType(type)
{
    status = createDataCrypt(createCrypt);
}

CIPCTLV::CIPCTLV(long& status, IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type, IIpcResponseCB* responseCB,
                 IDataCrypt::PFDataCryptCreate createCrypt)
    : CIpcResponseInfo(responseCB, 0, 0), m_messageId(id), m_messageType(type)
{
    // Refused before the crypt is created, so an object with this status has no crypt and must not
    // be used as a message.
    if (responseCB == nullptr)
    {
        status = TLV_ERROR_BAD_PARAMETER;
        return;
    }
    status = createDataCrypt(createCrypt);
}

// The correlation data is copied from the request, and the reply flag set here is later passed to
// buildIpcMessage to mark the frame as a reply.
CIPCTLV::CIPCTLV(long& status, IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type, const CIpcResponseInfo& info,
                 IDataCrypt::PFDataCryptCreate createCrypt)
    : CIpcResponseInfo(info), m_messageId(id), m_messageType(type), m_bResponse(true)
{
    status = createDataCrypt(createCrypt);
}

// An empty payload is a success and leaves a list without attributes. The reply flag stays false,
// even when the received frame was itself a reply.
CIPCTLV::CIPCTLV(long& status, const CIpcMessage& message, IDataCrypt::PFDataCryptCreate createCrypt)
    : CIpcResponseInfo(message.getResponseInfo()), m_messageId(message.getMessageId()),
      m_messageType(message.getMessageType())
{
    status = createDataCrypt(createCrypt);
    if (status != 0 || message.getPayloadLength() == 0)
    {
        return;
    }
    // A header that is not the one the frame layout defines, or a payload beyond
    // the block, is refused before anything is read.
    if (!message.isWellFormed())
    {
        status = TLV_ERROR_INVALID_BUFFER;
        VQC_LOG_RETURN_CODE('E', "CTLV::SetTLV", static_cast<unsigned>(status), nullptr,
                            "header length %u, payload length %u", message.getHeaderLength(),
                            message.getPayloadLength());
        return;
    }
    // Parses the bytes as they were sent. A value that cannot be deciphered therefore does not
    // show up here but in the later read.
    status = SetTLV(message.getBytes() + message.getHeaderLength(), message.getPayloadLength());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTLV::SetTLV", static_cast<unsigned>(status), nullptr, nullptr);
    }
}

CIPCTLV::~CIPCTLV() = default;

// No factory means plain values and success. A factory error is returned to the constructor, which
// puts it in status.
long CIPCTLV::createDataCrypt(IDataCrypt::PFDataCryptCreate createCrypt)
{
    if (createCrypt == nullptr)
    {
        return 0;
    }
    IDataCrypt* created = nullptr;
    const long rc = createCrypt(created);
    // Ownership is taken before rc is checked, so an object that a failing factory still handed
    // out is released by the reset below.
    m_pDataCrypt.reset(created);
    if (rc != 0)
    {
        m_pDataCrypt.reset();
        VQC_LOG_RETURN_CODE('E', "IDataCrypt::PFDataCryptCreate", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

long CIPCTLV::getIpcMessage(CIpcMessage*& message) const
{
    message = nullptr;
    unsigned size = 0;
    // A call without a buffer only asks for the size. TLV_ERROR_INSUFFICIENT_BUFFER is the
    // expected answer when there are attributes, and size then holds the bytes needed.
    long rc = GetTLV(nullptr, size);
    if (rc != 0 && rc != TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        VQC_LOG_RETURN_CODE('E', "CTLV::GetTLV", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    CIpcMessage* frame = nullptr;
    // The object passes itself as the correlation record, which it inherits from CIpcResponseInfo.
    rc = CIpcMessage::buildIpcMessage(frame, size, m_messageId, m_messageType, *this, m_bResponse);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcMessage::buildIpcMessage", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    if (size > 0)
    {
        rc = GetTLV(frame->getBytes() + CIpcMessage::HEADER_SIZE, size);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTLV::GetTLV", static_cast<unsigned>(rc), nullptr, nullptr);
            // The frame is not yet handed out at this point, so it has to be destroyed here;
            // message is still null.
            frame->destroyIpcMessage();
            return rc;
        }
    }
    message = frame;
    return 0;
}

// The size check counts the list so far, the new value and the overhead of frame header and
// attribute head. With 100 bytes in the list and a 20-byte value, 120 plus kFrameOverhead is
// compared with the maximum. With a crypt it is the enciphered length that counts, so the check
// waits until after encryption.
long CIPCTLV::AddAttribute(std::uint16_t type, std::uint16_t length, const unsigned char* data, bool checkFrameSize)
{
    unsigned current = 0;
    if (checkFrameSize)
    {
        const long rc = GetTLV(nullptr, current);
        if (rc != 0 && rc != TLV_ERROR_INSUFFICIENT_BUFFER)
        {
            VQC_LOG_RETURN_CODE('E', "CTLV::GetTLV", static_cast<unsigned>(rc), nullptr, nullptr);
            return rc;
        }
    }
    if (m_pDataCrypt == nullptr)
    {
        if (checkFrameSize && current + length + kFrameOverhead > CIpcMessage::MAX_FRAME_SIZE)
        {
            return TLV_ERROR_IPC_MSG_MAX_SIZE_EXCEEDED;
        }
        return CTLV::AddAttribute(type, length, data);
    }

    unsigned char* encrypted = nullptr;
    unsigned encryptedLength = 0;
    long rc = m_pDataCrypt->EncryptDataAlloc(data, length, encrypted, encryptedLength);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "IDataCrypt::EncryptDataAlloc", static_cast<unsigned>(rc), nullptr, nullptr);
        // Freeing a buffer the crypt handed out cannot fail.
        static_cast<void>(m_pDataCrypt->CryptMemFree(encrypted, false));
        return rc;
    }
    // Tested first so that the sum in the next branch stays small and the cast to 16 bits loses
    // nothing.
    if (encryptedLength > kMaxValueLength)
    {
        VQC_LOG_DEBUG('E', "Obfuscated value is greater 64K");
        rc = TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    else if (checkFrameSize && current + encryptedLength + kFrameOverhead > CIpcMessage::MAX_FRAME_SIZE)
    {
        rc = TLV_ERROR_IPC_MSG_MAX_SIZE_EXCEEDED;
    }
    else
    {
        rc = CTLV::AddAttribute(type, static_cast<std::uint16_t>(encryptedLength), encrypted);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTLV::AddAttribute", static_cast<unsigned>(rc), nullptr, nullptr);
        }
    }
    // Freeing a buffer the crypt handed out cannot fail.
    static_cast<void>(m_pDataCrypt->CryptMemFree(encrypted, false));
    return rc;
}

long CIPCTLV::AddAttribute(std::uint16_t type, std::uint16_t length, const unsigned char* data)
{
    return AddAttribute(type, length, data, false);
}

// With a crypt the number is enciphered as the two bytes it has in memory and stored as a value
// with a length, because the ciphertext need not fit the 16 bits of a basic value.
long CIPCTLV::AddAttribute(std::uint16_t type, std::uint16_t value)
{
    if (m_pDataCrypt == nullptr)
    {
        return CTLV::AddAttribute(type, value);
    }
    return AddAttribute(type, sizeof(value), reinterpret_cast<const unsigned char*>(&value), false);
}

// length is the buffer size on entry and the value length on return. With a crypt each call
// deciphers the value anew, even one that only asks for the length.
long CIPCTLV::GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& length, unsigned char* buffer) const
{
    if (m_pDataCrypt == nullptr)
    {
        return CTLV::GetAttribute(index, type, length, buffer);
    }
    std::uint16_t storedLength = 0;
    const unsigned char* stored = nullptr;
    // The qualified call is needed: this class's own overload that returns a pointer refuses to
    // work when a crypt is present.
    long rc = CTLV::GetAttribute(index, type, storedLength, &stored);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTLV::GetAttribute", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    unsigned char* plain = nullptr;
    unsigned plainLength = 0;
    rc = m_pDataCrypt->DecryptDataAlloc(stored, storedLength, plain, plainLength);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "IDataCrypt::DecryptData", static_cast<unsigned>(rc), nullptr, nullptr);
        // Freeing a buffer the crypt handed out cannot fail.
        static_cast<void>(m_pDataCrypt->CryptMemFree(plain, true));
        return rc;
    }
    // For a 10-byte value, a buffer of 16 gets the bytes and length becomes 10; a length of 4
    // gives TLV_ERROR_INSUFFICIENT_BUFFER with length 10 and nothing copied. An empty value
    // succeeds even with a null buffer.
    if (plainLength <= length && (plainLength == 0 || buffer != nullptr))
    {
        if (plainLength > 0)
        {
            std::memcpy(buffer, plain, plainLength);
        }
        length = static_cast<std::uint16_t>(plainLength);
    }
    else if (plainLength > kMaxValueLength)
    {
        VQC_LOG_DEBUG('E', "unobfuscated value is greater 64K");
        rc = TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    else
    {
        length = static_cast<std::uint16_t>(plainLength);
        rc = TLV_ERROR_INSUFFICIENT_BUFFER;
    }
    // Freeing a buffer the crypt handed out cannot fail.
    static_cast<void>(m_pDataCrypt->CryptMemFree(plain, true));
    return rc;
}

long CIPCTLV::GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& value) const
{
    if (m_pDataCrypt == nullptr)
    {
        return CTLV::GetAttribute(index, type, value);
    }
    // Two bytes are all a basic value may have. A longer one does not fit this buffer, and that
    // result is reported as TLV_ERROR_NOT_TV_FIELD; value is written only on success.
    unsigned char bytes[sizeof(value)] = {};
    std::uint16_t length = sizeof(bytes);
    const long rc = GetAttribute(index, type, length, bytes);
    if (rc == TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        return TLV_ERROR_NOT_TV_FIELD;
    }
    if (rc == 0)
    {
        std::memcpy(&value, bytes, sizeof(value));
    }
    return rc;
}

// The pointer would lead into the stored bytes, which are ciphertext when a crypt is present, so
// the call is refused then. Without a crypt the caller gets the base class's result.
long CIPCTLV::GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& length, const unsigned char** data) const
{
    if (m_pDataCrypt != nullptr)
    {
        return TLV_ERROR_NOT_IMPLEMENTED;
    }
    return CTLV::GetAttribute(index, type, length, data);
}

long CIPCTLV::addStringValue(std::uint16_t type, const std::string& value)
{
    // The terminating NUL counts too: 65534 characters take 65535 bytes and fit, one more is
    // refused.
    if (value.size() + 1 > kMaxValueLength)
    {
        return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    return AddAttribute(type, static_cast<std::uint16_t>(value.size() + 1),
                        reinterpret_cast<const unsigned char*>(value.c_str()), false);
}

long CIPCTLV::addStringValue(std::uint16_t type, const std::wstring& value)
{
    static_assert(sizeof(wchar_t) == 4, "wide strings travel as 4-byte units");
    const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
    // At 4 bytes a unit, 16382 characters and the NUL take 65532 bytes and fit; 16383 characters
    // would need 65536 and are refused.
    if (bytes > kMaxValueLength)
    {
        return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    return AddAttribute(type, static_cast<std::uint16_t>(bytes), reinterpret_cast<const unsigned char*>(value.c_str()),
                        false);
}

// No terminator is added, so the length is exactly the vector's size, and an empty vector is
// passed on with length 0.
long CIPCTLV::addVectorValue(std::uint16_t type, const std::vector<unsigned char>& value)
{
    if (value.size() > kMaxValueLength)
    {
        return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    return AddAttribute(type, static_cast<std::uint16_t>(value.size()), value.data(), false);
}

long CIPCTLV::sizeOfOccurrence(std::uint16_t type, unsigned occurrence, unsigned& index, std::uint16_t& size) const
{
    const long found = findOccurrence(type, occurrence);
    if (found < 0)
    {
        return TLV_ERROR_NO_ATTRIBUTE;
    }
    index = static_cast<unsigned>(found);
    size = 0;
    std::uint16_t foundType = 0;
    // The cast picks the buffer overload; a bare nullptr would also match the one that returns a
    // pointer. With size 0 only an empty value can succeed.
    return GetAttribute(index, foundType, size, static_cast<unsigned char*>(nullptr));
}

// Reads in two steps, first the length, then the bytes. An empty value returns 0 at the first step
// and an absent one its error, both with value already cleared.
long CIPCTLV::getStringValue(std::uint16_t type, std::string& value, unsigned occurrence) const
{
    value.clear();
    unsigned index = 0;
    std::uint16_t foundType = 0;
    std::uint16_t size = 0;
    long rc = sizeOfOccurrence(type, occurrence, index, size);
    if (rc != TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        return rc;
    }
    WipedBuffer buffer(size);
    rc = GetAttribute(index, foundType, size, buffer.data());
    if (rc == 0 && size > 0)
    {
        // Forces a NUL into the last byte, so the assign below stops inside the buffer whatever
        // was received. A stored "abc" with its NUL is unchanged; three bytes "abc" without one
        // would read as "ab".
        buffer.data()[size - 1] = 0;
        value.assign(reinterpret_cast<const char*>(buffer.data()));
    }
    return rc;
}

long CIPCTLV::getStringValue(std::uint16_t type, std::wstring& value, unsigned occurrence) const
{
    value.clear();
    unsigned index = 0;
    std::uint16_t foundType = 0;
    std::uint16_t size = 0;
    long rc = sizeOfOccurrence(type, occurrence, index, size);
    if (rc != TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        return rc;
    }
    WipedBuffer buffer(size);
    rc = GetAttribute(index, foundType, size, buffer.data());
    // Only whole units are used: 10 bytes give 2 units and the last 2 bytes are ignored. The final
    // unit is then replaced by NUL, and fewer than 4 bytes give an empty string with success.
    const std::size_t units = size / sizeof(wchar_t);
    if (rc == 0 && units > 0)
    {
        std::wstring read(units, L'\0');
        // Copied rather than cast, because the byte buffer is not an array of wchar_t.
        std::memcpy(read.data(), buffer.data(), units * sizeof(wchar_t));
        read[units - 1] = L'\0';
        value.assign(read.c_str());
        // Clears the temporary copy of the text; the result in value is the caller's to look
        // after.
        SecureWipe(read.data(), read.size() * sizeof(wchar_t));
    }
    return rc;
}

long CIPCTLV::getVectorValue(std::uint16_t type, std::vector<unsigned char>& value, unsigned occurrence) const
{
    value.clear();
    unsigned index = 0;
    std::uint16_t foundType = 0;
    std::uint16_t size = 0;
    long rc = sizeOfOccurrence(type, occurrence, index, size);
    if (rc != TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        return rc;
    }
    // size comes from the first step, so the vector has exactly the room the second read needs. If
    // that read fails, the vector is emptied so that zero-filled bytes are not taken for data.
    value.resize(size);
    rc = GetAttribute(index, foundType, size, value.data());
    if (rc != 0)
    {
        value.clear();
    }
    return rc;
}

long CIPCTLV::addBool(std::uint16_t type, bool value)
{
    // The cast to std::uint16_t selects the overload for basic values, which enciphers the flag
    // like other values when there is a crypt.
    const long rc = AddAttribute(type, static_cast<std::uint16_t>(value ? 1 : 0));
    return rc == TLV_ERROR_NO_MORE_DATA ? 0 : rc;
}

long CIPCTLV::getBool(std::uint16_t type, bool& value) const
{
    std::uint16_t read = 0;
    const long rc = getBasic(type, read);
    // Written on each call, so a flag that is absent or unreadable comes back as false together
    // with the error code.
    value = rc == 0 && read != 0;
    return rc;
}

// The callers pass a local set to 0 and look at the return code before they use it, so value needs
// no reset here on failure.
long CIPCTLV::getBasic(std::uint16_t type, std::uint16_t& value) const
{
    const long rc = GetInfoByType(type, value);
    return rc == TLV_ERROR_NO_MORE_DATA ? 0 : rc;
}

/*
 * Shared helpers that move texts, byte blocks and certificate records in and out of message
 * attributes. They check lengths before narrowing them to 16 bits, and the readers and record
 * writer wipe their temporary copies on success and failure alike.
 */
#include "Common/TLV/IpcValueHelpers.h"

#include <cstring>

#include "Common/Foundation/Utility/WipedBuffer.h"

namespace
{
constexpr std::size_t kMaxValueLength = 0xFFFF;
} // namespace

namespace IpcValue
{

void Wipe(std::string& value)
{
    SecureWipe(value.data(), value.size());
    value.clear();
}

void Wipe(std::vector<unsigned char>& value)
{
    // An empty vector may have a null data pointer, whereas a string's is always valid.
    if (!value.empty())
    {
        SecureWipe(value.data(), value.size());
    }
    value.clear();
}

long AddCString(CIPCTLV& message, std::uint16_t type, const char* text)
{
    if (text == nullptr)
    {
        return TLV_ERROR_BAD_PARAMETER;
    }
    // The NUL is stored too: "abc" takes 4 bytes, an empty text 1, and the longest text allowed
    // has 65534 characters.
    const std::size_t length = std::strlen(text) + 1;
    if (length > kMaxValueLength)
    {
        return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    return Found(
        message.AddAttribute(type, static_cast<std::uint16_t>(length), reinterpret_cast<const unsigned char*>(text)));
}

long AddTextToFirstNul(CIPCTLV& message, std::uint16_t type, const std::string& text)
{
    return AddCString(message, type, text.c_str());
}

long AddRecord(CIPCTLV& message, std::uint16_t type, const CCertificateInfoTlv& record)
{
    std::vector<unsigned char> bytes;
    long rc = record.Serialize(bytes);
    if (rc == 0)
    {
        rc = bytes.size() > kMaxValueLength ? TLV_ERROR_MAX_VALUE_LEN_EXCEEDED
                                            : Found(message.addVectorValue(type, bytes));
    }
    Wipe(bytes);
    return rc;
}

long GetRecord(const CIPCTLV& message, std::uint16_t type, CCertificateInfoTlv& record)
{
    std::vector<unsigned char> bytes;
    long rc = Found(message.getVectorValue(type, bytes));
    // An empty value gives 0 and leaves record unchanged.
    if (rc == 0 && !bytes.empty())
    {
        rc = record.Deserialize(bytes);
    }
    Wipe(bytes);
    return rc;
}

long GetBytes(const CIPCTLV& message, std::uint16_t type, unsigned char* buffer, unsigned& length)
{
    std::vector<unsigned char> bytes;
    long rc = Found(message.getVectorValue(type, bytes));
    if (rc == 0)
    {
        // A null buffer counts as capacity 0, so a caller can ask for the size first.
        const unsigned capacity = buffer == nullptr ? 0 : length;
        if (bytes.size() > capacity)
        {
            rc = TLV_ERROR_INSUFFICIENT_BUFFER;
        }
        else if (!bytes.empty())
        {
            std::memcpy(buffer, bytes.data(), bytes.size());
        }
        // Set even when the copy did not fit: with 10 bytes stored and room for 4, the buffer is
        // untouched and length becomes 10.
        length = static_cast<unsigned>(bytes.size());
    }
    Wipe(bytes);
    return rc;
}

long GetTextBuffer(const CIPCTLV& message, std::uint16_t type, char* buffer, unsigned& length)
{
    // Saved because GetBytes overwrites length; indexing with the new value could write past the
    // buffer.
    const unsigned capacity = length;
    const long rc = GetBytes(message, type, reinterpret_cast<unsigned char*>(buffer), length);
    if (buffer != nullptr && capacity != 0)
    {
        buffer[capacity - 1] = '\0';
    }
    return rc;
}

} // namespace IpcValue

/*
 * Holds one attribute and converts it to and from its wire form, a head of two big-endian words
 * with optional data after it. In the basic form the second word is the value itself and
 * BASIC_FLAG is set in the type; otherwise that word is the length of the data that follows. One
 * member, m_length, serves for both meanings, with m_bBasic telling them apart. Owned data is
 * wiped before it is freed.
 */
#include "Common/IPC/CSingleTLV.h"

#include <cstring>

#include "Common/Foundation/Utility/WipedBuffer.h"
#include "StatusCodes.h"

namespace
{
std::uint16_t ReadWord(const unsigned char* p)
{
    // High byte first, whatever the host order: bytes 0x12 0x34 give 0x1234.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void WriteWord(unsigned char* p, std::uint16_t value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value & 0xFF);
}
} // namespace

CSingleTLV::~CSingleTLV()
{
    releaseData();
}

// Has to run before m_length changes, since that is the number of bytes wiped. In the basic form
// m_length is a value, but m_pData is null then and nothing is wiped.
void CSingleTLV::releaseData()
{
    if (m_pData != nullptr)
    {
        SecureWipe(m_pData.get(), m_length);
        m_pData.reset();
    }
}

void CSingleTLV::Clear()
{
    releaseData();
    m_type = 0;
    m_length = 0;
    m_bBasic = false;
}

// On entry size is the number of bytes available, on success the number consumed, so a caller can
// step to the next attribute. A failure leaves the object cleared. The buffer must not be this
// object's own data, which is freed first.
long CSingleTLV::SetBuffer(const unsigned char* buffer, unsigned& size)
{
    Clear();
    if (buffer == nullptr || size < HEAD_SIZE)
    {
        return TLV_ERROR_INVALID_BUFFER;
    }
    const std::uint16_t first = ReadWord(buffer);
    const std::uint16_t second = ReadWord(buffer + 2);
    if ((first & BASIC_FLAG) != 0)
    {
        // Setting a basic value cannot fail.
        static_cast<void>(SetAttribute(static_cast<std::uint16_t>(first & ~BASIC_FLAG), second));
        size = HEAD_SIZE;
        return 0;
    }
    // The subtraction cannot wrap, as size was checked against HEAD_SIZE above.
    if (size - HEAD_SIZE < second)
    {
        return TLV_ERROR_INVALID_BUFFER;
    }
    // The length was checked against the buffer above.
    static_cast<void>(SetAttribute(first, second, buffer + HEAD_SIZE));
    size = HEAD_SIZE + second;
    return 0;
}

unsigned CSingleTLV::GetSize() const
{
    return m_bBasic ? HEAD_SIZE : HEAD_SIZE + m_length;
}

long CSingleTLV::GetBuffer(unsigned char* buffer, unsigned& size) const
{
    const unsigned needed = GetSize();
    // Nothing is written in this case; size returns the space needed, so a null buffer serves as a
    // size query.
    if (buffer == nullptr || size < needed)
    {
        size = needed;
        return TLV_ERROR_INSUFFICIENT_BUFFER;
    }
    WriteWord(buffer, m_bBasic ? static_cast<std::uint16_t>(m_type | BASIC_FLAG) : m_type);
    WriteWord(buffer + 2, m_length);
    if (!m_bBasic && m_length > 0)
    {
        std::memcpy(buffer + HEAD_SIZE, m_pData.get(), m_length);
    }
    size = needed;
    return 0;
}

long CSingleTLV::SetAttribute(std::uint16_t type, std::uint16_t value)
{
    releaseData();
    m_type = type;
    m_length = value;
    m_bBasic = true;
    return 0;
}

long CSingleTLV::SetAttribute(std::uint16_t type, std::uint16_t length, const unsigned char* data)
{
    if (length > 0 && data == nullptr)
    {
        return TLV_ERROR_INVALID_BUFFER;
    }
    std::unique_ptr<unsigned char[]> copy;
    // The copy is made before the old data is released, so data may point into the current value,
    // and a failed allocation leaves the attribute as it was.
    if (length > 0)
    {
        copy = std::make_unique_for_overwrite<unsigned char[]>(length);
        std::memcpy(copy.get(), data, length);
    }
    releaseData();
    m_pData = std::move(copy);
    m_type = type;
    m_length = length;
    m_bBasic = false;
    return 0;
}

long CSingleTLV::GetType(std::uint16_t& type) const
{
    type = m_type;
    return 0;
}

long CSingleTLV::GetAttribute(std::uint16_t& type, std::uint16_t& value) const
{
    // The two forms are not interchangeable: a basic read of a data attribute would return its
    // length as the value.
    if (!m_bBasic)
    {
        return TLV_ERROR_NOT_TV_FIELD;
    }
    type = m_type;
    value = m_length;
    return 0;
}

long CSingleTLV::GetAttribute(std::uint16_t& type, std::uint16_t& length, unsigned char* buffer) const
{
    if (m_bBasic)
    {
        return TLV_ERROR_NOT_TLV_FIELD;
    }
    type = m_type;
    // Here length is the caller's capacity; on a shortfall it becomes the length required, and
    // type has already been filled in.
    if (length < m_length || (m_length > 0 && buffer == nullptr))
    {
        length = m_length;
        return TLV_ERROR_INSUFFICIENT_BUFFER;
    }
    if (m_length > 0)
    {
        std::memcpy(buffer, m_pData.get(), m_length);
    }
    length = m_length;
    return 0;
}

// Hands out a pointer to the stored bytes without copying. It stays owned by this object, is valid
// until the attribute is next set, cleared or destroyed, and is null for an empty value.
long CSingleTLV::GetAttribute(std::uint16_t& type, std::uint16_t& length, const unsigned char** data) const
{
    if (m_bBasic)
    {
        return TLV_ERROR_NOT_TLV_FIELD;
    }
    type = m_type;
    length = m_length;
    if (data != nullptr)
    {
        *data = m_pData.get();
    }
    return 0;
}

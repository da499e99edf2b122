#pragma once

#include <cstdint>
#include <memory>

// One attribute of a TLV list: either a basic attribute (a type and one 16-bit
// value) or a byte attribute (a type and 0 to 65535 owned value bytes). Value
// bytes may be secrets: they are zero-filled before their buffer is released.
//
// Wire form, all heads big-endian: a basic attribute is type|0x8000 and the value
// (4 bytes); a byte attribute is the type, the length L and the L value bytes.
class CSingleTLV
{
public:
    static constexpr unsigned HEAD_SIZE = 4;
    static constexpr std::uint16_t BASIC_FLAG = 0x8000;

    // An empty byte attribute of type 0.
    CSingleTLV() = default;
    virtual ~CSingleTLV();
    CSingleTLV(const CSingleTLV&) = delete;
    CSingleTLV& operator=(const CSingleTLV&) = delete;

    // Parses one attribute from the start of size bytes; size becomes the bytes
    // consumed. TLV_ERROR_INVALID_BUFFER for a short or null buffer (the attribute is
    // then empty).
    [[nodiscard]] long SetBuffer(const unsigned char* buffer, unsigned& size);
    // Writes the wire form; size in: capacity, out: bytes written, or the bytes
    // needed with TLV_ERROR_INSUFFICIENT_BUFFER and nothing written.
    [[nodiscard]] long GetBuffer(unsigned char* buffer, unsigned& size) const;
    unsigned GetSize() const;

    [[nodiscard]] long SetAttribute(std::uint16_t type, std::uint16_t value);
    // Copies length bytes; TLV_ERROR_INVALID_BUFFER (attribute unchanged) for a
    // non-zero length without data.
    [[nodiscard]] long SetAttribute(std::uint16_t type, std::uint16_t length, const unsigned char* data);

    bool IsBasicValue() const { return m_bBasic; }
    [[nodiscard]] long GetType(std::uint16_t& type) const;
    // Basic read; TLV_ERROR_NOT_TV_FIELD for a byte attribute.
    [[nodiscard]] long GetAttribute(std::uint16_t& type, std::uint16_t& value) const;
    // Copying read; length in: capacity, out: value length. TLV_ERROR_NOT_TLV_FIELD for
    // a basic attribute, TLV_ERROR_INSUFFICIENT_BUFFER (nothing copied) when too small.
    [[nodiscard]] long GetAttribute(std::uint16_t& type, std::uint16_t& length, unsigned char* buffer) const;
    // Pointer to the stored bytes, valid while the attribute lives unchanged.
    [[nodiscard]] long GetAttribute(std::uint16_t& type, std::uint16_t& length, const unsigned char** data) const;

    void Clear();

private:
    void releaseData();

    std::unique_ptr<unsigned char[]> m_pData;
    std::uint16_t m_type = 0;
    bool m_bBasic = false;
    std::uint16_t m_length = 0;
};

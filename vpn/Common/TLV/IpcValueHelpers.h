#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/IPC/CIPCTLV.h"
#include "Common/TLV/CCertificateInfoTlv.h"

// Value helpers shared by the typed message classes. They work through the public
// operations of CIPCTLV, and every temporary copy of a value they make is
// overwritten with zeros before it is released: values may be secrets.
namespace IpcValue
{

// TLV_ERROR_NO_MORE_DATA from the list counts as success in every accessor.
[[nodiscard]] inline long Found(long rc)
{
    return rc == TLV_ERROR_NO_MORE_DATA ? 0 : rc;
}

void Wipe(std::string& value);
void Wipe(std::vector<unsigned char>& value);

// Adds a C string and its NUL: TLV_ERROR_BAD_PARAMETER for null,
// TLV_ERROR_MAX_VALUE_LEN_EXCEEDED when length + 1 exceeds 65535.
[[nodiscard]] long AddCString(CIPCTLV& message, std::uint16_t type, const char* text);

// Adds the text up to its first NUL character, and a NUL.
[[nodiscard]] long AddTextToFirstNul(CIPCTLV& message, std::uint16_t type, const std::string& text);

// Adds the serialized record. Returns Serialize's status unlogged
// (CERTIFICATEINFO_ERROR_NO_DATA for an empty record), or
// TLV_ERROR_MAX_VALUE_LEN_EXCEEDED above 65535 bytes; nothing is added then.
[[nodiscard]] long AddRecord(CIPCTLV& message, std::uint16_t type, const CCertificateInfoTlv& record);

// Reads the first occurrence into record: TLV_ERROR_NO_ATTRIBUTE when absent, 0
// with the record kept for an empty value, else Deserialize's status.
[[nodiscard]] long GetRecord(const CIPCTLV& message, std::uint16_t type, CCertificateInfoTlv& record);

// Copies the first occurrence into buffer (capacity in length) and sets length to
// the stored length. TLV_ERROR_INSUFFICIENT_BUFFER with the needed length and
// nothing copied when it does not fit (a null buffer has no capacity);
// TLV_ERROR_NO_ATTRIBUTE with length unchanged when absent.
[[nodiscard]] long GetBytes(const CIPCTLV& message, std::uint16_t type, unsigned char* buffer, unsigned& length);

// GetBytes for a text, and in every case the buffer's last byte (capacity - 1)
// is set to NUL when there is a buffer with a capacity.
[[nodiscard]] long GetTextBuffer(const CIPCTLV& message, std::uint16_t type, char* buffer, unsigned& length);

} // namespace IpcValue

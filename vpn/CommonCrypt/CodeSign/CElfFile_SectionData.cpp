/*
 * Finds a named section in an ELF image in memory and copies bytes out of it or over it in place.
 * Get and Set both go through MoveToSection, which checks the magic, and SeekToSection, which
 * picks the 32- or 64-bit layout, walks the headers and leaves the section's position in
 * m_sectionStart. The two header readers bring both layouts into one SectionHeader, so the search
 * itself is written once. Each offset taken from the image passes inImage before bytes are read
 * through it.
 */
#include "CommonCrypt/CodeSign/CElfFile_SectionData.h"

#include <cstring>
#include <string_view>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr unsigned char kClass32 = 1;
constexpr unsigned char kClass64 = 2;
constexpr std::uint64_t kHeaderSize32 = 52;
constexpr std::uint64_t kHeaderSize64 = 64;
constexpr std::uint64_t kSectionHeaderSize32 = 40;
constexpr std::uint64_t kSectionHeaderSize64 = 64;
constexpr std::uint16_t kExtendedIndex = 0xFFFF;

// Little-endian reads; the caller has checked the bytes lie inside the image.
std::uint64_t readLittleEndian(const unsigned char* at, unsigned width)
{
    std::uint64_t value = 0;
    // Starts at the highest byte so that each shift makes room for the next lower one: the bytes
    // 34 12 give 0x12, then 0x1234.
    for (unsigned i = width; i > 0; --i)
    {
        value = (value << 8) | at[i - 1];
    }
    return value;
}
} // namespace

CElfFile_SectionData::CElfFile_SectionData(long& status, unsigned char* image, std::uint64_t imageLength,
                                           const char* sectionName)
    : m_image(image), m_imageLength(imageLength), m_sectionName(sectionName)
{
    // The pointers are stored even when the status is a failure; MoveToSection tests them for null
    // again before it uses them.
    status =
        image == nullptr || imageLength == 0 || sectionName == nullptr ? ELFFILESECTIONDATA_ERROR_BAD_PARAMETER : 0;
}

long CElfFile_SectionData::Get(unsigned char* destination, std::uint64_t count)
{
    if (destination == nullptr || count == 0)
    {
        return ELFFILESECTIONDATA_ERROR_BAD_PARAMETER;
    }
    std::uint64_t size = 0;
    // The section is looked up anew on each call, which also sets m_sectionStart for the copy
    // below.
    const long status = MoveToSection(size);
    if (status != 0)
    {
        return status;
    }
    // A section longer than count is fine, only its first bytes are taken; on a shorter one the
    // destination stays untouched.
    if (size < count)
    {
        return ELFFILESECTIONDATA_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(destination, m_image + m_sectionStart, count);
    return 0;
}

long CElfFile_SectionData::Set(const unsigned char* source, std::uint64_t count)
{
    if (source == nullptr || count == 0)
    {
        return ELFFILESECTIONDATA_ERROR_BAD_PARAMETER;
    }
    std::uint64_t size = 0;
    const long status = MoveToSection(size);
    if (status != 0)
    {
        return status;
    }
    if (size < count)
    {
        return ELFFILESECTIONDATA_ERROR_INSUFFICIENT_BUFFER;
    }
    // Writes straight into the caller's image; the section keeps its size and the headers are not
    // changed.
    std::memcpy(m_image + m_sectionStart, source, count);
    return 0;
}

long CElfFile_SectionData::MoveToSection(std::uint64_t& size)
{
    if (m_image == nullptr || m_sectionName == nullptr)
    {
        return ELFFILESECTIONDATA_ERROR_BAD_PARAMETER;
    }
    // The length test comes first, so memcmp does not read past an image shorter than four bytes.
    if (!inImage(0, sizeof(kElfMagic)) || std::memcmp(m_image, kElfMagic, sizeof(kElfMagic)) != 0)
    {
        return ELFFILESECTIONDATA_ERROR_FILE_INVALID;
    }
    return SeekToSection(size);
}

long CElfFile_SectionData::SeekToSection(std::uint64_t& size)
{
    // An image of just the four magic bytes has no class byte; 0 stands in for it and is refused
    // below as neither class.
    const unsigned char elfClass = inImage(4, 1) ? m_image[4] : 0;
    const bool is64 = elfClass == kClass64;
    if ((elfClass != kClass32 && !is64) || !inImage(0, is64 ? kHeaderSize64 : kHeaderSize32))
    {
        VQC_LOG_RETURN_CODE('E', "SeekToSection", ELFFILESECTIONDATA_ERROR_FILE_INVALID, nullptr,
                            "No ELF32 or ELF64 header");
        return ELFFILESECTIONDATA_ERROR_FILE_INVALID;
    }
    // From here on the whole ELF header is known to be inside the image, so its fields are read
    // without further checks. The table offset is 8 bytes wide at 40 in ELF64 and 4 bytes wide at
    // 32 in ELF32.
    const std::uint64_t tableOffset = is64 ? readLittleEndian(m_image + 40, 8) : readLittleEndian(m_image + 32, 4);
    const auto count = static_cast<std::uint32_t>(readLittleEndian(m_image + (is64 ? 60 : 48), 2));
    const auto nameTableIndex = static_cast<std::uint16_t>(readLittleEndian(m_image + (is64 ? 62 : 50), 2));
    if (tableOffset == 0)
    {
        VQC_LOG_RETURN_CODE('E', "SeekToSection", ELFFILESECTIONDATA_ERROR_FILE_INVALID, nullptr,
                            "No section header table");
        return ELFFILESECTIONDATA_ERROR_FILE_INVALID;
    }
    if (count == 0)
    {
        VQC_LOG_RETURN_CODE('E', "SeekToSection", ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND, nullptr,
                            "Section %s not found", m_sectionName);
        return ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND;
    }
    const std::uint64_t entrySize = is64 ? kSectionHeaderSize64 : kSectionHeaderSize32;
    // The product is formed in 64 bits and cannot wrap: at most 65535 headers of 64 bytes, or
    // 4194240 bytes.
    if (!inImage(tableOffset, count * entrySize))
    {
        VQC_LOG_RETURN_CODE('E', "SeekToSection", ELFFILESECTIONDATA_ERROR_FILE_INVALID, nullptr,
                            "The section header table lies outside the image");
        return ELFFILESECTIONDATA_ERROR_FILE_INVALID;
    }
    const auto readHeader = [&](std::uint32_t index, SectionHeader& header)
    { return is64 ? GetNextSection64(tableOffset, index, header) : GetNextSection32(tableOffset, index, header); };

    SectionHeader first;
    SectionHeader names;
    std::uint32_t namesIndex = nameTableIndex;
    bool valid = readHeader(0, first);
    if (valid && nameTableIndex == kExtendedIndex)
    {
        namesIndex = first.link;
    }
    // The order matters: the index is checked before its header is read, and the string table's
    // range before any name is looked up in it.
    valid = valid && namesIndex < count && readHeader(namesIndex, names) && inImage(names.offset, names.size);
    const std::string_view wanted(m_sectionName);
    // Stops at the first match. A bad header or name before it makes the image invalid, while
    // headers behind the match are not looked at.
    for (std::uint32_t index = 0; valid && index < count; ++index)
    {
        SectionHeader header;
        valid = readHeader(index, header);
        if (!valid)
        {
            break;
        }
        // The name must end with its NUL inside the string table.
        if (header.name >= names.size)
        {
            valid = false;
            break;
        }
        const auto* name = reinterpret_cast<const char*>(m_image + names.offset + header.name);
        const std::uint64_t room = names.size - header.name;
        // Bounded by the rest of the table, so a name that runs to the table's end without a NUL
        // is refused instead of being read past it.
        const void* end = std::memchr(name, '\0', room);
        if (end == nullptr)
        {
            valid = false;
            break;
        }
        // Compares whole names, so ".text" does not match ".text.hot".
        if (std::string_view(name, static_cast<const char*>(end) - name) != wanted)
        {
            continue;
        }
        // Only the section that was asked for has its contents checked against the image;
        // m_sectionStart and size change only once this holds.
        if (!inImage(header.offset, header.size))
        {
            valid = false;
            break;
        }
        m_sectionStart = header.offset;
        size = header.size;
        return 0;
    }
    if (!valid)
    {
        VQC_LOG_RETURN_CODE('E', "SeekToSection", ELFFILESECTIONDATA_ERROR_FILE_INVALID, nullptr,
                            "Section headers or names lie outside the image");
        return ELFFILESECTIONDATA_ERROR_FILE_INVALID;
    }
    VQC_LOG_RETURN_CODE('E', "SeekToSection", ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND, nullptr,
                        "Section %s not found", m_sectionName);
    return ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND;
}

bool CElfFile_SectionData::GetNextSection32(std::uint64_t tableOffset, std::uint32_t index, SectionHeader& header) const
{
    const std::uint64_t at = tableOffset + index * kSectionHeaderSize32;
    // The sum above may wrap for a huge tableOffset, so the offset itself is tested before the
    // result is relied on.
    if (tableOffset > m_imageLength || !inImage(at, kSectionHeaderSize32))
    {
        return false;
    }
    // Offset, size and link are 4-byte fields at 16, 20 and 24 here, against 24, 32 and 40 in the
    // 64-bit layout.
    const unsigned char* bytes = m_image + at;
    header.name = static_cast<std::uint32_t>(readLittleEndian(bytes, 4));
    header.offset = readLittleEndian(bytes + 16, 4);
    header.size = readLittleEndian(bytes + 20, 4);
    header.link = static_cast<std::uint32_t>(readLittleEndian(bytes + 24, 4));
    return true;
}

bool CElfFile_SectionData::GetNextSection64(std::uint64_t tableOffset, std::uint32_t index, SectionHeader& header) const
{
    const std::uint64_t at = tableOffset + index * kSectionHeaderSize64;
    if (tableOffset > m_imageLength || !inImage(at, kSectionHeaderSize64))
    {
        return false;
    }
    // Offset and size are 8 bytes wide in this layout, name and link stay at 4.
    const unsigned char* bytes = m_image + at;
    header.name = static_cast<std::uint32_t>(readLittleEndian(bytes, 4));
    header.offset = readLittleEndian(bytes + 24, 8);
    header.size = readLittleEndian(bytes + 32, 8);
    header.link = static_cast<std::uint32_t>(readLittleEndian(bytes + 40, 4));
    return true;
}

bool CElfFile_SectionData::inImage(std::uint64_t offset, std::uint64_t length) const
{
    // Subtracts instead of adding so that large values cannot wrap. In an image of 100 bytes,
    // offset 90 with length 20 fails because only 10 bytes remain; offset 100 with length 0
    // passes.
    return offset <= m_imageLength && length <= m_imageLength - offset;
}

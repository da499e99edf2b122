#pragma once

#include <cstdint>

// Reads and writes the first bytes of one named section of an ELF image held in
// memory (ELF32 or ELF64, little-endian). The object neither owns nor copies the
// image or the name; both must outlive it.
//
// The section is found by walking the section headers (standard sizes: 64 bytes
// for ELF64, 40 for ELF32) from e_shoff, naming each through the section-name
// string table (e_shstrndx, or sh_link of header 0 when that is 0xFFFF). Every
// offset and size is checked in 64-bit arithmetic against the image length before
// anything is read: a header, string table, name or section that does not lie
// inside the image gives ELFFILESECTIONDATA_ERROR_FILE_INVALID, never a read
// beyond it.
class CElfFile_SectionData
{
public:
    // status: ELFFILESECTIONDATA_ERROR_BAD_PARAMETER for a null image or name or an
    // image length of 0, else 0.
    CElfFile_SectionData(long& status, unsigned char* image, std::uint64_t imageLength, const char* sectionName);

    // Copies the first count bytes of the section into destination.
    // ELFFILESECTIONDATA_ERROR_BAD_PARAMETER for a null pointer or a count of 0,
    // ELFFILESECTIONDATA_ERROR_INSUFFICIENT_BUFFER for a section shorter than
    // count, or the failure of MoveToSection.
    [[nodiscard]] long Get(unsigned char* destination, std::uint64_t count);
    // Overwrites the first count bytes of the section; failures as Get.
    [[nodiscard]] long Set(const unsigned char* source, std::uint64_t count);
    // Finds the section and yields its size: ELFFILESECTIONDATA_ERROR_FILE_INVALID
    // for an image that is no ELF image (magic, class, e_shoff of 0) or whose
    // tables leave it, ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND when no header
    // has the name.
    [[nodiscard]] long MoveToSection(std::uint64_t& size);

private:
    struct SectionHeader
    {
        std::uint32_t name = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t link = 0;
    };

    [[nodiscard]] long SeekToSection(std::uint64_t& size);
    // Reads header index of the table at tableOffset; false when it leaves the image.
    [[nodiscard]] bool GetNextSection32(std::uint64_t tableOffset, std::uint32_t index, SectionHeader& header) const;
    [[nodiscard]] bool GetNextSection64(std::uint64_t tableOffset, std::uint32_t index, SectionHeader& header) const;
    // True when [offset, offset + length) lies inside the image.
    [[nodiscard]] bool inImage(std::uint64_t offset, std::uint64_t length) const;

    unsigned char* m_image;
    std::uint64_t m_imageLength;
    std::uint64_t m_sectionStart = 0;
    const char* m_sectionName;
};

/*
 * Fixes the layout of names and data in the constructor and leaves the header fields open to
 * change until the image is asked for. A test builds a well-formed image, changes a field and
 * calls bytes(), which writes the fields as they stand into a copy of the data. The header table
 * is appended after the data whatever tableOffset says, so a wrong offset changes what a reader
 * sees but moves no bytes. The same object can therefore give several images.
 */
#pragma once

// Builds small ELF images for the section-reader tests: the ELF header, the
// sections' bytes, the section-name string table, then the section header table
// at the end (null header first, the string table last), as linkers lay them out.
//
//     codesign_test::ElfImage elf(true, {{"__timestamp", std::vector<unsigned char>(8, 0)}});
//     elf.header(1).offset = 1 << 20;   // then elf.bytes() for the image

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace codesign_test
{

struct ElfSection
{
    std::string name;
    std::vector<unsigned char> data;
};

class ElfImage
{
public:
    // The section header fields that tests can set. They are kept in 64-bit width; a 32-bit image
    // takes the low four bytes of offset and size.
    struct Header
    {
        std::uint32_t name = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t link = 0;
    };

    // The sizes are those of the ELF format: a file header of 64 or 52 bytes and section headers
    // of 64 or 40 bytes.
    ElfImage(bool is64, const std::vector<ElfSection>& sections)
        : m_is64(is64), m_headerSize(is64 ? 64 : 52), m_entrySize(is64 ? 64 : 40)
    {
        m_data.assign(m_headerSize, 0);
        // The leading NUL makes offset 0 the empty name, which the null header uses.
        std::string names(1, '\0');
        m_headers.emplace_back();
        for (const ElfSection& section : sections)
        {
            Header header;
            // Taken before the name is appended, so it points at its first character. After
            // "__timestampX" at offset 1, the next name starts at 1 + 12 + 1 = 14.
            header.name = static_cast<std::uint32_t>(names.size());
            header.offset = m_data.size();
            header.size = section.data.size();
            names += section.name + '\0';
            m_data.insert(m_data.end(), section.data.begin(), section.data.end());
            m_headers.push_back(header);
        }
        Header strings;
        strings.name = static_cast<std::uint32_t>(names.size());
        names += std::string(".shstrtab") + '\0';
        strings.offset = m_data.size();
        // The table contains its own name, so its size is right only after that name is appended.
        strings.size = names.size();
        m_data.insert(m_data.end(), names.begin(), names.end());
        m_headers.push_back(strings);
        tableOffset = m_data.size();
        // Counts the null header and the string table too: three sections give 5 headers, with the
        // name table at index 4.
        count = static_cast<std::uint16_t>(m_headers.size());
        nameTable = static_cast<std::uint16_t>(m_headers.size() - 1);
    }

    // Index 0 is the null header and the caller's sections start at 1, in their order. An index
    // past the end throws.
    Header& header(std::size_t index) { return m_headers.at(index); }

    // The image with the header fields as they stand now.
    std::vector<unsigned char> bytes() const
    {
        std::vector<unsigned char> image = m_data;
        // The class byte is 2 for 64-bit and 1 for 32-bit; the two ones after it mean
        // little-endian and ELF version 1.
        const unsigned char ident[] = {0x7F, 'E', 'L', 'F', static_cast<unsigned char>(m_is64 ? 2 : 1), 1, 1};
        std::copy(std::begin(ident), std::end(ident), image.begin());
        put(image, 18, machine, 2);
        if (m_is64)
        {
            put(image, 40, tableOffset, 8);
            put(image, 58, m_entrySize, 2);
            put(image, 60, count, 2);
            put(image, 62, nameTable, 2);
        }
        else
        {
            put(image, 32, tableOffset, 4);
            put(image, 46, m_entrySize, 2);
            put(image, 48, count, 2);
            put(image, 50, nameTable, 2);
        }
        for (const Header& header : m_headers)
        {
            // Fields not written below, such as the section type and flags, stay zero.
            std::vector<unsigned char> entry(m_entrySize, 0);
            put(entry, 0, header.name, 4);
            put(entry, m_is64 ? 24 : 16, header.offset, m_is64 ? 8 : 4);
            put(entry, m_is64 ? 32 : 20, header.size, m_is64 ? 8 : 4);
            put(entry, m_is64 ? 40 : 24, header.link, 4);
            image.insert(image.end(), entry.begin(), entry.end());
        }
        return image;
    }

    std::uint64_t tableOffset = 0;
    std::uint16_t count = 0;
    std::uint16_t nameTable = 0;
    // 62 is x86-64.
    std::uint16_t machine = 62;

private:
    // Writes the low width bytes of value, lowest first, and drops the rest. The vector must
    // already reach at + width.
    static void put(std::vector<unsigned char>& bytes, std::size_t at, std::uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i)
        {
            bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    }

    bool m_is64;
    std::size_t m_headerSize;
    std::uint16_t m_entrySize;
    std::vector<unsigned char> m_data;
    std::vector<Header> m_headers;
};

} // namespace codesign_test

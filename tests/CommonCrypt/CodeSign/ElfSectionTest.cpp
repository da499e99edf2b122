// The ELF section reader on crafted images, and signed ELF programs: the sample
// program that the test build makes, signed by the test signer.

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "CommonCrypt/CodeSign/CElfFile_SectionData.h"
#include "CommonCrypt/CodeSign/CSignFile.h"
#include "ElfBuilder.h"
#include "StatusCodes.h"
#include "TempFolder.h"
#include "TestSigner.h"

namespace
{
using codesign_test::Bytes;
using codesign_test::ElfImage;

// Eight different bytes, so a shifted or reordered read cannot pass for the right one.
const Bytes kStamp = {1, 2, 3, 4, 5, 6, 7, 8};

// Builds three named sections: header 1 is the decoy, 2 the timestamp, 3 the object name, and
// header 4 is the string table. The decoy comes first and begins with the wanted name, so a reader
// that compares prefixes would return 0xEE bytes.
ElfImage twoSections(bool is64)
{
    return ElfImage(is64, {{"__timestampX", Bytes(8, 0xEE)}, {"__timestamp", kStamp}, {"__objname", Bytes(64, 'n')}});
}

// Reads the first count bytes of the section from an image held in a buffer of
// exactly its size, so that any read past the end shows.
long readSection(const Bytes& image, const char* name, std::size_t count, Bytes& out)
{
    auto copy = std::make_unique<unsigned char[]>(image.size());
    std::memcpy(copy.get(), image.data(), image.size());
    long status = 0;
    // The constructor reports through status. If it fails, Get is not tried and out keeps its old
    // content.
    CElfFile_SectionData section(status, copy.get(), image.size(), name);
    if (status != 0)
    {
        return status;
    }
    out.assign(count, 0);
    return section.Get(out.data(), count);
}

// A file that cannot be opened gives an empty vector, not an error, so callers must check the size
// where it matters.
Bytes readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Goes from the highest byte down. For the bytes 34 12 and width 2, value becomes 0x12 and then
// 0x1234.
std::uint64_t readLittleEndian(const Bytes& bytes, std::size_t at, unsigned width)
{
    std::uint64_t value = 0;
    for (unsigned i = width; i > 0; --i)
    {
        value = (value << 8) | bytes[at + i - 1];
    }
    return value;
}

// The counterpart of readLittleEndian. It overwrites in place and never grows the buffer, so at +
// width must lie inside it.
void putLittleEndian(Bytes& bytes, std::size_t at, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
    {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

TEST(ElfSections, FindsTheExactNameInBothClasses)
{
    for (const bool is64 : {true, false})
    {
        const Bytes image = twoSections(is64).bytes();
        Bytes stamp;
        EXPECT_EQ(readSection(image, "__timestamp", 8, stamp), 0) << is64;
        EXPECT_EQ(stamp, kStamp) << is64;

        // Set writes into the image it was given, so this part works on a copy that may change.
        auto copy = image;
        long status = 0;
        CElfFile_SectionData section(status, copy.data(), copy.size(), "__objname");
        const unsigned char name[3] = {'a', 'b', 'c'};
        ASSERT_EQ(section.Set(name, 3), 0);
        Bytes read(64);
        ASSERT_EQ(section.Get(read.data(), 64), 0);
        EXPECT_EQ(std::string(read.begin(), read.begin() + 5), "abcnn") << "the rest of the section stays";
    }
}

TEST(ElfSections, NameTableThroughTheLinkOfHeaderZero)
{
    ElfImage elf = twoSections(true);
    // In ELF, a name table index of 0xFFFF means that the real index is in the link field of
    // section header 0. The link must be set first, while nameTable still holds the real index.
    elf.header(0).link = elf.nameTable;
    elf.nameTable = 0xFFFF;
    Bytes stamp;
    EXPECT_EQ(readSection(elf.bytes(), "__timestamp", 8, stamp), 0);
    EXPECT_EQ(stamp, kStamp);

    // The image has 5 headers, so index 1000 points at none of them.
    elf.header(0).link = 1000;
    EXPECT_EQ(readSection(elf.bytes(), "__timestamp", 8, stamp), ELFFILESECTIONDATA_ERROR_FILE_INVALID);
}

TEST(ElfSections, MalformedImagesAreRefusedWithoutReadingPastTheirEnd)
{
    // Four below 2^64, so adding a small size wraps around: kFar + 8 is 4, which would pass a
    // plain check of the end against the image size. A 32-bit image gets 0xFFFFFFFC, which wraps
    // the same way in 32 bits.
    constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max() - 3;
    // changeHeaders alters fields before the image is made, changeBytes the finished bytes. Zero
    // sections is a well-formed image without the wanted name, hence the different status. The bad
    // name offset is in header 1, ahead of the wanted section, so a broken header met on the way
    // must fail the search and not be skipped.
    const struct
    {
        const char* name;
        std::function<void(ElfImage&)> changeHeaders;
        std::function<void(Bytes&)> changeBytes;
        long expected;
    } cases[] = {
        {"no ELF magic", nullptr, [](Bytes& b) { b[1] = 'X'; }, ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"unknown class", nullptr, [](Bytes& b) { b[4] = 3; }, ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"shorter than its header", nullptr, [](Bytes& b) { b.resize(40); }, ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"only the magic", nullptr, [](Bytes& b) { b.resize(4); }, ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"no section header table", [](ElfImage& e) { e.tableOffset = 0; }, nullptr,
         ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"no sections", [](ElfImage& e) { e.count = 0; }, nullptr, ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND},
        {"table past the end", [](ElfImage& e) { e.tableOffset += 100; }, nullptr,
         ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"table far past the end", [](ElfImage& e) { e.tableOffset = kFar; }, nullptr,
         ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"more headers than the table holds", [](ElfImage& e) { e.count = 60000; }, nullptr,
         ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"name table index out of range", [](ElfImage& e) { e.nameTable = 40; }, nullptr,
         ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"name table past the end", [](ElfImage& e) { e.header(4).size = 1 << 20; }, nullptr,
         ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"name offset past the name table", [](ElfImage& e) { e.header(1).name = 5000; }, nullptr,
         ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"section past the end", [](ElfImage& e) { e.header(2).size = 1 << 20; }, nullptr,
         ELFFILESECTIONDATA_ERROR_FILE_INVALID},
        {"section offset and size wrap around", [](ElfImage& e) { e.header(2).offset = kFar; }, nullptr,
         ELFFILESECTIONDATA_ERROR_FILE_INVALID},
    };
    for (const bool is64 : {true, false})
    {
        for (const auto& c : cases)
        {
            // Built anew for each case, so one case's damage does not reach the next.
            ElfImage elf = twoSections(is64);
            // An entry given as nullptr is an empty function, and calling it would throw.
            if (c.changeHeaders)
            {
                c.changeHeaders(elf);
            }
            Bytes image = elf.bytes();
            if (c.changeBytes)
            {
                c.changeBytes(image);
            }
            Bytes out;
            EXPECT_EQ(readSection(image, "__timestamp", 8, out), c.expected) << c.name << (is64 ? " (64)" : " (32)");
        }
    }
    Bytes out;
    EXPECT_EQ(readSection(twoSections(true).bytes(), "__absent", 8, out), ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND);
}

TEST(ElfSections, CountsAndArgumentsAreChecked)
{
    Bytes image = twoSections(true).bytes();
    Bytes out;
    // The section has 8 bytes, so asking for 9 must fail and not give a short read.
    EXPECT_EQ(readSection(image, "__timestamp", 9, out), ELFFILESECTIONDATA_ERROR_INSUFFICIENT_BUFFER);
    long status = 0;
    CElfFile_SectionData section(status, image.data(), image.size(), "__timestamp");
    // out still has 9 bytes from the call above, so the pointer is good and the zero count alone
    // is refused.
    EXPECT_EQ(section.Get(out.data(), 0), ELFFILESECTIONDATA_ERROR_BAD_PARAMETER);
    EXPECT_EQ(section.Set(nullptr, 1), ELFFILESECTIONDATA_ERROR_BAD_PARAMETER);
    const CElfFile_SectionData noImage(status, nullptr, 10, "__timestamp");
    EXPECT_EQ(status, ELFFILESECTIONDATA_ERROR_BAD_PARAMETER);
    const CElfFile_SectionData noName(status, image.data(), image.size(), nullptr);
    EXPECT_EQ(status, ELFFILESECTIONDATA_ERROR_BAD_PARAMETER);
}

// Works on a real program, not a crafted image. The framework makes a new fixture object for each
// test, so the program is read and the folder made afresh, while the signer with its key is made
// once and shared by the suite. Tests must therefore leave the signer unchanged.
class SignedElf : public testing::Test
{
protected:
    static void SetUpTestSuite() { sm_signer = new codesign_test::Signer(codesign_test::Signer::WithFreshKey()); }
    static void TearDownTestSuite()
    {
        delete sm_signer;
        sm_signer = nullptr;
    }

    // CSignFile opens a path, so the bytes are first written to this test's folder.
    long open(const Bytes& bytes, CSignFile& file) const { return file.Open(m_folder.write("program", bytes).c_str()); }

    const Bytes m_program = readFile(VQC_SAMPLE_PROGRAM);
    codesign_test::TempFolder m_folder;
    static codesign_test::Signer* sm_signer;
};
codesign_test::Signer* SignedElf::sm_signer = nullptr;

TEST_F(SignedElf, UnsignedProgramOpensWhole)
{
    // Catches a sample that could not be read, since readFile then returns an empty vector. 64
    // bytes is the size of a 64-bit ELF header.
    ASSERT_GT(m_program.size(), 64u);
    CSignFile file;
    ASSERT_EQ(open(m_program, file), 0);
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(file.GetBinary(data, length), 0);
    EXPECT_EQ(Bytes(data, data + length), m_program);
    // IsValid does not tell whether a program is signed: this unsigned one gives a block with a
    // good marker and no certificate. A caller has to ask for the certificate or signature as
    // well.
    CCodeSignTlv block;
    ASSERT_EQ(file.GetTlv(block), 0);
    unsigned int size = 0;
    EXPECT_EQ(block.GetCert(nullptr, size), TLV_ERROR_NO_ATTRIBUTE) << "only the marker";
    EXPECT_EQ(block.IsValid(), 0);
}

TEST_F(SignedElf, SignedProgramEndsAtItsSectionTable)
{
    // The timestamp needs 33 bits, so losing the upper half on the way would show.
    const Bytes signedProgram = codesign_test::SignElf(m_program, {*sm_signer, 0x1'2345'6789ULL, "mirvakdownloader"});
    // The signed part ends where the section header table ends: its offset (at 40) plus the header
    // count (at 60) times the header size (at 58). With offset 1000 and 5 headers of 64 bytes that
    // is 1320. The fields come from the unsigned program, so the test also expects signing to
    // leave the table in place.
    const std::size_t signedEnd =
        readLittleEndian(m_program, 40, 8) + readLittleEndian(m_program, 60, 2) * readLittleEndian(m_program, 58, 2);
    CSignFile file;
    ASSERT_EQ(open(signedProgram, file), 0);
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(file.GetBinary(data, length), 0);
    // The signature block lies behind this end and must not be part of the binary.
    EXPECT_EQ(length, signedEnd);
    EXPECT_EQ(Bytes(data, data + length), Bytes(signedProgram.begin(), signedProgram.begin() + signedEnd));
    unsigned long timestamp = 0;
    ASSERT_EQ(file.GetTimestamp(timestamp), 0);
    EXPECT_EQ(timestamp, 0x1'2345'6789UL);
    std::string name;
    ASSERT_EQ(file.GetObjname(name), 0);
    EXPECT_EQ(name, "mirvakdownloader");
    CCodeSignTlv block;
    ASSERT_EQ(file.GetTlv(block), 0);
    Bytes cert(2);
    unsigned int size = 2;
    ASSERT_EQ(block.GetCert(cert.data(), size), 0);
    EXPECT_EQ(cert, sm_signer->certificate);
}

TEST_F(SignedElf, KindAndSignedLengthAreCheckedInFullWidth)
{
    const std::uint64_t tableOffset = readLittleEndian(m_program, 40, 8);
    // The status tells which check refused the file. A wrong class, byte order or machine, or a
    // file of 63 bytes, gives GLOBAL_ERROR_UNKNOWN; a table that does not fit gives
    // GLOBAL_ERROR_BAD_HANDLE. The first case passes both checks, but the one byte behind the
    // table is too short for an attribute head, so it fails as a block.
    const struct
    {
        const char* name;
        std::function<void(Bytes&)> change;
        long expected;
    } cases[] = {
        {"bytes behind the table that are no block", [](Bytes& b) { b.push_back(0x42); }, TLV_ERROR_INVALID_BUFFER},
        {"32-bit", [](Bytes& b) { b[4] = 1; }, GLOBAL_ERROR_UNKNOWN},
        {"big-endian", [](Bytes& b) { b[5] = 2; }, GLOBAL_ERROR_UNKNOWN},
        {"another machine", [](Bytes& b) { b[18] = 40; }, GLOBAL_ERROR_UNKNOWN},
        {"shorter than an ELF header", [](Bytes& b) { b.resize(63); }, GLOBAL_ERROR_UNKNOWN},
        {"table past the end", [&](Bytes& b) { putLittleEndian(b, 40, b.size(), 8); }, GLOBAL_ERROR_BAD_HANDLE},
        // In 32 bits this offset would read as the real one.
        {"table offset beyond 32 bits", [&](Bytes& b) { putLittleEndian(b, 40, tableOffset + (1ULL << 32), 8); },
         GLOBAL_ERROR_BAD_HANDLE},
        {"more headers than the file holds", [](Bytes& b) { putLittleEndian(b, 60, 0xFFFF, 2); },
         GLOBAL_ERROR_BAD_HANDLE},
        {"table that ends inside the header",
         [](Bytes& b)
         {
             // With offset and count both 0 the computed end is 0, which would leave even the
             // 64-byte file header outside the signed part.
             putLittleEndian(b, 40, 0, 8);
             putLittleEndian(b, 60, 0, 2);
         },
         GLOBAL_ERROR_BAD_HANDLE},
    };
    for (const auto& c : cases)
    {
        Bytes bytes = m_program;
        // Changes a copy, so m_program stays whole for the next case.
        c.change(bytes);
        CSignFile file;
        EXPECT_EQ(open(bytes, file), c.expected) << c.name;
        const unsigned char* data = nullptr;
        unsigned int length = 0;
        EXPECT_EQ(file.GetBinary(data, length), GLOBAL_ERROR_NOT_INITIALIZED) << c.name << ": nothing stays loaded";
    }
}

// A section whose bytes lie behind the signed part (here: inside the block's
// marker) is not read, though it lies inside the file.
TEST_F(SignedElf, SectionsAreReadInsideTheSignedPartOnly)
{
    ElfImage elf(true, {{"__timestamp", kStamp}, {"__objname", Bytes(64, 'n')}});
    const Bytes image = elf.bytes();
    // Changing the offset does not change the image size, so the block appended below starts at
    // image.size(). Four bytes further on, behind its type and length, the marker begins, and the
    // section's 8 bytes would be the marker's first 8.
    elf.header(1).offset = image.size() + 4;
    Bytes bytes = elf.bytes();
    const std::string_view marker = CCodeSignTlv::ms_Cookie;
    const Bytes block = codesign_test::EncodeBlock({{1, Bytes(marker.begin(), marker.end())}});
    bytes.insert(bytes.end(), block.begin(), block.end());
    CSignFile file;
    ASSERT_EQ(open(bytes, file), 0);
    unsigned long timestamp = 0;
    // Only the section that reaches outside is refused. The file itself opens, and the object
    // name, which lies inside, can still be read.
    EXPECT_EQ(file.GetTimestamp(timestamp), ELFFILESECTIONDATA_ERROR_FILE_INVALID);
    std::string name;
    EXPECT_EQ(file.GetObjname(name), 0);
}

TEST_F(SignedElf, TimestampAndObjnameSections)
{
    // Writing is limited by the section's size, while reading needs 64 bytes and returns at most
    // 64 characters. So 70 characters fit a 128-byte section but come back as 64, and a 32-byte
    // section takes "tool" but cannot be read. After a refused write the section is still zero and
    // reads as an empty name.
    const struct
    {
        const char* name;
        std::vector<codesign_test::ElfSection> sections;
        std::string write;
        long writeStatus;
        long readStatus;
        std::string read;
    } cases[] = {
        {"name fits", {{"__timestamp", kStamp}, {"__objname", Bytes(64, 0)}}, "tool", 0, 0, "tool"},
        {"long name cut at 64",
         {{"__timestamp", kStamp}, {"__objname", Bytes(128, 0)}},
         std::string(70, 'x'),
         0,
         0,
         std::string(64, 'x')},
        {"empty name",
         {{"__timestamp", kStamp}, {"__objname", Bytes(64, 0)}},
         "",
         ELFFILESECTIONDATA_ERROR_BAD_PARAMETER,
         0,
         ""},
        {"name longer than the section",
         {{"__timestamp", kStamp}, {"__objname", Bytes(64, 0)}},
         std::string(65, 'x'),
         ELFFILESECTIONDATA_ERROR_INSUFFICIENT_BUFFER,
         0,
         ""},
        {"section shorter than 64",
         {{"__timestamp", kStamp}, {"__objname", Bytes(32, 0)}},
         "tool",
         0,
         ELFFILESECTIONDATA_ERROR_INSUFFICIENT_BUFFER,
         ""},
        {"no name section",
         {{"__timestamp", kStamp}},
         "tool",
         ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND,
         ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND,
         ""},
    };
    for (const auto& c : cases)
    {
        CSignFile file;
        ASSERT_EQ(open(ElfImage(true, c.sections).bytes(), file), 0) << c.name;
        // EXPECT lets the case go on after a mismatch, since the read is of interest after refused
        // writes too.
        EXPECT_EQ(file.SetObjname(c.write), c.writeStatus) << c.name;
        std::string name;
        EXPECT_EQ(file.GetObjname(name), c.readStatus) << c.name;
        EXPECT_EQ(name, c.read) << c.name;
        // Done after the name was handled, to show that a bad or missing name section does not
        // hinder the timestamp. The section held the bytes 1 to 8, which is 0x0807060504030201 in
        // little-endian, so reading back 0x0102030405060708 proves that it was overwritten.
        ASSERT_EQ(file.SetTimestamp(0x0102030405060708UL), 0) << c.name;
        unsigned long timestamp = 0;
        ASSERT_EQ(file.GetTimestamp(timestamp), 0) << c.name;
        EXPECT_EQ(timestamp, 0x0102030405060708UL) << c.name;
    }

    // The opposite case: the file opens without a timestamp section, and only the request for the
    // timestamp fails.
    CSignFile file;
    ASSERT_EQ(open(ElfImage(true, {{"__objname", Bytes(64, 0)}}).bytes(), file), 0);
    unsigned long timestamp = 0;
    EXPECT_EQ(file.GetTimestamp(timestamp), ELFFILESECTIONDATA_ERROR_SECTION_NOT_FOUND);
}

} // namespace

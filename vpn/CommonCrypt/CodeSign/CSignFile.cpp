/*
 * Splits a signable file (64-bit ELF, shell script or XML) into its signed bytes and the code-sign
 * block behind them, and puts the two together again. Open comes first: it loads the file, works
 * out m_binaryLength and parses what follows into m_block. The setters then patch the loaded bytes
 * in place, inside the signed part, and Write joins that part with the serialized block. Scripts
 * and XML keep their values in fixed-width fields behind a marker text, ELF files in named
 * sections reached through CElfFile_SectionData. The file type is worked out from the loaded bytes
 * whenever it is needed.
 */
#include "CommonCrypt/CodeSign/CSignFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Common/Foundation/Conversion/lBase64.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CBinaryFile.h"
#include "CommonCrypt/CodeSign/CElfFile_SectionData.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr unsigned kElfHeaderSize = 64;
constexpr std::uint16_t kMachineX86_64 = 62;
constexpr std::uint16_t kMachineAArch64 = 183;
constexpr const char* kTimestampSection = "__timestamp";
constexpr const char* kObjnameSection = "__objname";
constexpr unsigned kBashProbeLength = 12;
constexpr unsigned kXmlProbeLength = 15;

std::uint64_t readLittleEndian(const unsigned char* at, unsigned width)
{
    std::uint64_t value = 0;
    for (unsigned i = width; i > 0; --i)
    {
        // Takes the highest byte first, so the result does not depend on the byte order of the
        // host.
        value = (value << 8) | at[i - 1];
    }
    return value;
}

std::string makeObjnameDefault()
{
    std::string digits;
    for (unsigned i = 1; i <= CSignFile::kObjnameFieldWidth; ++i)
    {
        // Counts 1 to 9, then 0, and starts over: a width of 12 would give "123456789012".
        digits += static_cast<char>('0' + i % 10);
    }
    return digits;
}

// Reads the first count bytes of a file into probe; logs like the file tests do.
bool readProbe(const char* path, std::size_t count, std::string& probe, bool xml)
{
    if (path == nullptr)
    {
        VQC_LOG_DEBUG('E', "Invalid parameter, pszFilePath set to NULL");
        return false;
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        if (xml)
        {
            VQC_LOG_DEBUG('E', "fopen failed: File [%s]", path);
        }
        else
        {
            VQC_LOG_DEBUG('E', "Unable to open file %s", path);
        }
        return false;
    }
    probe.assign(count, '\0');
    const std::size_t read = std::fread(probe.data(), 1, count, file);
    std::fclose(file);
    // The full count is required, so a file shorter than the probe fails even if it begins with
    // the right header.
    if (read != count)
    {
        if (xml)
        {
            VQC_LOG_DEBUG('E', "fread failed: File [%s]", path);
        }
        else
        {
            VQC_LOG_DEBUG('E', "Unable to read from file %s", path);
        }
        return false;
    }
    return true;
}
} // namespace

const std::string CSignFile::m_szVarekKLObjnameVarDefault = makeObjnameDefault();

CSignFile::CSignFile() = default;

CSignFile::~CSignFile() = default;

// After this getFileType yields SIGN_FILE_NONE and GetBinary reports an uninitialized object, so a
// failed Open does not leave a half-loaded file in use.
void CSignFile::drop()
{
    m_fileBytes.reset();
    m_fileLength = 0;
    m_binaryLength = 0;
}

long CSignFile::Open(const char* path)
{
    // Lets go of the earlier file first, so its bytes are not mistaken for the new one's when a
    // step below fails.
    drop();
    if (path == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CBinaryFile::Read", GLOBAL_ERROR_BAD_PARAMETER, nullptr, "file (null)");
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    long status = CBinaryFile::Read(path, bytes, length);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CBinaryFile::Read", status, nullptr, "file %s", path);
        return status;
    }
    // Takes over the buffer that Read handed out. Both the bytes and the length must be set before
    // getBinaryLength, which works on the members.
    m_fileBytes.reset(bytes);
    m_fileLength = length;

    unsigned int binaryLength = 0;
    status = getBinaryLength(binaryLength);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSignFile::getBinaryLength", status, nullptr, nullptr);
        drop();
        return status;
    }
    // Set before setBinaryLength, which writes this value and searches for its field only within
    // this length.
    m_binaryLength = binaryLength;
    // An unsigned script or XML file gets its real length written into the loaded copy, so that
    // the field is right in the bytes to be signed: a 4096-byte file whose field reads zero now
    // says 0x00001000. For a file with a block the same text is written again. ELF files have no
    // such field.
    if (getFileType() != SIGN_FILE_ELF)
    {
        status = setBinaryLength();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSignFile::setBinaryLength", status, nullptr, nullptr);
            drop();
            return status;
        }
    }
    // Catches a length field that claims more than the file holds. It must come before
    // setSignatureBuffer, where the subtraction of the two lengths would wrap.
    if (m_binaryLength > m_fileLength)
    {
        VQC_LOG_DEBUG('E', "Invalid Binary Length.  Binary length: [%u], File buffer length: [%u]", m_binaryLength,
                      m_fileLength);
        drop();
        return GLOBAL_ERROR_UNKNOWN;
    }
    // Nothing follows the signed part: the file carries no block, which is not an error.
    if (m_binaryLength == m_fileLength)
    {
        return 0;
    }
    status = setSignatureBuffer();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSignFile::setSignatureBuffer", status, nullptr, nullptr);
        drop();
    }
    return status;
}

long CSignFile::GetBinary(const unsigned char*& data, unsigned int& length)
{
    if (m_binaryLength == 0)
    {
        VQC_LOG_DEBUG('E', "Binary length was not initialized");
        return GLOBAL_ERROR_NOT_INITIALIZED;
    }
    // The pointer leads into the object's own buffer: it must not be freed, it ends with the next
    // Open, and later setter calls change the bytes it shows.
    data = m_fileBytes.get();
    length = m_binaryLength;
    return 0;
}

long CSignFile::GetTlv(CCodeSignTlv& block)
{
    const long status = block.SetCodeSignTlv(m_block);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCodeSignTlv::SetCodeSignTlv", status, nullptr, nullptr);
    }
    return status;
}

long CSignFile::SetTlv(const CCodeSignTlv& block)
{
    // Changes only the block in memory; the file on disk stays as it is until Write.
    const long status = m_block.SetCodeSignTlv(block);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCodeSignTlv::SetCodeSignTlv", status, nullptr, nullptr);
    }
    return status;
}

long CSignFile::Write(const char* path)
{
    // Also refuses an object without a loaded file, since getFileType then has no bytes to judge.
    if (getFileType() == SIGN_FILE_NONE)
    {
        VQC_LOG_DEBUG('E', "Unable to find a signable file type for file %s", path != nullptr ? path : "(null)");
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    if (m_binaryLength == 0)
    {
        VQC_LOG_DEBUG('E', "CSignFile was not initialized");
        return GLOBAL_ERROR_NOT_INITIALIZED;
    }
    std::vector<unsigned char> part;
    long status = getSignatureBuffer(part);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSignFile::getSignatureBuffer", status, nullptr, nullptr);
        return status;
    }
    // Copies the signed part only. Whatever followed it in the loaded file is left out, and the
    // serialized m_block takes its place.
    std::vector<unsigned char> contents(m_fileBytes.get(), m_fileBytes.get() + m_binaryLength);
    contents.insert(contents.end(), part.begin(), part.end());
    status = path != nullptr ? CBinaryFile::Write(path, contents.data(), static_cast<unsigned int>(contents.size()))
                             : GLOBAL_ERROR_BAD_PARAMETER;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CBinaryFile::Write", status, nullptr, "file %s", path != nullptr ? path : "(null)");
    }
    return status;
}

// The value lies inside the signed bytes, so it must be set before the digest is taken; a later
// change makes an existing signature fail.
long CSignFile::SetTimestamp(unsigned long time)
{
    switch (getFileType())
    {
    case SIGN_FILE_ELF:
        return setTimestamp_ELF(time);
    case SIGN_FILE_BASH:
    case SIGN_FILE_XML:
        // The cast selects the 64-bit overload, which writes 16 hex digits, where the 32-bit one
        // writes 8.
        return setStringValue(m_szVarekKLTimestampVar, convertNumberToString(static_cast<std::uint64_t>(time)),
                              kTimestampFieldWidth);
    default:
        return GLOBAL_ERROR_UNKNOWN;
    }
}

long CSignFile::GetTimestamp(unsigned long& time)
{
    const SignFileType type = getFileType();
    if (type == SIGN_FILE_ELF)
    {
        return getTimestamp_ELF(time);
    }
    if (type != SIGN_FILE_BASH && type != SIGN_FILE_XML)
    {
        return GLOBAL_ERROR_UNKNOWN;
    }
    std::string text;
    // The search ends at m_binaryLength, so a marker in the part behind the signed bytes is not
    // found.
    long status = getStringValue(m_szVarekKLTimestampVar, kTimestampFieldWidth, m_binaryLength, text);
    std::uint64_t value = 0;
    if (status == 0)
    {
        status = convertStringToNumber(text, value);
    }
    if (status == 0)
    {
        // The caller's value changes only when the field was both found and readable as a number.
        time = static_cast<unsigned long>(value);
    }
    return status;
}

long CSignFile::SetObjname(const std::string& name)
{
    switch (getFileType())
    {
    case SIGN_FILE_ELF:
        return setObjname_ELF(name);
    case SIGN_FILE_BASH:
    case SIGN_FILE_XML:
        // A name wider than the field is refused, not cut; a shorter one is padded with blanks.
        return setStringValue(m_szVarekKLObjnameVar, name, kObjnameFieldWidth);
    default:
        return GLOBAL_ERROR_UNKNOWN;
    }
}

long CSignFile::GetObjname(std::string& name)
{
    switch (getFileType())
    {
    case SIGN_FILE_ELF:
        return getObjname_ELF(name);
    case SIGN_FILE_BASH:
    case SIGN_FILE_XML:
        return getStringValue(m_szVarekKLObjnameVar, kObjnameFieldWidth, m_binaryLength, name);
    default:
        return GLOBAL_ERROR_UNKNOWN;
    }
}

// Needs no Open: it reads the start of the file at path and leaves the object's state alone.
bool CSignFile::IsBashFile(const char* path)
{
    std::string probe;
    if (!readProbe(path, kBashProbeLength, probe, false))
    {
        return false;
    }
    if (probe.starts_with(m_szBashHeader_bash) || probe.starts_with(m_szBashHeader_sh))
    {
        return true;
    }
    VQC_LOG_DEBUG('E', "Invalid #! in script %s", path);
    return false;
}

bool CSignFile::IsXmlFile(const char* path)
{
    std::string probe;
    return readProbe(path, kXmlProbeLength, probe, true) && probe.starts_with(m_szXmlHeader);
}

CSignFile::SignFileType CSignFile::getFileType() const
{
    if (m_fileBytes == nullptr)
    {
        VQC_LOG_DEBUG('E', "CSignFile not initialized");
        return SIGN_FILE_NONE;
    }
    const unsigned char* bytes = m_fileBytes.get();
    const std::string_view text(reinterpret_cast<const char*>(bytes), m_fileLength);
    // The length test guards all header reads that follow, here and in getElfBinaryLength. Byte 4
    // equal to 2 means 64-bit and byte 5 equal to 1 little-endian; any other ELF file falls
    // through to the text tests.
    if (m_fileLength >= kElfHeaderSize && std::memcmp(bytes, kElfMagic, sizeof(kElfMagic)) == 0 && bytes[4] == 2 &&
        bytes[5] == 1)
    {
        const auto machine = static_cast<std::uint16_t>(readLittleEndian(bytes + 18, 2));
        if (machine == kMachineX86_64 || machine == kMachineAArch64)
        {
            return SIGN_FILE_ELF;
        }
    }
    if (text.starts_with(m_szBashHeader_bash) || text.starts_with(m_szBashHeader_sh))
    {
        return SIGN_FILE_BASH;
    }
    if (text.starts_with(m_szXmlHeader))
    {
        return SIGN_FILE_XML;
    }
    return SIGN_FILE_NONE;
}

long CSignFile::getBinaryLength(unsigned int& length) const
{
    std::string_view marker;
    switch (getFileType())
    {
    case SIGN_FILE_ELF:
        return getElfBinaryLength(length);
    case SIGN_FILE_BASH:
        marker = m_szBashSizeVariable;
        break;
    case SIGN_FILE_XML:
        marker = m_szVarekKLBaseSizeVar;
        break;
    default:
        return GLOBAL_ERROR_UNKNOWN;
    }
    std::string text;
    // Searches the whole file, because the length of the signed part is what is being looked up.
    long status = getStringValue(marker, kLengthFieldWidth, m_fileLength, text);
    std::uint32_t value = 0;
    if (status == 0)
    {
        status = convertStringToNumber(text, value);
    }
    if (status != 0)
    {
        return status;
    }
    // Zero marks a file that has not been signed yet, so all of it counts as the signed part: a
    // 5000-byte script with a zero field gives 5000.
    length = value == 0 ? m_fileLength : value;
    return checkLengthFieldIsSigned(marker, length);
}

// Takes the end of the section header table as the end of the signed part. A table at 12288 with
// 30 entries of 64 bytes gives 12288 + 1920 = 14208, and the bytes from 14208 on are the block.
// This holds only for files whose table comes last.
long CSignFile::getElfBinaryLength(unsigned int& length) const
{
    const unsigned char* bytes = m_fileBytes.get();
    const std::uint64_t tableOffset = readLittleEndian(bytes + 40, 8);
    const std::uint64_t entrySize = readLittleEndian(bytes + 58, 2);
    const std::uint64_t entryCount = readLittleEndian(bytes + 60, 2);
    // Both terms are checked against the file length first, so the sum cannot wrap.
    const std::uint64_t tableSize = entrySize * entryCount;
    // The first two tests keep both terms within a 32-bit length, and the third then makes the
    // narrowing cast at the end lossless.
    if (tableOffset > m_fileLength || tableSize > m_fileLength || tableOffset + tableSize > m_fileLength)
    {
        VQC_LOG_DEBUG('E', "Binary too long for Elf file");
        return GLOBAL_ERROR_BAD_HANDLE;
    }
    // Refuses a header with offset and count both zero, for example, which would otherwise give a
    // signed part of length 0.
    if (tableOffset + tableSize < kElfHeaderSize)
    {
        VQC_LOG_DEBUG('E', "The section header table of the Elf file ends inside its header");
        return GLOBAL_ERROR_BAD_HANDLE;
    }
    length = static_cast<unsigned int>(tableOffset + tableSize);
    return 0;
}

// Makes sure the length field is itself covered by the signature and is spelled as setBinaryLength
// would write it.
long CSignFile::checkLengthFieldIsSigned(std::string_view marker, unsigned int length) const
{
    if (length > m_fileLength)
    {
        // Open reports a signed part longer than the file.
        return 0;
    }
    std::size_t offset = 0;
    long status = getStringValueOffset(marker, kLengthFieldWidth, m_fileLength, offset);
    if (status != 0)
    {
        return status;
    }
    const std::size_t fieldEnd = offset + marker.size() + kLengthFieldWidth;
    const std::string_view field(reinterpret_cast<const char*>(m_fileBytes.get()) + offset + marker.size(),
                                 kLengthFieldWidth);
    // The field has to end within the length it states; one that lies behind it or straddles its
    // end is refused.
    if (fieldEnd > length)
    {
        VQC_LOG_DEBUG('E', "The length field %.*s lies outside the signed part", static_cast<int>(marker.size()),
                      marker.data());
        return GLOBAL_ERROR_UNKNOWN;
    }
    // Open rewrites the field, and for a file with a block that must not alter a signed byte.
    // "0x1000" parses to the same number as "0x00001000" but would be changed by the rewrite, so
    // only the exact text passes. A file without a block may still read zero here.
    if (length < m_fileLength && field != convertNumberToString(static_cast<std::uint32_t>(length)))
    {
        VQC_LOG_DEBUG('E', "The length field %.*s of a signed file does not read \"%s\"",
                      static_cast<int>(marker.size()), marker.data(),
                      convertNumberToString(static_cast<std::uint32_t>(length)).c_str());
        return GLOBAL_ERROR_UNKNOWN;
    }
    return 0;
}

long CSignFile::setBinaryLength()
{
    const std::string_view marker = getFileType() == SIGN_FILE_XML ? m_szVarekKLBaseSizeVar : m_szBashSizeVariable;
    // The marker is looked for within m_binaryLength and the field keeps its width, so the file
    // does not change size.
    return setStringValue(marker, convertNumberToString(static_cast<std::uint32_t>(m_binaryLength)), kLengthFieldWidth);
}

long CSignFile::setSignatureBuffer()
{
    const unsigned char* part = m_fileBytes.get() + m_binaryLength;
    // Open calls this only when m_binaryLength is below m_fileLength, so at least one byte is
    // left.
    const unsigned int partLength = m_fileLength - m_binaryLength;
    // ELF files and scripts carry the block as raw bytes; XML carries it as Base64 inside a
    // comment, so that the document stays well-formed.
    if (getFileType() != SIGN_FILE_XML)
    {
        return m_block.SetCodeSignTlv(part, partLength);
    }
    std::vector<unsigned char> decoded;
    const long status =
        setSignatureBufferXml(std::string_view(reinterpret_cast<const char*>(part), partLength), decoded);
    if (status != 0)
    {
        return status;
    }
    return m_block.SetCodeSignTlv(decoded.data(), static_cast<unsigned int>(decoded.size()));
}

// Accepts one shape only: the comment prefix at once, the signature tag, the Base64 text, then the
// postfix as the very last bytes. Anything around it would be text that the signature does not
// cover.
long CSignFile::setSignatureBufferXml(std::string_view part, std::vector<unsigned char>& block) const
{
    const std::size_t prefix = part.find(m_szXmlCommentPrefix);
    if (prefix == std::string_view::npos)
    {
        VQC_LOG_DEBUG('E', "Unable to find Xml Comment prefix (\"%s\") in signature", m_szXmlCommentPrefix.data());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (prefix != 0)
    {
        VQC_LOG_DEBUG('E', "Unsigned text stands between the signed part and the signature comment");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    std::string_view rest = part.substr(m_szXmlCommentPrefix.size());
    const std::size_t tag = rest.find(m_szVarekKLBase64SignatureVar);
    if (tag == std::string_view::npos)
    {
        VQC_LOG_DEBUG('E', "Unable to find signature tag (\"%s\") in signature", m_szVarekKLBase64SignatureVar.data());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // XML allows no "--" inside a comment, so finding one before the tag means the comment ends
    // early and what follows would count as document text.
    if (rest.substr(0, tag).find("--") != std::string_view::npos)
    {
        VQC_LOG_DEBUG('E', "The signature comment is closed or broken before its signature tag");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    rest.remove_prefix(tag + m_szVarekKLBase64SignatureVar.size());
    // The first postfix ends the Base64 text; the test below then demands that nothing follows it,
    // not even a newline.
    const std::size_t postfix = rest.find(m_szXmlCommentPostfix);
    if (postfix == std::string_view::npos)
    {
        VQC_LOG_DEBUG('E', "Unable to find Xml Comment postfix (\"%s\") in signature", m_szXmlCommentPostfix.data());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (postfix + m_szXmlCommentPostfix.size() != rest.size())
    {
        VQC_LOG_DEBUG('E', "Unsigned text follows the signature comment");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    std::istringstream in(std::string(rest.substr(0, postfix)));
    std::ostringstream out;
    const long status = lBase64::Decode(in, out);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "lBase64::Decode", status, nullptr, nullptr);
        return status;
    }
    // The decoded bytes may contain NULs; taking them by the string's length keeps them.
    const std::string decoded = out.str();
    block.assign(decoded.begin(), decoded.end());
    return 0;
}

long CSignFile::getSignatureBuffer(std::vector<unsigned char>& part) const
{
    unsigned int size = 0;
    // This first call only asks for the size, so an insufficient-buffer status is the expected
    // answer and not a failure.
    long status = m_block.GetCodeSignTlv(nullptr, size);
    if (status != 0 && status != TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        return status;
    }
    std::vector<unsigned char> serialized(size);
    status = m_block.GetCodeSignTlv(serialized.data(), size);
    if (status != 0)
    {
        return status;
    }
    serialized.resize(size);
    if (getFileType() != SIGN_FILE_XML)
    {
        part = std::move(serialized);
        return 0;
    }
    std::istringstream in(std::string(serialized.begin(), serialized.end()));
    std::ostringstream encoded;
    lBase64::Encode(in, encoded, kBase64LineLength);
    // Must match what setSignatureBufferXml accepts: the prefix first, no "--" before the tag, and
    // nothing behind the postfix. A line break added at the end would make the written file
    // unreadable for Open.
    const std::string text = std::string(m_szXmlCommentPrefix) + std::string(m_szVarekKLBase64SignatureVar) +
                             encoded.str() + std::string(m_szXmlCommentPostfix);
    part.assign(text.begin(), text.end());
    return 0;
}

// Yields the position of the marker, not of the value; callers add the marker's size. A missing
// marker gives GLOBAL_ERROR_BAD_HANDLE, a field cut off by the limit GLOBAL_ERROR_UNKNOWN, and
// setStringValue tells the two apart.
long CSignFile::getStringValueOffset(std::string_view marker, unsigned width, unsigned int limit,
                                     std::size_t& offset) const
{
    // Clamped to the file length, since a length field may state more than was loaded.
    const std::string_view region(reinterpret_cast<const char*>(m_fileBytes.get()), std::min(limit, m_fileLength));
    // The first occurrence counts, so the marker text must not appear earlier in the file for
    // another purpose.
    const std::size_t found = region.find(marker);
    if (found == std::string_view::npos)
    {
        VQC_LOG_DEBUG('E', "Unable to find %.*s", static_cast<int>(marker.size()), marker.data());
        VQC_LOG_RETURN_CODE('E', "CSignFile::getStringValueOffset", GLOBAL_ERROR_BAD_HANDLE, nullptr, "for %.*s",
                            static_cast<int>(marker.size()), marker.data());
        return GLOBAL_ERROR_BAD_HANDLE;
    }
    // Cannot wrap, because a found marker lies wholly inside the region. With 100 bytes and a
    // 12-byte marker at 80, 8 remain, too few for a field of 10.
    if (region.size() - found - marker.size() < width)
    {
        VQC_LOG_DEBUG('E', "CSignFile::getStringValue - Insufficient data");
        return GLOBAL_ERROR_UNKNOWN;
    }
    offset = found;
    return 0;
}

long CSignFile::getStringValue(std::string_view marker, unsigned width, unsigned int limit, std::string& value) const
{
    std::size_t offset = 0;
    const long status = getStringValueOffset(marker, width, limit, offset);
    if (status != 0)
    {
        return status;
    }
    const std::string_view field(reinterpret_cast<const char*>(m_fileBytes.get()) + offset + marker.size(), width);
    // The value ends at the first blank, which strips the padding of setStringValue; without a
    // blank the whole field is taken. A stored value therefore cannot contain a blank itself.
    value = std::string(field.substr(0, field.find(' ')));
    return 0;
}

long CSignFile::setStringValue(std::string_view marker, const std::string& value, unsigned width)
{
    std::size_t offset = 0;
    const long status = getStringValueOffset(marker, width, m_binaryLength, offset);
    // A missing marker is passed on below with its own status, as getStringValueOffset has already
    // logged it.
    if (status == GLOBAL_ERROR_UNKNOWN || (status == 0 && value.size() > width))
    {
        VQC_LOG_DEBUG('E', "CSignFile::setStringValue - Insufficient or unexpected data");
        return GLOBAL_ERROR_UNKNOWN;
    }
    if (status != 0)
    {
        return status;
    }
    std::string field = value;
    // Fills the field with blanks to its full width, so nothing of a longer earlier value remains
    // and no byte behind it moves: "abc" in a field of 6 becomes "abc" and three blanks.
    field.resize(width, ' ');
    std::memcpy(m_fileBytes.get() + offset + marker.size(), field.data(), width);
    return 0;
}

std::string CSignFile::convertNumberToString(std::uint32_t value)
{
    char text[16] = {};
    // Gives 10 characters whatever the value: 4096 becomes "0x00001000".
    std::snprintf(text, sizeof(text), "0x%08x", value);
    return text;
}

std::string CSignFile::convertNumberToString(std::uint64_t value)
{
    char text[24] = {};
    // Prints the two halves one after the other, 18 characters in all: 0x100000002 becomes
    // "0x0000000100000002".
    std::snprintf(text, sizeof(text), "0x%08x%08x", static_cast<unsigned>(value >> 32),
                  static_cast<unsigned>(value & 0xFFFFFFFFU));
    return text;
}

long CSignFile::convertStringToNumber(const std::string& text, std::uint64_t& value)
{
    std::string_view digits(text);
    // from_chars does not accept a prefix even in base 16, so it is taken off first; digits
    // without a prefix are read as hex as well.
    if (digits.starts_with("0x") || digits.starts_with("0X"))
    {
        digits.remove_prefix(2);
    }
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 16);
    // The whole text must be digits: "0x12zz" stops early, "0x" leaves nothing to read, and more
    // than 64 bits gives a range error. In each case value keeps its old content.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    {
        VQC_LOG_DEBUG('E', "Unable to extract value from string");
        return GLOBAL_ERROR_UNKNOWN;
    }
    value = parsed;
    return 0;
}

long CSignFile::convertStringToNumber(const std::string& text, std::uint32_t& value)
{
    std::uint64_t wide = 0;
    const long status = convertStringToNumber(text, wide);
    if (status != 0)
    {
        return status;
    }
    // A larger number is refused instead of cut: 0x100000000 would become 0, which getBinaryLength
    // takes to mean a file not signed yet.
    if (wide > 0xFFFFFFFFULL)
    {
        VQC_LOG_DEBUG('E', "Unable to extract value from string");
        return GLOBAL_ERROR_UNKNOWN;
    }
    value = static_cast<std::uint32_t>(wide);
    return 0;
}

long CSignFile::getTimestamp_ELF(unsigned long& time)
{
    long status = 0;
    // Only the signed part is passed as the image, so a section reaching beyond it counts as
    // invalid.
    CElfFile_SectionData section(status, m_fileBytes.get(), m_binaryLength, kTimestampSection);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CElfFile_SectionData::CElfFile_SectionData", status, nullptr, nullptr);
        return status;
    }
    unsigned char bytes[8] = {};
    status = section.Get(bytes, sizeof(bytes));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CElfFile_SectionData::Get", status, nullptr, nullptr);
        VQC_LOG_RETURN_CODE('E', "CSignFile::getTimestamp_ELF", status, nullptr, nullptr);
        return status;
    }
    // The section holds the time as 8 bytes, lowest first, the order in which setTimestamp_ELF
    // writes them.
    time = static_cast<unsigned long>(readLittleEndian(bytes, sizeof(bytes)));
    return 0;
}

long CSignFile::setTimestamp_ELF(unsigned long time)
{
    long status = 0;
    CElfFile_SectionData section(status, m_fileBytes.get(), m_binaryLength, kTimestampSection);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CElfFile_SectionData::CElfFile_SectionData", status, nullptr, nullptr);
        return status;
    }
    unsigned char bytes[8] = {};
    for (unsigned i = 0; i < sizeof(bytes); ++i)
    {
        // Stores the lowest byte first on any host: 0x0102 becomes 02 01 followed by six zero
        // bytes.
        bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(time) >> (8 * i));
    }
    // The section must already exist with at least 8 bytes; it is overwritten in m_fileBytes and
    // never created or enlarged.
    status = section.Set(bytes, sizeof(bytes));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CElfFile_SectionData::Set", status, nullptr, nullptr);
        VQC_LOG_RETURN_CODE('E', "CSignFile::setTimestamp_ELF", status, nullptr, nullptr);
    }
    return status;
}

long CSignFile::getObjname_ELF(std::string& name)
{
    long status = 0;
    CElfFile_SectionData section(status, m_fileBytes.get(), m_binaryLength, kObjnameSection);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CElfFile_SectionData::CElfFile_SectionData", status, nullptr, nullptr);
        return status;
    }
    char bytes[kElfObjnameLength] = {};
    // Asks for the full kElfObjnameLength bytes, so a shorter section fails even if the name in it
    // is short.
    status = section.Get(reinterpret_cast<unsigned char*>(bytes), sizeof(bytes));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CElfFile_SectionData::Get", status, nullptr, nullptr);
        VQC_LOG_RETURN_CODE('E', "CSignFile::getObjname_ELF", status, nullptr, nullptr);
        return status;
    }
    // A name that fills the array has no closing NUL, so the search for one is bounded by the
    // array's size.
    name.assign(bytes, strnlen(bytes, sizeof(bytes)));
    return 0;
}

long CSignFile::setObjname_ELF(const std::string& name)
{
    long status = 0;
    CElfFile_SectionData section(status, m_fileBytes.get(), m_binaryLength, kObjnameSection);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CElfFile_SectionData::CElfFile_SectionData", status, nullptr, nullptr);
        return status;
    }
    // Set refuses a name longer than the section, and an empty one too, because it does not accept
    // a count of 0.
    status = section.Set(reinterpret_cast<const unsigned char*>(name.data()), name.size());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CElfFile_SectionData::Set", status, nullptr, nullptr);
        VQC_LOG_RETURN_CODE('E', "CSignFile::setObjname_ELF", status, nullptr, nullptr);
    }
    return status;
}

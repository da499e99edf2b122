#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CommonCrypt/CodeSign/CCodeSignTlv.h"
#include "CommonCrypt/CodeSign/ISignFileInterface.h"

// A signed file loaded whole into memory (at most 100 MiB): its kind, its signed
// part, its code-sign block, timestamp and object name; the setters and Write are
// the signing half.
//
// Kinds, told from the first bytes:
//   ELF    64-bit little-endian x86-64 or AArch64 image with a whole ELF header.
//          Signed part: up to the end of the section header table,
//          e_shoff + e_shnum * e_shentsize, computed in 64 bits; the block follows
//          raw. Timestamp: the first 8 bytes (little-endian) of section
//          "__timestamp"; object name: the first 64 bytes of "__objname" up to a NUL.
//   script "#!/bin/bash" or "#!/bin/sh" at the start. Signed part: the value of the
//          field "BASH_BASE_SIZE=" (0: the whole file); the block follows raw.
//   XML    "<?xml version=" at the start. Signed part: the value of the field
//          "VAREK_KL_BASE_SIZE="; then exactly "<!--VAREK_KL_BASE64_SIGNATURE=",
//          the block in Base64 (a line feed after every 76 characters) and "-->".
// A field of a script or XML file is the fixed number of bytes behind the first
// occurrence of its marker: lengths "0x" and 8 lower-case hex digits, the
// timestamp "0x" and 16 (high half first), the object name 256 characters padded
// with spaces; a value ends at its first space.
//
// What the signature covers is what the file holds:
//   - timestamp and object name are read (and written) inside the signed part only;
//   - the length field of a script or XML file lies inside the signed part, and in
//     a file that has a block it already reads exactly as Open would write it back;
//   - behind an XML file's signed part there is the signature comment and nothing
//     else (text between "<!--" and the tag may not hold "--").
// Files that break one of these rules do not open.
class CSignFile : public ISignFileInterface
{
public:
    enum SignFileType
    {
        SIGN_FILE_NONE = 0,
        SIGN_FILE_ELF = 1,
        SIGN_FILE_BASH = 2,
        SIGN_FILE_XML = 3,
    };

    static constexpr std::string_view m_szBashHeader_bash = "#!/bin/bash";
    static constexpr std::string_view m_szBashHeader_sh = "#!/bin/sh";
    static constexpr std::string_view m_szBashSizeVariable = "BASH_BASE_SIZE=";
    static constexpr std::string_view m_szBashSizeVariableDefault = "0x00000000";
    static constexpr std::string_view m_szVarekKLBaseSizeVar = "VAREK_KL_BASE_SIZE=";
    static constexpr std::string_view m_szVarekKLBaseSizeVarDefault = "0x00000000";
    static constexpr std::string_view m_szVarekKLTimestampVar = "VAREK_KL_TIMESTAMP=";
    static constexpr std::string_view m_szVarekKLTimestampVarDefault = "0x0000000000000000";
    static constexpr std::string_view m_szVarekKLObjnameVar = "VAREK_KL_OBJNAME=";
    // 256 digits 1, 2, ... 9, 0, repeating, ending with 6.
    static const std::string m_szVarekKLObjnameVarDefault;
    static constexpr std::string_view m_szVarekKLBase64SignatureVar = "VAREK_KL_BASE64_SIGNATURE=";
    static constexpr std::string_view m_szXmlHeader = "<?xml version=";
    static constexpr std::string_view m_szXmlCommentPrefix = "<!--";
    static constexpr std::string_view m_szXmlCommentPostfix = "-->";

    static constexpr unsigned kLengthFieldWidth = 10;
    static constexpr unsigned kTimestampFieldWidth = 18;
    static constexpr unsigned kObjnameFieldWidth = 256;
    static constexpr unsigned kElfObjnameLength = 64;
    static constexpr unsigned kBase64LineLength = 76;

    // No file; the block holds only the marker.
    CSignFile();
    ~CSignFile() override;
    CSignFile(const CSignFile&) = delete;
    CSignFile& operator=(const CSignFile&) = delete;

    // Loads the file and finds its signed part and block; after a failure nothing
    // is loaded. GLOBAL_ERROR_UNKNOWN for a file of no signable kind or with a
    // signed part longer than the file; GLOBAL_ERROR_BAD_HANDLE for an unreadable
    // file, an ELF section table that ends past the file or inside the ELF header,
    // and a missing length field; TLV_ERROR_INVALID_BUFFER for a block that does
    // not parse; GLOBAL_ERROR_UNEXPECTED for an XML signature part out of form. A
    // file without a block opens, and the object's block then stays as it was.
    [[nodiscard]] long Open(const char* path) override;
    // GLOBAL_ERROR_NOT_INITIALIZED while no file is loaded.
    [[nodiscard]] long GetBinary(const unsigned char*& data, unsigned int& length) override;
    [[nodiscard]] long GetTlv(CCodeSignTlv& block) override;
    [[nodiscard]] long SetTlv(const CCodeSignTlv& block) override;
    // Writes the signed part and the block, replacing the file whole.
    // GLOBAL_ERROR_BAD_PARAMETER when no signable file is loaded.
    [[nodiscard]] long Write(const char* path) override;
    // By kind: the ELF sections or the fields; GLOBAL_ERROR_UNKNOWN when no
    // signable file is loaded. ELF failures are ELFFILESECTIONDATA codes; a missing
    // field is GLOBAL_ERROR_BAD_HANDLE, a value that does not fit or read as a
    // number GLOBAL_ERROR_UNKNOWN.
    [[nodiscard]] long SetTimestamp(unsigned long time) override;
    [[nodiscard]] long GetTimestamp(unsigned long& time) override;
    [[nodiscard]] long SetObjname(const std::string& name) override;
    [[nodiscard]] long GetObjname(std::string& name) override;

    // Tests a file on disk without loading it: its first 12 bytes start with a
    // script header, or its first 15 with the XML header. False when the file
    // cannot be opened or read that far.
    static bool IsBashFile(const char* path);
    static bool IsXmlFile(const char* path);

private:
    SignFileType getFileType() const;
    [[nodiscard]] long getBinaryLength(unsigned int& length) const;
    [[nodiscard]] long getElfBinaryLength(unsigned int& length) const;
    // The length field of a script or XML file must lie inside the signed part
    // and, when a block follows, already hold what setBinaryLength writes.
    [[nodiscard]] long checkLengthFieldIsSigned(std::string_view marker, unsigned int length) const;
    [[nodiscard]] long setBinaryLength();
    [[nodiscard]] long setSignatureBuffer();
    [[nodiscard]] long setSignatureBufferXml(std::string_view part, std::vector<unsigned char>& block) const;
    [[nodiscard]] long getSignatureBuffer(std::vector<unsigned char>& part) const;
    // Fields are looked for in the first limit bytes.
    [[nodiscard]] long getStringValueOffset(std::string_view marker, unsigned width, unsigned int limit,
                                            std::size_t& offset) const;
    [[nodiscard]] long getStringValue(std::string_view marker, unsigned width, unsigned int limit,
                                      std::string& value) const;
    [[nodiscard]] long setStringValue(std::string_view marker, const std::string& value, unsigned width);
    static std::string convertNumberToString(std::uint32_t value);
    static std::string convertNumberToString(std::uint64_t value);
    [[nodiscard]] static long convertStringToNumber(const std::string& text, std::uint32_t& value);
    [[nodiscard]] static long convertStringToNumber(const std::string& text, std::uint64_t& value);
    [[nodiscard]] long getTimestamp_ELF(unsigned long& time);
    [[nodiscard]] long setTimestamp_ELF(unsigned long time);
    [[nodiscard]] long getObjname_ELF(std::string& name);
    [[nodiscard]] long setObjname_ELF(const std::string& name);
    void drop();

    std::unique_ptr<unsigned char[]> m_fileBytes;
    unsigned int m_fileLength = 0;
    unsigned int m_binaryLength = 0;
    CCodeSignTlv m_block;
};

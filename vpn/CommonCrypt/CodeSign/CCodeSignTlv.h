#pragma once

#include <cstdint>
#include <string_view>

#include "Common/IPC/CTLV.h"

// The code-sign block that a signed file carries behind its signed bytes: an
// attribute list in the TLV wire form (attributes back to back, each a 2-byte
// big-endian type, a 2-byte big-endian length and the value) holding a marker,
// the signer's certificate, intermediate certificates and signatures.
//
//   type 1        the marker: the 43 characters of ms_Cookie, no NUL
//   type 2        the signer's certificate, DER
//   type 3        an intermediate certificate, DER (may repeat)
//   type 6        the signature over the SHA-256 digest of the signed bytes
//   types 100-112 a signature for a kind of file, chosen by file name
//
// The getters read the first attribute of their type. Lengths are in and out: the
// capacity passed, the value's size returned; a null buffer with length 0 asks for
// the size. The block logs nothing; every failure is a returned status.
class CCodeSignTlv : private CTLV
{
public:
    enum TLV_TYPE : std::uint16_t
    {
        TLV_TYPE_BY_FILE_NAME = 0, // SetSignature only: the type of the file name
        TLV_TYPE_COOKIE = 1,
        TLV_TYPE_CERT = 2,
        TLV_TYPE_IMCERT = 3,
        TLV_TYPE_SIGNATURE_SHA256 = 6,
        // Signatures for kinds of files, chosen by file name (ms_FileSignTuple).
        TLV_TYPE_FILE_DOWNLOADER = 100,
        TLV_TYPE_FILE_DOWNLOADER_SCRIPT = 101,
        TLV_TYPE_FILE_AGENT = 102,
        TLV_TYPE_FILE_CLI = 103,
        TLV_TYPE_FILE_UI = 104,
        TLV_TYPE_FILE_UNINSTALLER = 106,
        TLV_TYPE_FILE_IPSEC_LIBRARY = 107,
        TLV_TYPE_FILE_CLIENT_SETUP = 108,
        TLV_TYPE_FILE_PLOVIX_SETUP = 109,
        TLV_TYPE_FILE_KULVA_SETUP = 110,
        TLV_TYPE_FILE_NATIVE_COMPONENT = 111,
        TLV_TYPE_FILE_LEAF_LIBRARY = 112,
        TLV_TYPE_FILE_FIRST = TLV_TYPE_FILE_DOWNLOADER,
        TLV_TYPE_FILE_LAST = TLV_TYPE_FILE_LEAF_LIBRARY,
    };

    struct FileSignTuple
    {
        TLV_TYPE type;
        const char* fileName;
    };

    static constexpr std::string_view ms_Cookie = "Qorvel client code-sign block: 7c4e91b25da8";
    static constexpr unsigned ms_NumFileSignTuple = 16;
    static const FileSignTuple ms_FileSignTuple[ms_NumFileSignTuple];

    // A block holding exactly one attribute: the marker.
    CCodeSignTlv();
    ~CCodeSignTlv() override;
    CCodeSignTlv(const CCodeSignTlv&) = delete;
    CCodeSignTlv& operator=(const CCodeSignTlv&) = delete;

    // Appends another marker attribute.
    [[nodiscard]] long AddCookie();
    // Empties the block and appends the marker: the block equals a new one.
    [[nodiscard]] long Clear();

    // Serializes into buffer. TLV_ERROR_INSUFFICIENT_BUFFER with the size needed
    // in length when buffer is null with length 0 or too small;
    // TLV_ERROR_BAD_PARAMETER for a null buffer with a non-zero length.
    [[nodiscard]] long GetCodeSignTlv(unsigned char* buffer, unsigned int& length) const;
    // Replaces every attribute (the marker too) by those parsed from the bytes.
    // TLV_ERROR_INVALID_BUFFER for a null pointer or bytes that do not parse, the
    // block then empty; 0 bytes leave it empty with success.
    [[nodiscard]] long SetCodeSignTlv(const unsigned char* bytes, unsigned int length);
    // Replaces every attribute by a copy of other's.
    [[nodiscard]] long SetCodeSignTlv(const CCodeSignTlv& other);

    // 0 when the first marker attribute is the marker, or the marker and one NUL;
    // TLV_ERROR_NO_ATTRIBUTE without one, TLV_ERROR_INSUFFICIENT_BUFFER when it is
    // longer than 44 bytes, TLV_ERROR_UNEXPECTED when it differs. Later markers are
    // not looked at.
    [[nodiscard]] long IsValid() const;
    // 0 when the block holds nothing but what a signer writes: byte attributes of
    // the types listed above, every marker being the marker, and at most one
    // signer certificate and one type-6 signature (the attributes that are read).
    // TLV_ERROR_INVALID_TYPE for any other attribute, TLV_ERROR_UNEXPECTED for a
    // second signer certificate or signature or a marker that is not the marker.
    // A block that passes carries no bytes that the verification does not account for.
    [[nodiscard]] long HoldsOnlyCodeSignAttributes() const;

    // The first signer certificate, intermediate certificate or signature of the
    // type: TLV_ERROR_NO_ATTRIBUTE (length unchanged) when absent,
    // TLV_ERROR_INSUFFICIENT_BUFFER (length: the value's size) when it does not fit.
    [[nodiscard]] long GetCert(unsigned char* buffer, unsigned int& length) const;
    [[nodiscard]] long GetImCert(unsigned char* buffer, unsigned int& length) const;
    // The path is not used.
    [[nodiscard]] long GetSignature(const char* path, unsigned char* buffer, unsigned int& length, TLV_TYPE type) const;

    // Append an attribute (one of the same type stays). TLV_ERROR_INVALID_BUFFER for
    // a null pointer with a non-zero length, TLV_ERROR_MAX_VALUE_LEN_EXCEEDED for
    // more than 65535 bytes.
    [[nodiscard]] long SetCert(const unsigned char* data, unsigned int length);
    [[nodiscard]] long AddImCert(const unsigned char* data, unsigned int length);
    // Type 0 takes the type from the file name of path; a name in no row of
    // ms_FileSignTuple appends nothing and succeeds.
    [[nodiscard]] long SetSignature(const char* path, const unsigned char* data, unsigned int length, TLV_TYPE type);

    // The signature type of the file name (after the last '/') from
    // ms_FileSignTuple, ignoring ASCII case: TLV_ERROR_BAD_PARAMETER for a null
    // path, TLV_ERROR_NO_ATTRIBUTE (type unchanged) for a name in no row.
    [[nodiscard]] static long GetTlvFileTypeFromFile(const char* path, TLV_TYPE& type);

    // The block carries no date: TLV_ERROR_NOT_IMPLEMENTED.
    [[nodiscard]] long GetDate(unsigned char* buffer, unsigned int& length) const;
    [[nodiscard]] long SetDate(const unsigned char* data, unsigned int length);

private:
    [[nodiscard]] long getValue(TLV_TYPE type, unsigned char* buffer, unsigned int& length) const;
    [[nodiscard]] long addValue(TLV_TYPE type, const unsigned char* data, unsigned int length);
};

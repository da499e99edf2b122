/*
 * Keeps a marker, certificates and signatures as typed attributes in the list that CTLV manages.
 * Certificates and signatures are stored through addValue and read through getValue, which hold
 * the length and buffer rules in one place. A new or cleared object starts with the marker,
 * whereas SetCodeSignTlv can load outside bytes; IsValid then tests for the marker and
 * HoldsOnlyCodeSignAttributes for the permitted attributes. Neither check verifies a signature.
 */
#include "CommonCrypt/CodeSign/CCodeSignTlv.h"

#include <cstring>
#include <limits>
#include <string>

#include "StatusCodes.h"

static_assert(CCodeSignTlv::ms_Cookie.size() == 43, "the marker is 43 characters");

// Several names may share a type, and GetTlvFileTypeFromFile takes the first row that matches. The
// row count is fixed in the class and must change with the table: too many rows do not compile,
// too few leave rows without a name.
const CCodeSignTlv::FileSignTuple CCodeSignTlv::ms_FileSignTuple[CCodeSignTlv::ms_NumFileSignTuple] = {
    {TLV_TYPE_FILE_DOWNLOADER, "mirvakdownloader.exe"},
    {TLV_TYPE_FILE_AGENT, "mirvakagent.exe"},
    {TLV_TYPE_FILE_DOWNLOADER, "mirvakdownloader"},
    {TLV_TYPE_FILE_DOWNLOADER, "mirvakdownloader_nogui"},
    {TLV_TYPE_FILE_DOWNLOADER_SCRIPT, "mirvakdownloader.sh"},
    {TLV_TYPE_FILE_AGENT, "mirvakd"},
    {TLV_TYPE_FILE_CLI, "mirvak"},
    {TLV_TYPE_FILE_UI, "mirvakui"},
    {TLV_TYPE_FILE_UI, "Varek Kestrelink VPN Client"},
    {TLV_TYPE_FILE_UNINSTALLER, "Uninstall Kestrelink"},
    {TLV_TYPE_FILE_IPSEC_LIBRARY, "libmirvakipsec.so"},
    {TLV_TYPE_FILE_CLIENT_SETUP, "mirvaksetup.sh"},
    {TLV_TYPE_FILE_PLOVIX_SETUP, "plovixsetup.sh"},
    {TLV_TYPE_FILE_KULVA_SETUP, "kulvasetup.sh"},
    {TLV_TYPE_FILE_NATIVE_COMPONENT, "kestrelink_native_component.zip"},
    {TLV_TYPE_FILE_LEAF_LIBRARY, "libmirvakleaf.so"},
};

namespace
{
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // Folds only A to Z, so the result does not depend on the locale and bytes above ASCII must
    // match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (lower(a[i]) != lower(b[i]))
        {
            return false;
        }
    }
    return true;
}

bool isMarker(std::string_view value)
{
    // The marker may be stored with or without a closing NUL, as 44 or 43 bytes. Adding the
    // character '\0' really lengthens the string, whereas the literal "\0" would add nothing.
    const std::string withNul = std::string(CCodeSignTlv::ms_Cookie) + '\0';
    return value == CCodeSignTlv::ms_Cookie || value == withNul;
}
} // namespace

CCodeSignTlv::CCodeSignTlv()
{
    // Appending the fixed marker to an empty list cannot fail.
    static_cast<void>(AddCookie());
}

CCodeSignTlv::~CCodeSignTlv() = default;

long CCodeSignTlv::AddCookie()
{
    return addValue(TLV_TYPE_COOKIE, reinterpret_cast<const unsigned char*>(ms_Cookie.data()),
                    static_cast<unsigned int>(ms_Cookie.size()));
}

long CCodeSignTlv::Clear()
{
    CTLV::Clear();
    return AddCookie();
}

long CCodeSignTlv::GetCodeSignTlv(unsigned char* buffer, unsigned int& length) const
{
    return GetTLV(buffer, length);
}

long CCodeSignTlv::SetCodeSignTlv(const unsigned char* bytes, unsigned int length)
{
    // The base Clear adds no marker, so one that IsValid finds after loading comes from bytes.
    CTLV::Clear();
    return SetTLV(bytes, length);
}

long CCodeSignTlv::SetCodeSignTlv(const CCodeSignTlv& other)
{
    return SetTLV(static_cast<const CTLV&>(other));
}

long CCodeSignTlv::IsValid() const
{
    // The extra byte leaves room for a closing NUL. A 43-byte value is ended by the zeroed last
    // byte, a 44-byte one must end in NUL itself, and a longer one fails in getValue with
    // TLV_ERROR_INSUFFICIENT_BUFFER.
    constexpr unsigned int kCapacity = ms_Cookie.size() + 1;
    unsigned char marker[kCapacity] = {};
    unsigned int length = kCapacity;
    const long status = getValue(TLV_TYPE_COOKIE, marker, length);
    if (status != 0)
    {
        return status;
    }
    const std::string expected(ms_Cookie);
    return std::strncmp(expected.c_str(), reinterpret_cast<const char*>(marker), kCapacity) == 0 ? 0
                                                                                                 : TLV_ERROR_UNEXPECTED;
}

// Limits what may be present but demands nothing: an empty list returns 0, so a missing marker is
// for IsValid to detect. At most one certificate and one SHA-256 signature are allowed; markers,
// TLV_TYPE_IMCERT and file types may repeat.
long CCodeSignTlv::HoldsOnlyCodeSignAttributes() const
{
    unsigned certificates = 0;
    unsigned signatures = 0;
    for (unsigned index = 0; index < GetAttributeCount(); ++index)
    {
        std::uint16_t type = 0;
        std::uint16_t length = 0;
        const unsigned char* data = nullptr;
        if (IsBasicValue(index) || GetAttribute(index, type, length, &data) != 0)
        {
            return TLV_ERROR_INVALID_TYPE;
        }
        const std::string_view value(reinterpret_cast<const char*>(data), length);
        switch (type)
        {
        case TLV_TYPE_COOKIE:
            if (!isMarker(value))
            {
                return TLV_ERROR_UNEXPECTED;
            }
            break;
        case TLV_TYPE_CERT:
            if (++certificates > 1)
            {
                return TLV_ERROR_UNEXPECTED;
            }
            break;
        case TLV_TYPE_SIGNATURE_SHA256:
            if (++signatures > 1)
            {
                return TLV_ERROR_UNEXPECTED;
            }
            break;
        case TLV_TYPE_IMCERT:
            break;
        default:
            // Admits every type between the two bounds, so a new file type must lie inside them to
            // be accepted.
            if (type < TLV_TYPE_FILE_FIRST || type > TLV_TYPE_FILE_LAST)
            {
                return TLV_ERROR_INVALID_TYPE;
            }
            break;
        }
    }
    return 0;
}

long CCodeSignTlv::GetCert(unsigned char* buffer, unsigned int& length) const
{
    return getValue(TLV_TYPE_CERT, buffer, length);
}

long CCodeSignTlv::GetImCert(unsigned char* buffer, unsigned int& length) const
{
    return getValue(TLV_TYPE_IMCERT, buffer, length);
}

// The path is ignored and type is looked up as given; only SetSignature resolves
// TLV_TYPE_BY_FILE_NAME.
long CCodeSignTlv::GetSignature(const char*, unsigned char* buffer, unsigned int& length, TLV_TYPE type) const
{
    return getValue(type, buffer, length);
}

long CCodeSignTlv::SetCert(const unsigned char* data, unsigned int length)
{
    return addValue(TLV_TYPE_CERT, data, length);
}

long CCodeSignTlv::AddImCert(const unsigned char* data, unsigned int length)
{
    return addValue(TLV_TYPE_IMCERT, data, length);
}

long CCodeSignTlv::SetSignature(const char* path, const unsigned char* data, unsigned int length, TLV_TYPE type)
{
    if (type == TLV_TYPE_BY_FILE_NAME)
    {
        const long status = GetTlvFileTypeFromFile(path, type);
        // A file name outside the table is not an error: the caller gets 0 although nothing was
        // stored.
        if (status == TLV_ERROR_NO_ATTRIBUTE)
        {
            return 0;
        }
        if (status != 0)
        {
            return status;
        }
    }
    return addValue(type, data, length);
}

long CCodeSignTlv::GetTlvFileTypeFromFile(const char* path, TLV_TYPE& type)
{
    if (path == nullptr)
    {
        return TLV_ERROR_BAD_PARAMETER;
    }
    std::string_view name(path);
    // Only the part after the last "/" counts, so "/opt/bin/MirvakD" is looked up as "MirvakD" and
    // gives TLV_TYPE_FILE_AGENT.
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos)
    {
        name.remove_prefix(slash + 1);
    }
    for (const FileSignTuple& row : ms_FileSignTuple)
    {
        if (equalsIgnoringAsciiCase(name, row.fileName))
        {
            type = row.type;
            return 0;
        }
    }
    return TLV_ERROR_NO_ATTRIBUTE;
}

long CCodeSignTlv::GetDate(unsigned char*, unsigned int&) const
{
    return TLV_ERROR_NOT_IMPLEMENTED;
}

long CCodeSignTlv::SetDate(const unsigned char*, unsigned int)
{
    return TLV_ERROR_NOT_IMPLEMENTED;
}

long CCodeSignTlv::getValue(TLV_TYPE type, unsigned char* buffer, unsigned int& length) const
{
    const unsigned char* data = nullptr;
    std::uint16_t size = 0;
    const long status = GetInfoByType(type, data, size);
    if (status != 0)
    {
        return status;
    }
    // On entry length is the buffer's capacity. If that is too small, the buffer is left untouched
    // and length returns the size needed, so a caller can ask first with length 0.
    if (size > length)
    {
        length = size;
        return TLV_ERROR_INSUFFICIENT_BUFFER;
    }
    if (size > 0)
    {
        std::memcpy(buffer, data, size);
    }
    length = size;
    return 0;
}

long CCodeSignTlv::addValue(TLV_TYPE type, const unsigned char* data, unsigned int length)
{
    if (data == nullptr && length != 0)
    {
        return TLV_ERROR_INVALID_BUFFER;
    }
    // Attribute lengths are 16 bits wide: 65535 fits, but 65536 would become 0 in the cast below
    // and lose the value without an error.
    if (length > std::numeric_limits<std::uint16_t>::max())
    {
        return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    return AddAttribute(type, static_cast<std::uint16_t>(length), data);
}

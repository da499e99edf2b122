/*
 * Holds one IPv4 or IPv6 address and converts, compares, masks and classifies it. The state is a
 * family flag, the address bytes in network order, a prefix length that matters for IPv6 only, and
 * a text form. Setting from text stores the bytes together with the upper-cased text, while
 * setting from bytes or a sockaddr clears the text, which getIPAddrStr then rebuilds on demand.
 * Whatever changes the bytes must therefore replace or clear the text too. An IPv4 address uses
 * the first four bytes only, and the rest may hold leftovers of an earlier IPv6 address.
 */
#include "Common/Foundation/IP/CIPAddr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <boost/container_hash/hash.hpp>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Common/Foundation/IP/CSocketSupport.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
const unsigned int kMaxTextLength = 255;
const unsigned short kDefaultPort = 443;

bool IsHexDigit(char c)
{
    // The cast is needed because isxdigit is undefined for negative char values other than EOF.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string ToUpper(const char* text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// Eight upper-case hexadecimal groups without leading zeros, joined by ':'.
std::string BuildIPv6Text(const unsigned char* bytes)
{
    // Two bytes form a group, so 0x20 and 0x01 print as 2001. Runs of zeros are not shortened: the
    // loopback address becomes 0:0:0:0:0:0:0:1.
    char text[kMaxTextLength + 1];
    std::snprintf(text, sizeof(text), "%X:%X:%X:%X:%X:%X:%X:%X", bytes[0] << 8 | bytes[1], bytes[2] << 8 | bytes[3],
                  bytes[4] << 8 | bytes[5], bytes[6] << 8 | bytes[7], bytes[8] << 8 | bytes[9],
                  bytes[10] << 8 | bytes[11], bytes[12] << 8 | bytes[13], bytes[14] << 8 | bytes[15]);
    return text;
}

// Bit 0 is the highest bit of the first byte, the order in which prefixes count. Bit 10 is in byte
// 1, shifted down by 5.
bool BitIsSet(const unsigned char* bytes, unsigned int bit)
{
    return (bytes[bit / 8] >> (7 - bit % 8) & 1) != 0;
}
} // namespace

const char* const CIPAddr::sm_pNullAddrStr = "0.0.0.0";
const unsigned char CIPAddr::sm_zeroAddr[16] = {};
const unsigned char CIPAddr::sm_onesAddr[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

CIPAddr::CIPAddr() : m_bIPv6(false), m_prefixLength(128), m_addr{} {}

// Starts from the default state because setIPAddress reads the present prefix length when the text
// names none.
CIPAddr::CIPAddr(long& rc, const char* text) : CIPAddr()
{
    rc = setIPAddress(text);
}

CIPAddr::CIPAddr(long& rc, const void* bytes, unsigned int length) : CIPAddr()
{
    rc = setIPAddress(bytes, length);
    // Only a wrong length is logged; null or empty input is reported through rc alone.
    if (rc == IPADDR_ERROR_INVALID_IP_ADDRESS)
    {
        VQC_LOG_RETURN_CODE('W', "CIPAddr::setIPAddress", static_cast<unsigned>(rc), nullptr, "length=%u", length);
    }
}

CIPAddr::CIPAddr(long& rc, const sockaddr& sa) : CIPAddr()
{
    rc = setIPAddress(sa);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CIPAddr::setIPAddress", static_cast<unsigned>(rc), nullptr, nullptr);
    }
}

CIPAddr::CIPAddr(const CIPAddr& other) = default;

CIPAddr& CIPAddr::operator=(const CIPAddr& other)
{
    if (this != &other)
    {
        m_bIPv6 = other.m_bIPv6;
        m_prefixLength = other.m_prefixLength;
        m_addrStr = other.m_addrStr;
        std::memcpy(m_addr, other.m_addr, sizeof(m_addr));
    }
    return *this;
}

CIPAddr::~CIPAddr() = default;

long CIPAddr::setIPAddress(const char* text)
{
    if (text == nullptr || *text == '\0')
    {
        setDefaultValues();
        return IPADDR_ERROR_BAD_PARAMETER;
    }
    if (IsIPv6Address(text))
    {
        const char* slash = std::strchr(text, '/');
        // Text without a slash keeps the prefix length the object already has: after FE80::1/64,
        // setting FE80::2 leaves it at 64.
        unsigned int prefixLength = m_prefixLength;
        std::string addressPart(text);
        if (slash != nullptr)
        {
            // IsIPv6Address lets no minus sign through, so the value is not negative and the later
            // cast to unsigned keeps it.
            long parsed = std::strtol(slash + 1, nullptr, 10);
            if (parsed > 128)
            {
                setDefaultValues();
                return IPADDR_ERROR_INVALID_IP_ADDRESS;
            }
            prefixLength = static_cast<unsigned int>(parsed);
            addressPart.assign(text, slash);
        }
        in6_addr converted{};
        long rc = CSocketSupport::stringToAddress(addressPart.c_str(), converted);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSocketSupport::stringToAddress", static_cast<unsigned>(rc), nullptr, nullptr);
            setDefaultValues();
            return rc;
        }
        // Members change only after the conversion succeeded.
        m_bIPv6 = true;
        m_prefixLength = prefixLength;
        std::memcpy(m_addr, &converted, 16);
        // The stored text includes the /prefix part as entered; updateIPv6Address looks for that
        // slash later.
        m_addrStr = ToUpper(text);
        return 0;
    }
    if (IsIPv4Address(text))
    {
        in_addr converted{};
        long rc = CSocketSupportBase::stringToAddress(text, converted);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSocketSupport::stringToAddress", static_cast<unsigned>(rc), nullptr, nullptr);
            setDefaultValues();
            return rc;
        }
        m_bIPv6 = false;
        std::memcpy(m_addr, &converted, 4);
        m_addrStr = ToUpper(text);
        return 0;
    }
    setDefaultValues();
    return IPADDR_ERROR_INVALID_IP_ADDRESS;
}

// Takes 4 or 16 bytes in network order, and the length picks the family. The prefix length is left
// as it was. Bad input resets the object to its defaults.
long CIPAddr::setIPAddress(const void* bytes, unsigned int length)
{
    if (bytes == nullptr || length == 0)
    {
        setDefaultValues();
        return IPADDR_ERROR_BAD_PARAMETER;
    }
    if (length != 4 && length != 16)
    {
        setDefaultValues();
        return IPADDR_ERROR_INVALID_IP_ADDRESS;
    }
    freeAddressString();
    m_bIPv6 = length == 16;
    std::memcpy(m_addr, bytes, length);
    return 0;
}

// The storage behind sa must be as large as its family implies. Port and scope id are dropped.
// Unlike the other setters, an unsupported family leaves the present address untouched.
long CIPAddr::setIPAddress(const sockaddr& sa)
{
    if (sa.sa_family == AF_INET6)
    {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
        return setIPAddress(&in6.sin6_addr, 16);
    }
    if (sa.sa_family == AF_INET)
    {
        const auto& in4 = reinterpret_cast<const sockaddr_in&>(sa);
        return setIPAddress(&in4.sin_addr, 4);
    }
    return IPADDR_ERROR_BAD_PARAMETER;
}

void CIPAddr::setDefaultValues()
{
    m_bIPv6 = false;
    m_prefixLength = 128;
    freeAddressString();
    std::memset(m_addr, 0, sizeof(m_addr));
}

void CIPAddr::freeAddressString()
{
    // Empty text marks the cached form as stale.
    m_addrStr.clear();
}

// The pointer belongs to this object and holds only until its address is next changed. The first
// call after a change writes the cached text although the method is const, so concurrent callers
// on one object need their own lock.
const char* CIPAddr::getIPAddrStr() const
{
    if (m_addrStr.empty())
    {
        long rc = updateAddressString();
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CIPAddr::updateAddressString", static_cast<unsigned>(rc), nullptr, nullptr);
            return sm_pNullAddrStr;
        }
    }
    return m_addrStr.c_str();
}

long CIPAddr::updateAddressString() const
{
    std::string text;
    if (m_bIPv6)
    {
        text = BuildIPv6Text(m_addr);
    }
    else
    {
        char buffer[kMaxTextLength + 1];
        std::snprintf(buffer, sizeof(buffer), "%d.%d.%d.%d", m_addr[0], m_addr[1], m_addr[2], m_addr[3]);
        text = buffer;
    }
    if (text.size() > kMaxTextLength)
    {
        return IPADDR_ERROR_CANNOT_CONVERT_ADDR_TO_STRING;
    }
    m_addrStr = text;
    return 0;
}

// Returns the length of the structure it filled, in the form socket calls expect next to the
// address. The port is set to 443, and the fields not assigned here, such as the IPv6 scope id,
// are zero.
unsigned int CIPAddr::getSocketStorageAddr(sockaddr_storage& out) const
{
    std::memset(&out, 0, sizeof(out));
    if (m_bIPv6)
    {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(kDefaultPort);
        std::memcpy(&in6.sin6_addr, m_addr, 16);
        return sizeof(sockaddr_in6);
    }
    auto& in4 = reinterpret_cast<sockaddr_in&>(out);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(kDefaultPort);
    std::memcpy(&in4.sin_addr, m_addr, 4);
    return sizeof(sockaddr_in);
}

bool CIPAddr::isZero() const
{
    return std::memcmp(m_addr, sm_zeroAddr, width()) == 0;
}

// Checks the syntax in one pass, with an optional /prefix. Dotted IPv4 tails and %scope suffixes
// are refused, as only hexadecimal digits, ':' and '/' may occur.
bool CIPAddr::IsIPv6Address(const char* text)
{
    if (text == nullptr || *text == '\0')
    {
        return false;
    }
    if (text[0] != ':' && !IsHexDigit(text[0]))
    {
        return false;
    }
    const char* firstColon = std::strchr(text, ':');
    if (firstColon == nullptr || std::strchr(firstColon + 1, ':') == nullptr)
    {
        return false;
    }
    unsigned int colons = 0;
    unsigned int run = 0;
    unsigned int groupDigits = 0;
    unsigned int doubleColons = 0;
    unsigned int slashes = 0;
    std::size_t position = 0;
    for (const char* p = text; *p != '\0'; ++p)
    {
        ++position;
        if (*p == ':')
        {
            ++colons;
            ++run;
            groupDigits = 0;
            if (run == 2)
            {
                ++doubleColons;
            }
        }
        else
        {
            run = 0;
            if (IsHexDigit(*p))
            {
                ++groupDigits;
            }
            else if (*p == '/')
            {
                ++slashes;
                groupDigits = 0;
            }
            else
            {
                return false;
            }
        }
        // The longest plain address has 8 groups of 4 digits and 7 colons, 39 characters; /128
        // brings it to 43.
        if (groupDigits > 4 || run > 2 || slashes > 1 || (position >= 40 && slashes == 0) ||
            (position >= 44 && slashes == 1))
        {
            return false;
        }
    }
    // Text may end in '::' but not in a single colon.
    if (run == 1)
    {
        return false;
    }
    if (doubleColons > 1)
    {
        return false;
    }
    // Without '::' all eight groups must be written, which takes exactly 7 colons. With it fewer
    // will do: ::1 has 2.
    return doubleColons == 0 ? colons == 7 : colons <= 7;
}

bool CIPAddr::IsIPv4Address(const char* text)
{
    if (text == nullptr || *text == '\0')
    {
        return false;
    }
    const char* colon = std::strchr(text, ':');
    std::size_t leading = colon != nullptr ? static_cast<std::size_t>(colon - text) : std::strlen(text);
    // At most 15 characters may stand before the colon, the length of 255.255.255.255.
    if (leading < 1 || leading > 15 || !std::isdigit(static_cast<unsigned char>(text[0])))
    {
        return false;
    }
    // Reads up to four numbers the way formatted stream extraction does.
    std::istringstream in(text);
    char separator = '.';
    for (int pass = 1; pass <= 4; ++pass)
    {
        // Catches text with too few numbers: in 10.1.2 the third number reaches the end of the
        // stream, so the fourth pass stops here.
        if (!in.good())
        {
            return false;
        }
        unsigned int number = 0;
        in >> number;
        bool taken = !in.fail() || in.eof();
        if (taken && number > 255)
        {
            return false;
        }
        if (!in.fail() && !in.eof())
        {
            in >> separator;
        }
        if (pass < 4 && separator != '.')
        {
            return false;
        }
    }
    if (colon != nullptr)
    {
        return true;
    }
    // Only white space or one final '.' may follow the fourth number.
    return separator == '.' && (in.eof() || in.peek() == std::char_traits<char>::eof());
}

// The prefix length counts for IPv6 only, so 2001:DB8::1/64 and 2001:DB8::1/128 differ.
bool CIPAddr::operator==(const CIPAddr& other) const
{
    if (m_bIPv6 != other.m_bIPv6)
    {
        return false;
    }
    if (m_bIPv6 && m_prefixLength != other.m_prefixLength)
    {
        return false;
    }
    return std::memcmp(m_addr, other.m_addr, width()) == 0;
}

// The value is an IPv4 address in network byte order. Zero is special and matches the all-zero
// address of either family.
bool CIPAddr::operator==(unsigned int value) const
{
    if (value == 0)
    {
        return isZero();
    }
    if (m_bIPv6)
    {
        return false;
    }
    unsigned int stored = 0;
    std::memcpy(&stored, m_addr, 4);
    return stored == value;
}

bool CIPAddr::operator<(const CIPAddr& other) const
{
    if (m_bIPv6 != other.m_bIPv6)
    {
        return !m_bIPv6;
    }
    return std::memcmp(m_addr, other.m_addr, width()) < 0;
}

bool CIPAddr::operator>(const CIPAddr& other) const
{
    return other < *this;
}

// Must agree with operator==: IPv4 hashes the first word only, since the other twelve bytes may be
// leftovers, and IPv6 adds the prefix length.
std::size_t CIPAddr::GetHashCode() const
{
    std::size_t seed = 0;
    unsigned int words[4];
    std::memcpy(words, m_addr, sizeof(words));
    if (!m_bIPv6)
    {
        boost::hash_combine(seed, words[0]);
        return seed;
    }
    for (unsigned int word : words)
    {
        boost::hash_combine(seed, word);
    }
    boost::hash_combine(seed, m_prefixLength);
    return seed;
}

// Works in place: a & b changes a and returns a reference to it.
CIPAddr& CIPAddr::operator&(const CIPAddr& other)
{
    return *this &= other;
}

CIPAddr& CIPAddr::operator&=(const CIPAddr& other)
{
    // Mixed families are left unchanged without an error; masking an address with itself changes
    // nothing.
    if (this == &other || m_bIPv6 != other.m_bIPv6)
    {
        return *this;
    }
    for (unsigned int i = 0; i < width(); ++i)
    {
        m_addr[i] &= other.m_addr[i];
    }
    // Otherwise getIPAddrStr would go on returning the text from before the masking.
    freeAddressString();
    return *this;
}

// The result is in network byte order. For 20 the shift is 12, giving 0xFFFFF000 or 255.255.240.0.
// The two ends are handled apart because shifting a 32-bit value by 32 is undefined; lengths above
// 32 count as 32.
unsigned int CIPAddr::ConvertPrefixLengthToIPv4Mask(unsigned int n)
{
    if (n == 0)
    {
        return 0;
    }
    if (n >= 32)
    {
        return 0xFFFFFFFFu;
    }
    return htonl(0xFFFFFFFFu << (32 - n));
}

unsigned int CIPAddr::ConvertIPv4MaskToPrefixLength(unsigned int mask)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &mask, 4);
    unsigned int length = 0;
    for (unsigned char byte : bytes)
    {
        if (byte != 0xFF)
        {
            return length + static_cast<unsigned int>(std::countl_one(byte));
        }
        length += 8;
    }
    return length;
}

// For 60, bytes 0 to 6 become 0xFF, byte 7 becomes 0xFF << 4 cut to 0xF0, and the rest stay zero.
// Lengths above 128 give all ones.
in6_addr CIPAddr::ConvertPrefixLengthToIPv6Mask(unsigned int n)
{
    in6_addr mask{};
    unsigned char* bytes = mask.s6_addr;
    for (unsigned int i = 0; i < 16; ++i)
    {
        if (n >= 8 * (i + 1))
        {
            bytes[i] = 0xFF;
        }
        else if (n > 8 * i)
        {
            bytes[i] = static_cast<unsigned char>(0xFF << (8 - (n - 8 * i)));
        }
    }
    return mask;
}

// Expects a contiguous mask, because the leading ones of every byte are added without stopping at
// a gap.
unsigned int CIPAddr::ConvertIPv6MaskToPrefixLength(const in6_addr& mask)
{
    unsigned int length = 0;
    for (unsigned char byte : mask.s6_addr)
    {
        length += static_cast<unsigned int>(std::countl_one(byte));
    }
    return length;
}

in6_addr CIPAddr::getIPv6PrefixMask() const
{
    return ConvertPrefixLengthToIPv6Mask(m_prefixLength);
}

// Afterwards out is an IPv6 address whose bytes are the mask; its own prefix length is not
// changed.
long CIPAddr::getIPv6PrefixMask(CIPAddr& out) const
{
    in6_addr mask = getIPv6PrefixMask();
    return out.setIPAddress(&mask, 16);
}

unsigned int CIPAddr::getPrefixLength() const
{
    if (m_bIPv6)
    {
        in6_addr mask{};
        std::memcpy(&mask, m_addr, 16);
        return ConvertIPv6MaskToPrefixLength(mask);
    }
    unsigned int mask = 0;
    std::memcpy(&mask, m_addr, 4);
    return ConvertIPv4MaskToPrefixLength(mask);
}

long CIPAddr::SanitizeInterfaceAddress(const CIPAddr& mask)
{
    if (m_bIPv6 != mask.m_bIPv6)
    {
        return IPADDR_ERROR_BAD_PARAMETER;
    }
    const unsigned int bits = width() * 8;
    const unsigned int prefix = mask.getPrefixLength();
    // A full-length mask leaves no host bits to examine.
    if (prefix >= bits)
    {
        return 0;
    }
    const bool first = BitIsSet(m_addr, prefix);
    for (unsigned int bit = prefix + 1; bit < bits; ++bit)
    {
        // One differing bit shows an ordinary host address, which is kept.
        if (BitIsSet(m_addr, bit) != first)
        {
            return 0;
        }
    }
    unsigned char bytes[16];
    std::memcpy(bytes, m_addr, sizeof(bytes));
    for (unsigned int bit = prefix; bit < bits; ++bit)
    {
        bytes[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
    }
    bytes[width() - 1] |= 1;
    long rc = setIPAddress(bytes, width());
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

bool CIPAddr::IsMulticastAddress() const
{
    return m_bIPv6 ? m_addr[0] == 0xFF : m_addr[0] >= 224 && m_addr[0] <= 239;
}

bool CIPAddr::IsLinkLocalAddress() const
{
    if (m_bIPv6)
    {
        // Matches FE80::/10: the top two bits of the second byte must be 10, so FEBF belongs to it
        // and FEC0 does not.
        return m_addr[0] == 0xFE && (m_addr[1] & 0xC0) == 0x80;
    }
    return m_addr[0] == 169 && m_addr[1] == 254;
}

bool CIPAddr::IsIPv6SiteLocalAddress() const
{
    return m_bIPv6 && m_addr[0] == 0xFE && (m_addr[1] & 0xC0) == 0xC0;
}

bool CIPAddr::IsIPv6UniqueLocalAddress() const
{
    // Dropping the lowest bit lets both FC and FD match, the range FC00::/7.
    return m_bIPv6 && (m_addr[0] & 0xFE) == 0xFC;
}

bool CIPAddr::IsIPv6GlobalAddress() const
{
    // The first byte alone decides: 2001:DB8::1 is in the range, ::1 and everything from F0
    // upwards are not.
    return m_bIPv6 && m_addr[0] >= 0x10 && m_addr[0] <= 0xEF;
}

bool CIPAddr::IsLoopbackAddress() const
{
    if (!m_bIPv6)
    {
        return m_addr[0] == 127;
    }
    // ::1 counts only with prefix length 128, the default; the same bytes with /64 do not. For
    // IPv4 the whole 127 block counts.
    return m_prefixLength == 128 && std::memcmp(m_addr, &in6addr_loopback, 16) == 0;
}

bool CIPAddr::HasSameScope(const CIPAddr& other) const
{
    return m_bIPv6 == other.m_bIPv6 && IsIPv6UniqueLocalAddress() == other.IsIPv6UniqueLocalAddress() &&
           IsIPv6SiteLocalAddress() == other.IsIPv6SiteLocalAddress() &&
           IsIPv6GlobalAddress() == other.IsIPv6GlobalAddress() && IsLinkLocalAddress() == other.IsLinkLocalAddress() &&
           IsMulticastAddress() == other.IsMulticastAddress() && IsLoopbackAddress() == other.IsLoopbackAddress();
}

bool CIPAddr::Is6in4IsatapAddress(CIPAddr& ipv4) const
{
    ipv4.setDefaultValues();
    if (!m_bIPv6 || (m_addr[8] != 0x00 && m_addr[8] != 0x02) || m_addr[9] != 0x00 || m_addr[10] != 0x5E ||
        m_addr[11] != 0xFE)
    {
        return false;
    }
    // Four bytes are always a valid IPv4 address.
    static_cast<void>(ipv4.setIPAddress(m_addr + 12, 4));
    return true;
}

bool CIPAddr::Is6in4TunnelingAddress() const
{
    if (!m_bIPv6)
    {
        return false;
    }
    CIPAddr embedded;
    if (Is6in4IsatapAddress(embedded))
    {
        return true;
    }
    static const unsigned char teredo[4] = {0x20, 0x01, 0x00, 0x00};
    if (std::memcmp(m_addr, teredo, 4) == 0)
    {
        return true;
    }
    // For 6to4, the IPv4 address after 2002 must also form the last four bytes, as in
    // 2002:C000:201::C000:201. Other 2002 addresses give false.
    return m_addr[0] == 0x20 && m_addr[1] == 0x02 && std::memcmp(m_addr + 2, m_addr + 12, 4) == 0;
}

// KAME-derived stacks keep the interface index in the second group of such addresses, so FE80:4::1
// stands for FE80::1 on interface 4.
bool CIPAddr::IsKameMangledAddress() const
{
    return m_bIPv6 && (IsLinkLocalAddress() || IsMulticastAddress()) && (m_addr[2] != 0 || m_addr[3] != 0);
}

long CIPAddr::FixKameMangledAddress()
{
    // Scope 0 clears the embedded index.
    return MakeKameMangledAddress(0);
}

// Addresses that are not link-local or multicast IPv6 are left alone and still return 0. With
// scope 4, FE80::1 becomes FE80:4:0:0:0:0:0:1.
long CIPAddr::MakeKameMangledAddress(unsigned char scopeId)
{
    if (!m_bIPv6 || !(IsLinkLocalAddress() || IsMulticastAddress()))
    {
        return 0;
    }
    in6_addr bytes{};
    std::memcpy(&bytes, m_addr, 16);
    bytes.s6_addr[2] = 0;
    bytes.s6_addr[3] = scopeId;
    long rc = updateIPv6Address(bytes);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CIPAddr::updateIPv6Address", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

// Goes through the text form so that bytes, text and prefix length are replaced together. A
// failure in setIPAddress resets the object to its defaults.
long CIPAddr::updateIPv6Address(const in6_addr& bytes)
{
    if (!m_bIPv6)
    {
        return IPADDR_ERROR_UNEXPECTED;
    }
    std::string text = BuildIPv6Text(bytes.s6_addr);
    // The second test keeps a /128 that was written out in the earlier text.
    if (m_prefixLength < 128 || m_addrStr.find('/') != std::string::npos)
    {
        text += "/" + std::to_string(m_prefixLength);
    }
    long rc = setIPAddress(text.c_str());
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(rc), nullptr, "%s", text.c_str());
    }
    return rc;
}

// Works for interface identifiers made from a MAC address, which have FF FE in the middle.
// Flipping bit 0x02 of the first byte undoes the inversion made there: FE80::211:22FF:FE33:4455
// gives 00:11:22:33:44:55. On failure out is empty.
long CIPAddr::ExtractMacAddress(std::string& out) const
{
    out.clear();
    if (!m_bIPv6 || m_addr[11] != 0xFF || m_addr[12] != 0xFE)
    {
        return IPADDR_ERROR_UNEXPECTED;
    }
    char text[18];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", m_addr[8] ^ 0x02, m_addr[9], m_addr[10],
                  m_addr[13], m_addr[14], m_addr[15]);
    out = text;
    return 0;
}

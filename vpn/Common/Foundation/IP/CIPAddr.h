#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>

// One IPv4 or IPv6 address. A parsed value keeps its input text, upper-cased, as its
// text form; a value set from bytes prints the unabbreviated form built from them.
// Values are compared by family and bytes (and, for IPv6, prefix length), never by text.
// Not safe for concurrent use: getIPAddrStr builds and caches the text.
class CIPAddr
{
public:
    // IPv4 0.0.0.0, prefix length 128.
    CIPAddr();
    // rc receives the result of setIPAddress(text).
    CIPAddr(long& rc, const char* text);
    // rc receives the result of setIPAddress(bytes, length); a wrong length is logged.
    CIPAddr(long& rc, const void* bytes, unsigned int length);
    // rc receives the result of setIPAddress(sa); a failure is logged.
    CIPAddr(long& rc, const sockaddr& sa);
    CIPAddr(const CIPAddr& other);
    CIPAddr& operator=(const CIPAddr& other);
    virtual ~CIPAddr();

    // Parses an IPv6 text (optionally with "/prefix") or a dotted IPv4 text. A null or
    // empty text gives IPADDR_ERROR_BAD_PARAMETER, a text of neither form or a prefix
    // above 128 IPADDR_ERROR_INVALID_IP_ADDRESS, a text that does not convert the
    // conversion's code; every failure leaves the default value.
    [[nodiscard]] long setIPAddress(const char* text);
    // 4 bytes give IPv4, 16 bytes IPv6 (prefix length unchanged). Null or 0 gives
    // IPADDR_ERROR_BAD_PARAMETER, another length IPADDR_ERROR_INVALID_IP_ADDRESS; both reset the value.
    [[nodiscard]] long setIPAddress(const void* bytes, unsigned int length);
    // Takes the address of an AF_INET or AF_INET6 socket address; any other family gives
    // IPADDR_ERROR_BAD_PARAMETER and leaves the value as it was.
    [[nodiscard]] long setIPAddress(const sockaddr& sa);
    void setDefaultValues();
    // Drops the cached text; the next getIPAddrStr builds it from the bytes.
    void freeAddressString();

    bool isIPv6() const { return m_bIPv6; }
    // The 16 address bytes in network order; an IPv4 address is the first 4.
    const unsigned char* getIPAddrBytes() const { return m_addr; }

    // The cached text, built first when there is none ("0.0.0.0" if building fails).
    const char* getIPAddrStr() const;
    // Builds the text from the bytes: "%d.%d.%d.%d" or eight "%X" groups joined by ':'.
    [[nodiscard]] long updateAddressString() const;
    // Fills out (zeroed first) with the address at port 443; returns its length (16 or 28).
    unsigned int getSocketStorageAddr(sockaddr_storage& out) const;
    bool isZero() const;

    // Text tests of the two forms; neither accepts dotted IPv6 forms or zone suffixes.
    static bool IsIPv6Address(const char* text);
    static bool IsIPv4Address(const char* text);

    // Same family and bytes; for IPv6 also the same prefix length.
    bool operator==(const CIPAddr& other) const;
    bool operator!=(const CIPAddr& other) const { return !(*this == other); }
    // 0 matches any all-zero address; otherwise an IPv4 address whose 32-bit word, as
    // stored in network order, equals value.
    bool operator==(unsigned int value) const;
    // IPv4 sorts below IPv6; within a family the bytes compare as one big-endian number.
    bool operator<(const CIPAddr& other) const;
    bool operator>(const CIPAddr& other) const;
    std::size_t GetHashCode() const;
    // Both AND other's bytes into this value in place and return it; a value of another
    // family, or the value itself, changes nothing.
    CIPAddr& operator&(const CIPAddr& other);
    CIPAddr& operator&=(const CIPAddr& other);

    // Masks in network order: n leading one bits, all ones at or above the width.
    static unsigned int ConvertPrefixLengthToIPv4Mask(unsigned int n);
    // 8 per leading 0xFF byte plus the leading ones of the first other byte.
    static unsigned int ConvertIPv4MaskToPrefixLength(unsigned int mask);
    static in6_addr ConvertPrefixLengthToIPv6Mask(unsigned int n);
    // The leading one bits of every byte, summed.
    static unsigned int ConvertIPv6MaskToPrefixLength(const in6_addr& mask);
    // The IPv6 mask of this value's prefix length.
    in6_addr getIPv6PrefixMask() const;
    [[nodiscard]] long getIPv6PrefixMask(CIPAddr& out) const;
    // This value read as a mask of its family.
    unsigned int getPrefixLength() const;
    // Turns a subnet's network or broadcast address into its first host address.
    [[nodiscard]] long SanitizeInterfaceAddress(const CIPAddr& mask);

    bool IsMulticastAddress() const;
    bool IsLinkLocalAddress() const;
    bool IsIPv6SiteLocalAddress() const;
    bool IsIPv6UniqueLocalAddress() const;
    bool IsIPv6GlobalAddress() const;
    // 127.0.0.0/8, or ::1 with prefix length 128.
    bool IsLoopbackAddress() const;
    bool HasSameScope(const CIPAddr& other) const;
    // ISATAP identifier; ipv4 receives the embedded IPv4 address (default value when false).
    bool Is6in4IsatapAddress(CIPAddr& ipv4) const;
    // ISATAP, Teredo (2001:0::/32) or 6to4 (2002::/16 with the embedded address repeated).
    bool Is6in4TunnelingAddress() const;

    // Link-local or multicast IPv6 with a scope id in bytes 2 and 3.
    bool IsKameMangledAddress() const;
    [[nodiscard]] long FixKameMangledAddress();
    [[nodiscard]] long MakeKameMangledAddress(unsigned char scopeId);
    // Replaces the IPv6 bytes, keeping the prefix length; IPADDR_ERROR_UNEXPECTED for IPv4.
    [[nodiscard]] long updateIPv6Address(const in6_addr& bytes);
    // The MAC address of a modified EUI-64 interface identifier as "XX:XX:XX:XX:XX:XX".
    [[nodiscard]] long ExtractMacAddress(std::string& out) const;

    static const char* const sm_pNullAddrStr;
    static const unsigned char sm_zeroAddr[16];
    static const unsigned char sm_onesAddr[16];

private:
    unsigned int width() const { return m_bIPv6 ? 16 : 4; }

    bool m_bIPv6;
    unsigned int m_prefixLength;
    // Empty while the text is not built.
    mutable std::string m_addrStr;
    unsigned char m_addr[16];
};

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/Foundation/IP/CIPAddr.h"

// The records of a DNS message as the codec holds them (CUDPDNS) and the extracted
// answers that the own DNS client hands to its owner (CDNSRequest, CHostLocator).
// Names are dotted text without a trailing dot.

// Record types the codec knows by number.
enum DNS_RECORD_TYPE : std::uint16_t
{
    DNS_TYPE_A = 1,
    DNS_TYPE_NS = 2,
    DNS_TYPE_CNAME = 5,
    DNS_TYPE_SOA = 6,
    DNS_TYPE_PTR = 12,
    DNS_TYPE_MX = 15,
    DNS_TYPE_TXT = 16,
    DNS_TYPE_AAAA = 28,
    DNS_TYPE_SRV = 33,
    DNS_TYPE_ANY = 255,
};

constexpr std::uint16_t DNS_CLASS_IN = 1;

// A text held by its message (CUDPDNS::GetText): a name as dotted text without a
// trailing dot, or the raw data of a record.
struct _dns_string_t
{
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// One question.
struct _DNS_QUERY
{
    _dns_string_t name;
    std::uint16_t type = 0;
    std::uint16_t qclass = 0;
};

// One answer, authority or additional record. The decoded data: address for A
// (first 4 bytes) and AAAA (16 bytes), dataName for NS and PTR, rawData for every
// other type.
struct _DNS_RES_RECORD
{
    _dns_string_t name;
    std::uint16_t type = 0;
    std::uint16_t rrclass = 0;
    std::uint32_t ttl = 0;
    // The data length as it stood on the wire.
    std::uint16_t dataLength = 0;
    _dns_string_t rawData;
    unsigned char address[16] = {};
    _dns_string_t dataName;
};

// An extracted answer: the address of an A or AAAA record, the target name of a
// PTR record or the text of a TXT record.
struct _DNS_RESPONSE_RECORD
{
    std::uint32_t type = 0;
    std::uint32_t ttl = 0;
    CIPAddr address;
    std::string text;
};

using DnsResponseList = std::vector<_DNS_RESPONSE_RECORD>;

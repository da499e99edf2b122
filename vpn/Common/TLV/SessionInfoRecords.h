#pragma once

#include <cstddef>
#include <cstdint>

#include "Common/TLV/IpcMessageTypes.h"

// The fixed-size binary records of the session information, exactly as they
// travel in one attribute each, and the status buffers the readers fill.

// A network: bytes 0-15 the address in network order (IPv4 fills bytes 0-3),
// byte 16 the kind (1 IPv6, any other value IPv4), byte 17 the prefix length.
struct ROUTE
{
    unsigned char address[16];
    unsigned char addressKind;
    unsigned char prefixLength;
};

// A route added for host names: the route, then the names as a text ending in a
// NUL within its 100 bytes.
struct DYN_ROUTE
{
    ROUTE route;
    char hostNames[100];
};

// A firewall rule, numbers in host order; the destination is a text ending in a
// NUL within its 64 bytes.
struct FW_RULE
{
    FW_Interface fwInterface;
    FW_Permission permission;
    FW_Protocol protocol;
    std::uint16_t srcPortFirst;
    std::uint16_t srcPortLast;
    std::uint16_t dstPortFirst;
    std::uint16_t dstPortLast;
    char destination[64];
    std::uint32_t destinationPrefixLength;
};

static_assert(sizeof(ROUTE) == 18 && alignof(ROUTE) == 1, "ROUTE is an 18-byte record");
static_assert(sizeof(DYN_ROUTE) == 118 && alignof(DYN_ROUTE) == 1, "DYN_ROUTE is a 118-byte record");
static_assert(sizeof(FW_RULE) == 88 && alignof(FW_RULE) == 4, "FW_RULE is an 88-byte record");

// Status buffers: a 16-bit count followed by the records, in a buffer of the size
// the reader asked for. The records start right after the count, aligned to
// their own alignment: byte 2 for routes, byte 4 for firewall rules.
struct ROUTES_STATUS
{
    std::uint16_t count;
    ROUTE routes[1];
};

struct DYN_ROUTES_STATUS
{
    std::uint16_t count;
    DYN_ROUTE routes[1];
};

struct FW_RULES_STATUS
{
    std::uint16_t count;
    FW_RULE rules[1];
};

static_assert(offsetof(ROUTES_STATUS, routes) == 2, "routes follow the count");
static_assert(offsetof(DYN_ROUTES_STATUS, routes) == 2, "dynamic routes follow the count");
static_assert(offsetof(FW_RULES_STATUS, rules) == 4, "rules follow the count at 4-byte alignment");

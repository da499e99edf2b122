/*
 * Gives each network service its own family of long status codes, built by StatusCode from a
 * family number and a number within it. Callers test for 0 as success and otherwise compare with a
 * named constant, so a code tells both who failed and why. Some codes steer control flow and do
 * not just report an error: one marks a pending query, another a device that is known but has no
 * DNS servers. GLOBAL_ERROR_ codes can come back through the same calls, so a family test alone
 * does not cover every failure.
 */
#pragma once

// Status codes of the network services: the DNS message codec (IPPACKET), the own
// DNS client (DNSREQUEST), the host locator (HOSTLOCATOR), the interface queries
// (NETINTERFACE) and the NetworkManager client (DBUSNMHELPER). Their
// names are in the shared error-name tables.

#include "StatusCodes.h"

// Family 59: IPPACKET
constexpr long IPPACKET_ERROR_NOT_IMPLEMENTED = StatusCode(59, 1);
// The low numbers keep one meaning wherever a family here defines them: 2 is a bad parameter, 7
// not initialised, 9 unexpected. From 10 on the meaning is the family's own: 10 is PASSTHRU here
// but CANNOT_RESOLVE in family 66.
constexpr long IPPACKET_ERROR_BAD_PARAMETER = StatusCode(59, 2);
constexpr long IPPACKET_ERROR_MEMALLOC_FAILED = StatusCode(59, 4);
constexpr long IPPACKET_ERROR_NULL_POINTER = StatusCode(59, 5);
constexpr long IPPACKET_ERROR_INSUFFICIENT_BUFFER = StatusCode(59, 6);
constexpr long IPPACKET_ERROR_NOT_INITIALIZED = StatusCode(59, 7);
constexpr long IPPACKET_ERROR_UNEXPECTED = StatusCode(59, 9);
constexpr long IPPACKET_ERROR_PASSTHRU = StatusCode(59, 10);
constexpr long IPPACKET_ERROR_DROP = StatusCode(59, 11);

// Family 66: DNSREQUEST
constexpr long DNSREQUEST_ERROR_NOT_IMPLEMENTED = StatusCode(66, 1);
constexpr long DNSREQUEST_ERROR_BAD_PARAMETER = StatusCode(66, 2);
constexpr long DNSREQUEST_ERROR_NULL_POINTER = StatusCode(66, 5);
constexpr long DNSREQUEST_ERROR_NOT_INITIALIZED = StatusCode(66, 7);
constexpr long DNSREQUEST_ERROR_UNEXPECTED = StatusCode(66, 9);
constexpr long DNSREQUEST_ERROR_CANNOT_RESOLVE = StatusCode(66, 10);
// The next four share their names with DNS response codes but not their numbers: REFUSED is
// response code 5 in DNS and 14 here, so a response code cannot be turned into a status by adding
// 10.
constexpr long DNSREQUEST_ERROR_FORMAT_ERROR = StatusCode(66, 11);
constexpr long DNSREQUEST_ERROR_SERVER_FAIL = StatusCode(66, 12);
constexpr long DNSREQUEST_ERROR_NO_SUCH_NAME = StatusCode(66, 13);
constexpr long DNSREQUEST_ERROR_REFUSED = StatusCode(66, 14);
constexpr long DNSREQUEST_ERROR_TIMEOUT = StatusCode(66, 15);
// An owner without servers of its own answers GLOBAL_ERROR_NOT_IMPLEMENTED, not this code, and the
// default servers are used.
constexpr long DNSREQUEST_ERROR_NO_DNS_RESOLVERS = StatusCode(66, 16);
constexpr long DNSREQUEST_ERROR_FILE_OPEN_FAILED = StatusCode(66, 18);
constexpr long DNSREQUEST_ERROR_FILE_READ_FAILED = StatusCode(66, 19);
constexpr long DNSREQUEST_ERROR_HOST_NOT_FOUND = StatusCode(66, 20);
constexpr long DNSREQUEST_ERROR_EMPTY_RESPONSE = StatusCode(66, 21);
constexpr long DNSREQUEST_ERROR_INVALID_DNSSERVER_INDEX = StatusCode(66, 22);
constexpr long DNSREQUEST_ERROR_DNSSERVER_UNREACHABLE = StatusCode(66, 23);

// Family 85: HOSTLOCATOR
constexpr long HOSTLOCATOR_ERROR_BAD_PARAMETER = StatusCode(85, 2);
constexpr long HOSTLOCATOR_ERROR_NOT_INITIALIZED = StatusCode(85, 7);
constexpr long HOSTLOCATOR_ERROR_DOMAIN_NAME_NOT_PRESENT = StatusCode(85, 10);
constexpr long HOSTLOCATOR_ERROR_DNS_TIME_LIMIT_EXCEEDED = StatusCode(85, 11);
// Marks a query of the own DNS client that has not completed yet.
constexpr long HOSTLOCATOR_ERROR_UNKNOWN = StatusCode(85, 12);

// Family 14: NETINTERFACE
constexpr long NETINTERFACE_ERROR_NOT_IMPLEMENTED = StatusCode(14, 1);
constexpr long NETINTERFACE_ERROR_BAD_PARAMETER = StatusCode(14, 2);
constexpr long NETINTERFACE_ERROR_NOT_INITIALIZED = StatusCode(14, 7);
constexpr long NETINTERFACE_ERROR_UNEXPECTED = StatusCode(14, 9);
constexpr long NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE = StatusCode(14, 15);
constexpr long NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND = StatusCode(14, 19);
constexpr long NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED = StatusCode(14, 21);
constexpr long NETINTERFACE_ERROR_ROUTE_FILE_OPEN_FAILED = StatusCode(14, 24);
constexpr long NETINTERFACE_ERROR_ROUTE_FILE_READ_FAILED = StatusCode(14, 25);
constexpr long NETINTERFACE_ERROR_IF_ENUM_FAILED = StatusCode(14, 27);
constexpr long NETINTERFACE_ERROR_NOT_APPLICABLE = StatusCode(14, 28);
constexpr long NETINTERFACE_ERROR_DHCP_SERVER_NOT_FOUND = StatusCode(14, 29);

// Family 248: DBUSNMHELPER (the NetworkManager client)
constexpr long DBUSNMHELPER_ERROR_NOT_IMPLEMENTED = StatusCode(248, 1);
constexpr long DBUSNMHELPER_ERROR_BAD_PARAMETER = StatusCode(248, 2);
// The NetworkManager classes also return this when the system bus cannot be reached or the active
// connections cannot be read.
constexpr long DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND = StatusCode(248, 10);
constexpr long DBUSNMHELPER_ERROR_NO_VALID_CONFIG = StatusCode(248, 11);
constexpr long DBUSNMHELPER_ERROR_GET_PROPERTY_NAMESERVERS = StatusCode(248, 12);
constexpr long DBUSNMHELPER_ERROR_GET_PROPERTY_DOMAIN = StatusCode(248, 13);
// Kept apart from the other failures because NetworkManager did answer: it knows the device but
// has no server for it.
constexpr long DBUSNMHELPER_ERROR_EMPTY_CONFIG = StatusCode(248, 15);
constexpr long DBUSNMHELPER_ERROR_NOT_SUPPORTED = StatusCode(248, 16);

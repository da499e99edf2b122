#pragma once

#include <cstdint>

// Values that the typed agent messages carry besides those of AgentEnums.h.
// Fixed underlying types: any value read from the wire is a valid value.

// The web-security feature as the agent reports it; anything else is unconfirmed.
enum WURV_STATUS : int
{
    WURV_STATUS_ENABLED = 1,
    WURV_STATUS_DISABLED = 2
};

// How traffic of one address family is routed while the tunnel is up.
enum TUNNELING_MODE : int
{
    TUNNELING_MODE_TUNNEL_ALL = 0,
    TUNNELING_MODE_SPLIT_INCLUDE = 1,
    TUNNELING_MODE_SPLIT_EXCLUDE = 2,
    TUNNELING_MODE_APPLICATION_TUNNEL = 3,
    TUNNELING_MODE_DROP_ALL = 4,
    TUNNELING_MODE_BYPASS_ALL = 5,
    TUNNELING_MODE_NOT_APPLICABLE = 6
};

// Which list of dynamic split-tunnel domains: 0 exclusion, any other value inclusion.
enum DYN_SPLIT_TUN_TYPE : int
{
    DYN_SPLIT_TUN_EXCLUDE = 0,
    DYN_SPLIT_TUN_INCLUDE = 1
};

enum QUARANTINE_STATE : int
{
    QUARANTINE_STATE_NONE = 0,
    QUARANTINE_STATE_QUARANTINED = 1
};

enum ALWAYS_ON_VPN : int
{
    ALWAYS_ON_VPN_OFF = 0,
    ALWAYS_ON_VPN_ON = 1
};

// The agent's reason for a failed connection attempt; only 1 has a meaning here.
enum CONNECT_FAILURE_REASON : int
{
    CONNECT_FAILURE_REASON_NONE = 0,
    CONNECT_FAILURE_REASON_GENERIC = 1
};

// How the downloader runs.
enum DnldrOperatingMode : int
{
    DNLDR_MODE_AGGREGATE_AUTH = 0,
    DNLDR_MODE_SESSION = 1
};

// Firewall rule fields of the session information.
enum FW_Interface : std::uint32_t
{
    FW_INTERFACE_PUBLIC = 1,
    FW_INTERFACE_PRIVATE = 2
};

enum FW_Permission : std::uint32_t
{
    FW_PERMISSION_ALLOW = 1,
    FW_PERMISSION_DENY = 2
};

enum FW_Protocol : std::uint32_t
{
    FW_PROTOCOL_TCP = 1,
    FW_PROTOCOL_UDP = 2,
    FW_PROTOCOL_ICMP = 3,
    FW_PROTOCOL_ANY = 4
};

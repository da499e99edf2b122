#pragma once

#include <cstdint>

// The vocabulary shared by the log front end, its message catalogue and its sinks.
namespace Logging
{

// Syslog-style severity of a catalogue message; 7 marks debug lines, whose
// weight the importance letter decides.
enum Severity : std::int32_t
{
    EMERGENCY = 0,
    ALERT = 1,
    CRITICAL = 2,
    ERROR = 3,
    WARNING = 4,
    NOTICE = 5,
    INFO = 6,
    DEBUG = 7,
};

// Importance letter of a debug line: 'E' error, 'W' warning, 'I' information, 'T' trace.
// Held in an int, the type a char is promoted to, because it is the last named
// argument before the variable arguments of CAppLog::log.
using DebugImportance = int;

// Number of a message in the catalogue (CLoggingMessages).
using MessageID = std::uint32_t;

} // namespace Logging

// Verbose-log component numbers and levels. A component's verbose lines at level L
// are written when its configured level is L or more; level 0 writes none. The
// names of the components are in CAppLogCustomConfig.
using CUST_LOG_COMPONENT = int;
using CUST_LOG_LEVEL = int;

enum : CUST_LOG_COMPONENT
{
    LOG_COMPONENT_VPN_IPSEC_IKEV2 = 1,
    LOG_COMPONENT_VPN_STRAP = 2,
    LOG_COMPONENT_VPN_DTLS_MTU = 3,
    LOG_COMPONENT_VPN_ANDROID_ANI = 4,
    LOG_COMPONENT_VPN_PBR = 5,
    LOG_COMPONENT_CANOPEX_CONFIG = 6,
    LOG_COMPONENT_VPN_NETWORK_ENV = 7,
    LOG_COMPONENT_VPN_CURL = 8,
    LOG_COMPONENT_VPN_SAML = 9,
    LOG_COMPONENT_VPN_STATE = 10,
    LOG_COMPONENT_WEB_HELPER = 11,
    LOG_COMPONENT_KL_LOCAL_POLICY = 12,
    LOG_COMPONENT_VPN_API = 13,
    LOG_COMPONENT_KL_PROFILES = 16,
    LOG_COMPONENT_SHARED_ACCESS_LOCK = 17,
    LOG_COMPONENT_VPN_PROXY = 18,
    LOG_COMPONENT_FILE_WATCHER = 19,
    LOG_COMPONENT_VPN_DOWNLOADER = 20,
    LOG_COMPONENT_VPN_IPC = 21,
    LOG_COMPONENT_VIRTUAL_ADAPTER_MGR = 22,
    LOG_COMPONENT_VIRTUAL_ADAPTER_HOSTBNDQ = 23,
    LOG_COMPONENT_VIRTUAL_ADAPTER_NTWKBNDQ = 24,
    LOG_COMPONENT_VPN_PLAP = 25,
    LOG_COMPONENT_CERTIFICATE = 26,
};

namespace Logging
{

// The syslog level a sink writes a line at: the severity itself below 7; for
// debug lines the importance decides ('E' 3, 'W' 4, 'I' and 'T' 5, else 7).
constexpr int EffectiveLevel(Severity severity, DebugImportance importance)
{
    if (severity >= EMERGENCY && severity < DEBUG)
    {
        return severity;
    }
    switch (importance)
    {
    case 'E':
        return ERROR;
    case 'W':
        return WARNING;
    case 'I':
    case 'T':
        return NOTICE;
    default:
        return DEBUG;
    }
}

} // namespace Logging

#pragma once

#include <cstdint>

// Values that travel between the API engine and the application besides the
// state and notice types. Each has a fixed underlying type: the engine and the
// application agree on the numbers, and any value passed through is kept as is.

// A window-manager hint for a graphical client (what to show or hide).
enum WMHint : int
{
    WMHint_Minimize = 0,
    WMHint_Show = 1,
    WMHint_Hide = 2,
    WMHint_Disconnected = 3,
    WMHint_PreferencesLoaded = 4,
    WMHint_ShowConnecting = 5
};

// Why a window-manager hint was sent.
enum WMHintReason : int
{
    WMHintReason_None = 0,
    WMHintReason_AgentAttached = 1,
    WMHintReason_AgentUnreachable = 2,
    WMHintReason_Disconnected = 3,
    WMHintReason_Unused = 4,
    WMHintReason_Connection = 5,
    WMHintReason_Preferences = 6
};

// Who asks for a connection (the initiator of ClientIfc::connect). A request
// for the secure gateway's groups authenticates but never starts a tunnel.
enum ConnectInitiator : unsigned int
{
    ConnectInitiator_Agent = 0,
    ConnectInitiator_AutoConnect = 1,
    ConnectInitiator_User = 2,
    ConnectInitiator_ManagementTunnel = 3,
    ConnectInitiator_GroupList = 4
};

// Why the application asks for a disconnection; 0 when it gives no reason.
enum VPNDisconnectReason : int
{
    VPN_DISCONNECT_REASON_NONE = 0
};

// The last VPN error an application recorded: 0, or a client-certificate problem.
enum VPNError : std::uint32_t
{
    VPNError_None = 0,
    VPNError_Generic = 1
};

// Bits of the engine's operating-mode word.
enum OperatingMode : std::uint32_t
{
    OM_FIPS = 0x1,
    OM_START_BEFORE_LOGON = 0x2,
    OM_GUI_CLIENT = 0x4,
    OM_TRUSTED_NETWORK_DETECTION = 0x8,
    OM_ALWAYS_ON = 0x10,
    OM_RESTRICTED_NETWORK = 0x20,
    OM_QUARANTINE = 0x40,
    OM_AUTOMATIC_HEADEND_SELECTION = 0x80,
    OM_USER_MAY_DISCONNECT = 0x100,
    OM_SERVICE_DISABLED = 0x200,
    OM_CERT_ENROLLMENT_DIALOGUE = 0x400,
    OM_TRUSTED_NETWORK = 0x800,
    OM_MANUAL_HOST_INPUT = 0x1000,
    OM_SUPPRESS_CONNECTION_ERROR_POPUPS = 0x2000,
    OM_STRICT_CERT_TRUST = 0x4000,
    OM_CLI_CLIENT = 0x8000,
    OM_MANAGEMENT_TUNNEL = 0x10000
};

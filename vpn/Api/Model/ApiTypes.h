#pragma once

// Values of the client API that applications see. Each enumeration has a fixed
// underlying type, so any value a caller passes in is valid and handled.

// The API's state of the VPN tunnel.
enum VPNState : int
{
    UNKNOWN = -1,
    CONNECTING = 0,
    CONNECTED = 1,
    RECONNECTING = 2,
    DISCONNECTING = 3,
    DISCONNECTED = 4,
    PAUSING = 5,
    PAUSED = 6,
    SSOPOLLING = 8
};

// The API's sub-state of the VPN tunnel: one of these single-bit values.
enum VPNSubState : int
{
    VPNSS_NORMAL = 0,
    VPNSS_INDEFINITE_DELAY = 1,
    VPNSS_SESSION_EXPIRING = 2,
    VPNSS_MT_DISCONNECTED_DISABLED = 4,
    VPNSS_MT_DISCONNECTED_TRUSTED_NW = 8,
    VPNSS_MT_DISCONNECTED_USER_TUNNEL_ACTIVE = 16,
    VPNSS_MT_DISCONNECTED_LAUNCH_FAILED = 32,
    VPNSS_MT_DISCONNECTED_CONNECT_FAILED = 64,
    VPNSS_MT_DISCONNECTED_BAD_VPN_CONFIG = 128,
    VPNSS_MT_DISCONNECTED_SW_UP_PENDING = 256,
    VPNSS_MTU_ADJUSTMENT_PENDING = 512
};

// The kind of a notice handed to the application.
enum MessageType : int
{
    MsgType_Error = 0,
    MsgType_Alert = 1,
    MsgType_Warn = 2,
    MsgType_Info = 3,
    MsgType_Status = 4,
    MsgType_UrlError = 5,
    MsgType_Announcement = 6,
    MsgType_Ephemeral_Alert = 7,
    MsgType_Critical = 8
};

// The kind of a prompt field.
enum PromptType : int
{
    Prompt_Input = 0,
    Prompt_Password = 1,
    Prompt_Banner = 2,
    Prompt_Combo = 3,
    Prompt_Header = 4,
    Prompt_Hidden = 5,
    Prompt_CheckBox = 6,
    Prompt_SSO = 7
};

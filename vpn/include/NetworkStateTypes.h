#pragma once

// Network states that the agent reports in its STATE message and that the API
// turns into status texts. Fixed underlying types: any value read is valid.

// What the agent found out about the network the machine is on.
enum NETENV_STATE : int
{
    NETENV_NO_CONNECTIVITY = 1,
    NETENV_NO_NETWORK_INTERFACE = 2,
    NETENV_DNS_FAILURE = 4,
    NETENV_WEB_AUTH_REQUIRED = 8,
    NETENV_AUTH_PROXY_DETECTED = 16,
    NETENV_NETWORK_ACCESSIBLE = 32,
    // A second value that also means the network is accessible.
    NETENV_NETWORK_ACCESSIBLE_ALT = 64
};

// How far the agent lets traffic reach the network.
enum NETCTRL_STATE : int
{
    NETCTRL_RESTRICTED = 0,
    NETCTRL_BLOCKED = 1,
    NETCTRL_AVAILABLE = 2
};

// Whether the current network is a trusted one.
enum NETWORK_TYPE : int
{
    NETWORK_TRUSTED = 0,
    NETWORK_UNTRUSTED = 1,
    NETWORK_UNDEFINED = 2
};

#pragma once

// Values of a profile host entry that also travel in IPC messages and through
// the client API. Fixed underlying types, so any value passed in is handled.

// How the client certificate of a host is chosen.
enum CertAuthMode : int
{
    CERT_AUTH_MODE_AUTOMATIC = 0, // "Auto"
    CERT_AUTH_MODE_NONE = 1,      // "None"
    CERT_AUTH_MODE_MANUAL = 2     // "Manual"
};

// The IPsec authentication method of a host entry.
enum USER_AUTH_METHOD : int
{
    USER_AUTH_METHOD_IKE_RSA = 3,
    USER_AUTH_METHOD_IKE_ECDSA = 4,
    USER_AUTH_METHOD_EAP_MD5 = 5,
    USER_AUTH_METHOD_EAP_MSCHAPV2 = 6,
    USER_AUTH_METHOD_EAP_GTC = 7,
    // No IKE method: aggregate authentication inside EAP.
    USER_AUTH_METHOD_EAP_AGGREGATE = 8
};

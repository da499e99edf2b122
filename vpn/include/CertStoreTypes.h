#pragma once

// Store-type bits of a certificate-store mask, shared by the certificate classes
// and the local policy's excluded stores. Only the NSS and the two PEM file
// stores exist on this platform; the other bits select nothing and are kept as
// the values that other platforms' peers and policies send.
enum : unsigned int
{
    CERT_STORE_MSCAPI_USER = 0x0001,
    CERT_STORE_MSCAPI_MACHINE = 0x0002,
    CERT_STORE_MAC = 0x0004,
    CERT_STORE_NSS = 0x0008,
    CERT_STORE_OSSL = 0x0010,
    CERT_STORE_OSSL_PKCS12 = 0x0020,
    CERT_STORE_MSCAPI_SCARD_USER = 0x0040,
    CERT_STORE_MSCAPI_SCARD_MACHINE = 0x0080,
    CERT_STORE_MAC_SCARD = 0x0100,
    CERT_STORE_APPLE_SSLVPN = 0x0200,
    CERT_STORE_FILE_USER = 0x0400,
    CERT_STORE_FILE_MACHINE = 0x0800,
    CERT_STORE_TROQ = 0x1000,
    CERT_STORE_MAC_SYSTEM = 0x2000,
    CERT_STORE_WINAPP = 0x4000,
    CERT_STORE_YUBIKEY = 0x8000,
    CERT_STORE_ALL = 0xFFFFFFFF,
};

#include "Common/Foundation/Utility/CProtocolTranslator.h"

#include <array>

namespace
{

// Index i holds the text of value i + 1.
constexpr std::array<const char*, 9> kVersionNames = {
    "TLSv1.0", "SSL", "DTLSv1.0", "IKEv2/IPsec", "IKEv2/IPsec NAT-T", "TLSv1.1", "TLSv1.2", "DTLSv1.2", "TLSv1.3",
};

constexpr std::array<const char*, 66> kCipherNames = {
    "RSA_RC4_128_MD5",
    "RSA_RC4_128_SHA1",
    "RSA_DES_56_SHA1",
    "RSA_3DES_168_SHA1",
    "RSA_AES_128_SHA1",
    "RSA_AES_256_SHA1",
    "ENC_NULL_MD5",
    "ENC_NULL_SHA1",
    "RC4_128",
    "RC4_128_MD5",
    "RC4_128_SHA1",
    "DES_56",
    "DES_56_MD5",
    "DES_56_SHA1",
    "DES_56_SHA256",
    "DES_56_SHA384",
    "DES_56_SHA512",
    "3DES_168",
    "3DES_168_MD5",
    "3DES_168_SHA1",
    "3DES_168_SHA256",
    "3DES_168_SHA384",
    "3DES_168_SHA512",
    "AES_128",
    "AES_128_MD5",
    "AES_128_SHA1",
    "AES_128_SHA256",
    "AES_128_SHA384",
    "AES_128_SHA512",
    "AES_192",
    "AES_192_MD5",
    "AES_192_SHA1",
    "AES_192_SHA256",
    "AES_192_SHA384",
    "AES_192_SHA512",
    "AES_256",
    "AES_256_MD5",
    "AES_256_SHA1",
    "AES_256_SHA256",
    "AES_256_SHA384",
    "AES_256_SHA512",
    "AEAD_AES_128_GCM",
    "AEAD_AES_192_GCM",
    "AEAD_AES_256_GCM",
    "RSA_AES_128_SHA256",
    "RSA_AES_256_SHA256",
    "DHE_RSA_AES_128_SHA256",
    "DHE_RSA_AES_256_SHA256",
    "ECDHE_ECDSA_AES256_GCM_SHA384",
    "ECDHE_RSA_AES256_GCM_SHA384",
    "DHE_RSA_AES256_GCM_SHA384",
    "AES256_GCM_SHA384",
    "ECDHE_ECDSA_AES256_SHA384",
    "ECDHE_RSA_AES256_SHA384",
    "ECDHE_ECDSA_AES128_GCM_SHA256",
    "ECDHE_RSA_AES128_GCM_SHA256",
    "DHE_RSA_AES128_GCM_SHA256",
    "AES128_GCM_SHA256",
    "ECDHE_ECDSA_AES128_SHA256",
    "ECDHE_RSA_AES128_SHA256",
    "DHE_RSA_AES256_SHA",
    "DHE_RSA_AES128_SHA",
    "AES_128_GCM_SHA256",
    "AES_256_GCM_SHA384",
    "CHACHA20_POLY1305_SHA256",
    "AES_128_CCM_SHA256",
};

template <std::size_t N> std::string textOf(const std::array<const char*, N>& names, int value, const char* fallback)
{
    return value >= 1 && static_cast<std::size_t>(value) <= N ? names[static_cast<std::size_t>(value) - 1] : fallback;
}

} // namespace

std::string CProtocolTranslator::ProtocolVersionToString(ConnectProtocolType type)
{
    switch (type)
    {
    case PROTOCOL_TYPE_SSL:
        return "SSL";
    case PROTOCOL_TYPE_IPSEC:
        return "IPsec";
    default:
        return "Unknown";
    }
}

std::string CProtocolTranslator::ProtocolVersionToString(ProtocolVersion version)
{
    return textOf(kVersionNames, version, "Unknown");
}

std::string CProtocolTranslator::ProtocolCipherToString(ProtocolCipher cipher)
{
    return textOf(kCipherNames, cipher, "Unknown");
}

std::string CProtocolTranslator::CompressionToString(COMPR_ALGORITHM algorithm)
{
    switch (algorithm)
    {
    case COMPR_DEFLATE:
        return "Deflate";
    case COMPR_LZS:
        return "LZS";
    default:
        return "None";
    }
}

#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "CertStoreTypes.h"

// Records and enumerations shared by the certificate classes and their callers.

// Digest of a fingerprint or identity.
enum eHashAlg : std::int32_t
{
    HASH_ALG_NONE = 0,
    HASH_ALG_MD5_SHA1 = 1, // 36 bytes, the TLS 1.0/1.1 signature digest; RSA only, signed without a DigestInfo
    HASH_ALG_MD5 = 2,
    HASH_ALG_SHA1 = 3,
    HASH_ALG_SHA256 = 4,
    HASH_ALG_SHA384 = 5,
    HASH_ALG_SHA512 = 6,
};

enum eCertType : std::int32_t
{
    CERT_TYPE_USER = 0,        // neither self-signed nor a CA
    CERT_TYPE_CA = 1,          // X509_check_ca positive
    CERT_TYPE_SELF_SIGNED = 2, // tested before the CA test
    CERT_TYPE_SERVER = 3,      // a file-store certificate kept without a private key
    CERT_TYPE_UNKNOWN = 4,
};

enum eCertKeyType : std::int32_t
{
    CERT_KEY_RSA = 0,
    CERT_KEY_ECDSA = 1,
    CERT_KEY_UNKNOWN = 2,
};

// How an RSA signer treats the bytes given to SignHash.
enum eRSAPaddingType : std::int32_t
{
    RSA_PADDING_NONE = 0,  // a complete padded block of the key's size
    RSA_PADDING_PKCS1 = 1, // DigestInfo (bare for HASH_ALG_MD5_SHA1), block type 1
    RSA_PADDING_PSS = 2,   // MGF1 with the same digest, salt length = digest length
};

// What an RSA-capable certificate's SignHash expects.
enum eRSADigestFormat : std::int32_t
{
    RSA_DIGEST_FORMAT_NONE = 0,         // no RSA form (ECDSA or unknown key)
    RSA_DIGEST_FORMAT_BARE = 1,         // the digest; the signer pads
    RSA_DIGEST_FORMAT_PADDED_BLOCK = 2, // the caller pads with COpenSSLCertUtils::AddRSAPaddingToDigest
};

// Verification context.
enum eCertContextID : std::int32_t
{
    CERT_CONTEXT_ANY = 0, // only for acquiring stores
    CERT_CONTEXT_SERVER = 1,
    CERT_CONTEXT_IPSEC = 2,
    CERT_CONTEXT_CODE_SIGNING = 3,
};

// Revocation request of a server verification; other values count as none.
enum eCertVerifyRevocationType : std::int32_t
{
    CERT_VERIFY_REVOCATION_NONE = 0,
    CERT_VERIFY_REVOCATION_OCSP = 1,
};

// Confirm-reason bits: why a server certificate is not simply trusted.
enum : unsigned int
{
    CERT_CONFIRM_OTHER = 0x1,
    CERT_CONFIRM_NAME_MISMATCH = 0x2,
    CERT_CONFIRM_EXPIRED = 0x4,
    CERT_CONFIRM_NOT_YET_VALID = 0x8,
    CERT_CONFIRM_UNTRUSTED = 0x10,
    CERT_CONFIRM_WRONG_USAGE = 0x20,
    CERT_CONFIRM_REVOKED = 0x40,
    CERT_CONFIRM_MALFORMED = 0x80,
    CERT_CONFIRM_NOT_FIPS = 0x100,
    CERT_CONFIRM_INVALID_DATE = 0x200,
    CERT_CONFIRM_DISTRUSTED = 0x400,
    CERT_CONFIRM_NO_REVOCATION_INFO = 0x800,
    CERT_CONFIRM_SIGNATURE_ALGORITHM = 0x1000,
    CERT_CONFIRM_KEY_TOO_SHORT = 0x2000,
    CERT_CONFIRM_SIGNATURE = 0x4000,
    CERT_CONFIRM_NAME_CHECK = 0x8000,
    CERT_CONFIRM_POLICY = 0x10000,
    CERT_CONFIRM_PIN = 0x20000,
    CERT_CONFIRM_OCSP_TIMEOUT = 0x40000,
    CERT_CONFIRM_OCSP_NOT_FOUND = 0x80000,
    CERT_CONFIRM_OCSP_UNTRUSTED = 0x100000,
    CERT_CONFIRM_OCSP_URL = 0x200000,
    CERT_CONFIRM_OCSP_REQUEST = 0x400000,
    CERT_CONFIRM_OCSP_CLIENT = 0x800000,
};

// A fingerprint or identity digest.
struct CERT_HASH
{
    std::int32_t hashAlg = 0; // eHashAlg; 0 when unset
    unsigned int hashLen = 0;
    unsigned char hash[64] = {};
};

// The parsed fields of one certificate (COpenSSLCertificate::GetProperties).
struct CERT_PROPERTIES
{
    std::string subject; // one-line form
    std::string commonName;
    std::string email;
    std::string domain;
    std::string dept;
    std::string company;
    std::string stateProvince;
    std::string country;
    std::string ipAddr; // the first CN again when it reads as an IPv4 address
    std::string issuer;
    std::int64_t notBefore = 0; // seconds since 1970 UTC
    std::int64_t notAfter = 0;
    std::string notBeforeText;
    std::string notAfterText;
    std::string serialNumber;   // upper-case hexadecimal
    std::string md5Fingerprint; // empty in FIPS or strict mode
    std::string sha1Fingerprint;
    unsigned int keySize = 0; // bits
    unsigned int keyUsage = 0;
    std::int32_t certType = CERT_TYPE_UNKNOWN;
    std::int32_t keyType = CERT_KEY_UNKNOWN;
    std::list<std::string> dnsNames;
    std::list<std::string> emailNames;
    std::list<std::string> ipAddresses;
    std::list<std::string> crlDistributionPoints;
};

// Identity of a certificate (GetEntry) and the criteria a client certificate must
// match (filled from a profile's certificate-match settings). Created zero-filled;
// text fields are NUL-terminated; an empty criteria field sets no condition.
struct CERT_ENTRY
{
    unsigned int storeType = 0;
    CERT_HASH hash; // SHA-1 of the serial number's content bytes
    char subject[520] = {};
    char commonName[130] = {};
    char distName[512] = {};
    char keyUsage[512] = {};
    char extKeyUsage[512] = {};
    char templateIdentifier[512] = {};
    bool matchOnlyCertsWithEKU = false;
    bool matchOnlyCertsWithKU = false;
};

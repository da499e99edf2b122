/*
 * Wraps OpenSSL to read, convert and check X.509 certificates, reporting results as status codes
 * where 0 means success. Certificates go from DER to X509 objects, and the checks on usage, name,
 * date, digest and key size each extract one property and compare it with what the caller
 * requires. Signature helpers turn digests into padded RSA blocks and ECDSA signatures into DER or
 * fixed-width form. The functions share no certificate state, but ownership differs: some results
 * are borrowed from the certificate, others must be freed by the caller.
 */
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/Certificates/CSubjectAltName.h"
#include "CommonCrypt/Certificates/CVerifyExtKeyUsage.h"
#include "CommonCrypt/Certificates/CVerifyKeyUsage.h"
#include "CommonCrypt/Certificates/CVerifyServerName.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "StatusCodes.h"

namespace
{
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The parts of a parsed PKCS#12 container, released together.
struct Pkcs12Parts
{
    // PKCS12_parse fills these three pointers and hands over ownership. They start as null because
    // the destructor also runs when parsing fails, and the OpenSSL free functions accept null.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509) * chain = nullptr;

    Pkcs12Parts() = default;
    // A copy would hold the same pointers and free them a second time, so copying is ruled out.
    Pkcs12Parts(const Pkcs12Parts&) = delete;
    Pkcs12Parts& operator=(const Pkcs12Parts&) = delete;
    ~Pkcs12Parts()
    {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
    }
};

// Counts days from 1 January 1970, which is day 0; 1 March 2000 gives 11017. The month is 1 to 12
// here, so callers holding a struct tm must add one to tm_mon and 1900 to tm_year.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
        .time_since_epoch()
        .count();
}
} // namespace

// ---- Name texts ----

long COpenSSLCertUtils::GetDistNameStringByNID(const X509_NAME* name, int nid, std::string& text, int& lastPos)
{
    if (name == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The search starts after lastPos, so the caller passes -1 to begin and then hands back the
    // updated value to reach the next entry of the same kind.
    const int index = X509_NAME_get_index_by_NID(name, nid, lastPos);
    if (index < 0)
    {
        return CERTIFICATE_ERROR_NO_SUCH_ENTRY;
    }
    // The position advances before the value is read, so it points at the entry just tried even
    // when its conversion fails.
    lastPos = index;
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
    if (entry == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "X509_NAME_get_entry", CERTSTORE_ERROR_NULL_POINTER, nullptr, nullptr);
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    if (data == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "X509_NAME_ENTRY_get_data", CERTSTORE_ERROR_NULL_POINTER, nullptr, nullptr);
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates the UTF-8 buffer and returns its length. It must be released with
    // OPENSSL_free once the text has been copied; a negative length means no buffer was produced.
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
    {
        VQC_LOG_RETURN_CODE('E', "ASN1_STRING_to_UTF8", CERTSTORE_ERROR_UNEXPECTED, nullptr, nullptr);
        return CERTSTORE_ERROR_UNEXPECTED;
    }
    text.assign(reinterpret_cast<const char*>(utf8), strnlen(reinterpret_cast<const char*>(utf8), length));
    OPENSSL_free(utf8);
    return 0;
}

long COpenSSLCertUtils::GetDistNameListByNID(const X509_NAME* name, int nid, std::list<std::string>& values)
{
    if (name == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    values.clear();
    // Starting at -1 includes entry 0. Each call moves the position on, so a name with two
    // matching entries takes three calls: two values, then "no such entry", which ends the loop
    // normally.
    int position = -1;
    for (;;)
    {
        std::string value;
        const long status = GetDistNameStringByNID(name, nid, value, position);
        if (status == CERTIFICATE_ERROR_NO_SUCH_ENTRY)
        {
            break;
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetDistNameStringByNID", status, nullptr, nullptr);
            return status;
        }
        values.push_back(value);
    }
    // Running out of entries is an error only when none was found. If a conversion fails midway,
    // the values gathered so far stay in the list along with the error status.
    return values.empty() ? CERTIFICATE_ERROR_NO_SUCH_ENTRY : 0;
}

long COpenSSLCertUtils::GetDistNameListByNID(const X509* cert, int nid, std::list<std::string>& values)
{
    if (cert == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // Only the subject name is searched. A missing entry is passed on without logging because
    // callers such as VerifyCertName treat it as an expected case.
    const long status = GetDistNameListByNID(X509_get_subject_name(cert), nid, values);
    if (status != 0 && status != CERTIFICATE_ERROR_NO_SUCH_ENTRY)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetDistNameListByNID", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertUtils::GetCNList(const X509* cert, std::list<std::string>& cns)
{
    // Clearing before the null check means the caller never sees names from an earlier
    // certificate, whatever status comes back.
    cns.clear();
    if (cert == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 is NULL");
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    const long status = GetDistNameListByNID(cert, NID_commonName, cns);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetDistNameListByNID", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertUtils::GetX509NameString(const X509_NAME* name, unsigned long flags, std::string& text)
{
    if (name == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The name is printed into a growing memory BIO because its length is not known beforehand.
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
    {
        VQC_LOG_RETURN_CODE('E', "BIO_new", CERTIFICATE_ERROR_MEMALLOC_FAILED, nullptr, nullptr);
        return CERTIFICATE_ERROR_MEMALLOC_FAILED;
    }
    if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0)
    {
        VQC_LOG_RETURN_CODE('E', "X509_NAME_print_ex", CERTIFICATE_ERROR_PROVIDER_ERROR, nullptr, nullptr);
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    char* data = nullptr;
    // The data pointer refers to memory inside the BIO and is not null-terminated, so the length
    // is needed and the text must be copied before the BIO goes out of scope.
    const long length = BIO_get_mem_data(bio.get(), &data);
    text.assign(data != nullptr ? data : "", data != nullptr ? strnlen(data, static_cast<std::size_t>(length)) : 0);
    return 0;
}

long COpenSSLCertUtils::GetX509NameString(unsigned int derLen, const unsigned char* der, std::string& text)
{
    text.clear();
    if (der == nullptr || derLen == 0)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The decoder moves the pointer it is given past the bytes it reads, so a separate cursor
    // keeps der unchanged. The decoded name is a temporary, freed once the text has been made.
    const unsigned char* cursor = der;
    X509_NAME* name = d2i_X509_NAME(nullptr, &cursor, derLen);
    if (name == nullptr)
    {
        VQC_LOG_DEBUG('E', "d2i_X509_NAME failed");
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    const long status = GetX509NameString(name, kOneLineFlags, text);
    X509_NAME_free(name);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetX509NameString", status, nullptr, nullptr);
    }
    return status;
}

// ---- Conversions ----

long COpenSSLCertUtils::GetOpenSSLCertFromDER(unsigned int derLen, const unsigned char* der,
                                              std::unique_ptr<COpenSSLCertificate>& cert)
{
    long status = 0;
    // The constructor's outcome comes back through status. The object is stored in cert before
    // either check, so after a failure cert is still non-null and only the returned status tells
    // whether it can be used.
    cert = std::make_unique<COpenSSLCertificate>(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::COpenSSLCertificate", status, nullptr, nullptr);
        return status;
    }
    status = cert->Open(derLen, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::Open", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertUtils::GetX509FromDER(unsigned int derLen, const unsigned char* der, X509* x)
{
    if (x == nullptr || der == nullptr)
    {
        VQC_LOG_DEBUG('W', "COpenSSLCertUtils::GetX509FromDER pX509 equal NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const unsigned char* cursor = der;
    // d2i_X509 decodes into an existing object when given one, so x must already be an allocated
    // X509 and no new object is returned.
    X509* target = x;
    if (d2i_X509(&target, &cursor, derLen) == nullptr)
    {
        VQC_LOG_DEBUG('E', "d2i_X509 return NULL");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    return 0;
}

long COpenSSLCertUtils::GetX509(CCertificate* cert, X509*& x)
{
    if (cert == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    unsigned int len = 0;
    unsigned char* der = nullptr;
    // The certificate hands out a newly allocated DER buffer, which owned releases on return.
    // Although x is a reference, it is not allocated here: it must already point to an X509, and a
    // null x ends in a bad-parameter status.
    long status = cert->GetCertDERAlloc(len, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::GetCertDER", status, nullptr, nullptr);
        return status;
    }
    const AllocatedBytes owned(der);
    return GetX509FromDER(len, der, x);
}

long COpenSSLCertUtils::GetDERFromX509(X509* x, unsigned int& len, unsigned char*& buf)
{
    if (x == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // Encoding takes two passes: a null output yields only the size, then the second call writes
    // into a buffer of exactly that size and advances the cursor. The second result is compared
    // with the first so that a differing length is never handed out.
    const int size = i2d_X509(x, nullptr);
    if (size <= 0)
    {
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    AllocatedBytes bytes(new unsigned char[static_cast<std::size_t>(size)]);
    unsigned char* cursor = bytes.get();
    if (i2d_X509(x, &cursor) != size)
    {
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // Ownership passes to the caller, who must free the buffer with delete[]. On the error paths
    // buf and len keep their old values.
    buf = bytes.release();
    len = static_cast<unsigned int>(size);
    return 0;
}

int COpenSSLCertUtils::CompareX509(COpenSSLCertificate* a, COpenSSLCertificate* b)
{
    if (a == nullptr || b == nullptr)
    {
        VQC_LOG_DEBUG('E', "Invalid parameter");
        // -2 means that no comparison took place. Callers should take 0 as equal and must not read
        // every negative result as an ordering.
        return -2;
    }
    if (a->GetX509Cert() == nullptr || b->GetX509Cert() == nullptr)
    {
        return -2;
    }
    return X509_cmp(a->GetX509Cert(), b->GetX509Cert());
}

long COpenSSLCertUtils::GetSubjectPublicKeyInfo(X509* x, std::vector<unsigned char>& spki)
{
    spki.clear();
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 pointer is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The get0 form lends the key that belongs to the certificate, so it is not freed here and
    // must not be used after x is gone.
    EVP_PKEY* key = X509_get0_pubkey(x);
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509_get_pubkey returned NULL");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // The base id separates plain RSA and EC keys from all others; Ed25519 or RSA-PSS typed keys,
    // for example, are refused as a bad key type.
    const int type = EVP_PKEY_get_base_id(key);
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC)
    {
        VQC_LOG_DEBUG('E', "Invalid key type: %d", type);
        return CERTIFICATE_ERROR_BAD_KEYTYPE;
    }
    // i2d_PUBKEY gives the same SubjectPublicKeyInfo as the RSA and EC encoders.
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself, which is why it is copied
    // into the vector and then released with OPENSSL_free.
    const int length = i2d_PUBKEY(key, &der);
    if (length < 1)
    {
        VQC_LOG_DEBUG('E', type == EVP_PKEY_RSA ? "Invalid RSA key length: %d" : "Invalid EC key length: %d", length);
        return CERTIFICATE_ERROR_INVALID_KEY_LENGTH;
    }
    spki.assign(der, der + length);
    OPENSSL_free(der);
    return 0;
}

// ---- Signature encodings ----

int COpenSSLCertUtils::HashEnumToOpenSSLNid(eHashAlg alg, eCertKeyType keyType)
{
    // The table is indexed by alg - 1, so the enumerators must run from 1 to 6 in this order: a
    // value of 4 reads kRsa[3], NID_sha256. A new hash has to be added to the enum and to the
    // table at the same place, and the range checks below adjusted.
    static const int kRsa[] = {NID_md5_sha1, NID_md5, NID_sha1, NID_sha256, NID_sha384, NID_sha512};
    if (keyType == CERT_KEY_RSA)
    {
        if (alg >= HASH_ALG_MD5_SHA1 && alg <= HASH_ALG_SHA512)
        {
            return kRsa[alg - 1];
        }
    }
    else if (keyType == CERT_KEY_ECDSA)
    {
        // ECDSA shares the table but starts at SHA-1, so the MD5 entries are refused for it.
        if (alg >= HASH_ALG_SHA1 && alg <= HASH_ALG_SHA512)
        {
            return kRsa[alg - 1];
        }
    }
    else
    {
        VQC_LOG_DEBUG('E', "Unknown key type: %d", static_cast<int>(keyType));
        return -1;
    }
    VQC_LOG_DEBUG('E', "Unknown SSL hash algorithm: %d", static_cast<int>(alg));
    return -1;
}

const EVP_MD* COpenSSLCertUtils::HashEnumToOpenSSLMD(eHashAlg alg, eCertKeyType keyType)
{
    const int nid = HashEnumToOpenSSLNid(alg, keyType);
    if (nid == -1)
    {
        VQC_LOG_DEBUG('E', "Unknown SSL hash algorithm: %d", static_cast<int>(alg));
        return nullptr;
    }
    // The lookup goes from NID to short name to digest and yields null when the library has no
    // such digest, so callers must test the result even for a valid enum value.
    return EVP_get_digestbyname(OBJ_nid2sn(nid));
}

long COpenSSLCertUtils::GetX509SIGFromHashInfo(unsigned long len, const unsigned char* digest, eHashAlg alg,
                                               std::vector<unsigned char>& out)
{
    out.clear();
    if (digest == nullptr || len == 0)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The combined MD5 and SHA-1 digest has no algorithm identifier, so it is passed on as bare
    // bytes; RSA signatures in TLS before 1.2 are made over this form.
    if (alg == HASH_ALG_MD5_SHA1)
    {
        out.assign(digest, digest + len);
        return 0;
    }
    if (alg < HASH_ALG_MD5 || alg > HASH_ALG_SHA512)
    {
        VQC_LOG_DEBUG('E', "Unknown SSL hash algorithm: %d", static_cast<int>(alg));
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const int nid = HashEnumToOpenSSLNid(alg, CERT_KEY_RSA);
    const EVP_MD* md = EVP_get_digestbynid(nid);
    if (md == nullptr)
    {
        VQC_LOG_DEBUG('E', "EVP_get_digestbynid failed : %d", nid);
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    if (EVP_MD_get_size(md) <= 0)
    {
        VQC_LOG_DEBUG('E', "EVP_MD_size failed : %d", nid);
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    // Builds the DigestInfo structure that PKCS#1 signatures cover: an algorithm identifier
    // followed by the digest. For a 32-byte SHA-256 digest the result is 51 bytes, 19 of them
    // prefix.
    X509_SIG* sig = X509_SIG_new();
    if (sig == nullptr)
    {
        VQC_LOG_DEBUG('E', "Memory allocation failure.");
        return CERTIFICATE_ERROR_MEMALLOC_FAILED;
    }
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* octets = nullptr;
    // Both pointers refer to parts inside sig, so they are filled in place and released with it.
    X509_SIG_getm(sig, &algorithm, &octets);
    long status = 0;
    // The identifier carries an explicit ASN.1 NULL as its parameters. This belongs to the encoded
    // prefix that PKCS#1 verifiers compare, so leaving it out would change the signed bytes.
    if (X509_ALGOR_set0(algorithm, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr) != 1 ||
        ASN1_OCTET_STRING_set(octets, digest, static_cast<int>(len)) != 1)
    {
        VQC_LOG_DEBUG('E', "OBJ_nid2obj failed : %d", nid);
        status = CERTIFICATE_ERROR_UNEXPECTED;
    }
    else
    {
        unsigned char* der = nullptr;
        const int length = i2d_X509_SIG(sig, &der);
        if (length <= 0)
        {
            VQC_LOG_DEBUG('E', "OBJ_nid2obj failed : %d", nid);
            status = CERTIFICATE_ERROR_UNEXPECTED;
        }
        else
        {
            out.assign(der, der + length);
            OPENSSL_free(der);
        }
    }
    // The success and failure branches above meet here so that sig is freed exactly once.
    X509_SIG_free(sig);
    return status;
}

long COpenSSLCertUtils::AddRSAPaddingToDigest(std::vector<unsigned char>& block, EVP_PKEY* key, eHashAlg alg,
                                              eRSAPaddingType padding)
{
    // block is both input and output: it arrives holding the digest and leaves holding the padded
    // block, as long as the key's modulus. If the padding step itself fails it is emptied, while
    // earlier errors leave the digest in place.
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL parameter");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const int keySize = EVP_PKEY_get_size(key);
    if (padding == RSA_PADDING_PSS)
    {
        const EVP_MD* md = HashEnumToOpenSSLMD(alg, CERT_KEY_RSA);
        if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        {
            VQC_LOG_DEBUG('E', "Failed to retrieve RSA key");
            return CERTIFICATE_ERROR_UNEXPECTED;
        }
        // The digest is copied first because block is about to be resized and overwritten as the
        // output buffer.
        const std::vector<unsigned char> digest = block;
        block.assign(static_cast<std::size_t>(keySize), 0);
        // The PSS encoder needs the RSA key object; there is no EVP form of the bare encoding.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const RSA* rsa = EVP_PKEY_get0_RSA(key);
        // The order of the tests matters: md is checked before its size is read. The digest length
        // must equal the hash size because the encoder receives no length and reads that many
        // bytes. The salt is as long as the digest, and the verifying side has to accept that
        // length.
        const bool encoded =
            md != nullptr && rsa != nullptr && static_cast<int>(digest.size()) == EVP_MD_get_size(md) &&
            RSA_padding_add_PKCS1_PSS(const_cast<RSA*>(rsa), block.data(), digest.data(), md, RSA_PSS_SALTLEN_DIGEST) ==
                1;
#pragma GCC diagnostic pop
        if (!encoded)
        {
            VQC_LOG_DEBUG('E', "Failed to add PSS padding");
            block.clear();
            return CERTIFICATE_ERROR_UNEXPECTED;
        }
        return 0;
    }
    if (padding == RSA_PADDING_PKCS1)
    {
        std::vector<unsigned char> encoded;
        const long status = GetX509SIGFromHashInfo(block.size(), block.data(), alg, encoded);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "GetX509SIGFromHashInfo", status, nullptr, nullptr);
            return status;
        }
        // PKCS#1 type 1 padding needs at least 11 bytes: 00 01, eight FF bytes and a closing 00. A
        // 2048-bit key leaves 256 - 11 = 245 bytes, ample for 51; a 512-bit key leaves 53, too few
        // for the 83 bytes of a SHA-512 DigestInfo.
        if (keySize - 11 < static_cast<int>(encoded.size()))
        {
            VQC_LOG_DEBUG('E', "Encoded digest is too big to sign");
            return CERTIFICATE_ERROR_UNEXPECTED;
        }
        // The digest now lives inside encoded, so block can be reused as the output buffer.
        block.assign(static_cast<std::size_t>(keySize), 0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const bool padded =
            RSA_padding_add_PKCS1_type_1(block.data(), keySize, encoded.data(), static_cast<int>(encoded.size())) == 1;
#pragma GCC diagnostic pop
        if (!padded)
        {
            VQC_LOG_DEBUG('E', "Failed to add PKCS1 padding");
            block.clear();
            return CERTIFICATE_ERROR_UNEXPECTED;
        }
        return 0;
    }
    VQC_LOG_DEBUG('E', "Invalid padding type");
    return CERTIFICATE_ERROR_BAD_PARAMETER;
}

long COpenSSLCertUtils::AdjustECDSADigest(std::vector<unsigned char>& digest, unsigned long keyBits, eHashAlg)
{
    // Brings the digest to a fixed length for the curve. For 521 bits the target is 64, the length
    // of a SHA-512 digest, which is shorter than the curve order and needs no cutting.
    std::size_t target = 0;
    switch (keyBits)
    {
    case 256:
        target = 32;
        break;
    case 384:
        target = 48;
        break;
    case 521:
        target = 64;
        break;
    default:
        VQC_LOG_DEBUG('E', "Unsupported ECDSA key size %lu", keyBits);
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    // ECDSA uses the leftmost bits of a digest that is too long, so the tail is dropped: 48 bytes
    // for a 256-bit key become the first 32. A short digest is padded in front, which keeps its
    // value as a number: 20 bytes for a 384-bit key get 28 leading zeros.
    if (digest.size() > target)
    {
        digest.resize(target);
    }
    else if (digest.size() < target)
    {
        digest.insert(digest.begin(), target - digest.size(), 0);
    }
    return 0;
}

long COpenSSLCertUtils::GetECDSASigFromRawSig(const std::vector<unsigned char>& raw, std::vector<unsigned char>& der)
{
    der.clear();
    if (raw.empty())
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The raw form is r followed by s, both of the same width, so 64 bytes split into two numbers
    // of 32 bytes each.
    const int half = static_cast<int>(raw.size() / 2);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(raw.data(), half, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + half, half, nullptr);
    // Any of the three allocations may have failed, and the free functions accept null, so one
    // branch can release whichever succeeded.
    if (sig == nullptr || r == nullptr || s == nullptr)
    {
        ECDSA_SIG_free(sig);
        BN_free(r);
        BN_free(s);
        return CERTIFICATE_ERROR_MEMALLOC_FAILED;
    }
    // On success sig takes ownership of r and s, and from then on only sig may be freed. On
    // failure they still belong to this function and are released separately.
    if (ECDSA_SIG_set0(sig, r, s) != 1)
    {
        ECDSA_SIG_free(sig);
        BN_free(r);
        BN_free(s);
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    unsigned char* bytes = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &bytes);
    ECDSA_SIG_free(sig);
    if (length <= 0)
    {
        return CERTIFICATE_ERROR_MEMALLOC_FAILED;
    }
    der.assign(bytes, bytes + length);
    OPENSSL_free(bytes);
    return 0;
}

long COpenSSLCertUtils::GetRawSigFromECDSASig(unsigned int keyBits, const std::vector<unsigned char>& der,
                                              std::vector<unsigned char>& raw)
{
    raw.clear();
    const unsigned char* cursor = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    if (sig == nullptr)
    {
        VQC_LOG_DEBUG('E', "d2i_ECDSA_SIG returned NULL");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // The width is the curve size in whole bytes, rounded up: 521 bits need 66 bytes, so the raw
    // signature is 132 bytes long. AdjustECDSADigest uses 64 for the same key because it sizes a
    // digest, not a signature number.
    int width = 0;
    switch (keyBits)
    {
    case 256:
        width = 32;
        break;
    case 384:
        width = 48;
        break;
    case 521:
        width = 66;
        break;
    default:
        VQC_LOG_DEBUG('E', "Unknown key size: %d", keyBits);
        ECDSA_SIG_free(sig);
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const BIGNUM* r = ECDSA_SIG_get0_r(sig);
    const BIGNUM* s = ECDSA_SIG_get0_s(sig);
    // DER integers carry their own length, so a signature made on a larger curve can hold numbers
    // too wide for this key. Rejecting them here ensures that both padded writes below fit.
    if (BN_num_bytes(r) > width || BN_num_bytes(s) > width)
    {
        ECDSA_SIG_free(sig);
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    raw.assign(static_cast<std::size_t>(2 * width), 0);
    // DER drops leading zeros, which the fixed-width form needs back. A 31-byte r for a 256-bit
    // key is written as one zero byte followed by its 31 bytes, and s always starts at offset
    // width.
    BN_bn2binpad(r, raw.data(), width);
    BN_bn2binpad(s, raw.data() + width, width);
    ECDSA_SIG_free(sig);
    return 0;
}

// ---- Chains and stacks ----

long COpenSSLCertUtils::GetCertChain(X509* cert, STACK_OF(X509) * candidates, STACK_OF(X509) * &chain)
{
    // The caller must supply an existing stack in chain, for instance from CreateX509Stack.
    // Entries are appended from cert upwards, and if an error occurs those already added stay
    // there for the caller to free.
    if (cert == nullptr || candidates == nullptr || chain == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    X509* current = cert;
    std::vector<X509*> visited;
    for (;;)
    {
        // The chain receives its own copies, so it can be freed independently of cert and
        // candidates. The visited list, by contrast, holds borrowed pointers that are used only
        // during this call.
        X509* copy = X509_dup(current);
        if (copy == nullptr || sk_X509_push(chain, copy) <= 0)
        {
            X509_free(copy);
            return CERTIFICATE_ERROR_PROVIDER_ERROR;
        }
        visited.push_back(current);
        // A certificate that is its own issuer ends the chain, and it has already been added at
        // this point.
        if (X509_check_issued(current, current) == X509_V_OK)
        {
            return 0;
        }
        X509* issuer = FindIssuer(candidates, current);
        // Finding no issuer also returns success, so a result of 0 does not mean that the chain
        // reaches a root. The caller has to look at the last entry to know.
        if (issuer == nullptr)
        {
            return 0;
        }
        // Issuers that certify one another would otherwise loop for ever.
        for (X509* seen : visited)
        {
            if (X509_cmp(seen, issuer) == 0)
            {
                return 0;
            }
        }
        current = issuer;
    }
}

long COpenSSLCertUtils::IsSelfSigned(X509* x, bool& selfSigned)
{
    selfSigned = false;
    if (x == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    // The certificate is tested as its own issuer, the same test that GetCertChain uses to stop,
    // so both agree on what ends a chain.
    selfSigned = X509_check_issued(x, x) == X509_V_OK;
    return 0;
}

X509* COpenSSLCertUtils::FindIssuer(STACK_OF(X509) * stack, X509* cert)
{
    if (stack == nullptr || cert == nullptr)
    {
        return nullptr;
    }
    // The first match in stack order wins, so the order of candidates decides between several
    // certificates of the same issuer. The returned pointer is borrowed from the stack and must
    // not be freed.
    for (int i = 0; i < sk_X509_num(stack); ++i)
    {
        X509* candidate = sk_X509_value(stack, i);
        if (candidate != nullptr && X509_check_issued(candidate, cert) == X509_V_OK)
        {
            return candidate;
        }
    }
    return nullptr;
}

long COpenSSLCertUtils::CreateX509Stack(STACK_OF(X509) * &stack)
{
    // The new stack belongs to the caller, who should release it with FreeX509Stack, which also
    // frees the certificates inside it.
    stack = sk_X509_new_null();
    if (stack == nullptr)
    {
        VQC_LOG_DEBUG('E', "sk_X509_new_null %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    return 0;
}

long COpenSSLCertUtils::AddToX509Stack(const std::list<std::vector<unsigned char>>& ders, STACK_OF(X509) * stack)
{
    if (stack == nullptr)
    {
        VQC_LOG_DEBUG('E', "Stack is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    for (const auto& der : ders)
    {
        // Empty or undecodable entries are skipped and the function still returns 0, so the stack
        // may grow by fewer certificates than the list holds.
        if (der.empty())
        {
            continue;
        }
        const unsigned char* cursor = der.data();
        X509* x = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
        // A successful push hands the certificate to the stack. Only when the push fails does it
        // still belong here, and it is freed so that it does not leak.
        if (x != nullptr && sk_X509_push(stack, x) <= 0)
        {
            X509_free(x);
        }
    }
    return 0;
}

void COpenSSLCertUtils::FreeX509Stack(STACK_OF(X509) * &stack)
{
    if (stack != nullptr)
    {
        // The certificates are freed together with the stack, so pointers borrowed from it, such
        // as a result of FindIssuer, become invalid. Setting the caller's pointer to null makes a
        // second call harmless.
        sk_X509_pop_free(stack, X509_free);
        stack = nullptr;
    }
}

// ---- Usage and name checks ----

long COpenSSLCertUtils::GetKUFromCert(const X509* x, unsigned long& keyUsage)
{
    if (x == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    // OpenSSL returns null when the extension is absent, but also when it occurs twice or cannot
    // be decoded, and all of these are reported as no such entry. keyUsage keeps its old value
    // then.
    auto* bits = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x, NID_key_usage, nullptr, nullptr));
    if (bits == nullptr)
    {
        return CERTIFICATE_ERROR_NO_SUCH_ENTRY;
    }
    const int length = ASN1_STRING_length(bits);
    const unsigned char* data = ASN1_STRING_get0_data(bits);
    long status = CERTIFICATE_ERROR_NO_SUCH_ENTRY;
    if (length > 0)
    {
        // The first octet fills the low byte and the second the next one. The bits are numbered
        // from the top of each octet, so digitalSignature is 0x80, keyCertSign is 0x04, and
        // decipherOnly, the ninth bit, becomes 0x8000.
        keyUsage = data[0];
        if (length > 1)
        {
            keyUsage |= static_cast<unsigned long>(data[1]) << 8;
        }
        status = 0;
    }
    ASN1_BIT_STRING_free(bits);
    return status;
}

long COpenSSLCertUtils::VerifyKeyUsage(const X509* x, const std::string& criteria)
{
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (criteria.empty())
    {
        VQC_LOG_DEBUG('E', "Key Usage is empty");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    unsigned long bits = 0;
    // Every failure to read the extension becomes the "not found" verification error, so a
    // certificate without key usage does not pass when the caller set criteria.
    if (GetKUFromCert(x, bits) != 0)
    {
        return CERTIFICATE_ERROR_VERIFY_KEYUSAGE_NOT_FOUND;
    }
    const long status = CVerifyKeyUsage::Verify(criteria, bits & 0xFFFF);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyKeyUsage::Verify", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertUtils::VerifyExtKeyUsage(const X509* x, const std::string& criteria, bool matchAll)
{
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (criteria.empty())
    {
        VQC_LOG_DEBUG('E', "Extended Key Usage to verify is empty");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    std::list<std::string> ekus;
    long status = GetEKUFromCert(x, ekus);
    // A missing extension gets its own verification status and is not logged as a failure, while
    // other errors are passed on as they are.
    if (status == CERTIFICATE_ERROR_NO_SUCH_ENTRY)
    {
        return CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_NOT_FOUND;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetEKUFromCert", status, nullptr, nullptr);
        return status;
    }
    // matchAll picks between the two matchers, both of which receive the same criteria and the
    // same list of usages.
    status = matchAll ? CVerifyExtKeyUsage::Verify(criteria, ekus) : CVerifyExtKeyUsage::VerifyMatchOne(criteria, ekus);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', matchAll ? "CVerifyExtKeyUsage::Verify" : "CVerifyExtKeyUsage::VerifyMatchOne", status,
                            nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertUtils::GetEKUFromCert(const X509* x, std::list<std::string>& ekus)
{
    ekus.clear();
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The decoded list is a separate allocation and not part of the certificate, so it is freed
    // once the texts have been taken.
    auto* usages = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr));
    if (usages == nullptr)
    {
        return CERTIFICATE_ERROR_NO_SUCH_ENTRY;
    }
    for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i)
    {
        const ASN1_OBJECT* object = sk_ASN1_OBJECT_value(usages, i);
        if (object == nullptr)
        {
            VQC_LOG_DEBUG('W', "EKU object is NULL");
            continue;
        }
        char text[128] = {};
        // The last argument asks for the numeric form, so server authentication reads
        // "1.3.6.1.5.5.7.3.1" whatever names the library knows. The criteria must use the same
        // form to match.
        const int length = OBJ_obj2txt(text, sizeof(text), object, 1);
        // OBJ_obj2txt returns the full length even when the buffer was too small, so a length of
        // 128 or more reveals a truncated text. Such an entry is skipped, and the list can
        // therefore be empty although the status is 0.
        if (length <= 0 || length >= static_cast<int>(sizeof(text)))
        {
            VQC_LOG_DEBUG('W', "Error while reading EKU object");
            continue;
        }
        ekus.emplace_back(text);
    }
    EXTENDED_KEY_USAGE_free(usages);
    return 0;
}

long COpenSSLCertUtils::VerifyCertName(const X509* x, const std::string& serverName)
{
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (serverName.empty())
    {
        VQC_LOG_DEBUG('E', "Server name is empty");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    CSubjectAltName san;
    long status = CSubjectAltNameParser<X509>::ParseContext(san, x);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLSubjectAltNameParser::ParseContext", status, nullptr, nullptr);
        return status;
    }
    std::list<std::string> commonNames;
    // The common name is consulted only when the certificate lists neither DNS names nor IP
    // addresses. Otherwise commonNames stays empty, so the matcher below cannot fall back on a
    // common name that the alternative names do not include.
    if (san.m_dnsNames.empty() && san.m_ipAddresses.empty())
    {
        status = GetDistNameListByNID(x, NID_commonName, commonNames);
        if (status == CERTIFICATE_ERROR_NO_SUCH_ENTRY)
        {
            VQC_LOG_DEBUG('W', "Common name is not present.");
            return CERTIFICATE_ERROR_VERIFY_NAME_FAILED;
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetDistNameListByNID", status, nullptr, nullptr);
            return status;
        }
    }
    status = CVerifyServerName::VerifyCertName(serverName, san, commonNames);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyServerName::VerifyCertName", status, nullptr, nullptr);
    }
    return status;
}

// ---- Dates ----

long COpenSSLCertUtils::VerifyCertDate(const X509* x)
{
    if (x == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const ASN1_TIME* notBefore = X509_get0_notBefore(x);
    // The format is checked first so that a malformed time gives an invalid-timestamp status
    // before any comparison is made.
    if (notBefore == nullptr || ASN1_TIME_check(notBefore) != 1)
    {
        return CERTIFICATE_ERROR_INVALID_TIMESTAMP;
    }
    const int before = X509_cmp_current_time(notBefore);
    // X509_cmp_current_time returns 0 for an error, never for equality; a time equal to now counts
    // as past. Treating 0 as "equal" would let an unreadable date through.
    if (before == 0)
    {
        return CERTIFICATE_ERROR_INVALID_TIMESTAMP;
    }
    if (before > 0)
    {
        return CERTIFICATE_ERROR_NOT_VALID_YET;
    }
    const ASN1_TIME* notAfter = X509_get0_notAfter(x);
    if (notAfter == nullptr || ASN1_TIME_check(notAfter) != 1)
    {
        return CERTIFICATE_ERROR_INVALID_TIMESTAMP;
    }
    const int after = X509_cmp_current_time(notAfter);
    if (after == 0)
    {
        return CERTIFICATE_ERROR_INVALID_TIMESTAMP;
    }
    // A negative result means notAfter lies in the past. The start of validity was checked first,
    // so a certificate that fails on both dates is reported by its start date.
    return after < 0 ? CERTIFICATE_ERROR_EXPIRED : 0;
}

int COpenSSLCertUtils::CompareTime(const ASN1_TIME* t, time_t* when)
{
    // A null time gives 0, the same value X509_cmp_time uses for errors, so callers have one value
    // to test. A null when compares against the current time.
    return t == nullptr ? 0 : X509_cmp_time(t, when);
}

std::int64_t COpenSSLCertUtils::ASN1_UTCTIME_get(const ASN1_TIME* t)
{
    if (t == nullptr)
    {
        return 0;
    }
    // Both forms must carry the seconds, which OpenSSL's reader lets a UTCTime
    // (and a GeneralizedTime outside a certificate) leave out.
    const int type = ASN1_STRING_type(t);
    // These are the lengths of YYMMDDHHMMSSZ and YYYYMMDDHHMMSSZ. Any other string type gets 0 and
    // is rejected by the test below.
    const int minimum = type == V_ASN1_UTCTIME ? 13 : (type == V_ASN1_GENERALIZEDTIME ? 15 : 0);
    // OpenSSL's reader checks every digit and field, applies offsets and skips
    // fractional seconds.
    struct tm fields = {};
    if (minimum == 0 || ASN1_STRING_length(t) < minimum || ASN1_TIME_to_tm(t, &fields) != 1)
    {
        return 0;
    }
    const std::int64_t days = daysFromCivil(fields.tm_year + 1900, static_cast<unsigned>(fields.tm_mon + 1),
                                            static_cast<unsigned>(fields.tm_mday));
    // The fields are already in UTC, so plain arithmetic is enough: 2 January 1970, 00:00:01 gives
    // 1 * 86400 + 1 = 86401.
    const std::int64_t seconds = days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
    // Times before 1970 are reported as 0, the same value as a failure, so 0 cannot be read as an
    // exact date.
    return seconds < 0 ? 0 : seconds;
}

std::int64_t COpenSSLCertUtils::TimeGM(const struct tm* t)
{
    // A null pointer gives -1, while a year before 1970 or a month outside 0 to 11 gives 0. The
    // month check also protects the calendar conversion, which expects 1 to 12.
    if (t == nullptr)
    {
        return -1;
    }
    if (t->tm_year < 70 || t->tm_mon < 0 || t->tm_mon > 11)
    {
        return 0;
    }
    // The day is added as a number to the first of the month, so it may run past the month's end:
    // day 32 of January 1970 gives 31 days, which is 1 February. Hours, minutes and seconds carry
    // over in the same way.
    const std::int64_t days =
        daysFromCivil(t->tm_year + 1900, static_cast<unsigned>(t->tm_mon + 1), 1) + t->tm_mday - 1;
    return days * 86400 + t->tm_hour * 3600 + t->tm_min * 60 + t->tm_sec;
}

struct tm* COpenSSLCertUtils::GMTime(const long* when)
{
    // The result points to storage kept per thread, so the caller must not free it and must copy
    // it before calling again on the same thread. Other threads do not disturb it.
    thread_local struct tm record;
    record = {};
    // A null pointer or a negative time is replaced by 0 and yields 1 January 1970, so the
    // function never returns null.
    const time_t seconds = (when == nullptr || *when < 0) ? 0 : static_cast<time_t>(*when);
    struct tm full = {};
    gmtime_r(&seconds, &full);
    // Only the six date and time fields are copied. Weekday, day of the year and the zone fields
    // stay zero from the reset above and must not be relied on.
    record.tm_sec = full.tm_sec;
    record.tm_min = full.tm_min;
    record.tm_hour = full.tm_hour;
    record.tm_mday = full.tm_mday;
    record.tm_mon = full.tm_mon;
    record.tm_year = full.tm_year;
    return &record;
}

// ---- Digest and key-size policy ----

long COpenSSLCertUtils::GetDigestNidFromSigAlgNid(int sigNid, int& digestNid)
{
    digestNid = 0;
    // RSA and ECDSA signatures with the same hash lead to the same digest. Algorithms not listed,
    // such as MD5 with RSA or RSA-PSS, are errors, and digestNid then stays 0, which is NID_undef.
    switch (sigNid)
    {
    case NID_sha1WithRSAEncryption:
    case NID_ecdsa_with_SHA1:
        digestNid = NID_sha1;
        return 0;
    case NID_sha256WithRSAEncryption:
    case NID_ecdsa_with_SHA256:
        digestNid = NID_sha256;
        return 0;
    case NID_sha384WithRSAEncryption:
    case NID_ecdsa_with_SHA384:
        digestNid = NID_sha384;
        return 0;
    case NID_sha512WithRSAEncryption:
    case NID_ecdsa_with_SHA512:
        digestNid = NID_sha512;
        return 0;
    default:
        VQC_LOG_DEBUG('E', "Unexpected signature algorithm: %d", sigNid);
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
}

long COpenSSLCertUtils::GetDigest(const X509* x, const EVP_MD*& md)
{
    md = nullptr;
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // This is the algorithm the issuer signed the certificate with. It says nothing about the
    // certificate's own key, so an EC certificate signed by an RSA issuer counts as RSA here.
    const int sigNid = X509_get_signature_nid(x);
    if (sigNid == NID_undef)
    {
        VQC_LOG_DEBUG('E', "OBJ_obj2nid failed");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    int digestNid = 0;
    const long status = GetDigestNidFromSigAlgNid(sigNid, digestNid);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetDigestNIDFromSigAlgNID", status, nullptr, nullptr);
        return status;
    }
    // The digest object belongs to the library, so callers use it without freeing it.
    md = EVP_get_digestbynid(digestNid);
    if (md == nullptr)
    {
        VQC_LOG_DEBUG('E', "EVP_get_digestbynid failed");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    return 0;
}

long COpenSSLCertUtils::VerifyDigest(const X509* x, const std::list<int>& allowed)
{
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const EVP_MD* md = nullptr;
    const long status = GetDigest(x, md);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetDigest", status, nullptr, nullptr);
        return status;
    }
    // The list names digests, not signature algorithms, so NID_sha256 admits both RSA and ECDSA
    // signatures with SHA-256. An empty list admits nothing.
    for (const int nid : allowed)
    {
        if (nid == EVP_MD_get_type(md))
        {
            return 0;
        }
    }
    return CERTIFICATE_ERROR_VERIFY_SIGNATURE_ALGORITHM_FAILED;
}

long COpenSSLCertUtils::GetModulusSize(const X509* x, unsigned int& bytes)
{
    bytes = 0;
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 pointer has not be initialized");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    EVP_PKEY* key = X509_get0_pubkey(x);
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509_get0_pubkey");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    {
        return CERTIFICATE_ERROR_BAD_KEYTYPE;
    }
    // For RSA this is the modulus length in bytes, rounded up: 2048 bits give 256. Other key types
    // were turned away above, where the size would not describe a modulus.
    bytes = static_cast<unsigned int>(EVP_PKEY_get_size(key));
    return 0;
}

long COpenSSLCertUtils::VerifyKeySize(const X509* x, unsigned int minBits)
{
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    EVP_PKEY* key = X509_get0_pubkey(x);
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "EVP_PKEY is NULL");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // The minimum applies to RSA keys only. Other types return success at this point, before
    // GetModulusSize, which would report them as a bad key type.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    {
        return 0;
    }
    unsigned int bytes = 0;
    if (GetModulusSize(x, bytes) != 0 || bytes < 1)
    {
        VQC_LOG_DEBUG('E', "Invalid modulus size");
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    // The limit is in bits and the size in bytes: a 1024-bit key gives 128 * 8 = 1024 and fails a
    // minimum of 2048, while a size equal to the minimum passes.
    if (bytes * 8 < minBits)
    {
        VQC_LOG_DEBUG('E', "The server certificate's RSA public key does not meet the minimum key size requirement.");
        return CERTIFICATE_ERROR_VERIFY_KEYSIZE_FAILED;
    }
    return 0;
}

long COpenSSLCertUtils::GetOCSPExtensions(X509* x, std::list<std::string>& urls)
{
    // The get1 form returns a list that the caller owns. X509_email_free is the matching release
    // function despite its name, and it accepts null, so the empty and null cases share one exit.
    STACK_OF(OPENSSL_STRING)* found = x != nullptr ? X509_get1_ocsp(x) : nullptr;
    if (found == nullptr || sk_OPENSSL_STRING_num(found) == 0)
    {
        X509_email_free(found);
        return CERTIFICATE_ERROR_OCSP_RESPONDER_NOT_FOUND;
    }
    for (int i = 0; i < sk_OPENSSL_STRING_num(found); ++i)
    {
        // Each address is copied, because the list is freed below. urls is not cleared first, so
        // results are added to whatever the caller already holds.
        urls.emplace_back(sk_OPENSSL_STRING_value(found, i));
    }
    X509_email_free(found);
    return 0;
}

long COpenSSLCertUtils::ChangeCSPName(unsigned int len, const unsigned char* pkcs12, const std::string& password,
                                      const std::string& cspName, std::vector<unsigned char>& out)
{
    out.clear();
    // The length limit exists because the memory BIO takes an int; a larger value would turn
    // negative in the cast.
    if (pkcs12 == nullptr || len > INT_MAX)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // Containers that older software wrote may need the legacy ciphers; without
    // them such a container fails to parse below.
    static_cast<void>(COpensslUtility::LoadLegacyProvider());
    // The BIO reads directly from the caller's buffer without copying it, so that buffer must stay
    // unchanged until parsing is done.
    const BioPtr bio(BIO_new_mem_buf(pkcs12, static_cast<int>(len)));
    if (bio == nullptr)
    {
        VQC_LOG_DEBUG('E', "BIO_new_mem_buf failed");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    const std::unique_ptr<PKCS12, decltype(&PKCS12_free)> parsed(d2i_PKCS12_bio(bio.get(), nullptr), PKCS12_free);
    if (parsed == nullptr)
    {
        VQC_LOG_DEBUG('E', "d2i_PKCS12_bio failed");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // Declared before the parse so that key, certificate and chain are released on every later
    // return, including the failing ones.
    Pkcs12Parts parts;
    if (PKCS12_parse(parsed.get(), password.c_str(), &parts.key, &parts.cert, &parts.chain) != 1)
    {
        VQC_LOG_DEBUG('E', "PKCS12_parse failed");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // The attribute of the key becomes an attribute of the new container's key bag.
    if (EVP_PKEY_add1_attr_by_NID(parts.key, NID_ms_csp_name, MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>(cspName.c_str()), -1) != 1)
    {
        VQC_LOG_DEBUG('E', "X509at_add1_attr_by_NID failed");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // The container is built anew from the parsed parts under the same password; the zeros leave
    // the key cipher and the iteration counts to the library's defaults. Only key, certificate and
    // chain are passed on, so other content of the old container is not carried over.
    const std::unique_ptr<PKCS12, decltype(&PKCS12_free)> rebuilt(
        PKCS12_create(password.c_str(), nullptr, parts.key, parts.cert, parts.chain, 0,
                      NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 0, 0, 0),
        PKCS12_free);
    if (rebuilt == nullptr)
    {
        VQC_LOG_DEBUG('E', "PKCS12_create failed");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // The size is asked for first, then the encoder writes through a cursor that it moves on,
    // leaving out.data() at the start. If the lengths disagree, out is emptied so that no partial
    // container is returned.
    const int size = i2d_PKCS12(rebuilt.get(), nullptr);
    out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    unsigned char* cursor = out.data();
    if (size < 1 || i2d_PKCS12(rebuilt.get(), &cursor) != size)
    {
        out.clear();
        VQC_LOG_DEBUG('E', "i2d_PKCS12 failed");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    return 0;
}

#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CertTypes.h"

class CCertificate;
class COpenSSLCertificate;

// Stateless OpenSSL helpers shared by the certificate classes, the stores and
// the HTTP transport: name texts, DER conversions, TLS client-signature
// encodings, chains, usage and name checks, dates, the digest and key-size
// policy, OCSP responder URLs and the PKCS#12 CSP name. Codes are of the CERTIFICATE family unless
// said otherwise. Arrays handed out belong to the caller (AllocatedBytes); stacks
// are released with FreeX509Stack.
class COpenSSLCertUtils
{
public:
    // XN_FLAG_ONELINE without XN_FLAG_SPC_EQ: "C=US, O=Example Org, CN=vpn".
    static constexpr unsigned long kOneLineFlags = 0x2031F;

    // Name texts.
    // The next entry of nid after lastPos (start with -1), as UTF-8 up to its first
    // NUL; CERTIFICATE_ERROR_NO_SUCH_ENTRY when there is none.
    [[nodiscard]] static long GetDistNameStringByNID(const X509_NAME* name, int nid, std::string& text, int& lastPos);
    // Every entry of nid in order; CERTIFICATE_ERROR_NO_SUCH_ENTRY when none.
    [[nodiscard]] static long GetDistNameListByNID(const X509_NAME* name, int nid, std::list<std::string>& values);
    [[nodiscard]] static long GetDistNameListByNID(const X509* cert, int nid, std::list<std::string>& values);
    [[nodiscard]] static long GetCNList(const X509* cert, std::list<std::string>& cns);
    [[nodiscard]] static long GetX509NameString(const X509_NAME* name, unsigned long flags, std::string& text);
    [[nodiscard]] static long GetX509NameString(unsigned int derLen, const unsigned char* der, std::string& text);

    // Conversions.
    // cert receives the new object in every case; the caller owns it.
    [[nodiscard]] static long GetOpenSSLCertFromDER(unsigned int derLen, const unsigned char* der,
                                                    std::unique_ptr<COpenSSLCertificate>& cert);
    // Decodes into the existing object x.
    [[nodiscard]] static long GetX509FromDER(unsigned int derLen, const unsigned char* der, X509* x);
    [[nodiscard]] static long GetX509(CCertificate* cert, X509*& x);
    [[nodiscard]] static long GetDERFromX509(X509* x, unsigned int& len, unsigned char*& buf);
    // X509_cmp; -2 for a missing argument or certificate.
    static int CompareX509(COpenSSLCertificate* a, COpenSSLCertificate* b);
    [[nodiscard]] static long GetSubjectPublicKeyInfo(X509* x, std::vector<unsigned char>& spki);

    // TLS client-signature encodings.
    static int HashEnumToOpenSSLNid(eHashAlg alg, eCertKeyType keyType);
    static const EVP_MD* HashEnumToOpenSSLMD(eHashAlg alg, eCertKeyType keyType);
    // The bytes PKCS#1 v1.5 signs: a DigestInfo, or the bare digest for HASH_ALG_MD5_SHA1.
    [[nodiscard]] static long GetX509SIGFromHashInfo(unsigned long len, const unsigned char* digest, eHashAlg alg,
                                                     std::vector<unsigned char>& out);
    // Replaces the digest in block by the complete padded block of the key's size.
    [[nodiscard]] static long AddRSAPaddingToDigest(std::vector<unsigned char>& block, EVP_PKEY* key, eHashAlg alg,
                                                    eRSAPaddingType padding);
    [[nodiscard]] static long AdjustECDSADigest(std::vector<unsigned char>& digest, unsigned long keyBits,
                                                eHashAlg alg);
    // raw r||s (halves) to a DER ECDSA-Sig-Value and back.
    [[nodiscard]] static long GetECDSASigFromRawSig(const std::vector<unsigned char>& raw,
                                                    std::vector<unsigned char>& der);
    [[nodiscard]] static long GetRawSigFromECDSASig(unsigned int keyBits, const std::vector<unsigned char>& der,
                                                    std::vector<unsigned char>& raw);

    // Chains and stacks.
    // Duplicates of cert and its issuers found among candidates, leaf first; stops
    // at a self-issued certificate, a missing issuer or an issuer already in the chain.
    [[nodiscard]] static long GetCertChain(X509* cert, STACK_OF(X509) * candidates, STACK_OF(X509) * &chain);
    [[nodiscard]] static long IsSelfSigned(X509* x, bool& selfSigned);
    static X509* FindIssuer(STACK_OF(X509) * stack, X509* cert);
    [[nodiscard]] static long CreateX509Stack(STACK_OF(X509) * &stack);
    [[nodiscard]] static long AddToX509Stack(const std::list<std::vector<unsigned char>>& ders, STACK_OF(X509) * stack);
    static void FreeX509Stack(STACK_OF(X509) * &stack);

    // Usage and name checks.
    [[nodiscard]] static long GetKUFromCert(const X509* x, unsigned long& keyUsage);
    [[nodiscard]] static long VerifyKeyUsage(const X509* x, const std::string& criteria);
    [[nodiscard]] static long VerifyExtKeyUsage(const X509* x, const std::string& criteria, bool matchAll);
    [[nodiscard]] static long GetEKUFromCert(const X509* x, std::list<std::string>& ekus);
    // CERTIFICATE_ERROR_VERIFY_NAME_FAILED when serverName matches no name.
    [[nodiscard]] static long VerifyCertName(const X509* x, const std::string& serverName);

    // Dates.
    // CERTIFICATE_ERROR_NOT_VALID_YET, CERTIFICATE_ERROR_EXPIRED (not-after at or
    // before now), CERTIFICATE_ERROR_INVALID_TIMESTAMP for an unreadable time.
    [[nodiscard]] static long VerifyCertDate(const X509* x);
    static int CompareTime(const ASN1_TIME* t, time_t* when);
    // Seconds since 1970 UTC of a UTCTime or GeneralizedTime, offsets and fractional
    // seconds included; 0 for a time before 1970, for a time shorter than 13
    // (UTCTime) or 15 (GeneralizedTime) characters, and when unreadable.
    static std::int64_t ASN1_UTCTIME_get(const ASN1_TIME* t);
    // Seconds since 1970 of a broken-down UTC time; -1 for null, 0 before 1970.
    static std::int64_t TimeGM(const struct tm* t);
    // Broken-down UTC time of when (null or negative: 0); one record per thread.
    static struct tm* GMTime(const long* when);

    // Digest and key-size policy.
    [[nodiscard]] static long GetDigestNidFromSigAlgNid(int sigNid, int& digestNid);
    [[nodiscard]] static long GetDigest(const X509* x, const EVP_MD*& md);
    // CERTIFICATE_ERROR_VERIFY_SIGNATURE_ALGORITHM_FAILED when the digest is not allowed.
    [[nodiscard]] static long VerifyDigest(const X509* x, const std::list<int>& allowed);
    [[nodiscard]] static long GetModulusSize(const X509* x, unsigned int& bytes);
    // CERTIFICATE_ERROR_VERIFY_KEYSIZE_FAILED for an RSA key below minBits; other keys pass.
    [[nodiscard]] static long VerifyKeySize(const X509* x, unsigned int minBits);

    // OCSP responder URLs of the AIA extension, appended;
    // CERTIFICATE_ERROR_OCSP_RESPONDER_NOT_FOUND when there are none.
    [[nodiscard]] static long GetOCSPExtensions(X509* x, std::list<std::string>& urls);
    // The DER PKCS#12 container rebuilt with the same password so that its private
    // key carries the CSP-name attribute (an ASCII string): no friendly name, the
    // certificates under PBE-SHA1-3DES, OpenSSL's default key cipher and iteration
    // counts. CERTIFICATE_ERROR_BAD_PARAMETER for no input,
    // CERTIFICATE_ERROR_PROVIDER_ERROR when a step fails (a wrong password too).
    [[nodiscard]] static long ChangeCSPName(unsigned int len, const unsigned char* pkcs12, const std::string& password,
                                            const std::string& cspName, std::vector<unsigned char>& out);
};

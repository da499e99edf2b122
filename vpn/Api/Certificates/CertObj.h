#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"
#include "CommonCrypt/Certificates/CertTypes.h"

class CCertificate;
class CCertificateInfoTlv;
class ICertHelper;

// How a CertObj finds its certificate.
enum CertType : std::int32_t
{
    CertType_None = 0,
    // Looked up by thumbprint among the client certificates of every store.
    CertType_Thumbprint = 1
};

// The API's handle on one certificate of the stores: a client certificate opened
// by its thumbprint, one that a store listing returned (borrowed from the
// listing), or one just imported from PKCS#12 data. The connection manager asks
// it for validity, days to expiry, thumbprint and smart-card origin, passes the
// user's PIN to it, signs with its key and has it describe itself for the agent.
//
// The stores are reached through an ICertHelper made on first use. Constructors
// do not fail: they leave the store's answer in getStatus(), which callers read.
// The certificate is reached only through its virtual operations. No lock: one
// thread uses an object at a time.
class CertObj
{
public:
    // Certificate-error values of getCertificateError.
    static constexpr unsigned kCertErrorNone = 0;
    static constexpr unsigned kCertErrorUnreadable = 400;
    static constexpr unsigned kCertErrorExpired = 402;
    static constexpr unsigned kCertErrorNotYetValid = 403;

    // Type CertType_Thumbprint opens the client certificate with that SHA-1 text in
    // every store; other types open nothing.
    CertObj(std::string thumbprint, CertType type, bool flag);
    // Wraps a certificate that belongs to the caller (not deleted here).
    CertObj(CCertificate* certificate, CertType type, bool flag);
    // Imports PKCS#12 data into the stores of storeMask and keeps the new certificate.
    CertObj(unsigned char* data, unsigned int length, std::string& password, std::string& storePassword,
            unsigned int storeMask);
    virtual ~CertObj();
    CertObj(const CertObj&) = delete;
    CertObj& operator=(const CertObj&) = delete;

    // The helper, made on the first call with the stores the local policy does not
    // exclude; null only when the HTTP module cannot be loaded.
    ICertHelper* getCertHelperInstance();
    // The SHA-1 fingerprint, upper-case hexadecimal; empty without a certificate or
    // when it cannot be computed.
    std::string getCertThumbprint();
    CCertificate* getClientCertificate() const { return m_pCertificate; }
    void* getCertificateContext() const { return nullptr; }
    // The store-type bit of the certificate; 0 without one.
    unsigned int GetStoreType() const;
    std::string getStoreText();
    // Valid until not-after (exclusive); not-before is not looked at here (a
    // certificate not yet valid has getCertificateError's kCertErrorNotYetValid).
    // A valid certificate forgets its cached PIN unless "ClearSmartcardPin" is
    // "false".
    bool isCertificateValid();
    // Whole days left before not-after; -1 when expired or unreadable.
    long getDaysUntilExpired();
    // kCertErrorNotYetValid, kCertErrorExpired, kCertErrorUnreadable or kCertErrorNone.
    unsigned getCertificateError();
    // Subject, issuer and store; empty without a certificate.
    std::string toString();
    [[nodiscard]] long isSmartCardCert(bool& fromSmartcard);
    void setCertPin(std::string pin);
    // Whether a PIN was given to this object (setCertPin), even an empty one.
    bool hasCertPin() const { return m_pinGiven; }
    bool operator==(const CertObj& other) const { return m_pCertificate == other.m_pCertificate; }
    // Signs data with the key (RSA PKCS#1 v1.5 with DigestInfo); signature has
    // exactly the signature's length.
    [[nodiscard]] long HashAndSignData(const std::vector<unsigned char>& data, std::vector<unsigned char>& signature,
                                       eHashAlg alg);
    // The agent's description of the certificate, with its PKCS#7 chain when asked.
    [[nodiscard]] long GetCertificateInfo(CCertificateInfoTlv& info, bool includePkcs7);
    // The same plus the store identifier, the signature's hash-algorithm name and the
    // Base64 signature, for a multiple-certificate reply.
    [[nodiscard]] long GetCertificateInfo(CCertificateInfoTlv& info, const std::string& storeName,
                                          const std::string& hashAlgName, const std::string& signatureBase64,
                                          bool includePkcs7);
    // The status of the last store operation (lookup, import, properties, fingerprint).
    long getStatus() const { return m_status; }

    // The judgements above for given times (seconds since 1970 UTC).
    static bool isValidAt(std::int64_t notAfter, std::time_t now);
    static long daysUntilExpiredAt(std::int64_t notAfter, std::time_t now);
    static unsigned certificateErrorAt(std::int64_t notBefore, std::int64_t notAfter, std::time_t now);

private:
    // Reads not-before and not-after; the status, logged when non-zero.
    [[nodiscard]] long readValidity(std::int64_t& notBefore, std::int64_t& notAfter);
    void clearCachedPinUnlessKept();

    std::unique_ptr<ICertHelper> m_pHelper;
    CertType m_type;
    [[maybe_unused]] bool m_flag; // kept as the caller gave it; nothing reads it
    SecureString<std::string> m_pin;
    bool m_pinGiven = false;
    // The certificate used: m_pOwnedCertificate's, or a store's that is borrowed.
    CCertificate* m_pCertificate = nullptr;
    std::unique_ptr<CCertificate> m_pOwnedCertificate;
    SecureString<std::string> m_thumbprint;
    long m_status = 0;
};

#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CertTypes.h"

class CCertificate;
class CCertNameList;

// The abstract certificate store, and the vocabulary of server-certificate
// verification outcomes: the confirm-reason bitmap, its texts and its mapping to
// and from status codes. A store that does not support an operation answers
// CERTSTORE_ERROR_NOT_IMPLEMENTED, which walks over several stores skip silently.
// Certificates and lists handed out belong to the caller.
class CCertStore
{
public:
    explicit CCertStore(unsigned int storeType) : m_storeType(storeType) {}
    virtual ~CCertStore() = default;
    CCertStore(const CCertStore&) = delete;
    CCertStore& operator=(const CCertStore&) = delete;

    // Appends the store's certificates of that type.
    [[nodiscard]] virtual long Enumerate(eCertType type, std::list<CCertificate*>& certs) = 0;
    // A certificate object of this store for DER bytes.
    [[nodiscard]] virtual long OpenCertificate(unsigned int length, const unsigned char* der, CCertificate*& cert) = 0;
    // The issuer chain of cert, leaf first.
    [[nodiscard]] virtual long GetCertChain(CCertificate* cert, std::list<CCertificate*>& chain) = 0;
    // An intermediate for the next verifications.
    [[nodiscard]] virtual long AddVerificationCertificate(unsigned int length, const unsigned char* der) = 0;
    // Verifies a certificate for a context and adds confirm-reason bits.
    [[nodiscard]] virtual long VerifyServerCertificate(unsigned int length, const unsigned char* der,
                                                       eCertContextID context, const char* serverName,
                                                       unsigned int& confirmReasons,
                                                       eCertVerifyRevocationType revocation, bool collectAll) = 0;
    [[nodiscard]] virtual long ClearVerificationCertificates() = 0;
    [[nodiscard]] virtual long ImportPKCS12(unsigned int length, const unsigned char* der, const std::string& password,
                                            const std::string& storePassword, CCertificate*& cert) = 0;
    [[nodiscard]] virtual long ImportCertificate(const std::vector<unsigned char>& der, const std::string& text,
                                                 eCertType type, CCertificate** cert) = 0;
    [[nodiscard]] virtual bool FindCertInStore(const std::vector<unsigned char>& der, eCertType type) = 0;
    [[nodiscard]] virtual bool ExternalVerificationNeeded() = 0;
    [[nodiscard]] virtual long GetSystemCertRevocationFlag(bool& flag);

    unsigned int GetStoreType() const { return m_storeType; }

    // Client certificates of this store matching entry (criteria and identity) and
    // issued under one of issuers; preferred matches first.
    [[nodiscard]] long GetCertificates(CERT_ENTRY* entry, CCertNameList* issuers, std::list<CCertificate*>& matches);
    [[nodiscard]] static bool compareCertEntry(const CERT_ENTRY& pattern, const CERT_ENTRY& candidate);
    // 0 when a certificate of cert's chain was issued by a name of issuers.
    [[nodiscard]] long certFromIssuerList(CCertificate* cert, CCertNameList* issuers);
    // Deletes every certificate, empties the list, returns how many it held.
    int FreeCertList(std::list<CCertificate*>& certs) const;
    [[nodiscard]] long OpenCertificate(CERT_ENTRY* entry, CCertificate*& cert);
    [[nodiscard]] long OpenCertificate(CERT_HASH* hash, CCertificate*& cert);
    // hexFingerprint: fewer than 130 hexadecimal characters.
    [[nodiscard]] long OpenCertificate(const std::string& hexFingerprint, CCertificate*& cert, eHashAlg alg);
    [[nodiscard]] static bool compareCertHash(const CERT_HASH& a, const CERT_HASH& b);
    void SetCertificatePinList(const std::list<std::string>& pins);
    const std::list<std::string>& GetCertificatePinList() const { return m_certPinList; }

    // OCSP client status to certificate status.
    [[nodiscard]] static long GetCertificateStatusCode(long ocspStatus);
    // The confirm-reason bit of a status; CERT_CONFIRM_OTHER for unlisted ones.
    static unsigned int GetConfirmReasonFromStatusCode(long status);
    // One status for a whole bitmap; 0 for none.
    [[nodiscard]] static long GetStatusCodeFromConfirmReasons(unsigned int reasons);
    // The texts of the set bits in ascending bit order, translated through the UI
    // message table when translate is set. The walk stops at the first set bit
    // without a text (logged): the texts of the bits below it are handed out,
    // translated whatever translate says.
    static std::list<std::string> GetConfirmReasonStrings(unsigned int reasons, bool translate);
    static std::list<std::string> GetFIPSReasonStrings(unsigned int reasons);
    // Log message 6203 for no bit, else 6202 with the texts.
    static void LogConfirmReasonStrings(unsigned int reasons, bool translate);
    // True for the status codes after which the user may be asked to accept.
    [[nodiscard]] static bool IsAskUserStatus(long status);

    static const std::map<unsigned int, std::string> sm_certErrorStringMap;

protected:
    unsigned int m_storeType;
    std::list<std::string> m_certPinList;
    bool m_bReady = false;
};

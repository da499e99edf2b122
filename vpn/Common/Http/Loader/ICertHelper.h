#pragma once

#include <list>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CertTypes.h"

class CCertificate;
class CCertNameList;

// The certificate stores as the program sees them: the operations of the
// certificate helper that the API engine and the connection manager use, all
// virtual, so that the stores (and NSS, libssl with them) stay in the HTTP module
// until a command needs a certificate. Made by CCertHelperFactory; one object
// holds one acquisition of the collective store for a store mask and a user.
//
// Statuses and out values are those of the helper. Certificates handed out
// belong to the caller: a list is given back with FreeCertificates, a single
// certificate is deleted (CCertificate has a virtual destructor) and is reached
// only through its virtual operations.
class ICertHelper
{
public:
    virtual ~ICertHelper() = default;

    // CERTIFICATE_ERROR_NO_SUCH_ENTRY when no store of the mask holds that SHA-1 text.
    [[nodiscard]] virtual long OpenClientCertificate(const std::string& sha1, CCertificate*& cert,
                                                     unsigned int storeMask) = 0;
    // The client certificates of the mask that meet the criteria and, when given,
    // were issued by a name of the list; either may be null.
    [[nodiscard]] virtual long GetClientCertificates(CERT_ENTRY* criteria, CCertNameList* issuers,
                                                     std::list<CCertificate*>& certs, unsigned int storeMask) = 0;
    // ECDSA before RSA, larger keys first, then later expiry first.
    virtual void SortCertList(std::list<CCertificate*>& certs) = 0;
    virtual void FreeCertificates(std::list<CCertificate*>& certs) = 0;
    // CERTSTORE_ERROR_BAD_PASSWORD or CERTSTORE_ERROR_BAD_PKCS12_PASSWORD when a
    // password is wrong or missing.
    [[nodiscard]] virtual long ImportPKCS12(unsigned int length, const unsigned char* data, const std::string& password,
                                            const std::string& storePassword, CCertificate*& cert,
                                            unsigned int storeMask) = 0;
    [[nodiscard]] virtual long ImportCertificate(const std::vector<unsigned char>& der, const std::string& name,
                                                 eCertType type, unsigned int storeMask) = 0;
    [[nodiscard]] virtual bool FindCertInStore(const std::vector<unsigned char>& der, unsigned int storeMask,
                                               eCertType type) = 0;
    [[nodiscard]] virtual long DeleteCertificate(const std::string& sha1, unsigned int storeMask,
                                                 const std::string& userName) = 0;
    [[nodiscard]] virtual long GetCertPKCS7(const std::string& sha1, std::vector<unsigned char>& pkcs7) = 0;
    // Upper-case hexadecimal.
    [[nodiscard]] virtual long GetCertThumbprint(const std::vector<unsigned char>& der, std::string& thumbprint,
                                                 eHashAlg alg) = 0;
    [[nodiscard]] virtual long GetCertThumbprintPKCS7(const std::vector<unsigned char>& pkcs7, std::string& thumbprint,
                                                      eHashAlg alg) = 0;
    [[nodiscard]] virtual long GetServerCertificate(const std::vector<unsigned char>& chain,
                                                    std::vector<unsigned char>& der) = 0;
    [[nodiscard]] virtual long VerifyServerCertificate(const std::vector<unsigned char>& chain, eCertContextID context,
                                                       const char* host, unsigned int& confirmReasons,
                                                       eCertVerifyRevocationType revocation, bool collectAll,
                                                       unsigned int storeMask) = 0;
    // Pins for the next server verification only.
    [[nodiscard]] virtual long SetCertificatePinList(const std::list<std::string>& pins) = 0;

    // The texts of the set confirm-reason bits (translated when asked), and their log lines.
    virtual std::list<std::string> GetConfirmReasonStrings(unsigned int reasons, bool translate) = 0;
    virtual void LogConfirmReasonStrings(unsigned int reasons) = 0;
};

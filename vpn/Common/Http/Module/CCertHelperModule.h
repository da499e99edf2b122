/*
 * Declares the concrete class that the module's factory function creates and returns as an
 * ICertHelper pointer. Callers hold only the interface, so a call travels through the virtual
 * table into this class and from there to the contained helper. Creation, use and deletion follow
 * the life of that one member: it is built with the object and destroyed with it.
 */
#pragma once

#include <string>

#include "Common/Http/Loader/ICertHelper.h"
#include "CommonCrypt/Certificates/CCertHelper.h"

// The certificate helper behind ICertHelper: each operation is CCertHelper's (or,
// for the confirm-reason texts, CCertStore's) own. Lives in the HTTP module.
class CCertHelperModule : public ICertHelper
{
public:
    // status is an out value filled while m_helper is constructed. No exception or null pointer
    // signals a failure, so it must be read right after construction.
    CCertHelperModule(long& status, unsigned int storeMask, const std::string& userName);
    // Overrides the interface's virtual destructor, so deleting through an ICertHelper pointer
    // also destroys m_helper.
    ~CCertHelperModule() override = default;
    // Copying is ruled out because one object stands for one acquisition of the stores; a second
    // object has to be constructed with its own mask and user.
    CCertHelperModule(const CCertHelperModule&) = delete;
    CCertHelperModule& operator=(const CCertHelperModule&) = delete;

    [[nodiscard]] long OpenClientCertificate(const std::string& sha1, CCertificate*& cert,
                                             unsigned int storeMask) override;
    [[nodiscard]] long GetClientCertificates(CERT_ENTRY* criteria, CCertNameList* issuers,
                                             std::list<CCertificate*>& certs, unsigned int storeMask) override;
    void SortCertList(std::list<CCertificate*>& certs) override;
    void FreeCertificates(std::list<CCertificate*>& certs) override;
    [[nodiscard]] long ImportPKCS12(unsigned int length, const unsigned char* data, const std::string& password,
                                    const std::string& storePassword, CCertificate*& cert,
                                    unsigned int storeMask) override;
    // Has one parameter fewer than the helper's function of the same name; the definition fills
    // the gap with null.
    [[nodiscard]] long ImportCertificate(const std::vector<unsigned char>& der, const std::string& name, eCertType type,
                                         unsigned int storeMask) override;
    [[nodiscard]] bool FindCertInStore(const std::vector<unsigned char>& der, unsigned int storeMask,
                                       eCertType type) override;
    [[nodiscard]] long DeleteCertificate(const std::string& sha1, unsigned int storeMask,
                                         const std::string& userName) override;
    [[nodiscard]] long GetCertPKCS7(const std::string& sha1, std::vector<unsigned char>& pkcs7) override;
    [[nodiscard]] long GetCertThumbprint(const std::vector<unsigned char>& der, std::string& thumbprint,
                                         eHashAlg alg) override;
    [[nodiscard]] long GetCertThumbprintPKCS7(const std::vector<unsigned char>& pkcs7, std::string& thumbprint,
                                              eHashAlg alg) override;
    [[nodiscard]] long GetServerCertificate(const std::vector<unsigned char>& chain,
                                            std::vector<unsigned char>& der) override;
    [[nodiscard]] long VerifyServerCertificate(const std::vector<unsigned char>& chain, eCertContextID context,
                                               const char* host, unsigned int& confirmReasons,
                                               eCertVerifyRevocationType revocation, bool collectAll,
                                               unsigned int storeMask) override;
    [[nodiscard]] long SetCertificatePinList(const std::list<std::string>& pins) override;
    std::list<std::string> GetConfirmReasonStrings(unsigned int reasons, bool translate) override;
    void LogConfirmReasonStrings(unsigned int reasons) override;

private:
    // Held by value and never replaced, so it is present in each call, even after a construction
    // that reported an error in status.
    CCertHelper m_helper;
};

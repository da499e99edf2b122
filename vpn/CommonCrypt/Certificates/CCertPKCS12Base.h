#pragma once

#include <list>
#include <string>
#include <vector>

#include "IDataCrypt.h"

class CCertificate;

// A PKCS#12 container: a client certificate, its private key and its chain,
// protected by a password that is kept enciphered in memory (IDataCrypt; plain
// only when no factory is given) and wiped when dropped. Knows root
// certificates and can strip them. CERTPKCS12 codes.
class CCertPKCS12Base
{
public:
    CCertPKCS12Base(long& rc, IDataCrypt::PFDataCryptCreate factory);
    virtual ~CCertPKCS12Base();
    CCertPKCS12Base(const CCertPKCS12Base&) = delete;
    CCertPKCS12Base& operator=(const CCertPKCS12Base&) = delete;

    // Ends the object's life: the release of a container handed out by Create.
    virtual void Release();
    [[nodiscard]] virtual long GetPKCS12Der(std::vector<unsigned char>& der) = 0;
    // The client certificate, its key (DER, wipe after use), the CA certificates
    // that are not self-signed roots, and the roots.
    [[nodiscard]] virtual long GetPKCS12Cracked(std::vector<unsigned char>& certDer, std::vector<unsigned char>& keyDer,
                                                std::list<std::vector<unsigned char>>& caDers,
                                                std::list<std::vector<unsigned char>>& rootDers) = 0;
    // Builds a container from its parts.
    [[nodiscard]] virtual long OpenPKCS12(const std::string& password, const std::vector<unsigned char>& certDer,
                                          const std::vector<unsigned char>& keyDer,
                                          const std::list<std::vector<unsigned char>>& caDers,
                                          const std::list<std::vector<unsigned char>>& rootDers) = 0;
    // Parses a container.
    [[nodiscard]] virtual long OpenPKCS12(const std::string& password, const std::vector<unsigned char>& der) = 0;
    [[nodiscard]] virtual long CreateCertificate(CCertificate*& cert) const = 0;
    [[nodiscard]] virtual long ReleaseCertificate(CCertificate*& cert) const = 0;

    [[nodiscard]] long SetPassword(const std::string& password);
    // out's old characters are zeroed first; the caller wipes the copy after use.
    [[nodiscard]] long GetPassword(std::string& out) const;
    void ClearPassword();
    // Rebuilds the container without its self-signed root certificates.
    [[nodiscard]] long StripRoot();
    [[nodiscard]] long IsRootCert(const std::vector<unsigned char>& der, bool& isRoot) const;
    [[nodiscard]] static long isRootCert(const std::vector<unsigned char>& der, CCertificate* cert, bool& isRoot);

private:
    unsigned char* m_password = nullptr;
    unsigned int m_passwordLength = 0;
    DataCryptPtr m_pDataCrypt;
};

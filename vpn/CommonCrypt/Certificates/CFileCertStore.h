#pragma once

#include <openssl/x509.h>
#include <sys/types.h>

#include <list>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CCertStore.h"

class CCAIssuerSet;
class CFileCertificate;
class COpenSSLCertificate;

// The certificate store over PEM files: the machine store under
// "/opt/.varek/certificates/" and the user store under the user's home directory
// + "/.varek/certificates/", each with "ca/", "client/" (keys in "private/") and
// "server/". CA enumeration also reads the machine "ca/" (user store) and
// "/etc/ssl/certs/" when it is owned by root and not writable by group or others.
// Nothing is cached: every call reads the directories anew. Only files ending in
// ".pem" or ".crt" are read; the hash-named links of "/etc/ssl/certs/" are not
// followed, so a stale link can neither hide a CA nor add one. A server
// verification without OCSP, and a chain, decode in full only the CA
// certificates on the chain's issuer path; the files of "/etc/ssl/certs/" are
// read only as far as their certificates' subjects until one is taken.
//
// Imports write files named by the lower-case SHA-1 fingerprint: certificates
// 0644, private keys 0600. Each file is written under a temporary name created
// with its final mode and then renamed into place; a failed import leaves no new
// file. User names that could redirect paths ("/", "..") are refused.
class CFileCertStore : public CCertStore
{
public:
    // storeType CERT_STORE_FILE_USER or CERT_STORE_FILE_MACHINE.
    CFileCertStore(long& status, std::string userName, unsigned int storeType);
    ~CFileCertStore() override;

    [[nodiscard]] long Enumerate(eCertType type, std::list<CCertificate*>& certs) override;
    [[nodiscard]] long OpenCertificate(unsigned int length, const unsigned char* der, CCertificate*& cert) override;
    [[nodiscard]] long GetCertChain(CCertificate* cert, std::list<CCertificate*>& chain) override;
    [[nodiscard]] long AddVerificationCertificate(unsigned int length, const unsigned char* der) override;
    // Chain verification against the CA files; with OCSP requested the chain is
    // also checked for revocation. A good OCSP answer never turns an ask-user
    // status into success.
    [[nodiscard]] long VerifyServerCertificate(unsigned int length, const unsigned char* der, eCertContextID context,
                                               const char* serverName, unsigned int& confirmReasons,
                                               eCertVerifyRevocationType revocation, bool collectAll) override;
    [[nodiscard]] long ClearVerificationCertificates() override;
    // Writes the client certificate, its key and the non-root CA certificates.
    [[nodiscard]] long ImportPKCS12(unsigned int length, const unsigned char* der, const std::string& password,
                                    const std::string& storePassword, CCertificate*& cert) override;
    // Only type 3 (server) is imported.
    [[nodiscard]] long ImportCertificate(const std::vector<unsigned char>& der, const std::string& text, eCertType type,
                                         CCertificate** cert) override;
    [[nodiscard]] bool FindCertInStore(const std::vector<unsigned char>& der, eCertType type) override;
    [[nodiscard]] bool ExternalVerificationNeeded() override { return true; }

    const std::string& GetStorePath() const { return m_storePath; }

    static constexpr const char* kMachineRoot = "/opt";
    static constexpr const char* kStoreDir = "/.varek/certificates/";
    static constexpr const char* kSystemCADir = "/etc/ssl/certs/";

private:
    [[nodiscard]] long determineStoreLocation();
    // CA files go onto caStack, or, when issuers is given, into it instead.
    [[nodiscard]] long enumerateCert(std::list<CCertificate*>& out, STACK_OF(X509) * caStack, eCertType type,
                                     CCAIssuerSet* issuers = nullptr);
    // enumerateCert's reading of the files of one directory: whether any yielded a certificate.
    [[nodiscard]] bool readFiles(const std::string& directory, const std::vector<std::string>& names,
                                 std::list<CCertificate*>& out, STACK_OF(X509) * caStack, eCertType type,
                                 CCAIssuerSet* issuers);
    // The CA certificates trusted for der with the verification certificates:
    // with allCAs every CA (an OCSP responder may be signed by any of them),
    // otherwise those that can be on its chain.
    [[nodiscard]] long selectTrusted(unsigned int length, const unsigned char* der, bool allCAs,
                                     STACK_OF(X509) * trusted);
    [[nodiscard]] static long x509StackFromPEMFile(const std::string& path, STACK_OF(X509) * stack);
    [[nodiscard]] static long certObjFromPEMFile(const std::string& certPath, const std::string& keyPath,
                                                 unsigned int storeType, CFileCertificate*& out);
    // Renders the PEM files of one certificate (and key) for persistFiles.
    [[nodiscard]] long renderCert(COpenSSLCertificate& cert, eCertType type, const std::vector<unsigned char>& keyDer,
                                  std::list<std::pair<std::string, std::string>>& files, std::list<mode_t>& modes);
    [[nodiscard]] long prepareDirectory(const std::string& path);
    [[nodiscard]] static long persistFiles(const std::list<std::pair<std::string, std::string>>& files,
                                           const std::list<mode_t>& modes);

    std::string m_userName;
    std::string m_storePath;
    std::list<std::vector<unsigned char>> m_verificationCerts;
};

#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CCertStore.h"
#include "CommonCrypt/Certificates/CNSSCertUtils.h"

class CNSSCertificate;

// The certificate store of type CERT_STORE_NSS over the local user's NSS
// database (CNSSDatabasePath). Hands out CNSSCertificate objects: the user's
// client certificates, chains built from the database, server verification
// against the database's trust settings (with OCSP when asked), and imports of
// PKCS#12 containers and DER certificates into the database.
//
// Certificates added for verification are opened as temporary NSS certificates,
// which the database's issuer lookup then finds; ClearVerificationCertificates
// releases them. PKCS#12 import enables the 128-bit RC2 and RC4 and the
// triple-DES ciphers and turns the 40-bit and single-DES ones off; as NSS still
// decrypts those, a container protected by one is refused before decoding.
class CNSSCertStore : public CCertStore
{
public:
    // rc: 0; CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND (not logged) without NSS;
    // CERTIFICATE_ERROR_PROVIDER_ERROR when the libraries are unusable; the code
    // of CNSSCertUtils::InitNSS when the database cannot be opened.
    CNSSCertStore(long& rc, std::string userName);
    ~CNSSCertStore() override;

    // Client certificates (type CERT_TYPE_USER): those with a private key usable
    // for TLS client authentication. Other types: CERTSTORE_ERROR_CERT_NOT_FOUND.
    [[nodiscard]] long Enumerate(eCertType type, std::list<CCertificate*>& certs) override;
    [[nodiscard]] long OpenCertificate(unsigned int length, const unsigned char* der, CCertificate*& cert) override;
    // Leaf first, root last; a certificate whose chain cannot be built is its own chain.
    [[nodiscard]] long GetCertChain(CCertificate* cert, std::list<CCertificate*>& chain) override;
    [[nodiscard]] long AddVerificationCertificate(unsigned int length, const unsigned char* der) override;
    [[nodiscard]] long VerifyServerCertificate(unsigned int length, const unsigned char* der, eCertContextID context,
                                               const char* serverName, unsigned int& confirmReasons,
                                               eCertVerifyRevocationType revocation, bool collectAll) override;
    // Releases the certificates added for verification: 0.
    [[nodiscard]] long ClearVerificationCertificates() override;
    // password protects the container, storePassword the key database (kept as
    // the token password when not empty). cert: the imported certificate with a
    // private key, when there is one. A container already in the database gives 0
    // and no certificate. CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED for a container
    // protected by a weak cipher (CPKCS12CipherCheck).
    [[nodiscard]] long ImportPKCS12(unsigned int length, const unsigned char* der, const std::string& password,
                                    const std::string& storePassword, CCertificate*& cert) override;
    // Stores der permanently; text and type are not used.
    [[nodiscard]] long ImportCertificate(const std::vector<unsigned char>& der, const std::string& text, eCertType type,
                                         CCertificate** cert) override;
    // True when der is stored permanently in the database (not a temporary certificate).
    [[nodiscard]] bool FindCertInStore(const std::vector<unsigned char>& der, eCertType type) override;
    [[nodiscard]] bool ExternalVerificationNeeded() override { return true; }

private:
    void enableCiphers();
    // A CNSSCertificate of the same certificate as in.
    [[nodiscard]] long convertToNSSCertificate(CCertificate* in, CNSSCertificate*& out);
    [[nodiscard]] long decodePKCS12(PK11SlotInfo* slot, unsigned int length, const unsigned char* der,
                                    const std::string& password, CCertificate*& cert);
    static SECItem* pkcs12NicknameCollisionCB(SECItem* oldNickname, PRBool* cancel, void* cert);

    CNSSCertUtils m_nssUtils;
    std::string m_userName;
    std::list<std::unique_ptr<CCertificate>> m_verificationCerts;
};

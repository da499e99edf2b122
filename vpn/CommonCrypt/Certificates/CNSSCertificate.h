#pragma once

#include <list>
#include <string>

#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/CNSSCertUtils.h"

// A certificate held in, or opened through, the user's NSS database. Two views of
// one certificate: the NSS handle (deleting from the database, its trust
// settings, signing with the key NSS holds) and the inner COpenSSLCertificate of
// the same DER, which serves every read-only operation.
//
// Server verification is the PEM file certificate's chain verification, fed with
// the issuer chain found in the database: an issuer whose trust record marks it a
// trusted CA (not merely a valid CA) and that is stored permanently becomes a
// trust anchor, other issuers are intermediates, and a terminal record trusted
// neither as peer nor as CA adds CERT_CONFIRM_DISTRUSTED. With OCSP asked for,
// the verified chain is also checked for revocation.
class CNSSCertificate : public CCertificate
{
public:
    explicit CNSSCertificate(long& rc, unsigned int storeType = CERT_STORE_NSS);
    // Takes its own reference to cert and opens the inner certificate from its DER.
    CNSSCertificate(long& rc, CERTCertificate* cert);
    ~CNSSCertificate() override;

    // Finds the stored certificate with this DER or makes a temporary one.
    [[nodiscard]] long Open(unsigned int derLen, const unsigned char* der) override;
    [[nodiscard]] long DeleteFromStore() override;
    // The token password for later NSS operations.
    [[nodiscard]] long SetPassword(const char* password) override;
    [[nodiscard]] long Verify(eCertContextID context, bool collectAll, const char* serverName,
                              unsigned int& confirmReasons) override;
    // The same, with the revocation check the policy asks for.
    [[nodiscard]] long Verify(eCertContextID context, bool collectAll, const char* serverName,
                              unsigned int& confirmReasons, eCertVerifyRevocationType revocation);
    // CERTIFICATE_ERROR_NOT_IMPLEMENTED: intermediates come from the database.
    [[nodiscard]] long AddVerificationCert(unsigned int derLen, const unsigned char* der) override;
    // RSA: the bare digest (RSA_DIGEST_FORMAT_BARE); SignHash pads.
    [[nodiscard]] long GetClientSignCapabilities(std::string& sigalgs, bool& tls13Capable,
                                                 eRSADigestFormat& format) override;
    unsigned int GetStoreType() const override { return m_storeType; }
    // RSA with padding 1 (PKCS#1 v1.5) or 2 (PSS, SHA-256/384/512), or ECDSA (raw
    // r||s); other requests give CERTIFICATE_ERROR_SIGN_FAILED.
    // CERTIFICATE_ERROR_BAD_PASSWORD when the key needs a password NSS lacks.
    [[nodiscard]] long SignHash(const unsigned char* hash, unsigned int hashLen, unsigned char* signature,
                                unsigned int& sigLen, eHashAlg alg, eRSAPaddingType padding) override;
    [[nodiscard]] long GetSubjectAltName(CSubjectAltName& san) const override;
    [[nodiscard]] long GetCNList(std::list<std::string>& cns) const override;

    // The NSS handle; this object keeps its reference.
    CERTCertificate* GetNSSCert() const { return m_pNSSCert; }

    // The FIPS policy (COpenSSLCertificate::IsFIPSCompliant) over the certificate's
    // chain as NSS builds it, or over the certificate alone when NSS cannot build
    // one; the reasons found are added to confirmReasons.
    // CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT when a certificate fails it.
    [[nodiscard]] long verifyFIPSPolicy(unsigned int& confirmReasons);

private:
    void resetCertCtx();
    [[nodiscard]] long verifyUsingFileStore(eCertContextID context, bool collectAll, const std::string& serverName,
                                            unsigned int& confirmReasons, eCertVerifyRevocationType revocation);

    unsigned int m_storeType;
    CERTCertificate* m_pNSSCert = nullptr;
    CNSSCertUtils m_nssUtils;
};

#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CertTypes.h"

class CCertificate;

// The private-key operations of the client certificate a transport offers in its
// TLS handshakes. OpenSSL gets the certificate's public key; each signature it asks
// for is made by CCertificate::SignHash, whichever store holds the key. OpenSSL's
// RSA or EC sign operation is replaced process-wide by a signing method whose hooks
// (the transport's EVPSignInitCB and EVPSignCB, which hand their work to the
// functions of the same name here) find their signer through the key's extra data;
// keys that are not ours keep the type's default operations.
//
// One signer per transport. The signing method and the saved defaults are
// process-wide and unguarded: one handshake with a client certificate at a time,
// on the connection manager's thread.
class CClientCertSigner
{
public:
    using SignInitHook = int (*)(EVP_PKEY_CTX*);
    using SignHook = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

    CClientCertSigner() = default;
    // Removes the process-wide signing method, as every transport's end does.
    ~CClientCertSigner();
    CClientCertSigner(const CClientCertSigner&) = delete;
    CClientCertSigner& operator=(const CClientCertSigner&) = delete;

    // Before each TLS connection with a client certificate: its client signature
    // algorithms (empty when it has none or they cannot be read, logged as
    // SslCtxFun's), its TLS 1.3 capability and the RSA digest form its SignHash takes.
    void ReadCapabilities(CCertificate& certificate, std::string& clientSignatureAlgorithms);
    // Before each TLS connection without one: TLS 1.3 stays open.
    void AllowTls13() { m_tls13Signing = true; }
    bool CanSignTls13() const { return m_tls13Signing; }

    // Makes this signer the one of publicKey (the key's extra data) for
    // certificate's private key, and installs the signing method of its type with
    // the hooks. False (logged as ClientCertRequestCB's) when it cannot.
    bool Attach(EVP_PKEY* publicKey, CCertificate& certificate, SignInitHook init, SignHook sign);
    // Removes and frees the process-wide signing method and forgets the saved defaults.
    static void RemoveSigningMethod();

    // Why the last signature failed: the token or provider, or the key's password.
    // Nothing but ClearErrors resets them.
    bool SignHashFailed() const { return m_signHashError; }
    bool CertPasswordFailed() const { return m_certPasswordError; }
    void SetCertPasswordError(bool error) { m_certPasswordError = error; }
    void ClearErrors();

    // The hooks' work, with OpenSSL's results: 1 success, 0 failure.
    static int EVPSignInitCB(EVP_PKEY_CTX* keyContext) noexcept;
    static int EVPSignCB(EVP_PKEY_CTX* keyContext, unsigned char* signature, size_t* signatureLength,
                         const unsigned char* digest, size_t digestLength) noexcept;

private:
    // The signer attached to key of keyType (RSA or EC), or null.
    static CClientCertSigner* signerOf(EVP_PKEY* key, int keyType);
    static bool attachTo(EVP_PKEY* key, int keyType, CClientCertSigner* signer);
    static bool installMethod(int keyType, SignInitHook init, SignHook sign);
    // EVPSignCB for this signer's key: the arguments' checks, then the signature.
    int sign(EVP_PKEY_CTX* keyContext, EVP_PKEY* key, int keyType, unsigned char* signature, size_t* signatureLength,
             const unsigned char* digest, size_t digestLength);
    // The hash algorithm of a digest by its length, which must be the digest type
    // OpenSSL asks for.
    static bool digestAlgorithm(EVP_PKEY_CTX* keyContext, int keyType, size_t digestLength, eHashAlg& algorithm);
    // The RSA padding SignHash applies; with the padded-block form the digest is
    // padded here and SignHash signs it raw.
    bool rsaPadding(EVP_PKEY_CTX* keyContext, EVP_PKEY* key, eHashAlg algorithm, std::vector<unsigned char>& toSign,
                    eRSAPaddingType& padding) const;
    // SignHash of toSign into signature: the whole key-sized block for RSA, a DER
    // ECDSA signature for EC.
    int signDigest(EVP_PKEY* key, int keyType, const std::vector<unsigned char>& toSign, eHashAlg algorithm,
                   eRSAPaddingType padding, unsigned char* signature, size_t* signatureLength);

    CCertificate* m_pCertificate = nullptr;
    eRSADigestFormat m_rsaDigestFormat = RSA_DIGEST_FORMAT_NONE;
    bool m_tls13Signing = true;
    bool m_signHashError = false;
    bool m_certPasswordError = false;

    static int sm_iRSA_KEY_idx;
    static int sm_iEC_KEY_idx;
    static EVP_PKEY_METHOD* sm_pPKeyMethod;
    static SignInitHook sm_pfEVPSignInitOrig;
    static SignHook sm_pfEVPSignOrig;
};

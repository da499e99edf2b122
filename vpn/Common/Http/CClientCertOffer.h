#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "Common/Http/CClientCertSigner.h"

class CCertificate;

// The answer to a server's request for a client certificate in one handshake, for
// the transport's ClientCertRequestCB: the certificate and its public key for
// OpenSSL, with the signer attached for the private-key operations, and the chain
// that goes with it from the certificate stores. A server that names CA names of
// which none issued a certificate of the chain gets no certificate. Its log lines
// are ClientCertRequestCB's. Lives for one callback.
class CClientCertOffer
{
public:
    CClientCertOffer(CCertificate& certificate, CClientCertSigner& signer);

    // The certificate and its public key, the signer attached to the key and the
    // signing method installed with the hooks (any earlier one removed first).
    // 1, or -1 (logged) when the certificate cannot be offered; the caller then
    // removes whatever signing method is in place.
    int Prepare(CClientCertSigner::SignInitHook init, CClientCertSigner::SignHook sign);
    // After Prepare: the chain from the stores of storeMask (without one the
    // certificate goes alone), the check against the server's CA names (none: no
    // check) and the chain into context. 1 hands the certificate and key out; 0
    // offers none (the caller removes the signing method Prepare installed).
    int Complete(SSL_CTX* context, const STACK_OF(X509_NAME) * caNames, unsigned int storeMask,
                 const std::string& userName, X509** certificate, EVP_PKEY** key);

private:
    struct X509Deleter
    {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    struct KeyDeleter
    {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct StackDeleter
    {
        void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
    };
    using Chain = std::unique_ptr<STACK_OF(X509), StackDeleter>;

    // The certificate's X509 and public key from its DER.
    bool decode();
    Chain loadChain(unsigned int storeMask, const std::string& userName);
    // True when a certificate of the chain (the leaf included) has an issuer the
    // server named.
    bool issuerNamed(const STACK_OF(X509_NAME) * caNames, const Chain& chain) const;
    // The chain but its leaf as the context's extra chain certificates, in order.
    static void addChain(SSL_CTX* context, const Chain& chain);

    CCertificate& m_certificate;
    CClientCertSigner& m_signer;
    std::unique_ptr<X509, X509Deleter> m_x509;
    std::unique_ptr<EVP_PKEY, KeyDeleter> m_publicKey;
    std::string m_subject;
};

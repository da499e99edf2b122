#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "Common/Http/HttpSessionTypes.h"

// The server-certificate trust of one probe session and the TLS context of its
// connections. Every connection gets the client's protocol range and algorithm
// lists and this check in place of OpenSSL's: the creator's verification function
// judges the first certificate, after which the session is pinned to that
// certificate's SHA-1 thumbprint (or to the thumbprint it was given), so every
// later handshake must show the same certificate. Without a verification function
// every certificate is refused. No certificate is ever offered to the server.
class CHttpSessionTrust
{
public:
    // The reason bit of a refusal by a certificate pin.
    static constexpr unsigned kPinCheckFailedReason = 0x20000;

    CHttpSessionTrust(HTTP_CERT_TRUST_MODE trustMode, const std::string& thumbprint, void* verifyContext,
                      HttpSessionVerifyFunction verify);

    // The context of a connection: the check with session as its argument, the
    // given callbacks, the protocols and algorithms. Its log lines are CurlSslCtx's.
    static CURLcode CurlSslCtx(SSL_CTX* context, void* session, int (*verifyCallback)(X509_STORE_CTX*, void*),
                               int (*clientCertCallback)(SSL*, X509**, EVP_PKEY**));
    // The check of one handshake with host, the session's: 0 accepts the chain.
    [[nodiscard]] long ServerCertVerify(X509_STORE_CTX* store, const std::string& host);
    // The reason bits the verification function reported in the session's life.
    unsigned ConfirmReasons() const { return m_confirmReasons; }

private:
    HTTP_CERT_TRUST_MODE m_trustMode;
    std::string m_thumbprint;
    void* m_verifyContext;
    HttpSessionVerifyFunction m_verify;
    unsigned m_confirmReasons = 0;
};

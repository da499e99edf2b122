#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

class CCertificate;
class CClientCertSigner;

// The OpenSSL context of every TLS connection of the gateway transport, for its
// SslCtxFun: the generic client method, TLS 1.2 to 1.3 with the client's suites,
// cipher list and signature algorithms (with a client certificate, also the
// algorithms it can sign with), the transport's own server-certificate check in
// place of OpenSSL's chain check, and its answer to a certificate request. The
// context carries the transport, which the certificate request finds with
// TransportOf. Its log lines are SslCtxFun's.
class CTransportTlsContext
{
public:
    using VerifyCallback = int (*)(X509_STORE_CTX*, void*);
    using ClientCertCallback = int (*)(SSL*, X509**, EVP_PKEY**);

    // CURLE_OK, or CURLE_FAILED_INIT / CURLE_SSL_CIPHER when the context refuses a
    // setting the connection cannot go without.
    static CURLcode Configure(SSL_CTX* context, void* transport, CCertificate* clientCert, CClientCertSigner& signer,
                              VerifyCallback verify, ClientCertCallback clientCertRequest);
    // The transport Configure put into context, or null.
    static void* TransportOf(SSL_CTX* context);

private:
    // OpenSSL's extra-data index of the transport; allocated once.
    static int sm_iSSLCTX_idx;
};

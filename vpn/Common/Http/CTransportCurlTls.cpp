// The libcurl transport: the TLS context of every connection.

// The context is set to the generic TLS client method through the call OpenSSL 3
// marks as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/ssl.h>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "Common/Http/TlsAlgorithms.h"

using TlsAlgorithms::kCipherList;
using TlsAlgorithms::kSignatureAlgorithms;
using TlsAlgorithms::kTls13Suites;

int CTransportCurlStatic::sm_iSSLCTX_idx = -1;

CURLcode CTransportCurlStatic::SslCtxFun(CURL*, void* sslContext, void* object)
{
    auto* context = static_cast<SSL_CTX*>(sslContext);
    auto* transport = static_cast<CTransportCurlStatic*>(object);
    if (context == nullptr || transport == nullptr)
    {
        return CURLE_FAILED_INIT;
    }
    if (SSL_CTX_set_ssl_version(context, TLS_client_method()) != 1)
    {
        return CURLE_SSL_CIPHER;
    }
    if (SSL_CTX_set_min_proto_version(context, TlsAlgorithms::kMinimumProtocol) != 1)
    {
        VQC_LOG_DEBUG('E', "Failed to set minimum TLS protocol version");
        return CURLE_FAILED_INIT;
    }
    std::string clientSignatureAlgorithms;
    transport->m_tls13Signing = true;
    if (transport->GetClientCert() != nullptr)
    {
        transport->readClientSignCapabilities(clientSignatureAlgorithms);
    }
    if (SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1)
    {
        VQC_LOG_DEBUG('E', "Failed to set maximum TLS protocol version");
        return CURLE_FAILED_INIT;
    }
    if (SSL_CTX_set_ciphersuites(context, kTls13Suites) != 1)
    {
        VQC_LOG_DEBUG('I', "Failed to set ciphersuite list");
    }
    if (SSL_CTX_set_cipher_list(context, kCipherList) != 1)
    {
        return CURLE_SSL_CIPHER;
    }
    // Replies carry session tokens: OpenSSL's record buffer is wiped once a record's
    // plain text has been read, not left there until the next record.
    SSL_CTX_set_options(context, SSL_OP_CLEANSE_PLAINTEXT);
    // The chain and name checks are replaced as a whole by the certificate helper's.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, &CTransportCurlStatic::PeerCertVerifyCB, transport);
    if (sm_iSSLCTX_idx == -1)
    {
        sm_iSSLCTX_idx = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        if (sm_iSSLCTX_idx == -1)
        {
            VQC_LOG_DEBUG('E', "SSL_CTX_get_ex_new_index failed");
            return CURLE_FAILED_INIT;
        }
    }
    SSL_CTX_set_ex_data(context, sm_iSSLCTX_idx, transport);
    SSL_CTX_set_client_cert_cb(context, &CTransportCurlStatic::ClientCertRequestCB);
    VQC_LOG_DEBUG('I', "Calling SSL_CTX_set1_sigalgs_list(ctx, %s)", kSignatureAlgorithms);
    if (SSL_CTX_set1_sigalgs_list(context, kSignatureAlgorithms) != 1)
    {
        VQC_LOG_DEBUG('E', "SSL_CTX_set1_sigalgs_list failed");
    }
    if (!clientSignatureAlgorithms.empty())
    {
        VQC_LOG_DEBUG('I', "Calling SSL_CTX_set1_client_sigalgs_list(ctx, %s)", clientSignatureAlgorithms.c_str());
        if (SSL_CTX_set1_client_sigalgs_list(context, clientSignatureAlgorithms.c_str()) != 1)
        {
            VQC_LOG_DEBUG('E', "SSL_CTX_set1_client_sigalgs_list failed");
        }
    }
    return CURLE_OK;
}

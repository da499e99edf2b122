// The context is set to the generic TLS client method through the call OpenSSL 3
// marks as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "Common/Http/CTransportTlsContext.h"

#include <string>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CClientCertSigner.h"
#include "Common/Http/TlsAlgorithms.h"

// Minus one means that no index has been allocated yet. An OpenSSL extra-data index is valid for
// every SSL_CTX in the process, so Configure and TransportOf share this one value across all
// connections.
int CTransportTlsContext::sm_iSSLCTX_idx = -1;

namespace
{
constexpr const char* kFunction = "SslCtxFun";
} // namespace

// Runs once per TLS context, before its handshake. A refused protocol bound, cipher list or
// extra-data index ends the set-up with an error; refused TLS 1.3 suites or signature algorithms
// are only logged. The transport pointer is stored uninterpreted and must stay valid as long as
// the context can call back.
CURLcode CTransportTlsContext::Configure(SSL_CTX* context, void* transport, CCertificate* clientCert,
                                         CClientCertSigner& signer, VerifyCallback verify,
                                         ClientCertCallback clientCertRequest)
{
    if (SSL_CTX_set_ssl_version(context, TLS_client_method()) != 1)
    {
        return CURLE_SSL_CIPHER;
    }
    if (SSL_CTX_set_min_proto_version(context, TlsAlgorithms::kMinimumProtocol) != 1)
    {
        VQC_LOG_DEBUG_AS(kFunction, 'E', "Failed to set minimum TLS protocol version");
        return CURLE_FAILED_INIT;
    }
    std::string clientSignatureAlgorithms;
    // Called with or without a certificate, and before ReadCapabilities, so that what the signer
    // finds for this certificate is applied last.
    signer.AllowTls13();
    if (clientCert != nullptr)
    {
        signer.ReadCapabilities(*clientCert, clientSignatureAlgorithms);
    }
    if (SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1)
    {
        VQC_LOG_DEBUG_AS(kFunction, 'E', "Failed to set maximum TLS protocol version");
        return CURLE_FAILED_INIT;
    }
    // OpenSSL keeps TLS 1.3 suites apart from the TLS 1.2 cipher list set next. A refusal here
    // leaves its default suites in place, so the handshake can still go on.
    if (SSL_CTX_set_ciphersuites(context, TlsAlgorithms::kTls13Suites) != 1)
    {
        VQC_LOG_DEBUG_AS(kFunction, 'I', "Failed to set ciphersuite list");
    }
    if (SSL_CTX_set_cipher_list(context, TlsAlgorithms::kCipherList) != 1)
    {
        return CURLE_SSL_CIPHER;
    }
    // Replies carry session tokens: OpenSSL's record buffer is wiped once a record's
    // plain text has been read, not left there until the next record.
    SSL_CTX_set_options(context, SSL_OP_CLEANSE_PLAINTEXT);
    // The chain and name checks are replaced as a whole by the certificate helper's.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verify, transport);
    // Each call of SSL_CTX_get_ex_new_index reserves another slot for the whole process, so the
    // first one is kept and reused.
    if (sm_iSSLCTX_idx == -1)
    {
        sm_iSSLCTX_idx = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        if (sm_iSSLCTX_idx == -1)
        {
            VQC_LOG_DEBUG_AS(kFunction, 'E', "SSL_CTX_get_ex_new_index failed");
            return CURLE_FAILED_INIT;
        }
    }
    // The client-certificate callback gets only the SSL and has no user argument; the transport
    // therefore travels in the context.
    SSL_CTX_set_ex_data(context, sm_iSSLCTX_idx, transport);
    SSL_CTX_set_client_cert_cb(context, clientCertRequest);
    VQC_LOG_DEBUG_AS(kFunction, 'I', "Calling SSL_CTX_set1_sigalgs_list(ctx, %s)", TlsAlgorithms::kSignatureAlgorithms);
    if (SSL_CTX_set1_sigalgs_list(context, TlsAlgorithms::kSignatureAlgorithms) != 1)
    {
        VQC_LOG_DEBUG_AS(kFunction, 'E', "SSL_CTX_set1_sigalgs_list failed");
    }
    // Empty without a client certificate. Client signatures then follow the general list set
    // above.
    if (!clientSignatureAlgorithms.empty())
    {
        VQC_LOG_DEBUG_AS(kFunction, 'I', "Calling SSL_CTX_set1_client_sigalgs_list(ctx, %s)",
                         clientSignatureAlgorithms.c_str());
        if (SSL_CTX_set1_client_sigalgs_list(context, clientSignatureAlgorithms.c_str()) != 1)
        {
            VQC_LOG_DEBUG_AS(kFunction, 'E', "SSL_CTX_set1_client_sigalgs_list failed");
        }
    }
    return CURLE_OK;
}

void* CTransportTlsContext::TransportOf(SSL_CTX* context)
{
    return SSL_CTX_get_ex_data(context, sm_iSSLCTX_idx);
}

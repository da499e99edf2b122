// The probe session: the TLS context of every connection and the server-certificate check.

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "Common/Foundation/Conversion/CBinHex.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CHttpSessionCurl.h"
#include "Common/Http/TlsAlgorithms.h"
#include "StatusCodes.h"

// libcurl calls this for each new TLS connection before the handshake, and any result but CURLE_OK
// fails that connection. The object pointer is cast back without a type check, so whatever is
// registered as the callback data must be the session itself.
CURLcode CHttpSessionCurl::CurlSslCtx(CURL*, void* sslContext, void* object)
{
    auto* context = static_cast<SSL_CTX*>(sslContext);
    auto* session = static_cast<CHttpSessionCurl*>(object);
    if (session == nullptr)
    {
        VQC_LOG_DEBUG('E', "Received NULL curl session");
        return CURLE_FAILED_INIT;
    }
    if (context == nullptr)
    {
        VQC_LOG_DEBUG('E', "Received NULL SSL context");
        return CURLE_FAILED_INIT;
    }
    SSL_CTX_set_client_cert_cb(context, &CHttpSessionCurl::ClientCertRequestCB);
    // The session's own check always runs: there is no mode that accepts a server
    // without it.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // This callback replaces OpenSSL's own chain verification, so the result of ServerCertVerify
    // alone decides. The peer mode set above is still needed, because without it a client would
    // carry on after a 0. OpenSSL keeps the raw session pointer, so the session must outlive the
    // context.
    SSL_CTX_set_cert_verify_callback(context, &CHttpSessionCurl::ServerCertVerifyCB, session);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_options(context, SSL_OP_ALL);
    if (SSL_CTX_set_min_proto_version(context, TlsAlgorithms::kMinimumProtocol) != 1)
    {
        VQC_LOG_DEBUG('E', "Failed to set minimum SSL protocol version");
        return CURLE_SSL_CIPHER;
    }
    if (SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1)
    {
        VQC_LOG_DEBUG('E', "Failed to set maximum SSL protocol version");
        return CURLE_SSL_CIPHER;
    }
    if (SSL_CTX_set_cipher_list(context, TlsAlgorithms::kCipherList) != 1)
    {
        return CURLE_SSL_CIPHER;
    }
    // TLS 1.3 suites are configured apart from the cipher list above, which governs TLS 1.2 and
    // older.
    if (SSL_CTX_set_ciphersuites(context, TlsAlgorithms::kTls13Suites) != 1)
    {
        VQC_LOG_DEBUG('I', "Failed to set ciphersuite list");
    }
    VQC_LOG_DEBUG('I', "Calling SSL_CTX_set1_sigalgs_list(ctx, %s)", TlsAlgorithms::kSignatureAlgorithms);
    if (SSL_CTX_set1_sigalgs_list(context, TlsAlgorithms::kSignatureAlgorithms) != 1)
    {
        VQC_LOG_DEBUG('E', "SSL_CTX_set1_sigalgs_list failed");
    }
    return CURLE_OK;
}

// Returning 0 tells OpenSSL that there is no client certificate to offer, and the handshake
// continues without one.
int CHttpSessionCurl::ClientCertRequestCB(SSL*, X509**, EVP_PKEY**)
{
    return 0;
}

// Turns the session's convention around for OpenSSL: 0 from ServerCertVerify becomes 1 (accept),
// and any other code becomes 0 (reject).
int CHttpSessionCurl::ServerCertVerifyCB(X509_STORE_CTX* store, void* object)
{
    auto* session = static_cast<CHttpSessionCurl*>(object);
    if (store == nullptr || session == nullptr)
    {
        VQC_LOG_DEBUG('W', "Unable to verify server certificate due to invalid NULL parameter.");
        return 0;
    }
    const long rc = session->ServerCertVerify(store);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CHttpSessionCurl::ServerCertVerify", rc, nullptr, nullptr);
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

// The first accepted certificate pins the session: its digest is stored as hex, and later
// connections must present the same certificate.
long CHttpSessionCurl::ServerCertVerify(X509_STORE_CTX* store)
{
    if (store == nullptr)
    {
        VQC_LOG_DEBUG('W', "Unable to verify server certificate due to invalid NULL parameter.");
        return HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE;
    }
    if (m_verifyContext == nullptr || m_verify == nullptr)
    {
        VQC_LOG_DEBUG('W', "Unable to verify server certificate due to invalid verification functions.");
        return HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE;
    }
    // A borrowed pointer owned by the store context, which must not be freed here.
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned digestLength = 0;
    if (leaf == nullptr || X509_digest(leaf, EVP_sha1(), digest, &digestLength) != 1)
    {
        VQC_LOG_DEBUG('E', "X509_digest failed");
        return HTTP_SESSION_ERROR_UNEXPECTED;
    }
    // Two hex digits per byte plus a NUL. The 20 bytes of SHA-1 fill 40 characters.
    char text[2 * EVP_MAX_MD_SIZE + 1] = {};
    unsigned textSize = sizeof(text);
    const long rc = CBinHex::bin2hex(digest, digestLength, text, textSize);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CBinHex::bin2hex", rc, nullptr, nullptr);
        return rc;
    }
    const std::string thumbprint = text;
    // With a pin present m_verify is not called again; equality alone decides.
    if (!m_thumbprint.empty())
    {
        if (thumbprint == m_thumbprint)
        {
            return 0;
        }
        VQC_LOG_DEBUG('E', "Terminating connection because the server certificate has changed. This is unexpected "
                           "and a possible security threat.");
        return HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE;
    }
    unsigned reasons = 0;
    const long verified =
        m_verify(m_verifyContext, store, CERT_CONTEXT_SERVER, m_host, m_trustMode, m_thumbprint, reasons);
    if (verified != 0)
    {
        // Reasons accumulate over failed attempts: bits 1 and then 4 leave 5.
        m_confirmReasons |= reasons;
        VQC_LOG_RETURN_CODE('W', "CHttpSessionCurl::fpCryptoVerifyCert", verified, nullptr, nullptr);
        return verified;
    }
    // Stored only after success, so a rejected certificate never becomes the pin.
    m_thumbprint = thumbprint;
    return 0;
}

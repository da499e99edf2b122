/*
 * Prepares the TLS context of a connection and then judges the server certificate shown on it.
 * CurlSslCtx is static and keeps nothing: it installs the callbacks and protocol limits, and gives
 * OpenSSL the session pointer that the verify callback gets back. ServerCertVerify carries state
 * from one handshake to the next: while m_thumbprint is empty the verification function decides,
 * and its acceptance stores the thumbprint, after which a comparison alone decides.
 */
#include "Common/Http/CHttpSessionTrust.h"

#include <openssl/evp.h>

#include "Common/Foundation/Conversion/CBinHex.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/TlsAlgorithms.h"
#include "StatusCodes.h"

CHttpSessionTrust::CHttpSessionTrust(HTTP_CERT_TRUST_MODE trustMode, const std::string& thumbprint, void* verifyContext,
                                     HttpSessionVerifyFunction verify)
    : m_trustMode(trustMode), m_thumbprint(thumbprint), m_verifyContext(verifyContext), m_verify(verify)
{
}

CURLcode CHttpSessionTrust::CurlSslCtx(SSL_CTX* context, void* session, int (*verifyCallback)(X509_STORE_CTX*, void*),
                                       int (*clientCertCallback)(SSL*, X509**, EVP_PKEY**))
{
    SSL_CTX_set_client_cert_cb(context, clientCertCallback);
    // The session's own check always runs: there is no mode that accepts a server
    // without it.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // Replaces OpenSSL's chain verification as a whole, not one step of it: issuer, dates and host
    // name are checked only as far as the callback does so.
    SSL_CTX_set_cert_verify_callback(context, verifyCallback, session);
    // A handshake resumed from a ticket carries no certificate for the callback to judge. Options
    // add to those already set, so the next call keeps this one.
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
    // Covers TLS 1.2 and below; the TLS 1.3 suites are a separate list with a call of their own.
    if (SSL_CTX_set_cipher_list(context, TlsAlgorithms::kCipherList) != 1)
    {
        return CURLE_SSL_CIPHER;
    }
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

long CHttpSessionTrust::ServerCertVerify(X509_STORE_CTX* store, const std::string& host)
{
    if (store == nullptr)
    {
        VQC_LOG_DEBUG('W', "Unable to verify server certificate due to invalid NULL parameter.");
        return HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE;
    }
    // Tested before the pin, so a session that was given a thumbprint but no verification function
    // refuses too.
    if (m_verifyContext == nullptr || m_verify == nullptr)
    {
        VQC_LOG_DEBUG('W', "Unable to verify server certificate due to invalid verification functions.");
        return HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE;
    }
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned digestLength = 0;
    if (leaf == nullptr || X509_digest(leaf, EVP_sha1(), digest, &digestLength) != 1)
    {
        VQC_LOG_DEBUG('E', "X509_digest failed");
        return HTTP_SESSION_ERROR_UNEXPECTED;
    }
    // Two characters per byte and the terminator: a SHA-1 digest of 20 bytes fills 40 characters,
    // and the zeroed rest ends the string.
    char text[2 * EVP_MAX_MD_SIZE + 1] = {};
    unsigned textSize = sizeof(text);
    const long rc = CBinHex::bin2hex(digest, digestLength, text, textSize);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CBinHex::bin2hex", rc, nullptr, nullptr);
        return rc;
    }
    const std::string thumbprint = text;
    if (!m_thumbprint.empty())
    {
        // An exact comparison: a thumbprint given to the constructor must be written just as
        // bin2hex writes it, letter case included.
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
        m_verify(m_verifyContext, store, CERT_CONTEXT_SERVER, host, m_trustMode, m_thumbprint, reasons);
    if (verified != 0)
    {
        // Bits add up over refusals: 0x1 from one handshake and 0x4 from a later one leave 0x5.
        m_confirmReasons |= reasons;
        VQC_LOG_RETURN_CODE('W', "CHttpSessionCurl::fpCryptoVerifyCert", verified, nullptr, nullptr);
        return verified;
    }
    // Reached only after the verification function accepted, so a refusal leaves the session
    // unpinned and the next handshake is judged afresh.
    m_thumbprint = thumbprint;
    return 0;
}

#pragma once

#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <chrono>
#include <list>
#include <string>

class CCertificate;

// Asks the OCSP responders that each certificate of a verified chain names in
// its AIA extension whether it is revoked, over plain HTTP on a non-blocking TCP
// connection of its own.
//
// Answers are accepted only when signed by the certificate's issuer or by a
// responder that issuer delegated (OCSP-signing usage), checked against the
// trusted certificates alone: certificates that came with the peer's chain help
// to find issuers but are never trust anchors. An answer must be fresh
// (this-update not in the future, next-update not passed, with kClockSkew of
// slack). Every exchange has an overall time limit. A revoked or unknown answer
// from any responder of a certificate stands; a later responder cannot overturn it.
class COpenSSLOCSPClient
{
public:
    static constexpr std::chrono::seconds kClockSkew{300};
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    // trusted: the trust anchors (a reference is taken on each).
    COpenSSLOCSPClient(long& status, STACK_OF(X509) * trusted, std::chrono::milliseconds timeout = kDefaultTimeout);
    // The same with the anchors as certificate objects (OpenSSL certificates; an
    // empty list is an empty set); OCSPCLIENT_ERROR_X509_LIB for one that has no X509.
    COpenSSLOCSPClient(long& status, const std::list<CCertificate*>& trusted,
                       std::chrono::milliseconds timeout = kDefaultTimeout);
    ~COpenSSLOCSPClient();
    COpenSSLOCSPClient(const COpenSSLOCSPClient&) = delete;
    COpenSSLOCSPClient& operator=(const COpenSSLOCSPClient&) = delete;

    // chain: leaf first. 0 when every certificate is good or names no responder;
    // OCSPCLIENT_ERROR_RESPONSE_STATUS_REVOKED / _UNKNOWN, _TIMEOUT for no
    // connection or no answer in time, _ISSUER_CERTIFICATE_NOT_FOUND, and the
    // mapped OpenSSL errors otherwise.
    [[nodiscard]] long CheckRevocationStatus(const std::list<CCertificate*>& chain);

private:
    // Makes the trust store and adds every trusted certificate to it: 0;
    // OCSPCLIENT_ERROR_CERTIFICATE_VERIFY_ERROR when an addition fails with that
    // error (other failed additions are passed over).
    [[nodiscard]] long populateStore();
    // Pushes the X509 of cert onto stack with a reference of its own.
    [[nodiscard]] static long convertToX509Cert(CCertificate* cert, STACK_OF(X509) * stack);
    [[nodiscard]] long checkCertificate(X509* cert, X509* issuer);
    [[nodiscard]] long queryResponder(const std::string& url, X509* cert, X509* issuer, int& certStatus);
    [[nodiscard]] long exchange(const std::string& host, const std::string& port, const std::string& path,
                                OCSP_REQUEST* request, OCSP_RESPONSE*& response);
    [[nodiscard]] long parseResponse(OCSP_RESPONSE* response, OCSP_CERTID* id, X509* issuer, int& certStatus);
    [[nodiscard]] static long getError();

    STACK_OF(X509) * m_trustedStack = nullptr;
    STACK_OF(X509) * m_chainStack = nullptr;
    X509_STORE* m_x509Store = nullptr;
    std::chrono::milliseconds m_timeout;
};

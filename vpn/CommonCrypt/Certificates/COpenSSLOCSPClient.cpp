/*
 * Takes a certificate chain, finds each certificate's issuer, asks the OCSP responders the
 * certificate names and reduces the outcome to one status code, 0 meaning success. Control runs
 * from CheckRevocationStatus through checkCertificate to queryResponder, which builds the request,
 * lets exchange do the network part and has parseResponse judge the signature, the match and the
 * freshness. The trust store is filled once by the constructor, whose status must be 0 before a
 * check is made; m_chainStack is rebuilt by each check and read again in parseResponse. OpenSSL
 * failures are translated by getError from the error queue.
 */
#include "CommonCrypt/Certificates/COpenSSLOCSPClient.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/http.h>
#include <openssl/httperr.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "StatusCodes.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Waits until fd is ready for the direction asked or the deadline passes:
// 0 ready, OCSPCLIENT_ERROR_TIMEOUT when the time ran out, OCSPCLIENT_ERROR_UNKNOWN
// when the wait itself failed.
long waitForSocket(int fd, bool forWrite, Clock::time_point deadline)
{
    // A signal can interrupt poll with EINTR; the loop then starts again with the time that is
    // left, so repeated signals cannot stretch the wait past the deadline.
    for (;;)
    {
        // The cast drops fractions, so 0.9 ms left becomes 0 and ends as a timeout. The test must
        // come before poll, because a negative timeout would make poll wait without limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
        {
            return OCSPCLIENT_ERROR_TIMEOUT;
        }
        struct pollfd entry = {fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
        {
            // POLLERR and POLLHUP also make poll return a positive count without being asked for,
            // so 0 means that the socket has something to report, not that the connection is
            // healthy.
            return 0;
        }
        if (ready == 0)
        {
            return OCSPCLIENT_ERROR_TIMEOUT;
        }
        if (errno != EINTR)
        {
            return OCSPCLIENT_ERROR_UNKNOWN;
        }
    }
}

std::string nameText(const X509_NAME* name)
{
    std::string text;
    // Only for a log line: an unreadable name is shown empty.
    (void)COpenSSLCertUtils::GetX509NameString(name, COpenSSLCertUtils::kOneLineFlags, text);
    return text.substr(0, 1023);
}
} // namespace

COpenSSLOCSPClient::COpenSSLOCSPClient(long& status, STACK_OF(X509) * trusted, std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
    // The copy is a new stack with a reference on each certificate, so the caller keeps its own
    // stack and may free it independently.
    m_trustedStack = trusted != nullptr ? X509_chain_up_ref(trusted) : nullptr;
    if (m_trustedStack == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "X509_chain_up_ref", OCSPCLIENT_ERROR_NULL_POINTER, nullptr, nullptr);
        // A constructor cannot return a code, so failure is told through status alone. m_x509Store
        // is still null then, which X509_STORE_free accepts in the destructor.
        status = OCSPCLIENT_ERROR_NULL_POINTER;
        return;
    }
    status = populateStore();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::populateStore", status, nullptr, nullptr);
    }
}

COpenSSLOCSPClient::COpenSSLOCSPClient(long& status, const std::list<CCertificate*>& trusted,
                                       std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
    m_trustedStack = sk_X509_new_null();
    if (m_trustedStack == nullptr)
    {
        status = OCSPCLIENT_ERROR_MEMALLOC_FAILED;
        return;
    }
    // The first certificate that cannot be converted ends construction before the store exists.
    // With an empty list the loop does nothing and status comes from populateStore.
    for (CCertificate* cert : trusted)
    {
        status = convertToX509Cert(cert, m_trustedStack);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::convertToX509Cert", status, nullptr, nullptr);
            return;
        }
    }
    status = populateStore();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::populateStore", status, nullptr, nullptr);
    }
}

long COpenSSLOCSPClient::populateStore()
{
    m_x509Store = X509_STORE_new();
    if (m_x509Store == nullptr)
    {
        return OCSPCLIENT_ERROR_MEMALLOC_FAILED;
    }
    for (int i = 0; i < sk_X509_num(m_trustedStack); ++i)
    {
        // The store takes its own reference, so the stack and the store each release theirs in the
        // destructor, in either order.
        if (X509_STORE_add_cert(m_x509Store, sk_X509_value(m_trustedStack, i)) == 1)
        {
            continue;
        }
        // Other failures (a certificate already present) are passed over.
        if (const long error = getError(); error == OCSPCLIENT_ERROR_CERTIFICATE_VERIFY_ERROR)
        {
            return error;
        }
    }
    // getError removes one entry per call, so a passed-over failure may leave more behind. Without
    // clearing them, a later getError would report an old error as the cause of a new failure.
    ERR_clear_error();
    return 0;
}

COpenSSLOCSPClient::~COpenSSLOCSPClient()
{
    COpenSSLCertUtils::FreeX509Stack(m_trustedStack);
    COpenSSLCertUtils::FreeX509Stack(m_chainStack);
    X509_STORE_free(m_x509Store);
}

long COpenSSLOCSPClient::getError()
{
    // This removes the oldest entry of the queue, which is the first failure recorded and not the
    // latest one.
    const unsigned long error = ERR_get_error();
    char text[256] = {};
    COpensslUtility::LoadErrorStrings();
    ERR_error_string_n(error, text, sizeof(text));
    VQC_LOG_DEBUG('W', "OCSP Client Error : %s", text);
    const int library = ERR_GET_LIB(error);
    const int reason = ERR_GET_REASON(error);
    // An empty queue must not turn into 0, since callers return this result directly and 0 means
    // success to them.
    if (error == 0)
    {
        return OCSPCLIENT_ERROR_UNKNOWN;
    }
    // Reason numbers are unique only within one library, so the library is compared as well. This
    // test has to stay ahead of the general verification test below, which looks at the reason
    // alone and would otherwise claim this error.
    if (library == ERR_LIB_X509 && reason == X509_R_CERT_ALREADY_IN_HASH_TABLE)
    {
        return OCSPCLIENT_ERROR_CERTIFICATE_ALREADY_IN_HASH_TABLE;
    }
    if (reason == ERR_R_X509_LIB)
    {
        return OCSPCLIENT_ERROR_X509_LIB;
    }
    if (reason == ERR_R_MALLOC_FAILURE)
    {
        return OCSPCLIENT_ERROR_MEMALLOC_FAILED;
    }
    // The URL parser reports its error as reason 101 of the HTTP library.
    if (library == ERR_LIB_HTTP && reason == HTTP_R_ERROR_PARSING_URL)
    {
        return OCSPCLIENT_ERROR_PARSING_URL;
    }
    // Reason 101 of any other library is taken as the verification error.
    if (reason == OCSP_R_CERTIFICATE_VERIFY_ERROR)
    {
        return OCSPCLIENT_ERROR_CERTIFICATE_VERIFY_ERROR;
    }
    if (library == ERR_LIB_OCSP)
    {
        switch (reason)
        {
        case OCSP_R_DIGEST_ERR:
            return OCSPCLIENT_ERROR_DIGEST_ERR;
        case OCSP_R_MISSING_OCSPSIGNING_USAGE:
            return OCSPCLIENT_ERROR_MISSING_OCSPSIGNING_USAGE;
        case OCSP_R_NOT_BASIC_RESPONSE:
            return OCSPCLIENT_ERROR_NOT_BASIC_RESPONSE;
        case OCSP_R_NO_CERTIFICATES_IN_CHAIN:
            return OCSPCLIENT_ERROR_NO_CERTIFICATES_IN_CHAIN;
        case OCSP_R_NO_RESPONSE_DATA:
            return OCSPCLIENT_ERROR_NO_RESPONSE_DATA;
        case OCSP_R_ROOT_CA_NOT_TRUSTED:
            return OCSPCLIENT_ERROR_ROOT_CA_NOT_TRUSTED;
        case OCSP_R_SIGNATURE_FAILURE:
            return OCSPCLIENT_ERROR_SIGNATURE_FAILURE;
        case OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND:
            return OCSPCLIENT_ERROR_SIGNER_CERTIFICATE_NOT_FOUND;
        case OCSP_R_UNKNOWN_MESSAGE_DIGEST:
            return OCSPCLIENT_ERROR_UNKNOWN_MESSAGE_DIGEST;
        default:
            break;
        }
    }
    VQC_LOG_DEBUG('W', "OCSP Client Error : %s", text);
    return OCSPCLIENT_ERROR_UNKNOWN;
}

long COpenSSLOCSPClient::CheckRevocationStatus(const std::list<CCertificate*>& chain)
{
    // The stack of the previous check is released here and not when that check ends. Because it is
    // a member that parseResponse reads, two checks must not run on the same object at the same
    // time.
    COpenSSLCertUtils::FreeX509Stack(m_chainStack);
    m_chainStack = sk_X509_new_null();
    if (m_chainStack == nullptr)
    {
        return OCSPCLIENT_ERROR_MEMALLOC_FAILED;
    }
    // The whole chain is converted before the first query, because the issuer of an early
    // certificate is usually a later entry of the same list.
    for (CCertificate* cert : chain)
    {
        const long status = convertToX509Cert(cert, m_chainStack);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::convertToX509Cert", status, nullptr, nullptr);
            return status;
        }
    }
    // The checked certificates only help to find issuers and signers; they are
    // not added to the trust store.
    for (int i = 0; i < sk_X509_num(m_chainStack); ++i)
    {
        X509* cert = sk_X509_value(m_chainStack, i);
        VQC_LOG_DEBUG('I', "Processing OCSP for certificate:");
        VQC_LOG_DEBUG('I', "Certificate: %s\n", nameText(X509_get_subject_name(cert)).c_str());
        VQC_LOG_DEBUG('I', "Issuer: %s\n\n", nameText(X509_get_issuer_name(cert)).c_str());
        X509* issuer = COpenSSLCertUtils::FindIssuer(m_chainStack, cert);
        // A self-signed certificate can be found as its own issuer, so the trusted set is searched
        // then too. If that finds nothing, the certificate stays its own issuer. For a leaf and an
        // intermediate without the root, the leaf finds its issuer in the chain and the
        // intermediate finds its issuer among the trusted certificates.
        if (issuer == nullptr || issuer == cert)
        {
            X509* trustedIssuer = COpenSSLCertUtils::FindIssuer(m_trustedStack, cert);
            issuer = trustedIssuer != nullptr ? trustedIssuer : issuer;
        }
        if (issuer == nullptr)
        {
            return OCSPCLIENT_ERROR_ISSUER_CERTIFICATE_NOT_FOUND;
        }
        const long status = checkCertificate(cert, issuer);
        // The first failing certificate decides the result, and the ones after it are not queried.
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::checkRevocationStatus", status, nullptr, nullptr);
            return status;
        }
    }
    return 0;
}

long COpenSSLOCSPClient::convertToX509Cert(CCertificate* cert, STACK_OF(X509) * stack)
{
    auto* openssl = dynamic_cast<COpenSSLCertificate*>(cert);
    X509* x = openssl != nullptr ? openssl->GetX509Cert() : nullptr;
    // A null cert or an object of another class gives a null x through dynamic_cast and fails
    // here. Otherwise the extra reference lets the stack outlive the caller's object.
    if (x == nullptr || X509_up_ref(x) != 1)
    {
        return OCSPCLIENT_ERROR_X509_LIB;
    }
    // The push returns the new number of entries, so 0 or less is failure. The stack has not taken
    // over the reference in that case, and it must be dropped here.
    if (sk_X509_push(stack, x) <= 0)
    {
        X509_free(x);
        return OCSPCLIENT_ERROR_X509_LIB;
    }
    return 0;
}

long COpenSSLOCSPClient::checkCertificate(X509* cert, X509* issuer)
{
    std::list<std::string> urls;
    const long found = COpenSSLCertUtils::GetOCSPExtensions(cert, urls);
    if (found != 0)
    {
        VQC_LOG_RETURN_CODE('W', "COpenSSLCertUtils::GetOCSPExtensions", found, nullptr, nullptr);
        return 0;
    }
    // Every responder is asked; the first answer other than good decides, so a
    // revoked answer is never overturned by another responder.
    for (const auto& url : urls)
    {
        // Starting from unknown matters because the good status is the value 0: a variable merely
        // set to zero would read as good before any answer was stored.
        int certStatus = V_OCSP_CERTSTATUS_UNKNOWN;
        // A responder that cannot be reached or gives an unusable answer also ends the check; the
        // next URL is a further opinion, not a fallback.
        const long status = queryResponder(url, cert, issuer, certStatus);
        if (status != 0)
        {
            return status;
        }
        switch (certStatus)
        {
        case V_OCSP_CERTSTATUS_GOOD:
            // This leaves the switch and not the loop, so the next responder is asked as well.
            break;
        case V_OCSP_CERTSTATUS_REVOKED:
            return OCSPCLIENT_ERROR_RESPONSE_STATUS_REVOKED;
        case V_OCSP_CERTSTATUS_UNKNOWN:
            return OCSPCLIENT_ERROR_RESPONSE_STATUS_UNKNOWN;
        default:
            VQC_LOG_DEBUG('W', "Invalid revocation status\n");
            return OCSPCLIENT_ERROR_UNEXPECTED;
        }
    }
    return 0;
}

long COpenSSLOCSPClient::queryResponder(const std::string& url, X509* cert, X509* issuer, int& certStatus)
{
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    int tls = 0;
    // The three strings are allocated by OpenSSL and freed at the end of this method. A URL
    // without a port yields the default of its scheme, "80" for http.
    if (OCSP_parse_url(url.c_str(), &host, &port, &path, &tls) != 1)
    {
        const long status = getError();
        VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::parseOCSPurl", status, nullptr, nullptr);
        return status;
    }
    long status = 0;
    char* end = nullptr;
    const long portNumber = std::strtol(port, &end, 10);
    // The tests catch empty text, trailing characters and values out of range: "80a" stops at 'a',
    // and "65536" is one too many.
    if (end == port || *end != '\0' || portNumber <= 0 || portNumber > 65535)
    {
        status = OCSPCLIENT_ERROR_PORT_CONVERSION_FAILED;
    }
    // From here on there is no early return. Each step runs only while status is 0, so that
    // control reaches the frees at the end, all of which accept null.
    OCSP_REQUEST* request = status == 0 ? OCSP_REQUEST_new() : nullptr;
    OCSP_CERTID* id = nullptr;
    if (status == 0)
    {
        // The null digest selects SHA-1 for the hashes of the issuer's name and key; together with
        // the serial number of cert they identify the certificate to the responder.
        id = request != nullptr ? OCSP_cert_to_id(nullptr, cert, issuer) : nullptr;
        // The request takes ownership of the id it is given, while parseResponse still needs one
        // to find the matching entry, hence the copy.
        OCSP_CERTID* idForRequest = id != nullptr ? OCSP_CERTID_dup(id) : nullptr;
        if (request == nullptr || id == nullptr || idForRequest == nullptr ||
            OCSP_request_add0_id(request, idForRequest) == nullptr)
        {
            // A failed add leaves ownership with the caller, so the copy is freed here; after a
            // successful add this line is not reached.
            OCSP_CERTID_free(idForRequest);
            // The error queue is consulted only when the id itself could not be made. A missing
            // request, a failed copy or a failed add is reported as lack of memory.
            status = id == nullptr && request != nullptr ? getError() : OCSPCLIENT_ERROR_MEMALLOC_FAILED;
            VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::initOCSPRequest", status, nullptr, nullptr);
        }
    }
    OCSP_RESPONSE* response = nullptr;
    if (status == 0)
    {
        status = exchange(host, port, path, request, response);
    }
    if (status == 0)
    {
        status = parseResponse(response, id, issuer, certStatus);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::parseResponse", status, nullptr, nullptr);
        }
    }
    OCSP_RESPONSE_free(response);
    OCSP_CERTID_free(id);
    OCSP_REQUEST_free(request);
    OPENSSL_free(host);
    OPENSSL_free(port);
    OPENSSL_free(path);
    return status;
}

long COpenSSLOCSPClient::exchange(const std::string& host, const std::string& port, const std::string& path,
                                  OCSP_REQUEST* request, OCSP_RESPONSE*& response)
{
    // Connecting and the HTTP transfer draw on this one deadline. It is set anew per responder, so
    // a certificate with two URLs and the default 5000 ms can wait about 10 seconds.
    const Clock::time_point deadline = Clock::now() + m_timeout;
    BIO* bio = BIO_new_connect((host + ":" + port).c_str());
    if (bio == nullptr)
    {
        return OCSPCLIENT_ERROR_MEMALLOC_FAILED;
    }
    // This must precede the connect. On a blocking socket BIO_do_connect would not return in
    // between, and waitForSocket could not enforce the deadline.
    BIO_set_nbio(bio, 1);
    long status = 0;
    while (BIO_do_connect(bio) <= 0)
    {
        int fd = -1;
        if (!BIO_should_retry(bio) || BIO_get_fd(bio, &fd) < 0)
        {
            COpensslUtility::LoadErrorStrings();
            VQC_LOG_DEBUG('E', "Connect Error : %s", ERR_reason_error_string(ERR_peek_last_error()));
            // A refused connection gets the timeout code too, so callers cannot tell it from a
            // slow one; the log line holds the reason.
            status = OCSPCLIENT_ERROR_TIMEOUT;
            break;
        }
        // A non-blocking connect signals its end by making the socket writable, so the wait is for
        // writing.
        status = waitForSocket(fd, true, deadline);
        if (status != 0)
        {
            break;
        }
        int socketError = 0;
        socklen_t length = sizeof(socketError);
        // The socket becomes writable after a failed connect as well, and SO_ERROR tells the two
        // apart. Reading it also clears the pending error, so the failure has to be handled here
        // rather than left to the next BIO_do_connect.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0 || socketError != 0)
        {
            VQC_LOG_DEBUG('E', "Connect Error : %s", std::strerror(socketError != 0 ? socketError : errno));
            status = OCSPCLIENT_ERROR_TIMEOUT;
            break;
        }
    }
    OSSL_HTTP_REQ_CTX* ctx = nullptr;
    if (status == 0)
    {
        ctx = OSSL_HTTP_REQ_CTX_new(bio, bio, 0);
        // The calls follow the order of the message: request line, headers, then the encoded body.
        // The 1 selects POST, and no server or port is passed because the request does not go
        // through a proxy. In the expectations, 1 asks for ASN.1 content and the zeros leave out
        // OpenSSL's own timeout and keep-alive, since the deadline is kept by the loop below.
        if (ctx == nullptr || OSSL_HTTP_REQ_CTX_set_request_line(ctx, 1, nullptr, nullptr, path.c_str()) != 1 ||
            OSSL_HTTP_REQ_CTX_set_expected(ctx, nullptr, 1, 0, 0) != 1 ||
            OSSL_HTTP_REQ_CTX_add1_header(ctx, "Host", host.c_str()) != 1 ||
            OSSL_HTTP_REQ_CTX_set1_req(ctx, "application/ocsp-request", ASN1_ITEM_rptr(OCSP_REQUEST),
                                       reinterpret_cast<const ASN1_VALUE*>(request)) != 1)
        {
            status = OCSPCLIENT_ERROR_UNEXPECTED;
        }
    }
    while (status == 0)
    {
        ASN1_VALUE* value = nullptr;
        // The call returns 1 when the response is complete, -1 when the socket would block and 0
        // on failure. ctx remembers how far it got, so calling again after a wait continues the
        // transfer.
        const int step = OSSL_HTTP_REQ_CTX_nbio_d2i(ctx, &value, ASN1_ITEM_rptr(OCSP_RESPONSE));
        if (step == 1)
        {
            // Ownership passes to queryResponder, which frees the response.
            response = reinterpret_cast<OCSP_RESPONSE*>(value);
            break;
        }
        if (step != -1)
        {
            COpensslUtility::LoadErrorStrings();
            VQC_LOG_DEBUG('E', "Unexpected null OCSP response: %s", ERR_reason_error_string(ERR_peek_last_error()));
            status = OCSPCLIENT_ERROR_RESPONSE_STATUS_UNKNOWN;
            break;
        }
        int fd = -1;
        const bool wantsRead = BIO_should_read(bio);
        const bool wantsWrite = BIO_should_write(bio);
        // With neither direction flagged there is nothing to wait for, and going on would spin or
        // wait for the wrong event.
        if ((!wantsRead && !wantsWrite) || BIO_get_fd(bio, &fd) < 0)
        {
            status = OCSPCLIENT_ERROR_UNEXPECTED;
            break;
        }
        status = waitForSocket(fd, !wantsRead, deadline);
    }
    // The context only borrows the BIO, so both are freed, the borrower first. ctx is null here
    // when connecting failed.
    OSSL_HTTP_REQ_CTX_free(ctx);
    BIO_free_all(bio);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::establishLink", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLOCSPClient::parseResponse(OCSP_RESPONSE* response, OCSP_CERTID* id, X509*, int& certStatus)
{
    // A responder's refusal carries no signed body, so it is mapped before anything is unpacked. A
    // successful status takes the default branch.
    switch (OCSP_response_status(response))
    {
    case OCSP_RESPONSE_STATUS_MALFORMEDREQUEST:
        return OCSPCLIENT_ERROR_RESPONSE_STATUS_MALFORMEDREQUEST;
    case OCSP_RESPONSE_STATUS_INTERNALERROR:
        return OCSPCLIENT_ERROR_RESPONSE_STATUS_INTERNALERROR;
    case OCSP_RESPONSE_STATUS_TRYLATER:
        return OCSPCLIENT_ERROR_RESPONSE_STATUS_TRYLATER;
    case OCSP_RESPONSE_STATUS_SIGREQUIRED:
        return OCSPCLIENT_ERROR_RESPONSE_STATUS_SIGREQUIRED;
    case OCSP_RESPONSE_STATUS_UNAUTHORIZED:
        return OCSPCLIENT_ERROR_RESPONSE_STATUS_UNAUTHORIZED;
    default:
        break;
    }
    OCSP_BASICRESP* basic = OCSP_response_get1_basic(response);
    if (basic == nullptr)
    {
        return getError();
    }
    long status = 0;
    int reason = 0;
    // These pointers will refer to data inside basic and must not be used after it is freed.
    // nextUpdate stays null when the responder gives none, and the validity check then rests on
    // thisUpdate.
    ASN1_GENERALIZEDTIME* revokedAt = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    // The signer must chain to a trusted certificate and be the issuer or a
    // responder the issuer delegated; the checked chain only supplies candidates.
    if (OCSP_basic_verify(basic, m_chainStack, m_x509Store, 0) < 1)
    {
        status = getError();
    }
    else if (OCSP_resp_find_status(basic, id, &certStatus, &reason, &revokedAt, &thisUpdate, &nextUpdate) != 1)
    {
        status = getError();
    }
    else if (OCSP_check_validity(thisUpdate, nextUpdate, static_cast<long>(kClockSkew.count()), -1) != 1)
    {
        // A stale answer proves nothing: it counts as an answer that cannot be trusted.
        VQC_LOG_DEBUG('W', "Stale OCSP response");
        // The failed validity check leaves its complaint on the queue, where a later getError
        // would pick it up. With 300 seconds of slack, an answer whose next-update passed 4
        // minutes ago is accepted and one that passed 6 minutes ago ends here. certStatus is
        // already filled in by now, but the nonzero status keeps checkCertificate from using it.
        ERR_clear_error();
        status = OCSPCLIENT_ERROR_CERTIFICATE_VERIFY_ERROR;
    }
    else
    {
        VQC_LOG_DEBUG('I', "Certificate Status : %s", OCSP_cert_status_str(certStatus));
        // A revoked entry is still a successful parse: status stays 0, and checkCertificate turns
        // certStatus into the error.
        if (certStatus == V_OCSP_CERTSTATUS_REVOKED)
        {
            VQC_LOG_DEBUG('W', "Revoked Reason : %s", OCSP_crl_reason_str(reason));
        }
    }
    OCSP_BASICRESP_free(basic);
    return status;
}

/*
 * Carries one SCEP enrollment through alternating calls of GetRequestData and ProcessResponse. The
 * first builds the message for the current state and hands out its path; the second joins the HTTP
 * head and body, reads them in the light of the same state and moves it on. A direct run goes
 * through 6, 1, 2, 3, 5, and a PENDING answer adds the loop 3, 4, 3. Initialize has to come first
 * because it creates the peer that messages are built for. The bundle, the request and the key
 * pair live in members between calls, and GetPKCS12 draws on them at the end.
 */
#include "CommonCrypt/SCEP/CCertSCEPEnroller.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/OsVersionInfo.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/SCEP/libscep/ScepExchange.h"
#include "CommonCrypt/SCEP/libscep/ScepLogging.h"
#include "CommonCrypt/SCEP/libscep/ScepPkcs7.h"
#include "StatusCodes.h"

namespace
{
// GetState hands these numbers out and the header initializes m_state with a literal 6, so the
// values must stay as they are. GetRequestData builds a message in 6, 2 and 4; ProcessResponse
// accepts an answer in 1 and 3.
enum State : unsigned int
{
    kCaCertRequested = 1,
    kCaCertsKnown = 2,
    kCertRequested = 3,
    kPending = 4,
    kIssued = 5,
    kInitialized = 6,
};

// The null argument asks about OpenSSL's default library context. Nothing is cached: the
// constructor asks once to choose the hash, and validateCAThumbPrint asks again on each check.
bool fipsMode()
{
    return EVP_default_properties_is_fips_enabled(nullptr) != 0;
}

// Returns a new string, so c_str() of the result lives only until the end of the full expression;
// use it directly inside the log call.
std::string orNotAvailable(const std::string& text)
{
    return text.empty() ? "N/A" : text;
}
} // namespace

// The hash chosen here serves both the PKCS#10 and the SCEP request. It has no setter, so it stays
// fixed for the life of the object.
CCertSCEPEnroller::CCertSCEPEnroller()
    : m_challengePlaceholder(kDefaultChallengePlaceholder),
      m_hashAlgorithm(fipsMode() ? SCEP_HASH_SHA256 : SCEP_HASH_SHA1), m_encryptionAlgorithm(SCEP_CIPHER_DES3)
{
}

CCertSCEPEnroller::~CCertSCEPEnroller()
{
    // These resets set the order of release. Plain member destruction runs against the order of
    // declaration and would free m_request first, ahead of the key pair and the PKCS#10.
    m_requestName.ClearDistName();
    m_keyPair.reset();
    m_certRequest.reset();
    m_request.reset();
    m_peer.reset();
    m_bundle.reset();
}

// An empty password counts as none: generatePKCS10 then sends the placeholder.
void CCertSCEPEnroller::SetChallengePW(std::string& password)
{
    m_challengePassword = SecureString<std::string>(password);
}

void CCertSCEPEnroller::SetChallengePlaceholder(const std::string& placeholder)
{
    m_challengePlaceholder =
        SecureString<std::string>(placeholder.empty() ? std::string(kDefaultChallengePlaceholder) : placeholder);
}

void CCertSCEPEnroller::SetCADomain(std::string& domain)
{
    m_caDomain = domain;
}

void CCertSCEPEnroller::SetCAFingerprint(std::string& fingerprint)
{
    m_caFingerprint = fingerprint;
}

void CCertSCEPEnroller::SetAcceptUnverifiedCA(bool accept)
{
    m_acceptUnverifiedCA = accept;
}

// ProcessResponse returns this value cast to int and uses 0 and -1 for other outcomes, so a delay
// should lie between 1 and the largest int to be told apart from them.
void CCertSCEPEnroller::SetPendingRetryDelay(unsigned int delay)
{
    m_pendingRetryDelay = delay;
}

// Read when generatePrivateKey runs, so a change after that does not affect the key already made.
// The value is not checked here.
void CCertSCEPEnroller::SetKeySize(int bits)
{
    m_keySize = bits;
}

void CCertSCEPEnroller::SetGetCACertCheckExemption(bool exempt)
{
    m_getCACertCheckExemption = exempt;
}

void CCertSCEPEnroller::SetAccessControl(bool accessControl)
{
    m_accessControl.assign(1, static_cast<char>(accessControl ? 1 : 0));
}

// The order of the table, not of the bits, decides the text, which keeps "critical" in front as
// OpenSSL's extension syntax wants it. Flags 0x7 give "critical,digitalSignature,keyEncipherment".
// Bits outside the table are ignored, and with no known bit the text is empty, which
// generatePKCS10 passes on as null.
void CCertSCEPEnroller::SetKeyUsage(int flags)
{
    static constexpr struct
    {
        int bit;
        const char* name;
    } kUsages[] = {{0x2, "critical"},
                   {0x1, "digitalSignature"},
                   {0x8, "nonRepudiation"},
                   {0x4, "keyEncipherment"},
                   {0x10, "dataEncipherment"}};
    m_keyUsage.clear();
    for (const auto& usage : kUsages)
    {
        if ((flags & usage.bit) != 0)
        {
            m_keyUsage += (m_keyUsage.empty() ? "" : ",");
            m_keyUsage += usage.name;
        }
    }
}

// The proxy is stored on the peer, and Initialize replaces the peer, so set the proxy again after
// each Initialize.
long CCertSCEPEnroller::SetProxy(std::string& host, unsigned short port, std::string& user, std::string& password)
{
    if (m_peer == nullptr)
    {
        return CERTSCEPENROLLER_ERROR_NOT_INITIALIZED;
    }
    const int result = scep_peer_proxy_set(m_peer.get(), host.c_str(), port, user.c_str(), password.c_str());
    if (result != SCEP_SUCCESS)
    {
        VQC_LOG_DEBUG('E', "scep_peer_proxy_set failed: %d", result);
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    return 0;
}

long CCertSCEPEnroller::Initialize(std::string& url)
{
    // Set before the steps that can fail, so even a failed call puts the state machine back to its
    // start.
    m_state = kInitialized;
    COpensslUtility::InitOpenSSL(true);
    const int initialized = scep_init();
    if (initialized != SCEP_SUCCESS)
    {
        VQC_LOG_DEBUG('E', "scep_init failed: %d", initialized);
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    m_caUrl = url;
    m_peer = scep_url_to_peer(url.c_str());
    if (m_peer == nullptr)
    {
        VQC_LOG_DEBUG('E', "scep_url_to_peer failed: %d", SCEP_FAILURE);
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    const int logging = scep_logging_set(SCEP_LOG_ERROR, 0);
    if (logging != SCEP_SUCCESS)
    {
        VQC_LOG_RETURN_CODE('E', "scep_logging_set", static_cast<unsigned>(logging), nullptr, nullptr);
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    return 0;
}

// Because the state stays as it was, a following GetRequestData in state 6 still begins with the
// CA certificate request.
long CCertSCEPEnroller::getCACerts()
{
    m_bundle = scep_exchange_GetCaCert(m_peer.get(), m_caDomain.empty() ? nullptr : m_caDomain.c_str());
    // Testing for the CA certificate rather than for the bundle also catches a bundle that holds
    // none.
    if (scep_cacert_get(m_bundle.get()) == nullptr)
    {
        VQC_LOG_DEBUG('E', "scep_exchange_GetCaCert failed: %d", SCEP_FAILURE);
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    // m_bundle stays set when the check fails, so GetCAFingerprint can still report the refused
    // certificate. A non-null GetBundle therefore does not mean that the CA was accepted.
    const long status = validateCAThumbPrint();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertSCEPEnroller::validateCAThumbPrint", status, nullptr, nullptr);
    }
    return status;
}

// Compares whole strings, so a difference in case or separators is a mismatch. With unverified CAs
// accepted and no expected fingerprint, the result is 0 even for a bundle without a CA
// certificate, which is why getCACerts and ProcessResponse test for that certificate first.
long CCertSCEPEnroller::validateCAThumbPrint()
{
    X509* ca = scep_cacert_get(m_bundle.get());
    const std::string sha1 = ca != nullptr ? scep_cert_fingerprint(ca, SCEP_HASH_SHA1) : std::string();
    if (m_caFingerprint.empty())
    {
        if (m_acceptUnverifiedCA)
        {
            VQC_LOG_DEBUG('W', "CA certificate accepted without an expected fingerprint: SHA1 %s",
                          orNotAvailable(sha1).c_str());
            return 0;
        }
        VQC_LOG_DEBUG('E', "No CA certificate fingerprint configured; CA certificate with SHA1 %s not trusted",
                      orNotAvailable(sha1).c_str());
        return CERTSCEPENROLLER_ERROR_CA_THUMBPRINT_MISMATCH;
    }
    // MD5 is not an approved digest under FIPS, so there it stays empty and the emptiness test
    // below takes it out of the comparison.
    const std::string md5 = ca != nullptr && !fipsMode() ? scep_cert_fingerprint(ca, SCEP_HASH_MD5) : std::string();
    if ((!sha1.empty() && m_caFingerprint == sha1) || (!md5.empty() && m_caFingerprint == md5))
    {
        return 0;
    }
    VQC_LOG_DEBUG('E', "CA certificate thumbprint mismatch: expected %s, SHA1 %s, MD5 %s", m_caFingerprint.c_str(),
                  orNotAvailable(sha1).c_str(), orNotAvailable(md5).c_str());
    return CERTSCEPENROLLER_ERROR_CA_THUMBPRINT_MISMATCH;
}

// Without a CA certificate the caller's string keeps its old content; when the hashing fails it is
// left empty.
long CCertSCEPEnroller::GetCAFingerprint(std::string& fingerprint)
{
    X509* ca = scep_cacert_get(m_bundle.get());
    if (ca == nullptr)
    {
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    fingerprint = scep_cert_fingerprint(ca, SCEP_HASH_SHA1);
    if (fingerprint.empty())
    {
        VQC_LOG_RETURN_CODE('E', "scep_cert_fingerprint", CERTSCEPENROLLER_ERROR_UNEXPECTED, nullptr,
                            "failed getting fingerprint");
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    return 0;
}

// Each call makes a new key pair and drops the previous one. It must run before generatePKCS10,
// which takes its key from m_keyPair, and not again once a certificate was requested, since that
// certificate belongs to the key in the PKCS#10.
long CCertSCEPEnroller::generatePrivateKey(scep_request_t* request)
{
    if (request == nullptr)
    {
        return CERTSCEPENROLLER_ERROR_BAD_PARAMETER;
    }
    m_keyPair = rsa_keypair_new(m_keySize);
    if (m_keyPair == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "rsa_keypair_new", CERTSCEPENROLLER_ERROR_UNEXPECTED, nullptr, "SCEP error: %d",
                            SCEP_FAILURE);
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    const int result = scep_request_p7_siginfo_set(request, m_keyPair.get(), nullptr);
    if (result != SCEP_SUCCESS)
    {
        VQC_LOG_RETURN_CODE('E', "scep_request_p7_siginfo_set", CERTSCEPENROLLER_ERROR_UNEXPECTED, nullptr,
                            "SCEP error: %d", result);
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    return 0;
}

long CCertSCEPEnroller::generatePKCS10(scep_request_t* request)
{
    if (request == nullptr)
    {
        return CERTSCEPENROLLER_ERROR_BAD_PARAMETER;
    }
    // Both choices are members, so the reference binds to one of them and no further copy of the
    // password is made.
    const SecureString<std::string>& password =
        m_challengePassword.length() == 0 ? m_challengePlaceholder : m_challengePassword;
    // Needs the key pair from generatePrivateKey. Empty key usage and subject alternative name are
    // passed as null, not as empty strings.
    m_certRequest = p10_enrollment_request_new(
        m_keyPair.get(), static_cast<int>(m_hashAlgorithm), m_requestName.GetSubjectName(), password.c_str(), nullptr,
        m_keyUsage.empty() ? nullptr : m_keyUsage.c_str(), nullptr, nullptr, 0, false,
        m_requestName.GetSubjectAltName().empty() ? nullptr : m_requestName.GetSubjectAltName().c_str());
    if (m_certRequest == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "p10_enrollment_request_new", CERTSCEPENROLLER_ERROR_UNEXPECTED, nullptr, nullptr);
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    const int result = scep_request_p10_request_set(request, m_certRequest.get());
    if (result != SCEP_SUCCESS)
    {
        VQC_LOG_RETURN_CODE('E', "scep_request_p10_request_set", CERTSCEPENROLLER_ERROR_UNEXPECTED, nullptr,
                            "SCEP error: %d", result);
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    return 0;
}

// A failure inside the switch leaves the state alone, so the call can be repeated; in state 2 the
// repeat starts over with a new request and a new key.
long CCertSCEPEnroller::GetRequestData(std::string& path)
{
    path.clear();
    std::string message;
    switch (m_state)
    {
    case kInitialized:
        message = scep_GetCaCert_create_msg(m_peer.get(), m_caDomain.empty() ? nullptr : m_caDomain.c_str());
        if (message.empty())
        {
            VQC_LOG_DEBUG('E', "scep_GetCaCert_create_msg failed");
            return CERTSCEPENROLLER_ERROR_CACERT_REQUEST_FAILED;
        }
        m_state = kCaCertRequested;
        break;
    case kCaCertsKnown:
    {
        // The steps build on one another in m_request: the new request takes the hash, cipher and
        // CA bundle, then comes the signing key, then the PKCS#10. The wrap comes last because it
        // encodes them, and its result is read from m_request->message.
        m_request = scep_request_new(static_cast<int>(m_hashAlgorithm), static_cast<int>(m_encryptionAlgorithm),
                                     m_bundle.get());
        if (m_request == nullptr)
        {
            VQC_LOG_DEBUG('E', "scep_request_new failed: %d", SCEP_FAILURE);
            return CERTSCEPENROLLER_ERROR_UNEXPECTED;
        }
        if (generatePrivateKey(m_request.get()) != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertSCEPEnroller::generatePrivateKey", CERTSCEPENROLLER_ERROR_UNEXPECTED,
                                nullptr, nullptr);
            return CERTSCEPENROLLER_ERROR_UNEXPECTED;
        }
        const long status = generatePKCS10(m_request.get());
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertSCEPEnroller::generatePKCS10", status, nullptr, nullptr);
            return status;
        }
        const int wrapped = scep_request_p7_wrap(m_request.get(), SCEP_MSG_PKCSREQ);
        if (wrapped != SCEP_SUCCESS)
        {
            VQC_LOG_DEBUG('E', "scep_request_p7_wrap failed: %d", wrapped);
            return CERTSCEPENROLLER_ERROR_UNEXPECTED;
        }
        message = scep_pkcs_create_msg(m_peer.get(), m_request->message.data(), m_request->message.size());
        if (message.empty())
        {
            VQC_LOG_DEBUG('E', "scep_pkcs_create_msg failed");
            return CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED;
        }
        m_state = kCertRequested;
        break;
    }
    case kPending:
        // The poll reuses the existing m_request, so the key and the PKCS#10 remain those of the
        // request the CA has pending.
        if (scep_request_p7_wrap(m_request.get(), SCEP_MSG_GETCERTINITIAL) != SCEP_SUCCESS)
        {
            VQC_LOG_DEBUG('E', "scep_request_p7_wrap failed.");
            return CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED;
        }
        message = scep_pkcs_create_msg(m_peer.get(), m_request->message.data(), m_request->message.size());
        if (message.empty())
        {
            VQC_LOG_DEBUG('E', "scep_pkcs_create_msg failed");
            return CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED;
        }
        m_state = kCertRequested;
        break;
    // In states 1, 3 and 5 there is nothing to send: the message stays empty and
    // convertHTTPtoRequest turns that into BAD_PARAMETER.
    default:
        break;
    }
    const long status = convertHTTPtoRequest(message, path);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertSCEPEnroller::convertHTTPtoRequest", status, nullptr, nullptr);
    }
    return status;
}

// retryDelay is written only after head and body were joined; if that fails, the caller's value is
// untouched.
long CCertSCEPEnroller::ProcessResponse(unsigned char* body, unsigned int bodyLength, std::string& head,
                                        int& retryDelay)
{
    std::vector<unsigned char> bytes;
    long status = convertResponsetoHTTP(body, bodyLength, head, bytes);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertSCEPEnroller::convertResponsetoHTTP", status, nullptr, nullptr);
        return status;
    }
    scep_http_reply_t reply;
    reply.raw.assign(bytes.begin(), bytes.end());
    retryDelay = -1;
    // A failure below keeps the state at 1 or 3, where GetRequestData has no message to give. To
    // send a fresh request after it, begin again with Initialize.
    switch (m_state)
    {
    case kCaCertRequested:
        m_bundle = scep_GetCaCert_analyze_response_with_check_policy(reply, m_getCACertCheckExemption);
        if (scep_cacert_get(m_bundle.get()) == nullptr)
        {
            VQC_LOG_DEBUG('E', "scep_exchange_GetCaCert failed: %d", SCEP_FAILURE);
            return CERTSCEPENROLLER_ERROR_CACERT_REQUEST_FAILED;
        }
        status = validateCAThumbPrint();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertSCEPEnroller::validateCAThumbPrint", status, nullptr, nullptr);
            return status;
        }
        m_state = kCaCertsKnown;
        retryDelay = 0;
        return 0;
    case kCertRequested:
    {
        if (m_request == nullptr)
        {
            VQC_LOG_DEBUG('E', "SCEP request is NULL");
            return CERTSCEPENROLLER_ERROR_NULL_POINTER;
        }
        if (scep_analyze_http_response(reply, m_request->replyKind) < 1)
        {
            VQC_LOG_DEBUG('E', "scep_analyze_http_response failed");
            return CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED;
        }
        // Fills m_request->reply. The PKI status is read from there only after unwrapping and
        // verification succeeded.
        const int unwrapped = pkcs7_unwrap_and_verify(reply.payload(), static_cast<std::size_t>(reply.payloadLength),
                                                      m_request->reply, m_request.get());
        if (unwrapped != SCEP_SUCCESS)
        {
            VQC_LOG_RETURN_CODE('E', "pkcs7_unwrap_and_verify", static_cast<unsigned>(unwrapped), nullptr,
                                "Failed to decode pkcs7");
            return CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED;
        }
        switch (m_request->reply.pkiStatus)
        {
        case SCEP_PKISTATUS_SUCCESS:
            m_issuedCert = scep_enrollment_analyze_response(m_request.get());
            if (m_issuedCert == nullptr)
            {
                VQC_LOG_DEBUG('E', "scep_enrollment_analyze_response: cert is NULL");
                return CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED;
            }
            m_state = kIssued;
            return 0;
        case SCEP_PKISTATUS_PENDING:
            // Polling is offered on mobile systems only. Elsewhere a PENDING answer ends the
            // enrollment with its own status code, and the state remains 3.
            if (!IsOsType_Mobile())
            {
                VQC_LOG_DEBUG('E', "pkcs7_unwrap_and_verify: Unsupported SCEP polling mode detected");
                return CERTSCEPENROLLER_ERROR_POLLING_NOT_SUPPORTED;
            }
            // With state 4 the next GetRequestData builds a poll instead of a new request. Waiting
            // for the delay is left to the caller.
            retryDelay = static_cast<int>(m_pendingRetryDelay);
            m_state = kPending;
            return 0;
        default:
            VQC_LOG_RETURN_CODE('E', "pkcs7_unwrap_and_verify", static_cast<unsigned>(m_request->reply.pkiStatus),
                                nullptr, "Failure code returned by CA");
            return CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED;
        }
    }
    default:
        VQC_LOG_DEBUG('E', "Invalid SCEP enrollment state: %u", m_state);
        return CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED;
    }
}

// The buffer is changed only once the PKCS#12 exists: earlier errors leave the old content of out,
// and a failed encoding empties it.
long CCertSCEPEnroller::GetPKCS12(const std::string& password, std::vector<unsigned char>& out)
{
    // Without an issued certificate there is nothing to package: a PKCS#12 of the
    // bare key would look like a finished enrollment.
    if (m_bundle == nullptr || m_issuedCert == nullptr || m_keyPair == nullptr)
    {
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    ScepX509StackPtr caCerts(sk_X509_new_null());
    if (caCerts == nullptr)
    {
        scep_log_openssl_err();
        VQC_LOG_RETURN_CODE('E', "sk_X509_new_null", CERTSCEPENROLLER_ERROR_MEMALLOC_FAILED, nullptr, nullptr);
        return CERTSCEPENROLLER_ERROR_MEMALLOC_FAILED;
    }
    STACK_OF(X509)* certificates = scep_cert_bundle_sk(m_bundle.get());
    // sk_X509_num gives -1 for a null stack, so the loop is then skipped. X509_check_ca gives 0
    // for a certificate that is not a CA, which keeps out registration authority certificates that
    // SCEP may deliver in the same bundle.
    for (int index = 0; index < sk_X509_num(certificates); ++index)
    {
        X509* certificate = sk_X509_value(certificates, index);
        if (X509_check_ca(certificate) != 0 && sk_X509_dup_push(caCerts.get(), certificate) == nullptr)
        {
            return CERTSCEPENROLLER_ERROR_MEMALLOC_FAILED;
        }
    }
    // The first 0 leaves the key's algorithm to the library, while the certificates get the named
    // one; zero iteration counts also mean library defaults. PKCS12_create returns null as well
    // when the certificate does not match the key.
    std::unique_ptr<PKCS12, ScepOpenSslFree<PKCS12_free>> p12(
        PKCS12_create(password.c_str(), nullptr, m_keyPair.get(), m_issuedCert, caCerts.get(), 0,
                      NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 0, 0, 0));
    if (p12 == nullptr)
    {
        scep_log_openssl_err();
        VQC_LOG_DEBUG('E', "PKCS12_create: p12 is NULL");
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    // The call with a null target only measures. The second call writes and moves its pointer past
    // the end, hence the separate variable at.
    const int length = i2d_PKCS12(p12.get(), nullptr);
    out.assign(length > 0 ? static_cast<std::size_t>(length) : 0, 0);
    unsigned char* at = out.data();
    if (length <= 0 || i2d_PKCS12(p12.get(), &at) != length)
    {
        out.clear();
        scep_log_openssl_err();
        VQC_LOG_DEBUG('E', "i2d_PKCS12 failed");
        return CERTSCEPENROLLER_ERROR_UNEXPECTED;
    }
    return 0;
}

// Goes through the pieces between blanks. In "GET /scep?operation=GetCACert HTTP/1.0" the piece
// "GET" is passed over, and the one from index 4 up to 29 begins with "/" and is returned. A full
// URL in that place would not match, as it begins with its scheme.
long CCertSCEPEnroller::convertHTTPtoRequest(std::string& request, std::string& path)
{
    path.clear();
    if (request.empty())
    {
        return CERTSCEPENROLLER_ERROR_BAD_PARAMETER;
    }
    std::size_t start = 0;
    while (start <= request.size())
    {
        std::size_t end = request.find(' ', start);
        if (end == std::string::npos)
        {
            end = request.size();
        }
        // Testing end > start first skips empty pieces from doubled blanks and keeps
        // request[start] from being read when start equals the size.
        if (end > start && request[start] == '/')
        {
            path = request.substr(start, end - start);
            return 0;
        }
        start = end + 1;
    }
    return CERTSCEPENROLLER_ERROR_MALFORMED_REQUEST;
}

// Head and body are joined with nothing in between, so the head must already end with its blank
// line. An answer without a body is refused.
long CCertSCEPEnroller::convertResponsetoHTTP(unsigned char* body, unsigned int bodyLength, std::string& head,
                                              std::vector<unsigned char>& out)
{
    out.clear();
    if (body == nullptr || bodyLength == 0 || head.empty())
    {
        return CERTSCEPENROLLER_ERROR_BAD_PARAMETER;
    }
    out.assign(head.begin(), head.end());
    out.insert(out.end(), body, body + bodyLength);
    return 0;
}

// The names are read when generatePKCS10 runs, so they have to be complete before GetRequestData
// is called in state 2.
void CCertSCEPEnroller::ClearDistName()
{
    m_requestName.ClearDistName();
}

long CCertSCEPEnroller::AddDistNameAttributes(std::string& list)
{
    return m_requestName.AddDistNameAttributes(list);
}

long CCertSCEPEnroller::AddDistNameAttribute(std::string& attribute)
{
    return m_requestName.AddDistNameAttribute(attribute);
}

long CCertSCEPEnroller::AddDistNameAttribute(std::string& key, std::string& value)
{
    return m_requestName.AddDistNameAttribute(key, value);
}

long CCertSCEPEnroller::GetDistNameDER(std::vector<unsigned char>& der)
{
    return m_requestName.GetDistNameDER(der);
}

long CCertSCEPEnroller::SetDistNameDER(std::vector<unsigned char>& der)
{
    return m_requestName.SetDistNameDER(der);
}

// A refused text leaves the earlier value in force and the caller gets no result; call
// validateSubjectAltName first to learn the status.
void CCertSCEPEnroller::SetSubjectAltName(const std::string& subjectAltName)
{
    m_requestName.SetSubjectAltName(subjectAltName);
}

long CCertSCEPEnroller::validateSubjectAltName(const std::string& text)
{
    return CScepRequestName::validateSubjectAltName(text);
}

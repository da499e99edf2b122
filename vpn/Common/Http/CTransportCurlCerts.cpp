// The libcurl transport: the server-certificate decision and the client
// certificate with its signing hooks.

// The private-key operation of a client certificate is done by the certificate
// object, whichever store holds the key: OpenSSL gets the public key, and its RSA
// or EC sign operation is replaced through the EVP_PKEY method calls, which
// OpenSSL 3 marks as deprecated but still honours for the key types they register.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "Api/Config/LocalKLPolicyInfo.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/CCertHelper.h"
#include "CommonCrypt/Certificates/CCertPKCS7.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/CDecodedCertScope.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "StatusCodes.h"

namespace
{

// Decides whether a TLS server certificate is accepted, and lets the client certificate object
// sign for OpenSSL during the handshake. PeerCertVerifyCB leaves its verdict in m_storedCertError,
// which the sending code reads after the transfer. On the client side, readClientSignCapabilities
// has to run before the handshake; ClientCertRequestCB then registers a signing method and tags
// the public key with its transport, and the sign hooks find the transport again through that tag.
// The registered method, the saved original functions and the tag indexes are static, so every
// transport shares them.
constexpr std::uint32_t kConfirmableReasons = 0xFC083F;
// The two masks share no bit. PeerCertVerifyCB passes reasons on to the settings and the user only
// when at least one confirmable bit and no fatal bit is set: 0x01 goes on, 0x41 is refused because
// of its 0x40. Bit 0x200 is in neither mask, so alone it is refused for want of a confirmable bit,
// while 0x201 goes on.
constexpr std::uint32_t kFatalReasons = 0x3F5C0;
constexpr unsigned int kAllStores = CERT_STORE_NSS | CERT_STORE_FILE_USER | CERT_STORE_FILE_MACHINE;

// Verification outcomes the user or the settings may still accept.
bool isRecoverable(long status)
{
    // The offset is taken from the start of family 0x21, and the family is checked as well,
    // because a status of another family could give a matching offset by chance. Offset 0x15 lies
    // in 0x14 to 0x17 and is recoverable; 0x11 falls between the listed values and is final.
    const long index = status - StatusCode(0x21, 0);
    return StatusFamily(status) == 0x21 &&
           (index == 0x10 || index == 0x12 || index == 0x13 || (index >= 0x14 && index <= 0x17) || index == 0x28 ||
            index == 0x2A || (index >= 0x3B && index <= 0x41));
}

// Callers pass their own __func__ and __LINE__, so the log names the place of the event and not
// this helper. The text goes through "%s", which keeps a percent sign in it from being read as a
// format.
void logText(const char* function, unsigned line, char importance, const char* text)
{
    CAppLog::LogDebugMessage(function, VQC_LOG_FILE, line, importance, "%s", text);
}

struct X509Deleter
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
// Frees the members together with the stack. A certificate that has to outlive the stack must
// therefore be duplicated first, as ClientCertRequestCB does for the extra chain.
struct StackDeleter
{
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
} // namespace

// Index of the ex-data slot that ties an RSA or EC key to its transport. It is -1 until the first
// client certificate of that key type is used; after that the same index serves all later
// handshakes, since OpenSSL hands out a new one on each request.
int CTransportCurlStatic::sm_iRSA_KEY_idx = -1;
int CTransportCurlStatic::sm_iEC_KEY_idx = -1;
// The method currently registered with OpenSSL, or null when there is none. It is set only after
// registration has succeeded, so removeSigningMethod never unregisters or frees a method that was
// not added.
EVP_PKEY_METHOD* CTransportCurlStatic::sm_pPKeyMethod = nullptr;

namespace
{
// OpenSSL's own sign functions, saved when the hooks go in. Keys without a transport tag are still
// signed through them, because the replaced method applies to every key of its type that is looked
// up while it is registered. Both are null while no hook is installed.
int (*sm_pfEVPSignInitOrig)(EVP_PKEY_CTX*) = nullptr;
int (*sm_pfEVPSignOrig)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t) = nullptr;
} // namespace

void CTransport::CertificateDeleter::operator()(CCertificate* certificate) const
{
    delete certificate;
}

// Needs a client certificate to be set, as the pointer is used unchecked. Besides filling the
// algorithm list it stores two facts for later callbacks: m_tls13Signing, which
// ClientCertRequestCB consults before offering the certificate, and m_rsaDigestFormat, which tells
// EVPSignCB whether to pad the digest itself.
void CTransportCurlStatic::readClientSignCapabilities(std::string& clientSignatureAlgorithms)
{
    clientSignatureAlgorithms.clear();
    bool tls13Capable = false;
    eRSADigestFormat format = RSA_DIGEST_FORMAT_NONE;
    const long status = GetClientCert()->GetClientSignCapabilities(clientSignatureAlgorithms, tls13Capable, format);
    m_rsaDigestFormat = format;
    // A successful status with an empty list counts as a failure too, and the list is cleared so
    // that a partly filled one is not used by the caller.
    if (status != 0 || clientSignatureAlgorithms.empty())
    {
        VQC_LOG_RETURN_CODE_AS("SslCtxFun", 'E', "CCertificate::GetClientSignCapabilities", status, nullptr, nullptr);
        clientSignatureAlgorithms.clear();
    }
    m_tls13Signing = tls13Capable;
}

// OpenSSL takes 1 as accepted and 0 as refused. Each refusal with a transport at hand also stores
// a cause in m_storedCertError, since libcurl would otherwise report only a general TLS failure;
// with no transport there is nowhere to store it.
int CTransportCurlStatic::PeerCertVerifyCB(X509_STORE_CTX* storeContext, void* object)
{
    auto* transport = static_cast<CTransportCurlStatic*>(object);
    if (transport == nullptr)
    {
        return 0;
    }
    if (storeContext == nullptr)
    {
        transport->m_storedCertError = CTRANSPORT_ERROR_UNKNOWN;
        return 0;
    }

    // The local policy's store restriction applies to the verification itself.
    const LocalKLPolicyInfo& policy = transport->GetPolicyInfo();
    // Exclusions are taken out after the restriction, so they also apply to the restricted mask.
    // If the policy restricts to the machine store and excludes that same store, no store is left.
    unsigned int storeMask = policy.IsRestrictServerCertStore() ? CERT_STORE_FILE_MACHINE : kAllStores;
    storeMask &= ~policy.ExcludeCertStores();

    long error = 0;
    CCertHelper helper(error, storeMask, getUserName());
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper", error, nullptr, nullptr);
        transport->m_storedCertError = error;
        return 0;
    }
    // The handshake has decoded the chain already: each layer below that opens
    // the server certificate again takes it from here.
    std::vector<X509*> decoded = {X509_STORE_CTX_get0_cert(storeContext)};
    // These are borrowed pointers: no reference is taken, and the store context keeps owning the
    // certificates. The scope object built from them lives until the function returns, which
    // covers both OpenCertificate and VerifyServerCertificate.
    if (STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(storeContext))
    {
        for (int i = 0; i < sk_X509_num(untrusted); ++i)
        {
            decoded.push_back(sk_X509_value(untrusted, i));
        }
    }
    const CDecodedCertScope decodedScope(decoded);
    unsigned int derLength = 0;
    unsigned char* der = nullptr;
    error = CCertHelper::X509ToDER(X509_STORE_CTX_get0_cert(storeContext), derLength, der);
    // Ownership is taken before the error check, so a buffer that comes back along with an error
    // is released as well.
    const std::unique_ptr<unsigned char[]> derOwner(der);
    if (error != 0)
    {
        transport->m_storedCertError = error;
        return 0;
    }
    // The previous handshake's certificate is dropped first. If opening the new one fails, the
    // transport then holds none instead of a certificate from another connection.
    transport->setServerCertificate(nullptr);
    CCertificate* serverCertificate = nullptr;
    error = helper.OpenCertificate(derLength, der, serverCertificate);
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::OpenCertificate", error, nullptr, nullptr);
        transport->m_storedCertError = error;
        return 0;
    }
    // The certificate is put on the transport before the pins and the chain are checked, so it is
    // there even when the handshake is refused further down.
    transport->setServerCertificate(serverCertificate);
    error = helper.SetCertificatePinList(transport->GetCertificatePins());
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::SetCertificatePinList", error, nullptr, nullptr);
        transport->m_storedCertError = error;
        return 0;
    }

    // The name is checked against the host of the original URL, not against the address the
    // connection was made to.
    const std::string host = transport->origURL().getHost();
    std::string thumbprint;
    unsigned int reasons = 0;
    error = helper.VerifyServerCertificate(
        storeContext, CERT_CONTEXT_SERVER, host.c_str(), thumbprint, reasons,
        policy.IsOCSPRevocationEnabled() ? CERT_VERIFY_REVOCATION_OCSP : CERT_VERIFY_REVOCATION_NONE, true, storeMask);
    // The reasons are always this handshake's, also when there are none.
    transport->setCertConfirmReasons(reasons);
    // From here the order of the branches is the decision. Fatal results come first, then the
    // Always-On and strict-trust settings, and only what passes all of these is put to the
    // callback. A recoverable error with no reason bits skips the mask test and still reaches the
    // settings and the callback.
    int accepted = 0;
    if (error == 0 && reasons == 0)
    {
        VQC_LOG_DEBUG('I', "Return success from VerifyServerCertificate");
        accepted = 1;
    }
    else if (error != 0 && !isRecoverable(error))
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::VerifyServerCertificate", error, nullptr, nullptr);
    }
    else if (reasons != 0 && ((reasons & kConfirmableReasons) == 0 || (reasons & kFatalReasons) != 0))
    {
        VQC_LOG_DEBUG('E', "An unrecoverable error has been encountered with the received server certificate");
        error = CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED;
    }
    else if (transport->IsAlwaysOnEnabled())
    {
        // Always-On refuses without asking, and has its own error code so that the cause can be
        // told from the strict-trust refusal below.
        error = CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_ALWAYS_ON;
    }
    else if (policy.StrictCertTrustMode())
    {
        error = CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED;
    }
    else if (transport->GetTransportCB() != nullptr)
    {
        const std::vector<unsigned char> derBytes(der, der + derLength);
        // The callback has the last word: 0 accepts the certificate despite the reasons, and any
        // other value becomes the stored error. Without a callback nobody can confirm, so the
        // certificate is refused.
        error = transport->GetTransportCB()->OnPeerCertVerificationError(host, reasons, derBytes);
        if (error != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ITransportCB::OnPeerCertVerificationError", error, nullptr, nullptr);
        }
        accepted = error == 0 ? 1 : 0;
    }
    else
    {
        error = CTRANSPORT_ERROR_PEER_CERT;
    }
    // An empty thumbprint leaves the earlier value in place.
    if (!thumbprint.empty())
    {
        transport->GetPeerCertThumbprint() = thumbprint;
    }
    // An accepted certificate must leave 0 here, even if verification first reported a recoverable
    // error, because performWithRetry fails the request on any other value.
    transport->m_storedCertError = accepted == 1 ? 0 : error;
    return accepted;
}

// Can be called at any time, also when nothing is registered. The method is unregistered before it
// is freed, since OpenSSL's list would otherwise keep a pointer to freed memory. The saved
// originals go with it, so no hook is left pointing at functions from an earlier registration.
void CTransportCurlStatic::removeSigningMethod()
{
    if (sm_pPKeyMethod != nullptr)
    {
        EVP_PKEY_meth_remove(sm_pPKeyMethod);
        EVP_PKEY_meth_free(sm_pPKeyMethod);
        sm_pPKeyMethod = nullptr;
    }
    sm_pfEVPSignInitOrig = nullptr;
    sm_pfEVPSignOrig = nullptr;
}

// Returns 1 with certificate and key handed over, 0 to let the handshake go on without a client
// certificate, and -1 on an internal error. The key handed over holds only the public part; its ex
// data leads EVPSignCB to the transport and so to the object that can sign. Early returns release
// the certificate and key through their unique_ptrs.
int CTransportCurlStatic::ClientCertRequestCB(SSL* ssl, X509** certificate, EVP_PKEY** key)
{
    logText(__func__, __LINE__, 'I', "Client certificate requested by peer");
    if (ssl == nullptr || certificate == nullptr || key == nullptr)
    {
        logText(__func__, __LINE__, 'E', "All parameters are NULL.");
        return -1;
    }
    SSL_CTX* context = SSL_get_SSL_CTX(ssl);
    if (context == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "SSL_get_SSL_CTX", CTRANSPORT_ERROR_NULL_POINTER, nullptr, nullptr);
        return -1;
    }
    // On the client side this is the list of CA names the server sent. A null or empty list means
    // no preference, and the issuer check further down is then skipped.
    const STACK_OF(X509_NAME)* caNames = SSL_get_client_CA_list(ssl);
    if (caNames == nullptr)
    {
        logText(__func__, __LINE__, 'I', "SSL_get_client_CA_list returned NULL");
    }
    auto* transport = static_cast<CTransportCurlStatic*>(SSL_CTX_get_ex_data(context, sm_iSSLCTX_idx));
    if (transport == nullptr)
    {
        logText(__func__, __LINE__, 'E', "Unexpected NULL pointer");
        return -1;
    }
    // Recorded before looking for a certificate, so the transport knows that the server asked even
    // when there is none to offer.
    transport->SetClientAuthCertNeeded();
    CCertificate* clientCert = transport->GetClientCert();
    if (clientCert == nullptr)
    {
        logText(__func__, __LINE__, 'E', "No client certificate.");
        return 0;
    }
    // TLS 1.3 no longer allows PKCS#1 v1.5 signatures in the handshake, so a certificate whose key
    // cannot sign in the required way is held back here instead of failing at the signature.
    if (SSL_version(ssl) == TLS1_3_VERSION && !transport->m_tls13Signing)
    {
        logText(__func__, __LINE__, 'I', "Not signing due to TLS 1.3 unsupported for this client cert");
        return 0;
    }

    unsigned int derLength = 0;
    unsigned char* der = nullptr;
    long status = clientCert->GetCertDERAlloc(derLength, der);
    const std::unique_ptr<unsigned char[]> derOwner(der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::GetCertDERAlloc", status, nullptr, nullptr);
        return -1;
    }
    // d2i_X509 moves the pointer it is given, so it gets a copy and der keeps pointing at the
    // start of the buffer.
    const unsigned char* cursor = der;
    std::unique_ptr<X509, X509Deleter> x509(d2i_X509(nullptr, &cursor, derLength));
    if (!x509)
    {
        logText(__func__, __LINE__, 'E', "d2i_X509 failed");
        return -1;
    }
    std::unique_ptr<EVP_PKEY, KeyDeleter> publicKey(X509_get_pubkey(x509.get()));
    if (!publicKey)
    {
        logText(__func__, __LINE__, 'E', "X509_get_pubkey failed");
        return -1;
    }
    // Has to come before EVP_PKEY_meth_find, which looks through methods added by the application
    // first. With an old hook still registered, the saved "original" functions would be the hooks
    // themselves, and signing an untagged key would recurse without end.
    removeSigningMethod();

    const int keyType = EVP_PKEY_get_base_id(publicKey.get());
    if (keyType == EVP_PKEY_RSA)
    {
        // The index is allocated once and then reused. The get0 call below returns a pointer owned
        // by publicKey, so it is not freed here; the cast is needed because OpenSSL 3 returns it
        // as const, while setting ex data changes the key object.
        if (sm_iRSA_KEY_idx == -1 &&
            (sm_iRSA_KEY_idx = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr)) == -1)
        {
            logText(__func__, __LINE__, 'E', "RSA_get_ex_new_index failed");
            return -1;
        }
        RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(publicKey.get()));
        if (rsa == nullptr)
        {
            logText(__func__, __LINE__, 'E', "EVP_PKEY_get0_RSA failed");
            return -1;
        }
        if (RSA_set_ex_data(rsa, sm_iRSA_KEY_idx, transport) != 1)
        {
            logText(__func__, __LINE__, 'E', "RSA_set_ex_data failed");
            return -1;
        }
    }
    else if (keyType == EVP_PKEY_EC)
    {
        if (sm_iEC_KEY_idx == -1 &&
            (sm_iEC_KEY_idx = EC_KEY_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr)) == -1)
        {
            logText(__func__, __LINE__, 'E', "EC_KEY_get_ex_new_index failed");
            return -1;
        }
        EC_KEY* ecKey = const_cast<EC_KEY*>(EVP_PKEY_get0_EC_KEY(publicKey.get()));
        if (ecKey == nullptr)
        {
            logText(__func__, __LINE__, 'E', "EVP_PKEY_get0_EC_KEY failed");
            return -1;
        }
        if (EC_KEY_set_ex_data(ecKey, sm_iEC_KEY_idx, transport) != 1)
        {
            logText(__func__, __LINE__, 'E', "EC_KEY_set_ex_data failed");
            return -1;
        }
    }
    else
    {
        logText(__func__, __LINE__, 'E', "Unsupported key type");
        return -1;
    }

    EVP_PKEY_METHOD* method = EVP_PKEY_meth_new(keyType, EVP_PKEY_FLAG_AUTOARGLEN);
    const EVP_PKEY_METHOD* defaults = EVP_PKEY_meth_find(keyType);
    if (method == nullptr || defaults == nullptr)
    {
        EVP_PKEY_meth_free(method);
        logText(__func__, __LINE__, 'E', "EVP_PKEY_meth_new failed");
        return -1;
    }
    // The copy brings over every default operation, and only then is the sign pair replaced. In
    // the reverse order the copy would overwrite the hooks.
    EVP_PKEY_meth_copy(method, defaults);
    EVP_PKEY_meth_get_sign(defaults, &sm_pfEVPSignInitOrig, &sm_pfEVPSignOrig);
    EVP_PKEY_meth_set_sign(method, &CTransportCurlStatic::EVPSignInitCB, &CTransportCurlStatic::EVPSignCB);
    // After a successful add, OpenSSL's list refers to the method, so it may be freed only after
    // removal. On failure it is freed directly; sm_pPKeyMethod is still null at that point, so
    // removeSigningMethod just clears the saved originals and does not free it twice.
    if (EVP_PKEY_meth_add0(method) != 1)
    {
        EVP_PKEY_meth_free(method);
        logText(__func__, __LINE__, 'E', "EVP_PKEY_meth_add0 failed");
        removeSigningMethod();
        return -1;
    }
    sm_pPKeyMethod = method;

    std::string subject;
    if (COpenSSLCertUtils::GetX509NameString(X509_get_subject_name(x509.get()), COpenSSLCertUtils::kOneLineFlags,
                                             subject) == 0)
    {
        VQC_LOG_DEBUG('I', "Using client cert: %s", subject.c_str());
    }

    // The chain that goes with the certificate; without one the certificate goes alone.
    std::unique_ptr<STACK_OF(X509), StackDeleter> chain;
    // Uses all stores except the excluded ones; the server store restriction is not applied to the
    // client's chain. A failure from here to the end of the chain lookup is only a warning,
    // because the certificate can be sent alone.
    CCertHelper helper(status, kAllStores & ~transport->GetPolicyInfo().ExcludeCertStores(), getUserName());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CCertHelper", status, nullptr, nullptr);
    }
    else
    {
        CCertPKCS7 bundle(status);
        if (status == 0)
        {
            status = helper.GetCertPKCS7(clientCert, bundle);
        }
        STACK_OF(X509)* stack = nullptr;
        if (status == 0)
        {
            status = bundle.GetX509StackAlloc(stack);
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CCertHelper::GetCertPKCS7", status, nullptr, nullptr);
        }
        chain.reset(stack);
    }

    if (caNames != nullptr && sk_X509_NAME_num(caNames) > 0)
    {
        bool issuerNamed = false;
        // A match on any issuer in the chain is enough. If the server names only a root, and the
        // certificate was issued by an intermediate under that root, the certificate itself does
        // not match, but the intermediate's issuer does.
        const auto named = [caNames](X509* member)
        {
            for (int i = 0; i < sk_X509_NAME_num(caNames); ++i)
            {
                if (X509_NAME_cmp(sk_X509_NAME_value(caNames, i), X509_get_issuer_name(member)) == 0)
                {
                    return true;
                }
            }
            return false;
        };
        issuerNamed = named(x509.get());
        for (int i = 0; chain && !issuerNamed && i < sk_X509_num(chain.get()); ++i)
        {
            issuerNamed = named(sk_X509_value(chain.get(), i));
        }
        if (!issuerNamed)
        {
            VQC_LOG_DEBUG('I', "Issuer not found in CA Names from server for cert: %s", subject.c_str());
            // The certificate is not offered, so the hook is taken out again before the handshake
            // goes on without it.
            removeSigningMethod();
            return 0;
        }
    }

    // Starts at 1 because entry 0 is taken to be the client certificate, which OpenSSL already
    // sends from *certificate. A failure ends the loop but not the handshake: the members added so
    // far are sent.
    for (int i = 1; chain && i < sk_X509_num(chain.get()); ++i)
    {
        X509* member = sk_X509_value(chain.get(), i);
        if (member == nullptr)
        {
            logText(__func__, __LINE__, 'E', "unexpected null pointer in X509 stack");
            break;
        }
        // SSL_CTX_add_extra_chain_cert takes over the certificate on success, while chain frees
        // its own members at the end of this function. Without the copy both would free the same
        // object.
        X509* copy = X509_dup(member);
        if (copy == nullptr || SSL_CTX_add_extra_chain_cert(context, copy) != 1)
        {
            X509_free(copy);
            COpensslUtility::LoadErrorStrings();
            VQC_LOG_DEBUG('E', "SSL_CTX_add_extra_chain_cert %s", ERR_error_string(ERR_get_error(), nullptr));
            break;
        }
    }
    *certificate = x509.release();
    *key = publicKey.release();
    // Both pointers were released just above because OpenSSL owns them once 1 is returned.
    return 1;
}

// A tagged key needs no setup, as EVPSignCB does the whole operation, so it is answered with
// success at once. An untagged RSA or EC key goes to OpenSSL's own init function; where that is
// null, success is returned, just as OpenSSL treats a method without one.
int CTransportCurlStatic::EVPSignInitCB(EVP_PKEY_CTX* keyContext)
{
    if (keyContext == nullptr)
    {
        logText(__func__, __LINE__, 'E', "Unexpected NULL parameter");
        return 0;
    }
    EVP_PKEY* key = EVP_PKEY_CTX_get0_pkey(keyContext);
    if (key != nullptr)
    {
        const int keyType = EVP_PKEY_get_base_id(key);
        if (keyType == EVP_PKEY_RSA)
        {
            const RSA* rsa = EVP_PKEY_get0_RSA(key);
            if (rsa != nullptr && sm_iRSA_KEY_idx != -1 && RSA_get_ex_data(rsa, sm_iRSA_KEY_idx) != nullptr)
            {
                return 1;
            }
        }
        else if (keyType == EVP_PKEY_EC)
        {
            const EC_KEY* ecKey = EVP_PKEY_get0_EC_KEY(key);
            if (ecKey != nullptr && sm_iEC_KEY_idx != -1 && EC_KEY_get_ex_data(ecKey, sm_iEC_KEY_idx) != nullptr)
            {
                return 1;
            }
        }
        else
        {
            logText(__func__, __LINE__, 'E', "Unsupported key type");
            return 0;
        }
    }
    return sm_pfEVPSignInitOrig != nullptr ? sm_pfEVPSignInitOrig(keyContext) : 1;
}

// Signs through the client certificate when the key carries a transport tag and passes every other
// RSA or EC key to the original function. It follows the usual OpenSSL two-step call: a null
// signature asks for the size, a second call fills the buffer. On failure it returns 0, and for
// some causes it also sets a flag that mapCurlError later turns into a specific error.
int CTransportCurlStatic::EVPSignCB(EVP_PKEY_CTX* keyContext, unsigned char* signature, size_t* signatureLength,
                                    const unsigned char* digest, size_t digestLength)
{
    if (keyContext == nullptr)
    {
        logText(__func__, __LINE__, 'E', "Unexpected NULL parameter");
        return 0;
    }
    EVP_PKEY* key = EVP_PKEY_CTX_get0_pkey(keyContext);
    CTransportCurlStatic* transport = nullptr;
    const int keyType = key != nullptr ? EVP_PKEY_get_base_id(key) : EVP_PKEY_NONE;
    if (keyType == EVP_PKEY_RSA && sm_iRSA_KEY_idx != -1 && EVP_PKEY_get0_RSA(key) != nullptr)
    {
        transport = static_cast<CTransportCurlStatic*>(RSA_get_ex_data(EVP_PKEY_get0_RSA(key), sm_iRSA_KEY_idx));
    }
    else if (keyType == EVP_PKEY_EC && sm_iEC_KEY_idx != -1 && EVP_PKEY_get0_EC_KEY(key) != nullptr)
    {
        transport = static_cast<CTransportCurlStatic*>(EC_KEY_get_ex_data(EVP_PKEY_get0_EC_KEY(key), sm_iEC_KEY_idx));
    }
    else if (key != nullptr && keyType != EVP_PKEY_RSA && keyType != EVP_PKEY_EC)
    {
        logText(__func__, __LINE__, 'E', "Unsupported key type");
        return 0;
    }
    if (transport == nullptr)
    {
        return sm_pfEVPSignOrig != nullptr
                   ? sm_pfEVPSignOrig(keyContext, signature, signatureLength, digest, digestLength)
                   : 1;
    }
    if (signatureLength == nullptr)
    {
        logText(__func__, __LINE__, 'E', "Unexpected NULL parameter");
        return 0;
    }
    // The largest signature the key can give, not always the actual length: 256 bytes for a
    // 2048-bit RSA key, 72 for a P-256 key, whose DER signature is often a little shorter.
    const auto keySize = static_cast<size_t>(EVP_PKEY_get_size(key));
    if (signature == nullptr)
    {
        *signatureLength = keySize;
        return 1;
    }
    if (*signatureLength < keySize)
    {
        logText(__func__, __LINE__, 'E', "Signature buffer is too small");
        return 0;
    }
    if (digest == nullptr)
    {
        logText(__func__, __LINE__, 'E', "Unexpected NULL parameter");
        return 0;
    }
    CCertificate* clientCert = transport->GetClientCert();
    if (clientCert == nullptr)
    {
        logText(__func__, __LINE__, 'E', "Unable to retrieve certificate data");
        return 0;
    }
    const EVP_MD* digestType = nullptr;
    if (EVP_PKEY_CTX_get_signature_md(keyContext, &digestType) != 1 || digestType == nullptr)
    {
        logText(__func__, __LINE__, 'E', "Unable to retrieve digest type");
        return 0;
    }
    eHashAlg algorithm = HASH_ALG_NONE;
    // The certificate object wants a hash name, and the digest's length selects it; 36 bytes is
    // the MD5 and SHA-1 pair, 16 plus 20, of older TLS versions. Length alone is ambiguous, as
    // SHA-256 and SHA3-256 both give 32 bytes, so the result is compared below with the digest
    // type set in the context.
    switch (digestLength)
    {
    case 16:
        algorithm = HASH_ALG_MD5;
        break;
    case 20:
        algorithm = HASH_ALG_SHA1;
        break;
    case 32:
        algorithm = HASH_ALG_SHA256;
        break;
    case 36:
        algorithm = HASH_ALG_MD5_SHA1;
        break;
    case 48:
        algorithm = HASH_ALG_SHA384;
        break;
    case 64:
        algorithm = HASH_ALG_SHA512;
        break;
    default:
        VQC_LOG_DEBUG('E', "Unsupported digest length %d bits", static_cast<int>(digestLength * 8));
        return 0;
    }
    const eCertKeyType certKeyType = keyType == EVP_PKEY_RSA ? CERT_KEY_RSA : CERT_KEY_ECDSA;
    const EVP_MD* expected = COpenSSLCertUtils::HashEnumToOpenSSLMD(algorithm, certKeyType);
    if (expected == nullptr || EVP_MD_get_type(expected) != EVP_MD_get_type(digestType))
    {
        logText(__func__, __LINE__, 'E', "Digest type does not match");
        return 0;
    }

    std::vector<unsigned char> toSign(digest, digest + digestLength);
    eRSAPaddingType padding = RSA_PADDING_NONE;
    if (keyType == EVP_PKEY_RSA)
    {
        int rsaPadding = 0;
        EVP_PKEY_CTX_get_rsa_padding(keyContext, &rsaPadding);
        if (rsaPadding == RSA_PKCS1_PADDING)
        {
            padding = RSA_PADDING_PKCS1;
        }
        else if (rsaPadding == RSA_PKCS1_PSS_PADDING)
        {
            padding = RSA_PADDING_PSS;
        }
        else
        {
            logText(__func__, __LINE__, 'E', "Unexpected RSA padding type");
            return 0;
        }
        // Some keys can only do the bare RSA operation. For those the padding is added to the
        // digest here and the certificate object is told to add none; otherwise it gets the plain
        // digest and the padding type. Leaving the padding type set would pad twice.
        if (transport->m_rsaDigestFormat == RSA_DIGEST_FORMAT_PADDED_BLOCK)
        {
            const long status = COpenSSLCertUtils::AddRSAPaddingToDigest(toSign, key, algorithm, padding);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::AddRSAPaddingToDigest", status, nullptr, nullptr);
                return 0;
            }
            padding = RSA_PADDING_NONE;
        }
    }

    std::vector<unsigned char> produced(keySize);
    auto producedLength = static_cast<unsigned int>(keySize);
    const long status = clientCert->SignHash(toSign.data(), static_cast<unsigned int>(toSign.size()), produced.data(),
                                             producedLength, algorithm, padding);
    if (status != 0)
    {
        // The flags outlive this call because OpenSSL reports only a failed handshake.
        // mapCurlError reads them on CURLE_SSL_CONNECT_ERROR to tell a signing failure from a
        // wrong password, and SendRequest clears them before each request.
        if (status == CERTIFICATE_ERROR_PROVIDER_ERROR || status == CERTIFICATE_ERROR_SIGN_FAILED)
        {
            logText(__func__, __LINE__, 'E', "SignHash failed");
            transport->m_signHashError = true;
        }
        else if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
        {
            logText(__func__, __LINE__, 'E', "Bad password");
            transport->m_certPasswordError = true;
        }
        VQC_LOG_RETURN_CODE('E', "CCertificate::SignHash", status, nullptr, nullptr);
        return 0;
    }
    // The certificate object returns the two ECDSA numbers as raw bytes, while TLS carries them
    // DER-encoded. For P-256 the raw form is 64 bytes and the encoded one at most 72, so the
    // buffer is first cut to the length produced and the result is measured again before it is
    // copied.
    if (keyType == EVP_PKEY_EC)
    {
        produced.resize(producedLength);
        std::vector<unsigned char> derSignature;
        const long converted = COpenSSLCertUtils::GetECDSASigFromRawSig(produced, derSignature);
        if (converted != 0 || derSignature.size() > *signatureLength)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetECDSASigFromRawSig", converted, nullptr, nullptr);
            return 0;
        }
        std::copy(derSignature.begin(), derSignature.end(), signature);
        *signatureLength = derSignature.size();
        return 1;
    }
    // An RSA signature is as long as the modulus, so the whole buffer is copied without regard to
    // producedLength.
    std::copy(produced.begin(), produced.end(), signature);
    *signatureLength = keySize;
    return 1;
}

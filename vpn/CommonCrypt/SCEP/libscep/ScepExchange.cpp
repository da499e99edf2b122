/*
 * Carries out SCEP operations with a CA. The plain queries (capabilities, CA certificates, next CA
 * certificates, light CRL) build a GET text, pass it through exchange and send_msg, and hand the
 * reply to a matching analyze function. The signed operations first build and wrap a request;
 * scep_request_send_and_poll then sends it, unwraps the answer and repeats while the CA says
 * PENDING. State shared by the process is the result of scep_init, the legacy provider it loads,
 * and the quick challenge behind its mutex. The capabilities are cached in the peer and also
 * decide how later PKI messages are sent.
 */
#include "CommonCrypt/SCEP/libscep/ScepExchange.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <mutex>

#include "CommonCrypt/SCEP/libscep/ScepHelpers.h"
#include "CommonCrypt/SCEP/libscep/ScepLogging.h"
#include "CommonCrypt/SCEP/libscep/ScepPkcs7.h"

namespace
{
constexpr int kPeerUrlSize = 500;

// One capability: the keyword is matched in the CA's answer and written out by scep_capsstr_new,
// while the name appears only in the log.
struct Capability
{
    int bit;
    const char* keyword;
    const char* name;
};
// The parser takes the first entry whose keyword starts the token, and scep_capsstr_new writes in
// this order. No keyword here is a prefix of another; if one is added that is, the longer keyword
// has to stand first.
constexpr Capability kCapabilities[] = {
    {SCEP_CAPS_GETNEXTCACERT, "GetNextCACert", "SCEP_CAPS_GetNextCACert"},
    {SCEP_CAPS_POSTPKIOPERATION, "POSTPKIOperation", "SCEP_CAPS_POSTPKIOperation"},
    {SCEP_CAPS_CERTPOLICY, "CertPolicy", "SCEP_CAPS_CertPolicy"},
    {SCEP_CAPS_RENEWAL, "Renewal", "SCEP_CAPS_Renewal"},
    {SCEP_CAPS_SHA512, "SHA-512", "SCEP_CAPS_SHA512"},
    {SCEP_CAPS_SHA256, "SHA-256", "SCEP_CAPS_SHA256"},
    {SCEP_CAPS_SHA1, "SHA-1", "SCEP_CAPS_SHA1"},
    {SCEP_CAPS_DES3, "DES3", "SCEP_CAPS_DES3"},
};

// Held by both accessors of g_quickChallenge, so one thread can set the text while another copies
// it.
std::mutex g_quickChallengeLock;
SecureString<std::string> g_quickChallenge(SCEP_DEFAULT_QUICK_CHALLENGE);

void warnAboutLargeRequests(const scep_peer_t* peer)
{
    // Zero-filled, so strstr still meets a terminated string if scep_peer_url_get writes nothing.
    char url[kPeerUrlSize] = {};
    scep_peer_url_get(peer, url, sizeof(url));
    if (std::strstr(url, "mscep.dll") != nullptr)
    {
        scep_log(SCEP_LOG_WARN, "The MS SCEP server has a problem with large requests.");
    }
}

// Sends a GET text and gives the answer, or none (7 or 0 from send_msg).
int exchange(scep_peer_t* peer, const std::string& text, scep_http_reply_t& reply)
{
    // The create functions return an empty text when they cannot build a request, for instance for
    // a null peer. That counts as SCEP_FAILURE, and nothing is sent.
    if (text.empty())
    {
        return SCEP_FAILURE;
    }
    return send_msg(peer, reply, text);
}

// The request of a GetCert or GetCRL PKI message.
ScepRequestPtr pkiRequest(int hash, int cipher, scep_cert_bundle_t* bundle, X509* signerCert, EVP_PKEY* signerKey,
                          int messageType, int replyKind, long serial)
{
    ScepRequestPtr request = scep_request_new(hash, cipher, bundle);
    if (request == nullptr)
    {
        return nullptr;
    }
    // The caller's certificate and key are assigned without raising a reference count here, so
    // they have to stay alive for as long as the request is used.
    request->signerCert = signerCert;
    request->signerKey = signerKey;
    request->messageType = messageType;
    request->replyKind = replyKind;
    request->serial = serial;
    // The transaction id and the fields above are filled in before pkcs7_wrap, because wrapping
    // works from the request alone. A failure at either step drops the half-built request through
    // its smart pointer.
    request->transactionId = scep_transaction_id_create(nullptr);
    if (request->transactionId.empty())
    {
        scep_log(SCEP_LOG_ERROR, "Creating transaction id failed.");
        return nullptr;
    }
    if (pkcs7_wrap(request.get()) != SCEP_SUCCESS)
    {
        scep_log(SCEP_LOG_ERROR, "PKCS7 Wrapping failed.");
        return nullptr;
    }
    return request;
}
// CAs envelope their replies with single DES (cipher selector 2), which OpenSSL
// keeps in its legacy provider. Outside FIPS mode that provider is added beside
// the default one (retaining the fallback to it); a missing module is only logged.
void loadLegacyCiphers()
{
    if (EVP_default_properties_is_fips_enabled(nullptr) != 0)
    {
        return;
    }
    // Unloaded when the process ends, before OpenSSL's own clean-up.
    static const std::unique_ptr<OSSL_PROVIDER, ScepOpenSslFree<OSSL_PROVIDER_unload>> legacy(
        OSSL_PROVIDER_try_load(nullptr, "legacy", 1));
    if (legacy == nullptr)
    {
        // Empties OpenSSL's error queue, so that the failed load is not reported later as the
        // cause of some other error.
        ERR_clear_error();
        scep_log(SCEP_LOG_WARN, "OpenSSL legacy provider not available: DES-enveloped replies cannot be read");
    }
}
} // namespace

int scep_init()
{
    static std::once_flag once;
    // Written only inside call_once, which makes concurrent callers wait until the value is there.
    // A failure of init_oids is kept as well: later calls return it again and do not retry.
    static int result = SCEP_FAILURE;
    std::call_once(once,
                   []
                   {
                       result = init_oids();
                       if (result == SCEP_SUCCESS)
                       {
                           // Neither this step nor the next changes the result, so scep_init still
                           // reports success when the legacy provider is missing.
                           scep_init_rand();
                           loadLegacyCiphers();
                       }
                   });
    return result;
}

int scep_cleanup()
{
    return SCEP_SUCCESS;
}

void scep_quick_challenge_set(const char* text)
{
    std::lock_guard<std::mutex> guard(g_quickChallengeLock);
    // Null restores the default text; an empty string is taken as it is.
    g_quickChallenge = SecureString<std::string>(text != nullptr ? text : SCEP_DEFAULT_QUICK_CHALLENGE);
}

SecureString<std::string> scep_quick_challenge_get()
{
    std::lock_guard<std::mutex> guard(g_quickChallengeLock);
    // Returns a copy made under the lock, so an enrollment keeps using the text it fetched even if
    // another thread sets a new one meanwhile.
    return g_quickChallenge;
}

int send_msg(const scep_peer_t* peer, scep_http_reply_t& reply, const std::string& text)
{
    // No connection object means the CA was not reached. Keeping that apart from a missing answer
    // matters to scep_exchange_GetCaps, which caches a result only in the second case.
    ScepConnectionPtr connection = scep_send_msg(peer, text);
    if (connection == nullptr)
    {
        return SCEP_NOT_CONNECTED;
    }
    std::string answer;
    const bool answered = scep_wait_for_data(*connection, scep_peer_timeout_effective(peer)) > 0 &&
                          scep_read_response(*connection, answer) > 0;
    // Closed before the outcome is looked at, so the answered and the unanswered path both release
    // the connection.
    scep_close_connection(connection);
    if (!answered)
    {
        // Resets the whole reply, so that nothing from an earlier use of the same object can be
        // taken for this answer.
        http_reply_cleanup(reply);
        scep_log(SCEP_LOG_ERROR, "No reply received.");
        return SCEP_FAILURE;
    }
    // Only the raw bytes are filled in here. Status, kind and payload position are set when
    // scep_analyze_http_response runs, which each analyze function does before it reads the
    // payload.
    reply.raw = std::move(answer);
    return SCEP_SUCCESS;
}

ScepConnectionPtr scep_send_p7_nonblock(const scep_request_t* request, const scep_peer_t* peer)
{
    // An empty message means the request was not wrapped yet, so there is nothing to send.
    if (request == nullptr || request->message.empty())
    {
        return nullptr;
    }
    const std::string text = scep_pkcs_create_msg(peer, request->message.data(), request->message.size());
    return text.empty() ? nullptr : scep_send_msg(peer, text);
}

int scep_exchange_GetCaps(scep_peer_t* peer, const char* identifier)
{
    if (peer == nullptr)
    {
        return 0;
    }
    // 0 stands for "not asked yet". A CA that answered without a known capability is stored as
    // SCEP_CAPS_NONE, which is not 0, so it is not asked again.
    if (peer->capabilities != 0)
    {
        return peer->capabilities;
    }
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCAPS (start) =====");
    scep_http_reply_t reply;
    const int sent = exchange(peer, scep_GetCaps_create_msg(peer, identifier), reply);
    if (sent == SCEP_SUCCESS)
    {
        peer->capabilities = scep_GetCaps_analyze_response(reply);
    }
    else if (sent == SCEP_FAILURE)
    {
        peer->capabilities = SCEP_CAPS_NONE;
    }
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCAPS (end) =====");
    return peer->capabilities;
}

int scep_GetCaps_analyze_response(scep_http_reply_t& reply)
{
    if (scep_analyze_http_response(reply, SCEP_REPLY_GETCACAPS) < 0)
    {
        return SCEP_CAPS_NONE;
    }
    // Built from pointer and length, because the payload is a stretch of received bytes with no
    // terminator of its own.
    return scep_GetCaps_parse_caps_str(
        std::string(reinterpret_cast<const char*>(reply.payload()), static_cast<std::size_t>(reply.payloadLength)));
}

// Splits the text at spaces and newlines and collects the bit of each token that starts with a
// known keyword. With "Renewal\r\nSHA-256\r\n" the tokens are "Renewal\r" and "SHA-256\r"; the
// carriage return stays in the token and does no harm, since only the beginning is compared.
int scep_GetCaps_parse_caps_str(const std::string& text)
{
    int bits = 0;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find_first_of(" \n", start);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        const std::string token = text.substr(start, end - start);
        // Steps over the separator. After the last token end equals text.size(), so start passes
        // the end and the loop stops.
        start = end + 1;
        // Two separators in a row give an empty token, which is skipped without being logged as
        // unknown.
        if (token.empty())
        {
            continue;
        }
        bool matched = false;
        for (const Capability& capability : kCapabilities)
        {
            // rfind with position 0 tests for a prefix only; it does not search the rest of the
            // token.
            if (token.rfind(capability.keyword, 0) == 0)
            {
                bits |= capability.bit;
                scep_log(SCEP_LOG_DEBUG, "Found capability: %s", capability.name);
                matched = true;
                break;
            }
        }
        if (!matched)
        {
            scep_log(SCEP_LOG_ERROR, "Unknown capability <%s>", token.c_str());
        }
    }
    if (bits == 0)
    {
        scep_log(SCEP_LOG_DEBUG, "No capabilities found");
        return SCEP_CAPS_NONE;
    }
    return bits;
}

// Writes the keywords in table order, whatever the order in which the CA sent them: Renewal and
// SHA-1 give "Renewal\nSHA-1\n", which scep_GetCaps_parse_caps_str turns back into the same bits.
std::string scep_capsstr_new(int capabilities)
{
    std::string text;
    for (const Capability& capability : kCapabilities)
    {
        if ((capabilities & capability.bit) != 0)
        {
            text += capability.keyword;
            text += "\n";
        }
    }
    return text;
}

ScepBundlePtr scep_exchange_GetCaCert(scep_peer_t* peer, const char* identifier)
{
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCA(start) =====");
    scep_http_reply_t reply;
    ScepBundlePtr bundle;
    if (exchange(peer, scep_GetCaCert_create_msg(peer, identifier), reply) == SCEP_SUCCESS)
    {
        bundle = scep_GetCaCert_analyze_response(reply);
    }
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCA(end) =====");
    return bundle;
}

ScepBundlePtr scep_GetCaCert_analyze_response(scep_http_reply_t& reply)
{
    // The strict form, with allowNonCa false. That flag is used only for a single certificate; an
    // answer holding a PKCS#7 ignores it.
    return scep_GetCaCert_analyze_response_with_check_policy(reply, false);
}

ScepBundlePtr scep_GetCaCert_analyze_response_with_check_policy(scep_http_reply_t& reply, bool allowNonCa)
{
    if (scep_analyze_http_response(reply, SCEP_REPLY_GETCACERT) < 0)
    {
        return nullptr;
    }
    // d2i_* moves the pointer it is given, so a separate variable is passed and the reply's own
    // position stays as it was.
    const unsigned char* at = reply.payload();
    const long length = reply.payloadLength;
    if (reply.kind == SCEP_KIND_CA_RA_CERTS)
    {
        ScepPkcs7Ptr p7(d2i_PKCS7(nullptr, &at, length));
        STACK_OF(X509)* certificates = p7 != nullptr ? find_certs_p7(p7.get()) : nullptr;
        if (certificates == nullptr)
        {
            scep_log(SCEP_LOG_ERROR, "error reading getcacert data");
            ERR_clear_error();
            return nullptr;
        }
        ScepX509StackPtr stack(sk_X509_new_null());
        // Copies the certificates in reverse, so A, B, C in the message become C, B, A in the
        // stack handed to scep_stack_to_bundle.
        for (int index = sk_X509_num(certificates) - 1; stack != nullptr && index >= 0; --index)
        {
            if (sk_X509_dup_push(stack.get(), sk_X509_value(certificates, index)) == nullptr)
            {
                return nullptr;
            }
        }
        ScepBundlePtr bundle = scep_stack_to_bundle(stack.get(), true);
        if (bundle == nullptr)
        {
            return nullptr;
        }
        // The check needs a bundle, and this one is made from the certificates in the same answer,
        // so it can only come after scep_stack_to_bundle.
        if (pkcs7_check_signature(p7.get(), bundle.get()) != SCEP_SUCCESS)
        {
            scep_log(SCEP_LOG_ERROR, "signature on getcacert failed.");
            return nullptr;
        }
        return bundle;
    }
    if (reply.kind == SCEP_KIND_CA_CERT)
    {
        ScepX509Ptr certificate(d2i_X509(nullptr, &at, length));
        if (certificate == nullptr)
        {
            scep_log(SCEP_LOG_ERROR, "error reading getcacert data");
            ERR_clear_error();
            return nullptr;
        }
        return scep_cert_bundle_new_with_check_policy(certificate.get(), nullptr, nullptr, allowNonCa);
    }
    scep_log(SCEP_LOG_ERROR, "Unknown mime type in getca-analyze.");
    return nullptr;
}

ScepBundlePtr scep_exchange_GetNextCaCert(const scep_cert_bundle_t* current, scep_peer_t* peer, const char* identifier)
{
    scep_log(SCEP_LOG_ERROR, "===== SCEP_OPERATION_GETNEXTCA(start) =====");
    const int capabilities = scep_exchange_GetCaps(peer, identifier);
    // Only a known set without the bit ends the exchange here. A set of 0, left when the CA could
    // not be reached, lets the request go out anyway.
    if (capabilities != 0 && (capabilities & SCEP_CAPS_GETNEXTCACERT) == 0)
    {
        scep_log(SCEP_LOG_INFO, "CA does not support GetNextCaCert");
        return nullptr;
    }
    scep_http_reply_t reply;
    ScepBundlePtr bundle;
    if (exchange(peer, scep_GetNextCaCert_create_msg(peer, identifier), reply) == SCEP_SUCCESS)
    {
        bundle = scep_GetNextCaCert_analyze_response(current, reply);
    }
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETNEXTCA(end) =====");
    return bundle;
}

// The answer is a PKCS#7 inside a PKCS#7: the outer one is checked against the current bundle, and
// its content is a second one that carries the new certificates. The outer check comes first, so
// the inner data is not parsed until it has passed.
ScepBundlePtr scep_GetNextCaCert_analyze_response(const scep_cert_bundle_t* current, scep_http_reply_t& reply)
{
    X509* currentCa = scep_cacert_get(current);
    // Checked before the reply is read, because the current CA certificate is needed below to
    // filter the new ones.
    if (currentCa == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "No ca cert in bundle");
        return nullptr;
    }
    if (scep_analyze_http_response(reply, SCEP_REPLY_GETNEXTCACERT) < 0)
    {
        return nullptr;
    }
    const unsigned char* at = reply.payload();
    ScepPkcs7Ptr p7(d2i_PKCS7(nullptr, &at, reply.payloadLength));
    if (p7 == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Could not read next-ca-cert p7-data");
        scep_log_openssl_err();
        return nullptr;
    }
    if (pkcs7_check_signature(p7.get(), current) != SCEP_SUCCESS)
    {
        scep_log(SCEP_LOG_ERROR, "Could not verify next-ca-cert p7-data");
        return nullptr;
    }
    std::vector<unsigned char> content;
    if (!pkcs7_get_content(p7.get(), content))
    {
        scep_log(SCEP_LOG_ERROR, "No payload");
        return nullptr;
    }
    const unsigned char* contentAt = content.data();
    // The inner message is parsed from content, so that vector has to live until d2i_PKCS7 has
    // returned.
    ScepPkcs7Ptr inner(d2i_PKCS7(nullptr, &contentAt, static_cast<long>(content.size())));
    if (inner == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Inner data is not a p7");
        scep_log_openssl_err();
        return nullptr;
    }
    STACK_OF(X509)* certificates = find_certs_p7(inner.get());
    if (certificates == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "P7 has no certificates");
        return nullptr;
    }
    ScepX509StackPtr stack(sk_X509_new_null());
    for (int index = 0; stack != nullptr && index < sk_X509_num(certificates); ++index)
    {
        X509* certificate = sk_X509_value(certificates, index);
        // Drops the current CA certificate and repeats, keeping the order of the rest. With
        // current certificate C, a message holding C, A, B, A leaves A and B: C equals the current
        // one, and the second A is found in the stack.
        bool known = X509_cmp(certificate, currentCa) == 0;
        for (int other = 0; other < sk_X509_num(stack.get()) && !known; ++other)
        {
            known = X509_cmp(sk_X509_value(stack.get(), other), certificate) == 0;
        }
        if (!known && sk_X509_dup_push(stack.get(), certificate) == nullptr)
        {
            return nullptr;
        }
    }
    ScepBundlePtr bundle = scep_stack_to_bundle(stack.get(), true);
    if (bundle == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Could not verify certs and create bundle");
    }
    return bundle;
}

ScepX509CrlPtr scep_exchange_GetCRL_light(scep_peer_t* peer, const char* identifier)
{
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCRL-light (start) =====");
    scep_http_reply_t reply;
    ScepX509CrlPtr crl;
    if (exchange(peer, scep_GetCRL_light_create_msg(peer, identifier), reply) == SCEP_SUCCESS)
    {
        crl = scep_GetCRL_light_analyze_response(reply);
    }
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCRL-light (end) =====");
    return crl;
}

ScepX509CrlPtr scep_GetCRL_light_analyze_response(scep_http_reply_t& reply)
{
    if (scep_analyze_http_response(reply, SCEP_REPLY_GETCRL) < 0)
    {
        scep_log(SCEP_LOG_ERROR, "No reply found.");
        return nullptr;
    }
    // scep_analyze_http_response accepts other content types for SCEP_REPLY_GETCRL, so this is
    // where an answer that is not a bare CRL is turned away.
    if (reply.kind != SCEP_KIND_CRL)
    {
        scep_log(SCEP_LOG_ERROR, "Wrong mime type returned.");
        return nullptr;
    }
    const unsigned char* at = reply.payload();
    ScepX509CrlPtr crl(d2i_X509_CRL(nullptr, &at, reply.payloadLength));
    if (crl == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "CRL could not be parsed.");
        // A parse failure is reported by the null CRL; the queue is emptied so that it does not
        // show up under a later OpenSSL call.
        ERR_clear_error();
    }
    return crl;
}

ScepRequestPtr scep_GetCRL_create_request(int hash, int cipher, scep_cert_bundle_t* bundle, X509* signerCert,
                                          EVP_PKEY* signerKey)
{
    // The serial is passed as 0; scep_exchange_GetCert is the caller that supplies a real one.
    return pkiRequest(hash, cipher, bundle, signerCert, signerKey, SCEP_MSG_GETCRL, SCEP_REPLY_GETCRL, 0);
}

// Fetches the CRL through a signed PKI message, unlike the light variant, which sends a plain GET.
// The checks form one else-if chain, so the closing log line is reached on every path and failures
// come back as a null CRL.
ScepX509CrlPtr scep_exchange_GetCRL(scep_peer_t* peer, int hash, int cipher, scep_cert_bundle_t* bundle,
                                    X509* signerCert, EVP_PKEY* signerKey)
{
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCRL (start) =====");
    ScepX509CrlPtr crl;
    ScepRequestPtr request;
    if (hash == 0 || cipher == 0)
    {
        scep_log(SCEP_LOG_ERROR, "Encryption or signature algorithm not provided.");
    }
    else if (signerCert == nullptr || signerKey == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Missing certs or key.");
    }
    else if ((request = scep_GetCRL_create_request(hash, cipher, bundle, signerCert, signerKey)) == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Couldn't make getcrl request.");
    }
    else
    {
        // With 0 attempts the message is sent once: a PENDING answer is returned at once and ends
        // in the last branch below, as a failure. The time-out of 0 selects the default.
        const int result = scep_request_send_and_poll(request.get(), peer, 0, 0, 0);
        if (result == SCEP_SUCCESS)
        {
            X509_CRL* found = find_crl_p7(request->reply.certificates.get());
            // The CRL that was found belongs to the request's reply, which is freed when this
            // function returns, so the caller gets a duplicate of its own.
            crl.reset(found != nullptr ? X509_CRL_dup(found) : nullptr);
            if (crl == nullptr)
            {
                scep_log(SCEP_LOG_ERROR, "No crl found in reply!");
            }
        }
        else if (result == SCEP_CA_FAILURE)
        {
            scep_log(SCEP_LOG_ERROR, "Getcrl failed: %s", scep_failinfo_get(request.get()));
        }
        else
        {
            scep_log(SCEP_LOG_ERROR, "Sending and polling getcrl failed!");
        }
    }
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCRL (end) =====");
    return crl;
}

ScepX509Ptr scep_exchange_GetCert(scep_peer_t* peer, int hash, int cipher, scep_cert_bundle_t* bundle, X509* signerCert,
                                  EVP_PKEY* signerKey, long serial)
{
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCERT (start) =====");
    ScepX509Ptr certificate;
    ScepRequestPtr request;
    if (hash == 0 || cipher == 0)
    {
        scep_log(SCEP_LOG_ERROR, "Encryption or signature algorithm not provided.");
    }
    else if (scep_enccert_get(bundle) == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "No encrytion cert available.");
    }
    else if ((request = pkiRequest(hash, cipher, bundle, signerCert, signerKey, SCEP_MSG_GETCERT, SCEP_REPLY_GETCERT,
                                   serial)) != nullptr)
    {
        const int result = scep_request_send_and_poll(request.get(), peer, 0, 0, 0);
        if (result == SCEP_SUCCESS)
        {
            X509* found = scep_GetCert_analyze_response(request.get());
            // Duplicated because the request, and the reply inside it, is freed on return.
            certificate.reset(found != nullptr ? X509_dup(found) : nullptr);
        }
        else if (result == SCEP_CA_FAILURE)
        {
            scep_log(SCEP_LOG_ERROR, "Getcert failed: %s", scep_failinfo_get(request.get()));
        }
        else
        {
            scep_log(SCEP_LOG_ERROR, "Sending and polling getcert failed!");
        }
    }
    scep_log(SCEP_LOG_INFO, "===== SCEP_OPERATION_GETCERT (end) =====");
    return certificate;
}

scep_quick_request_t scep_enroll_quick(const char* subject, int bits, int hash, int cipher, scep_cert_bundle_t* bundle)
{
    scep_quick_request_t quick;
    quick.request = scep_request_new(hash, cipher, bundle);
    // The request is tested before anything else uses it. Returning an empty struct frees what was
    // made so far, so callers need only look at the request pointer.
    if (quick.request == nullptr || subject == nullptr || *subject == '\0')
    {
        return {};
    }
    const SecureString<std::string> challenge = scep_quick_challenge_get();
    quick.key = rsa_keypair_new(bits);
    // The || chain fixes the order: subject, challenge, key pair and signer are set before the
    // wrap that uses them, and the first failure stops the rest. The new key has no certificate
    // yet, hence the null signer certificate.
    if (scep_request_p10_subject_name_set(quick.request.get(), subject) != SCEP_SUCCESS ||
        scep_request_p10_challenge_password_set(quick.request.get(), challenge.c_str()) != SCEP_SUCCESS ||
        quick.key == nullptr || scep_request_p10_keypair_set(quick.request.get(), quick.key.get()) != SCEP_SUCCESS ||
        scep_request_p7_siginfo_set(quick.request.get(), quick.key.get(), nullptr) != SCEP_SUCCESS ||
        scep_request_p7_wrap(quick.request.get(), SCEP_MSG_PKCSREQ) != SCEP_SUCCESS)
    {
        return {};
    }
    return quick;
}

// Builds the same kind of request as scep_enroll_quick, but takes the subject from the existing
// certificate, reuses its key and signs with that certificate. The message type is PKCSREQ here
// too, so polling goes on with GETCERTINITIAL.
ScepRequestPtr scep_re_enroll_quick(X509* certificate, EVP_PKEY* key, int hash, int cipher, scep_cert_bundle_t* bundle)
{
    ScepRequestPtr request = scep_request_new(hash, cipher, bundle);
    if (request == nullptr || certificate == nullptr || key == nullptr)
    {
        return nullptr;
    }
    const SecureString<std::string> challenge = scep_quick_challenge_get();
    // X509_get_subject_name returns a pointer into the certificate, which is why the name is not
    // freed here.
    if (scep_request_p10_subject_x509_name_set(request.get(), X509_get_subject_name(certificate)) != SCEP_SUCCESS ||
        scep_request_p10_challenge_password_set(request.get(), challenge.c_str()) != SCEP_SUCCESS ||
        scep_request_p10_keypair_set(request.get(), key) != SCEP_SUCCESS ||
        scep_request_p7_siginfo_set(request.get(), key, certificate) != SCEP_SUCCESS ||
        scep_request_p7_wrap(request.get(), SCEP_MSG_PKCSREQ) != SCEP_SUCCESS)
    {
        return nullptr;
    }
    return request;
}

// Each pass opens a new connection, sends the wrapped message and judges the answer; only PENDING,
// or a poll that timed out, leads to another pass. With 3 attempts, an interval of 60 and a CA
// that stays PENDING, it sends three times, sleeps 60 seconds twice and returns SCEP_PENDING. With
// 0 or 1 attempts it sends once and does not sleep.
int scep_request_send_and_poll(scep_request_t* request, scep_peer_t* peer, int interval, int attempts, int timeout)
{
    if (request == nullptr || peer == nullptr || request->replyKind == 0)
    {
        return SCEP_FAILURE;
    }
    for (int attempt = 1;; ++attempt)
    {
        const bool first = attempt == 1;
        // What to return when no answer comes. On the first pass the CA was not reached; on a
        // later one it has already said PENDING, so the request is still reported as open.
        const int unanswered = first ? SCEP_NOT_CONNECTED : SCEP_PENDING;
        ScepConnectionPtr connection = scep_send_p7_nonblock(request, peer);
        if (connection == nullptr)
        {
            scep_log(SCEP_LOG_ERROR, "Could not open connection or send data.");
            return unanswered;
        }
        const int ready = scep_wait_for_data(*connection, timeout);
        if (ready < 0)
        {
            scep_log(SCEP_LOG_ERROR, "Could not open connection or send data.");
            return unanswered;
        }
        if (ready == 0)
        {
            // A poll that timed out is repeated without a further sleep, as the wait has already
            // taken its time. The first message is not repeated this way.
            if (!first && attempt < attempts)
            {
                continue;
            }
            return unanswered;
        }
        scep_http_reply_t reply;
        scep_read_response(*connection, reply.raw);
        scep_close_connection(connection);
        // The connection became readable but brought no bytes. The text read decides this, so the
        // return value of scep_read_response is not needed.
        if (reply.raw.empty())
        {
            scep_log(SCEP_LOG_ERROR, "No response read.");
            warnAboutLargeRequests(peer);
            return unanswered;
        }
        if (scep_analyze_http_response(reply, request->replyKind) < 0)
        {
            scep_log(SCEP_LOG_ERROR, "Analyzing http reply failed.");
            return SCEP_FAILURE;
        }
        // The HTTP status is looked at only after the content type has passed. A status line
        // without a code leaves -1 and is refused here as well.
        if (reply.status != 200)
        {
            scep_log(SCEP_LOG_ERROR, "Server returned %d", reply.status);
            return SCEP_FAILURE;
        }
        scep_log(SCEP_LOG_INFO, "valid response from server");
        const int unwrapped = pkcs7_unwrap_and_verify(reply.payload(), static_cast<std::size_t>(reply.payloadLength),
                                                      request->reply, request);
        if (unwrapped != SCEP_SUCCESS)
        {
            return unwrapped;
        }
        switch (request->reply.pkiStatus)
        {
        case SCEP_PKISTATUS_SUCCESS:
            return SCEP_SUCCESS;
        case SCEP_PKISTATUS_FAILURE:
            // Only a failInfo from 0 to 4 counts as the CA's own refusal, which callers can put
            // into words with scep_failinfo_get. Other values give SCEP_FAILURE, like an unusable
            // answer.
            return request->reply.failInfo >= 0 && request->reply.failInfo <= 4 ? SCEP_CA_FAILURE : SCEP_FAILURE;
        case SCEP_PKISTATUS_PENDING:
            break;
        default:
            scep_log(SCEP_LOG_ERROR, "unknown pkiStatus");
            return SCEP_FAILURE;
        }
        // Checked before rewrapping and sleeping, so the last attempt returns without a pointless
        // wait.
        if (attempt >= attempts)
        {
            return SCEP_PENDING;
        }
        bool rewrapFailed = false;
        // Once the CA has the enrollment request, it is asked about it with GETCERTINITIAL. Other
        // message types, such as GETCRL, are sent again without being rewrapped.
        if (request->messageType == SCEP_MSG_PKCSREQ &&
            scep_request_p7_wrap(request, SCEP_MSG_GETCERTINITIAL) != SCEP_SUCCESS)
        {
            scep_log(SCEP_LOG_ERROR, "Recreating pkcs7 inside send_and_poll failed.");
            rewrapFailed = true;
        }
        scep_log(SCEP_LOG_ERROR, "waiting for %d secs", interval);
        scep_sleep(interval);
        scep_log(SCEP_LOG_ERROR, "requesting certificate attempt #%d", attempt);
        // A failed rewrap is only noted above and returned here, after the interval has passed, so
        // the old message is not sent again.
        if (rewrapFailed)
        {
            return SCEP_FAILURE;
        }
    }
}

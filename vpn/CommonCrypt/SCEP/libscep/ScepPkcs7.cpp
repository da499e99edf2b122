/*
 * Builds signed and enveloped SCEP requests and reads a CA's replies to them. On the way out, the
 * body for the message type is enciphered for the bundle's encryption certificate, then signed
 * together with the transaction id, message type and sender nonce. On the way in, the signature,
 * id, type and nonce are checked against the same request before the status and certificates are
 * taken. The request must therefore keep its transactionId, senderNonce and signerKey between
 * wrapping and unwrapping. The analyze functions then pick the wanted certificate from
 * request->reply.
 */
#include "CommonCrypt/SCEP/libscep/ScepPkcs7.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <charconv>
#include <cstring>

#include "CommonCrypt/SCEP/libscep/ScepHelpers.h"
#include "CommonCrypt/SCEP/libscep/ScepLogging.h"

namespace
{
constexpr std::size_t kNonceBytes = 16;
constexpr long kSignerCertSeconds = 525600;
constexpr std::size_t kSerialCharacters = 32;

// Lets a BIO sit in a unique_ptr, so that the many early returns below release it.
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, ScepOpenSslFree<ASN1_INTEGER_free>>;

std::vector<unsigned char> bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The data pointer refers to the BIO's own memory, so the bytes are copied and outlive it. An
    // empty BIO and a failed query both give an empty vector.
    return length > 0 ? std::vector<unsigned char>(data, data + length) : std::vector<unsigned char>();
}

// Adds one signed attribute; false (logged) on failure.
bool addSignedAttribute(PKCS7_SIGNER_INFO* signer, int nid, int type, const unsigned char* bytes, std::size_t length)
{
    ASN1_STRING* value = ASN1_STRING_type_new(type);
    if (value == nullptr || ASN1_STRING_set(value, bytes, static_cast<int>(length)) != 1 ||
        PKCS7_add_signed_attribute(signer, nid, type, value) != 1)
    {
        // The string is freed only on this path: once the attribute has been added, the signer
        // info owns it.
        ASN1_STRING_free(value);
        scep_log(SCEP_LOG_ERROR, "error adding attribute %s", OBJ_nid2sn(nid));
        return false;
    }
    return true;
}

bool addPrintable(PKCS7_SIGNER_INFO* signer, int nid, const std::string& text)
{
    return addSignedAttribute(signer, nid, V_ASN1_PRINTABLESTRING, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size());
}

// A decimal PrintableString attribute as a number; false when absent or not a number.
bool decimalAttribute(const STACK_OF(X509_ATTRIBUTE) * attributes, int nid, int& value)
{
    std::vector<unsigned char> bytes;
    if (!scep_attribute_get(attributes, nid, V_ASN1_PRINTABLESTRING, bytes))
    {
        return false;
    }
    const char* first = reinterpret_cast<const char*>(bytes.data());
    const char* last = first + bytes.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be a number, so "3x" is refused although value has already become 3.
    // Callers must use value only after true.
    return error == std::errc() && end == last;
}

// The body of the request for its message type; empty (logged) on failure.
std::vector<unsigned char> requestBody(const scep_request_t& request)
{
    // May be null here; only the message types that take a name from this certificate check it.
    X509* encryption = scep_enccert_get(request.bundle);
    BioPtr output(BIO_new(BIO_s_mem()));
    if (output == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "could not malloc");
        return {};
    }
    switch (request.messageType)
    {
    case SCEP_MSG_PKCSREQ:
        // The body of a PKCSReq is the certificate request itself in DER form.
        if (request.certRequest == nullptr || i2d_X509_REQ_bio(output.get(), request.certRequest) != 1)
        {
            scep_log(SCEP_LOG_ERROR, "error writing certificate request in bio");
            return {};
        }
        return bioBytes(output.get());
    case SCEP_MSG_GETCERTINITIAL:
    {
        if (encryption == nullptr || request.certRequest == nullptr)
        {
            scep_log(SCEP_LOG_ERROR, "error setting GetCertInitial data");
            return {};
        }
        // A poll for a pending certificate names it by the issuer of the encryption certificate
        // and the subject of the original request, so that request must still be at hand.
        std::vector<unsigned char> body = i2d_PKCS7_ISSUER_AND_SUBJECT(X509_get_issuer_name(encryption),
                                                                       X509_REQ_get_subject_name(request.certRequest));
        if (body.empty())
        {
            scep_log(SCEP_LOG_ERROR, "error writing GetCertInitial data in bio");
        }
        return body;
    }
    case SCEP_MSG_GETCERT:
    case SCEP_MSG_GETCRL:
    {
        // GetCRL sends the fixed serial 1 and ignores request.serial, so the zero check below can
        // only stop a GetCert whose serial was not set.
        const long serial = request.messageType == SCEP_MSG_GETCRL ? 1 : request.serial;
        if (serial == 0)
        {
            scep_log(SCEP_LOG_ERROR, "Getcert needs a serial number and none set.");
            return {};
        }
        std::unique_ptr<PKCS7_ISSUER_AND_SERIAL, ScepOpenSslFree<PKCS7_ISSUER_AND_SERIAL_free>> body(
            PKCS7_ISSUER_AND_SERIAL_new());
        // X509_NAME_set stores a copy of the name, so freeing the body does not touch the
        // certificate.
        if (encryption == nullptr || body == nullptr ||
            X509_NAME_set(&body->issuer, X509_get_issuer_name(encryption)) != 1 ||
            ASN1_INTEGER_set(body->serial, serial) != 1)
        {
            scep_log(SCEP_LOG_ERROR, "error converting serial");
            return {};
        }
        unsigned char* der = nullptr;
        // With a null output pointer OpenSSL allocates the buffer itself; it is copied and then
        // has to be released with OPENSSL_free.
        const int length = i2d_PKCS7_ISSUER_AND_SERIAL(body.get(), &der);
        if (length <= 0)
        {
            scep_log(SCEP_LOG_ERROR, "error writing GetCert data in bio");
            return {};
        }
        std::vector<unsigned char> bytes(der, der + length);
        OPENSSL_free(der);
        return bytes;
    }
    default:
        scep_log(SCEP_LOG_ERROR, "flush failed.");
        return {};
    }
}

// The serial number of the self-signed signer: the first 32 characters of the
// transaction id as an unsigned big-endian number.
IntegerPtr signerSerial(const std::string& transactionId)
{
    // The characters' byte values are used, not the digits they may show: the id "AB" gives
    // 0x4142, that is 16706. At most 32 characters keep the number within 256 bits.
    const std::size_t count = std::min(transactionId.size(), kSerialCharacters);
    std::unique_ptr<BIGNUM, ScepOpenSslFree<BN_free>> number(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(transactionId.data()), static_cast<int>(count), nullptr));
    return IntegerPtr(number != nullptr ? BN_to_ASN1_INTEGER(number.get(), nullptr) : nullptr);
}

// Marks the reply unreadable and gives 8.
int unparsable(scep_reply_info_t& reply, const char* text)
{
    scep_log(SCEP_LOG_ERROR, "%s", text);
    scep_log(SCEP_LOG_ERROR, "Reply could not be parsed");
    reply.pkiStatus = SCEP_PKISTATUS_NONE;
    return SCEP_PKCS7_FAILURE;
}
} // namespace

// Completes an enrollment request step by step and then wraps it. Whatever the caller supplied is
// used as it is; a missing certificate request, transaction id or signer certificate is made here
// and stored in the request, so a later GetCertInitial call on the same object reuses them.
// Returns SCEP_SUCCESS or 0, while pkcs7_wrap reports failure as SCEP_PKCS7_FAILURE.
int scep_request_p7_wrap(scep_request_t* request, int type)
{
    if (request == nullptr)
    {
        return 0;
    }
    if (type != SCEP_MSG_PKCSREQ && type != SCEP_MSG_GETCERTINITIAL)
    {
        scep_log(SCEP_LOG_ERROR, "Bad request-type.");
        return 0;
    }
    if (request->replyKind != SCEP_REPLY_ENROLL)
    {
        scep_log(SCEP_LOG_ERROR, "Passed in a request that is not an enrollment request.");
        return 0;
    }
    if (scep_enccert_get(request->bundle) == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "scep_enroll needs an encryption cert.");
        return 0;
    }
    if (request->hash == 0 || request->cipher == 0)
    {
        scep_log(SCEP_LOG_ERROR, "Encryption or signature algorithm not provided.");
        return 0;
    }
    if (request->certRequest == nullptr)
    {
        // Building the certificate request here needs a subject, a key and a challenge password
        // that has been set; an optional without a value is refused, an empty string is not.
        if (request->subject == nullptr || !request->challengePassword.has_value() || request->requestKey == nullptr)
        {
            return 0;
        }
        request->ownCertRequest = p10_enrollment_request_new(
            request->requestKey, request->hash, request->subject.get(), request->challengePassword->c_str(),
            request->p10Authz.get(), request->keyUsage ? request->keyUsage->c_str() : nullptr,
            request->extendedKeyUsage ? request->extendedKeyUsage->c_str() : nullptr,
            request->basicConstraints ? request->basicConstraints->c_str() : nullptr, request->validity, false,
            nullptr);
        if (request->ownCertRequest == nullptr)
        {
            return 0;
        }
        // certRequest only borrows the object that ownCertRequest holds, so whoever replaces the
        // owner must reset this pointer too. signerCert and ownSignerCert below are tied in the
        // same way.
        request->certRequest = request->ownCertRequest.get();
    }
    // Later steps depend on this field: it selects the body, is sent as a signed attribute, and is
    // checked again by scep_enrollment_analyze_response.
    request->messageType = type;
    if (request->transactionId.empty())
    {
        // The id is derived from the certificate request, so this must follow its creation. An id
        // already present is kept, which lets a poll carry the id of the enrollment it asks about.
        request->transactionId = scep_transaction_id_create(request->certRequest);
        if (request->transactionId.empty())
        {
            return 0;
        }
    }
    if (request->signerKey == nullptr)
    {
        return 0;
    }
    if (request->signerCert == nullptr)
    {
        // The self-signed certificate takes its serial from the transaction id and its subject
        // from the certificate request, so both must be settled first. It is signed with
        // signerKey, the key that later deciphers the reply.
        IntegerPtr serial = signerSerial(request->transactionId);
        request->ownSignerCert =
            scep_x509_selfsigned_create(serial.get(), X509_REQ_get_subject_name(request->certRequest),
                                        request->signerKey, kSignerCertSeconds, request->hash);
        if (request->ownSignerCert == nullptr)
        {
            return 0;
        }
        request->signerCert = request->ownSignerCert.get();
    }
    if (pkcs7_wrap(request) != SCEP_SUCCESS)
    {
        scep_log(SCEP_LOG_ERROR, "PKCS7 Wrapping failed.");
        return 0;
    }
    return SCEP_SUCCESS;
}

// Turns a completed request into the message to send: body, then envelope, then signature, with
// the result in request->message. It takes every message type that requestBody knows, but creates
// no certificate request, id or signer, so those must be set beforehand.
int pkcs7_wrap(scep_request_t* request)
{
    if (request == nullptr)
    {
        return SCEP_PKCS7_FAILURE;
    }
    if (request->transactionId.empty())
    {
        scep_log(SCEP_LOG_ERROR, "No transaction ID in request.");
        return SCEP_PKCS7_FAILURE;
    }
    const std::vector<unsigned char> body = requestBody(*request);
    // An empty vector is the failure sign of both the body and the envelope step; the reason has
    // already been logged there.
    if (body.empty())
    {
        return SCEP_PKCS7_FAILURE;
    }
    const std::vector<unsigned char> envelope =
        inner_pkcs7_encrypt(body.data(), body.size(), scep_enccert_get(request->bundle), scep_encalg(request->cipher));
    if (envelope.empty())
    {
        return SCEP_PKCS7_FAILURE;
    }
    // The nonce is stored in the request because pkcs7_unwrap_and_verify compares the reply's
    // recipient nonce with it. One that is already set is sent as it is.
    if (!request->senderNonce.has_value())
    {
        request->senderNonce = scep_nonce_create(kNonceBytes, nullptr);
        if (!request->senderNonce.has_value())
        {
            return SCEP_PKCS7_FAILURE;
        }
    }
    print_nonce(*request->senderNonce, "Sender Nonce before send");
    if (request->signerKey == nullptr)
    {
        return SCEP_PKCS7_FAILURE;
    }
    // A request answers nothing, so no recipient nonce is passed, and the status -1 keeps
    // pkiStatus and failInfo out of the attributes. A null signer certificate is caught inside the
    // call.
    return pkcs7_wrap_data(envelope, &*request->senderNonce, nullptr, -1, 0, scep_hashalg(request->hash),
                           request->signerCert, request->signerKey, request->transactionId, request->p7Authz.get(),
                           request->messageType, request->message);
}

// Enciphers the bytes for one recipient and returns the DER of the enveloped PKCS#7, or an empty
// vector on failure. Only the holder of the recipient's private key can open it, so the sender
// cannot read its own envelope back.
std::vector<unsigned char> inner_pkcs7_encrypt(const unsigned char* bytes, std::size_t length, X509* recipient,
                                               const EVP_CIPHER* cipher)
{
    scep_log(SCEP_LOG_DEBUG, "creating inner PKCS#7");
    scep_log(SCEP_LOG_DEBUG, "data payload size: %d bytes", static_cast<int>(length));
    ScepX509StackPtr recipients(sk_X509_new_null());
    if (recipients == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "error creating certificate stack");
        return {};
    }
    if (recipient == nullptr || sk_X509_dup_push(recipients.get(), recipient) == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "error adding recipient encryption certificate");
        return {};
    }
    // The BIO reads straight from the caller's bytes without copying them, so they must stay in
    // place until the encryption is done.
    BioPtr input(BIO_new_mem_buf(bytes, static_cast<int>(length)));
    if (input == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "error creating data bio");
        return {};
    }
    // PKCS7_BINARY keeps OpenSSL from translating line ends, which would damage DER content. A
    // null cipher takes the same failure path as a failed encryption.
    ScepPkcs7Ptr envelope(cipher != nullptr ? PKCS7_encrypt(recipients.get(), input.get(), cipher, PKCS7_BINARY)
                                            : nullptr);
    if (envelope == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "request payload encrypt failed");
        scep_log_openssl_err();
        return {};
    }
    scep_log(SCEP_LOG_INFO, "successfully encrypted payload");
    unsigned char* der = nullptr;
    const int derLength = i2d_PKCS7(envelope.get(), &der);
    if (derLength <= 0)
    {
        scep_log(SCEP_LOG_ERROR, "error writing encrypted data");
        return {};
    }
    std::vector<unsigned char> out(der, der + derLength);
    OPENSSL_free(der);
    scep_log(SCEP_LOG_DEBUG, "envelope size: %d bytes", derLength);
    return out;
}

// Signs content with the SCEP attributes and writes the DER to out, which is emptied first and
// stays empty on failure. recipientNonce and authz are left out when null, pkiStatus when it is
// negative, and failInfo unless the status is FAILURE, so the same routine can write requests and
// replies.
int pkcs7_wrap_data(const std::vector<unsigned char>& content, const scep_nonce_t* senderNonce,
                    const scep_nonce_t* recipientNonce, int pkiStatus, int failInfo, const EVP_MD* digest,
                    X509* certificate, EVP_PKEY* key, const std::string& transactionId, const scep_authz_t* authz,
                    int messageType, std::vector<unsigned char>& out)
{
    out.clear();
    if (content.empty() || digest == nullptr || certificate == nullptr || key == nullptr || senderNonce == nullptr ||
        messageType < 0)
    {
        scep_log(SCEP_LOG_DEBUG, "missing parameters");
        return SCEP_PKCS7_FAILURE;
    }
    scep_log(SCEP_LOG_DEBUG, "creating outer PKCS#7");
    // PKCS7_PARTIAL gives an open structure without signer or content. The order from here on is
    // fixed: add the signer, add its attributes, then finalize.
    ScepPkcs7Ptr signedData(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, PKCS7_PARTIAL | PKCS7_BINARY));
    if (signedData == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "failed creating PKCS#7 for signing");
        return SCEP_PKCS7_FAILURE;
    }
    // This also puts the signer's certificate into the message. The S/MIME capabilities attribute
    // is left out by PKCS7_NOSMIMECAP.
    PKCS7_SIGNER_INFO* signer =
        PKCS7_sign_add_signer(signedData.get(), certificate, key, digest, PKCS7_NOSMIMECAP | PKCS7_BINARY);
    if (signer == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "error adding PKCS#7 signature");
        scep_log_openssl_err();
        return SCEP_PKCS7_FAILURE;
    }
    scep_log(SCEP_LOG_DEBUG, "adding signed attributes");
    const scep_oids_t& oids = scep_oids();
    // These must be in place before PKCS7_final, because the signature is computed over the signed
    // attributes. The numbers travel as decimal text: a message type of 19 becomes the two
    // characters "19".
    if (!addPrintable(signer, oids.transId, transactionId) ||
        !addPrintable(signer, oids.messageType, std::to_string(messageType)) ||
        !addSignedAttribute(signer, oids.senderNonce, V_ASN1_OCTET_STRING, senderNonce->bytes.data(),
                            senderNonce->bytes.size()) ||
        (recipientNonce != nullptr &&
         !addSignedAttribute(signer, oids.recipientNonce, V_ASN1_OCTET_STRING, recipientNonce->bytes.data(),
                             recipientNonce->bytes.size())) ||
        (authz != nullptr &&
         !addSignedAttribute(signer, authz->nid, V_ASN1_OCTET_STRING, authz->value.data(), authz->value.size())) ||
        (pkiStatus >= 0 && !addPrintable(signer, oids.pkiStatus, std::to_string(pkiStatus))) ||
        (pkiStatus == SCEP_PKISTATUS_FAILURE && !addPrintable(signer, oids.failInfo, std::to_string(failInfo))))
    {
        return SCEP_PKCS7_FAILURE;
    }
    BioPtr input(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // Reads the content, adds its digest to the attributes and makes the signature; nothing signed
    // may be changed afterwards.
    if (input == nullptr || PKCS7_final(signedData.get(), input.get(), PKCS7_BINARY) != 1)
    {
        scep_log(SCEP_LOG_ERROR, "error finalizing outer PKCS#7");
        scep_log_openssl_err();
        return SCEP_PKCS7_FAILURE;
    }
    scep_log(SCEP_LOG_DEBUG, "PKCS#7 data written successfully");
    unsigned char* der = nullptr;
    const int length = i2d_PKCS7(signedData.get(), &der);
    if (length <= 0)
    {
        scep_log(SCEP_LOG_ERROR, "Writing p7 to buffer failed.");
        return SCEP_PKCS7_FAILURE;
    }
    out.assign(der, der + length);
    OPENSSL_free(der);
    scep_log(SCEP_LOG_DEBUG, "payload size: %d bytes", length);
    return SCEP_SUCCESS;
}

// Copies the data that a signed PKCS#7 carries. False stands for a wrong type as well as for
// absent or empty content, and out is then empty; pkcs7_check_signature relies on this to
// recognize a message that holds only certificates.
bool pkcs7_get_content(PKCS7* signedData, std::vector<unsigned char>& out)
{
    out.clear();
    if (signedData == nullptr || PKCS7_type_is_signed(signedData) == 0 || signedData->d.sign == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "cannot get PKCS#7 data");
        return false;
    }
    // The signed content is itself a PKCS#7 structure; only the plain data type is accepted, and
    // its octets hold the envelope.
    PKCS7* inner = signedData->d.sign->contents;
    if (inner == nullptr || PKCS7_type_is_data(inner) == 0 || inner->d.data == nullptr ||
        ASN1_STRING_length(inner->d.data) <= 0)
    {
        return false;
    }
    const unsigned char* data = ASN1_STRING_get0_data(inner->d.data);
    out.assign(data, data + ASN1_STRING_length(inner->d.data));
    scep_log(SCEP_LOG_DEBUG, "PKCS#7 contains %d bytes of enveloped data", static_cast<int>(out.size()));
    return true;
}

// Verifies the signatures against the certificates of the bundle. SCEP_SUCCESS is also returned
// for a message with neither signers nor content, so a caller that needs a signed answer must look
// for a signer itself, as pkcs7_unwrap_and_verify does.
int pkcs7_check_signature(PKCS7* signedData, const scep_cert_bundle_t* bundle)
{
    if (signedData == nullptr || PKCS7_type_is_signed(signedData) == 0)
    {
        scep_log(SCEP_LOG_ERROR, "PKCS#7 is not signed!");
        return SCEP_PKCS7_FAILURE;
    }
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signedData);
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) == 0)
    {
        scep_log(SCEP_LOG_DEBUG, "PKCS7 has no signers");
        std::vector<unsigned char> content;
        if (pkcs7_get_content(signedData, content))
        {
            // Content that nobody signed is refused; only a message without content may pass
            // without a signer.
            return SCEP_PKCS7_FAILURE;
        }
        scep_log(SCEP_LOG_DEBUG, "PKCS7 has no data");
        scep_log(SCEP_LOG_INFO, "Degenerate certificate-only pkcs7. Skipping verify.");
        return SCEP_SUCCESS;
    }
    ScepStorePtr store = bundle_to_store(bundle);
    if (store == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Could not create cert store");
        return SCEP_PKCS7_FAILURE;
    }
    // The CA's and RA's certificates need no e-mail signing purpose.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    // A reply without content (PENDING, FAILURE) is signed over the empty content.
    BioPtr emptyContent(PKCS7_get_detached(signedData) != 0 ? BIO_new_mem_buf("", 0) : nullptr);
    // The signer must be one of the bundle's certificates, and it must chain to them.
    if (PKCS7_verify(signedData, scep_cert_bundle_sk(bundle), store.get(), emptyContent.get(), nullptr,
                     PKCS7_NOINTERN | PKCS7_BINARY) != 1)
    {
        scep_log(SCEP_LOG_ERROR, "Could not verify signature.");
        scep_log_openssl_err();
        // scep_log_openssl_err empties the queue only when debug bits are set. Clearing it here
        // keeps an old entry from being taken for the cause of a later failure, since that
        // function looks at the first queued error.
        ERR_clear_error();
        return SCEP_PKCS7_FAILURE;
    }
    scep_log(SCEP_LOG_INFO, "signature ok");
    return SCEP_SUCCESS;
}

namespace
{
// The certificates of a successful reply: the signed content is an enveloped
// PKCS#7, deciphered with the request's key, that holds a certificates-only PKCS#7.
int readIssuedCertificates(PKCS7* signedData, scep_request_t* request, scep_reply_info_t& reply)
{
    std::vector<unsigned char> content;
    if (!pkcs7_get_content(signedData, content))
    {
        scep_log(SCEP_LOG_ERROR, "No payload");
        return SCEP_PKCS7_FAILURE;
    }
    // d2i_PKCS7 moves the pointer it is given, so it gets a separate one and the vector's start
    // stays untouched.
    const unsigned char* contentAt = content.data();
    ScepPkcs7Ptr inner(d2i_PKCS7(nullptr, &contentAt, static_cast<long>(content.size())));
    if (inner == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "cannot read inner PKCS#7");
        ERR_clear_error();
        return SCEP_PKCS7_FAILURE;
    }
    // These two checks only log. A structure of another type than enveloped is turned away by
    // PKCS7_decrypt below.
    if (PKCS7_type_is_signed(inner.get()))
    {
        scep_log(SCEP_LOG_INFO, "request is signed and should be enveloped.");
    }
    else if (PKCS7_type_is_encrypted(inner.get()))
    {
        scep_log(SCEP_LOG_INFO, "request is encrypted and should be enveloped.");
    }
    scep_log(SCEP_LOG_DEBUG, "decrypting inner PKCS#7");
    BioPtr plain(BIO_new(BIO_s_mem()));
    // No recipient certificate is passed, so OpenSSL tries the key on the recipient entries
    // itself. The CA must therefore have enciphered for the key that signed the request.
    if (plain == nullptr || request->signerKey == nullptr ||
        PKCS7_decrypt(inner.get(), request->signerKey, nullptr, plain.get(), PKCS7_BINARY) != 1)
    {
        scep_log(SCEP_LOG_ERROR, "error decrypting inner PKCS#7");
        scep_log_openssl_err();
        ERR_clear_error();
        return SCEP_PKCS7_FAILURE;
    }
    const std::vector<unsigned char> decrypted = bioBytes(plain.get());
    const unsigned char* decryptedAt = decrypted.data();
    // The reply takes ownership of the parsed structure, and the analyze functions search it later
    // through request->reply.
    reply.certificates.reset(d2i_PKCS7(nullptr, &decryptedAt, static_cast<long>(decrypted.size())));
    if (reply.certificates == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Could not parse internal pkcs7");
        ERR_clear_error();
        return SCEP_PKCS7_FAILURE;
    }
    return SCEP_SUCCESS;
}
} // namespace

// Checks a CA's answer to the request and fills reply. SCEP_SUCCESS means that the answer was
// read, not that a certificate was granted: PENDING and a FAILURE with a known reason return it
// too, so callers must look at reply.pkiStatus. Answers refused up to and including the signature
// check leave reply untouched, while a missing or mismatched attribute sets its status to
// SCEP_PKISTATUS_NONE.
int pkcs7_unwrap_and_verify(const unsigned char* bytes, std::size_t length, scep_reply_info_t& reply,
                            scep_request_t* request)
{
    if (bytes == nullptr || length == 0 || request == nullptr || request->bundle == nullptr)
    {
        return SCEP_PKCS7_FAILURE;
    }
    const unsigned char* at = bytes;
    ScepPkcs7Ptr signedData(d2i_PKCS7(nullptr, &at, static_cast<long>(length)));
    if (signedData == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Could not parse p7 reply");
        ERR_clear_error();
        return SCEP_PKCS7_FAILURE;
    }
    if (PKCS7_type_is_signed(signedData.get()) == 0)
    {
        scep_log(SCEP_LOG_ERROR, "PKCS#7 is not signed!");
        return SCEP_PKCS7_FAILURE;
    }
    // Comes before any attribute is read, because the id, nonces and status below mean something
    // only if the signature over them holds.
    if (pkcs7_check_signature(signedData.get(), request->bundle) != SCEP_SUCCESS)
    {
        scep_log(SCEP_LOG_ERROR, "error verifying signature");
        return SCEP_PKCS7_FAILURE;
    }
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signedData.get());
    PKCS7_SIGNER_INFO* signer =
        signers != nullptr && sk_PKCS7_SIGNER_INFO_num(signers) > 0 ? sk_PKCS7_SIGNER_INFO_value(signers, 0) : nullptr;
    // This is where a certificates-only message ends, which pkcs7_check_signature lets through
    // without a signer.
    if (signer == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "No signer info in pkcs7");
        return unparsable(reply, "no attributes found");
    }
    const STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(signer);
    if (attributes == nullptr || sk_X509_ATTRIBUTE_num(attributes) == 0)
    {
        return unparsable(reply, "no attributes found");
    }
    const scep_oids_t& oids = scep_oids();

    std::vector<unsigned char> transactionId;
    if (!scep_attribute_get(attributes, oids.transId, V_ASN1_PRINTABLESTRING, transactionId))
    {
        return unparsable(reply, "cannot find transId");
    }
    const std::string replyId(transactionId.begin(), transactionId.end());
    scep_log(SCEP_LOG_DEBUG, "reply transaction id: %s", replyId.c_str());
    // Ties the answer to this transaction. A request that has no id cannot match anything, not
    // even an empty id in the reply.
    if (request->transactionId.empty() || replyId != request->transactionId)
    {
        return unparsable(reply, "transaction id mismatch");
    }
    int messageType = -1;
    if (!decimalAttribute(attributes, oids.messageType, messageType))
    {
        return unparsable(reply, "cannot find messageType");
    }
    if (messageType != SCEP_MSG_CERTREP)
    {
        return unparsable(reply, "wrong message type in reply");
    }
    scep_log(SCEP_LOG_INFO, "reply message type is good");

    std::vector<unsigned char> senderNonce;
    if (!scep_attribute_get(attributes, oids.senderNonce, V_ASN1_OCTET_STRING, senderNonce))
    {
        // Only logged: nothing below depends on the CA's own nonce, whereas the recipient nonce is
        // required.
        scep_log(SCEP_LOG_ERROR, "cannot find senderNonce");
    }
    std::vector<unsigned char> recipientNonce;
    if (!scep_attribute_get(attributes, oids.recipientNonce, V_ASN1_OCTET_STRING, recipientNonce))
    {
        return unparsable(reply, "cannot find recipientNonce");
    }
    print_nonce(scep_nonce_t{senderNonce}, "SenderNonce in reply");
    print_nonce(scep_nonce_t{recipientNonce}, "recipientNonce in reply");
    // The CA must send back the nonce of this request, so an answer to an earlier message with
    // another nonce is refused even if its transaction id fits.
    if (!request->senderNonce.has_value() || compare_nonce(scep_nonce_t{recipientNonce}, *request->senderNonce) != 0)
    {
        return unparsable(reply, "corrupted nonce received");
    }
    int pkiStatus = SCEP_PKISTATUS_NONE;
    if (!decimalAttribute(attributes, oids.pkiStatus, pkiStatus))
    {
        return unparsable(reply, "cannot find pkiStatus");
    }
    // Stored before the value is judged, so a failure return further down can still leave the CA's
    // status in the reply.
    reply.pkiStatus = pkiStatus;
    switch (pkiStatus)
    {
    case SCEP_PKISTATUS_SUCCESS:
        scep_log(SCEP_LOG_INFO, "pkistatus: SUCCESS");
        return readIssuedCertificates(signedData.get(), request, reply);
    case SCEP_PKISTATUS_FAILURE:
    {
        scep_log(SCEP_LOG_ERROR, "pkistatus: FAILURE");
        int failInfo = -1;
        if (!decimalAttribute(attributes, oids.failInfo, failInfo))
        {
            scep_log(SCEP_LOG_ERROR, "cannot find failInfo");
            // The status stays FAILURE here, so the caller can tell a refusal without a reason
            // from an unreadable reply.
            return SCEP_PKCS7_FAILURE;
        }
        // Kept even when it is out of range; scep_failinfo_get then returns null for values above
        // 4 or below -1.
        reply.failInfo = failInfo;
        if (failInfo < 0 || failInfo > 4)
        {
            scep_log(SCEP_LOG_ERROR, "wrong failInfo(%d) in reply", failInfo);
            return SCEP_PKCS7_FAILURE;
        }
        // The range check above guarantees a text, as scep_failinfo_str returns null only outside
        // -1 to 4.
        scep_log(SCEP_LOG_INFO, "reason: %s", scep_failinfo_str(failInfo));
        return SCEP_SUCCESS;
    }
    case SCEP_PKISTATUS_PENDING:
        scep_log(SCEP_LOG_INFO, "pkistatus: PENDING");
        return SCEP_SUCCESS;
    // The marker for "no status" may not come from the CA as a value, so it is handled like an
    // unreadable reply.
    case SCEP_PKISTATUS_NONE:
        return unparsable(reply, "wrong pkistatus in reply");
    default:
        scep_log(SCEP_LOG_ERROR, "wrong pkistatus in reply");
        return SCEP_PKCS7_FAILURE;
    }
}

// Finds the issued certificate by the public key of the certificate request, since a reply may
// hold further certificates, such as those of the CA. Call it after a reply with status SUCCESS
// has been unwrapped, as only then are the certificates filled in.
X509* scep_enrollment_analyze_response(scep_request_t* request)
{
    if (request == nullptr ||
        (request->messageType != SCEP_MSG_PKCSREQ && request->messageType != SCEP_MSG_GETCERTINITIAL))
    {
        scep_log(SCEP_LOG_ERROR, "Wrong request type.");
        return nullptr;
    }
    EVP_PKEY* key = request->certRequest != nullptr ? X509_REQ_get0_pubkey(request->certRequest) : nullptr;
    if (key == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Could not find public key in p10req.");
        return nullptr;
    }
    return find_cert_by_key(find_certs_p7(request->reply.certificates.get()), key);
}

// Finds the certificate by the serial that the GetCert message asked for, so request->serial must
// not change between sending and this call.
X509* scep_GetCert_analyze_response(scep_request_t* request)
{
    if (request == nullptr || request->messageType != SCEP_MSG_GETCERT)
    {
        scep_log(SCEP_LOG_ERROR, "Bad request-type in scep_GetCert_analyze_response.\n");
        return nullptr;
    }
    IntegerPtr serial(ASN1_INTEGER_new());
    if (serial == nullptr || ASN1_INTEGER_set(serial.get(), request->serial) != 1)
    {
        return nullptr;
    }
    return find_cert_by_serial(find_certs_p7(request->reply.certificates.get()), serial.get());
}

// Gives the first CRL of a signed PKCS#7 and ignores others. The result still belongs to p7: it
// must not be freed, and it ends with p7 unless the caller copies it or takes a reference.
X509_CRL* find_crl_p7(PKCS7* p7)
{
    if (p7 == nullptr || PKCS7_type_is_signed(p7) == 0 || p7->d.sign == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "unexpected pkcs7 type.");
        return nullptr;
    }
    STACK_OF(X509_CRL)* crls = p7->d.sign->crl;
    if (crls == nullptr || sk_X509_CRL_num(crls) == 0)
    {
        scep_log(SCEP_LOG_ERROR, "cannot find CRL in reply");
        return nullptr;
    }
    return sk_X509_CRL_value(crls, 0);
}

// The texts are constants that need no freeing. An unlisted status gives null, which a caller has
// to check before printing.
const char* scep_reply_status_str(int status)
{
    switch (status)
    {
    case SCEP_PKISTATUS_NONE:
        return "unknown";
    case SCEP_PKISTATUS_SUCCESS:
        return "SUCCESS";
    case SCEP_PKISTATUS_FAILURE:
        return "FAILURE";
    case SCEP_PKISTATUS_PENDING:
        return "PENDING";
    default:
        return nullptr;
    }
}

const char* scep_failinfo_str(int failInfo)
{
    static constexpr const char* kTexts[] = {
        "No Failinfo provided",
        "Unrecognized or unsupported algorithm ident",
        "Integrity check failed",
        "Transaction not permitted or supported",
        "Message time field was not sufficiently close to the system time",
        "No certificate could be identified matching",
    };
    // The table is shifted by one to make room for -1, "no failinfo": 2 reads entry 3,
    // "Transaction not permitted or supported", and 4 reads the last entry, 5.
    return failInfo >= -1 && failInfo <= 4 ? kTexts[failInfo + 1] : nullptr;
}

const char* scep_failinfo_get(const scep_request_t* request)
{
    return request != nullptr ? scep_failinfo_str(request->reply.failInfo) : nullptr;
}

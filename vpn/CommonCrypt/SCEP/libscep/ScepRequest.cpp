/*
 * Builds the parts of a certificate enrollment: the request record and its setters, the PKCS#10,
 * self-signed signer certificates, transaction ids, nonces, and the authorization blob as an
 * attribute or extension. Setters check their arguments and store values in the record; the
 * builders take plain arguments and do the OpenSSL encoding, so bad extension text shows up there.
 * The private NIDs live in one shared table that init_oids must fill before authorization or
 * validity data is made or looked up. Setters and signing return 3 on success, while the attribute
 * and extension adders return 1.
 */
#include "CommonCrypt/SCEP/libscep/ScepRequest.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "CommonCrypt/SCEP/libscep/ScepHelpers.h"
#include "CommonCrypt/SCEP/libscep/ScepLogging.h"

namespace
{
constexpr int kDefaultKeyBits = 2048;
// Lifetime used by scep_x509_create when the caller passes 0 seconds.
constexpr long kDefaultCertSeconds = 3600;
// Number of random bytes hashed into a transaction id when no key fingerprint is available.
constexpr std::size_t kRandomTransactionBytes = 16;
constexpr const char* kDefaultKeyUsage = "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment";
constexpr const char* kDefaultExtendedKeyUsage = "critical,serverAuth,clientAuth";

// Written once, inside the call_once of init_oids, and read through scep_oids(). The values are
// NIDs from OpenSSL's process-wide object table, so they are valid in this process and must not be
// stored or sent.
scep_oids_t g_oids;

// Frees the stack together with the extensions in it. An extension that was pushed therefore
// belongs to the stack, and its own smart pointer has to let go of it.
struct ExtensionStackFree
{
    void operator()(STACK_OF(X509_EXTENSION) * stack) const { sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free); }
};
using ExtensionStackPtr = std::unique_ptr<STACK_OF(X509_EXTENSION), ExtensionStackFree>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, ScepOpenSslFree<X509_EXTENSION_free>>;

// Registers one identifier, or finds it when it is known already.
int createOid(const char* oid, const char* shortName, const char* longName)
{
    // OBJ_create refuses a short name that is registered already, so the lookup comes first. This
    // lets registration succeed when another user of OpenSSL in the process has added the same
    // name.
    const int known = OBJ_txt2nid(shortName);
    if (known != NID_undef)
    {
        return known;
    }
    return OBJ_create(oid, shortName, longName);
}

// Adds an extension made from configuration text (no configuration database).
bool pushConfExtension(STACK_OF(X509_EXTENSION) * stack, X509V3_CTX* context, int nid, const char* text)
{
    ExtensionPtr extension(X509V3_EXT_nconf_nid(nullptr, context, nid, text));
    if (extension == nullptr || sk_X509_EXTENSION_push(stack, extension.get()) == 0)
    {
        return false;
    }
    // The push stores the pointer itself. Without the release both the stack and the smart pointer
    // would free the extension; on the failure path above the smart pointer still owns it.
    extension.release();
    return true;
}

// An extension whose value octets are the given bytes.
ExtensionPtr makeOctetExtension(int nid, int critical, const unsigned char* bytes, std::size_t length)
{
    std::unique_ptr<ASN1_OCTET_STRING, ScepOpenSslFree<ASN1_OCTET_STRING_free>> value(ASN1_OCTET_STRING_new());
    if (value == nullptr || ASN1_OCTET_STRING_set(value.get(), bytes, static_cast<int>(length)) != 1)
    {
        return nullptr;
    }
    // OpenSSL copies the octet string into the new extension, so the local value can be freed on
    // return. The result is null when the NID is not known.
    return ExtensionPtr(X509_EXTENSION_create_by_NID(nullptr, nid, critical, value.get()));
}

// The DER of an OCTET STRING holding the authorization bytes.
std::vector<unsigned char> authzDer(const scep_authz_t& authz)
{
    // An empty authorization value is not a failure: it encodes as 04 00, two bytes. The bytes 01
    // 02 03 become 04 03 01 02 03. An empty vector therefore means that encoding failed.
    std::unique_ptr<ASN1_OCTET_STRING, ScepOpenSslFree<ASN1_OCTET_STRING_free>> value(ASN1_OCTET_STRING_new());
    if (value == nullptr ||
        ASN1_OCTET_STRING_set(value.get(), authz.value.data(), static_cast<int>(authz.value.size())) != 1)
    {
        return {};
    }
    const int length = i2d_ASN1_OCTET_STRING(value.get(), nullptr);
    std::vector<unsigned char> der(length > 0 ? static_cast<std::size_t>(length) : 0);
    // i2d moves the pointer it is given past the bytes it wrote, so it gets a copy and der keeps
    // its start.
    unsigned char* out = der.data();
    if (length <= 0 || i2d_ASN1_OCTET_STRING(value.get(), &out) != length)
    {
        return {};
    }
    return der;
}

// The content octets of an INTEGER holding the value.
std::vector<unsigned char> integerContent(long value)
{
    // Encodes the whole INTEGER and then strips tag and length, which leaves the minimal two's
    // complement bytes. For 3600 the DER is 02 02 0E 10 and the result 0E 10; for 200 it is 00 C8,
    // where the leading zero keeps the number positive.
    std::unique_ptr<ASN1_INTEGER, ScepOpenSslFree<ASN1_INTEGER_free>> integer(ASN1_INTEGER_new());
    if (integer == nullptr || ASN1_INTEGER_set(integer.get(), value) != 1)
    {
        return {};
    }
    const int length = i2d_ASN1_INTEGER(integer.get(), nullptr);
    std::vector<unsigned char> der(length > 0 ? static_cast<std::size_t>(length) : 0);
    unsigned char* out = der.data();
    if (length <= 0 || i2d_ASN1_INTEGER(integer.get(), &out) != length)
    {
        return {};
    }
    const unsigned char* at = der.data();
    long contentLength = 0;
    int tag = 0;
    int tagClass = 0;
    // ASN1_get_object reports an error through bit 0x80 of its result. On success it has moved the
    // pointer past the header, so it stands at the first content byte.
    if (ASN1_get_object(&at, &contentLength, &tag, &tagClass, length) & 0x80)
    {
        return {};
    }
    return std::vector<unsigned char>(at, at + contentLength);
}

// Returns the SHA-1 fingerprint of random bytes, not the bytes themselves, using the same hash
// selector as an id made from a key. Empty when the random source fails.
std::string hexOfRandom(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    if (scep_rand_bytes(bytes.data(), bytes.size()) != 3)
    {
        return {};
    }
    return scep_fingerprint(bytes.data(), bytes.size(), SCEP_HASH_SHA1);
}
} // namespace

// Registers the identifiers on the first call; concurrent callers wait for that call to finish.
// The outcome is kept, so later calls return the same 3 or 0 and a failed registration is not
// tried again.
int init_oids()
{
    static std::once_flag once;
    static bool created = false;
    std::call_once(once,
                   []
                   {
                       g_oids.messageType = createOid("2.16.840.1.113733.1.9.2", "messageType", "messageType");
                       g_oids.pkiStatus = createOid("2.16.840.1.113733.1.9.3", "pkiStatus", "pkiStatus");
                       g_oids.failInfo = createOid("2.16.840.1.113733.1.9.4", "failInfo", "failInfo");
                       g_oids.senderNonce = createOid("2.16.840.1.113733.1.9.5", "senderNonce", "senderNonce");
                       g_oids.recipientNonce = createOid("2.16.840.1.113733.1.9.6", "recipientNonce", "recipientNonce");
                       g_oids.transId = createOid("2.16.840.1.113733.1.9.7", "transId", "transId");
                       g_oids.extensionReq = createOid("2.16.840.1.113733.1.9.8", "extensionReq", "extensionReq");
                       g_oids.authzBlob = createOid("1.3.6.1.4.1.60142.7.1", "authzBlob", "authorization Blob");
                       g_oids.validity = createOid("1.3.6.1.4.1.60142.7.2", "validity", "validity Period");
                       // OBJ_create returns 0 on failure, so a single missing identifier makes the
                       // whole set count as not created.
                       created = g_oids.messageType > 0 && g_oids.pkiStatus > 0 && g_oids.failInfo > 0 &&
                                 g_oids.senderNonce > 0 && g_oids.recipientNonce > 0 && g_oids.transId > 0 &&
                                 g_oids.extensionReq > 0 && g_oids.authzBlob > 0 && g_oids.validity > 0;
                   });
    if (!created)
    {
        scep_log(SCEP_LOG_ERROR, "cannot create OIDs");
        return 0;
    }
    return 3;
}

// Gives the live table, not a snapshot; the NIDs are meaningful once init_oids has returned 3.
const scep_oids_t& scep_oids()
{
    return g_oids;
}

// Refuses to make a request that could not be enveloped later: the bundle must yield an encryption
// certificate, and both algorithm selectors must be non-zero. The request keeps the bundle pointer
// rather than a copy, and starts out expecting an enrollment reply.
ScepRequestPtr scep_request_new(int hash, int cipher, scep_cert_bundle_t* bundle)
{
    if (bundle == nullptr || scep_enccert_get(bundle) == nullptr || hash == 0 || cipher == 0)
    {
        return nullptr;
    }
    auto request = std::make_unique<scep_request_t>();
    request->bundle = bundle;
    request->hash = hash;
    request->cipher = cipher;
    request->replyKind = SCEP_REPLY_ENROLL;
    return request;
}

// Sets the key and certificate that sign the outer message. The certificate may be null, which
// also drops one set earlier. Both fields change together after the checks, so a refused call
// leaves the previous pair in place.
int scep_request_p7_siginfo_set(scep_request_t* request, EVP_PKEY* key, X509* certificate)
{
    if (request == nullptr || key == nullptr)
    {
        return 0;
    }
    if (certificate != nullptr && X509_check_private_key(certificate, key) != 1)
    {
        // A mismatch leaves an entry in OpenSSL's per-thread error queue; clearing it keeps it out
        // of the error report of a later, unrelated failure.
        ERR_clear_error();
        scep_log(SCEP_LOG_ERROR, "Cert does not match key");
        return 0;
    }
    request->signerKey = key;
    request->signerCert = certificate;
    return 3;
}

EVP_PKEY* scep_request_p7_sigkeypair_get(const scep_request_t* request)
{
    return request != nullptr ? request->signerKey : nullptr;
}

X509* scep_request_p7_sigcert_get(const scep_request_t* request)
{
    return request != nullptr ? request->signerCert : nullptr;
}

// The length is explicit, so the bytes need no terminator. An empty id is refused, because a reply
// could not be matched against it.
int scep_request_p7_transid_set(scep_request_t* request, const char* bytes, int length)
{
    if (request == nullptr || bytes == nullptr || length <= 0)
    {
        return 0;
    }
    request->transactionId.assign(bytes, static_cast<std::size_t>(length));
    return 3;
}

// Stores the pointer without a copy. Null is accepted and takes a request set earlier out of the
// record.
int scep_request_p10_request_set(scep_request_t* request, X509_REQ* certRequest)
{
    if (request == nullptr)
    {
        return 0;
    }
    request->certRequest = certRequest;
    return 3;
}

X509_REQ* scep_request_p10_request_get(const scep_request_t* request)
{
    return request != nullptr ? request->certRequest : nullptr;
}

// Stores a duplicate, so the caller keeps its own name. If the duplication fails, the earlier
// subject is already gone, unlike in the two text setters below, which replace it after the new
// name has been built.
int scep_request_p10_subject_x509_name_set(scep_request_t* request, const X509_NAME* name)
{
    if (request == nullptr || name == nullptr)
    {
        return 0;
    }
    request->subject.reset(X509_NAME_dup(name));
    return request->subject != nullptr ? 3 : 0;
}

// Takes the slash-separated form read by scep_x509_name_create. A text that cannot be parsed
// leaves the current subject unchanged.
int scep_request_p10_subject_name_set(scep_request_t* request, const char* text)
{
    ScepX509NamePtr name = scep_x509_name_create(text);
    if (request == nullptr || name == nullptr)
    {
        return 0;
    }
    request->subject = std::move(name);
    return 3;
}

// The whole text becomes one common name, so slashes, plus signs and backslashes in it are
// ordinary characters here.
int scep_request_p10_common_name_set(scep_request_t* request, const char* text)
{
    ScepX509NamePtr name = scep_x509_cn_name_create(text);
    if (request == nullptr || name == nullptr)
    {
        return 0;
    }
    request->subject = std::move(name);
    return 3;
}

// Keeps "not set" apart from "set to an empty text": even an empty password fills the optional.
int scep_request_p10_challenge_password_set(scep_request_t* request, const char* text)
{
    if (request == nullptr || text == nullptr)
    {
        return 0;
    }
    request->challengePassword.emplace(text);
    return 3;
}

int scep_request_p10_basic_constraints_set(scep_request_t* request, const char* text)
{
    if (request == nullptr || text == nullptr)
    {
        return 0;
    }
    request->basicConstraints = text;
    return 3;
}

// Stores the text unparsed, as the neighbouring text setters for basic constraints and extended
// usage do. A syntax error appears when OpenSSL turns the text into an extension.
int scep_request_p10_usage_set(scep_request_t* request, const char* text)
{
    if (request == nullptr || text == nullptr)
    {
        return 0;
    }
    request->keyUsage = text;
    return 3;
}

int scep_request_p10_xusage_set(scep_request_t* request, const char* text)
{
    if (request == nullptr || text == nullptr)
    {
        return 0;
    }
    request->extendedKeyUsage = text;
    return 3;
}

// No range check is made. In p10_enrollment_request_new a validity of 0 means that no validity
// extension is added.
int scep_request_p10_validity_set(scep_request_t* request, long validity)
{
    if (request == nullptr)
    {
        return 0;
    }
    request->validity = validity;
    return 3;
}

// Sets the key the certificate is requested for, as opposed to the signer key of the message. The
// pointer is stored as given, and null clears it.
int scep_request_p10_keypair_set(scep_request_t* request, EVP_PKEY* key)
{
    if (request == nullptr)
    {
        return 0;
    }
    request->requestKey = key;
    return 3;
}

EVP_PKEY* scep_request_p10_keypair_get(const scep_request_t* request)
{
    return request != nullptr ? request->requestKey : nullptr;
}

// The selector is not checked here; with 0, scep_p10_fingerprint logs an error and returns an
// empty text.
int scep_request_fp_alg_set(scep_request_t* request, int selector)
{
    if (request == nullptr)
    {
        return 0;
    }
    request->fingerprintHash = selector;
    return 3;
}

// Can be set once: when a record is present the call returns 0 and keeps the first one. The record
// is shared with the caller, not copied, so a later change to it is seen here too.
int scep_request_p7_authz_set(scep_request_t* request, const ScepAuthzPtr& authz)
{
    if (request == nullptr || request->p7Authz != nullptr)
    {
        return 0;
    }
    request->p7Authz = authz;
    return 3;
}

// Follows the same set-once rule as the message's record, but in its own slot, so a request can
// carry different authorizations in the PKCS#10 and in the signed attributes.
int scep_request_p10_authz_set(scep_request_t* request, const ScepAuthzPtr& authz)
{
    if (request == nullptr || request->p10Authz != nullptr)
    {
        return 0;
    }
    request->p10Authz = authz;
    return 3;
}

// Uses MD5 whatever selector scep_request_fp_alg_set stored; that setting applies to the PKCS#10
// fingerprint.
std::string scep_request_keyhash_md5_get(const scep_request_t* request)
{
    if (request == nullptr || request->requestKey == nullptr)
    {
        return {};
    }
    return key_fingerprint(request->requestKey, SCEP_HASH_MD5);
}

std::string p10_fingerprint(X509_REQ* certRequest, int selector)
{
    if (selector == 0)
    {
        scep_log(SCEP_LOG_ERROR, "No hash algorithm type specified in scep_key_fingerprint.");
        return {};
    }
    unsigned char* der = nullptr;
    // With a null output pointer, i2d allocates the buffer, which is why it must go back through
    // OPENSSL_free. The hash covers the complete DER, signature included, so signing again with
    // other content or another digest changes the fingerprint.
    const int length = certRequest != nullptr ? i2d_X509_REQ(certRequest, &der) : 0;
    if (length <= 0)
    {
        scep_log(SCEP_LOG_ERROR, "No pkcs#10 request found.");
        return {};
    }
    std::string fingerprint = scep_fingerprint(der, static_cast<std::size_t>(length), selector);
    OPENSSL_free(der);
    return fingerprint;
}

std::string scep_p10_fingerprint(const scep_request_t* request)
{
    if (request == nullptr)
    {
        return {};
    }
    return p10_fingerprint(request->certRequest, request->fingerprintHash);
}

// Copies the wrapped message. It returns 0 and leaves the output untouched until wrapping has
// filled request->message.
int scep_request_p7_get(const scep_request_t* request, std::vector<unsigned char>& out)
{
    if (request == nullptr || request->message.empty())
    {
        return 0;
    }
    out = request->message;
    return 3;
}

ScepKeyPtr rsa_keypair_new(int bits)
{
    // Zero and negative sizes select the default of 2048 bits; a positive size goes to OpenSSL
    // unchanged, which may refuse it.
    const int size = bits > 0 ? bits : kDefaultKeyBits;
    scep_log(SCEP_LOG_INFO, "generating RSA key of size %d", size);
    ScepKeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(size)));
    if (key == nullptr)
    {
        scep_log_openssl_err();
        scep_log(SCEP_LOG_ERROR, "failed to generate rsa key");
    }
    return key;
}

// Builds and signs a PKCS#10 in a fixed order: public key and subject, then the extension list,
// then attributes, then the signature. A null usage text selects the default, whereas null or
// empty basic constraints leave that extension out. A failing step discards the whole request and
// returns null.
ScepX509ReqPtr p10_enrollment_request_new(EVP_PKEY* key, int hash, const X509_NAME* subject,
                                          const char* challengePassword, const scep_authz_t* authz,
                                          const char* keyUsage, const char* extendedKeyUsage,
                                          const char* basicConstraints, long validity, bool subjectKeyIdentifier,
                                          const char* subjectAltName)
{
    const auto fail = []
    {
        scep_log_openssl_err();
        scep_log(SCEP_LOG_ERROR, "failed to generate certificate request");
        return ScepX509ReqPtr();
    };
    const EVP_MD* digest = scep_hashalg(hash);
    ScepX509ReqPtr certRequest(X509_REQ_new());
    // Version 0 is the encoding of PKCS#10 version 1. The public key has to be in place before the
    // extensions are made, since the subject key identifier is computed from it.
    if (digest == nullptr || key == nullptr || subject == nullptr || certRequest == nullptr ||
        X509_REQ_set_version(certRequest.get(), 0) != 1 || X509_REQ_set_pubkey(certRequest.get(), key) != 1 ||
        X509_REQ_set_subject_name(certRequest.get(), subject) != 1)
    {
        return fail();
    }
    ExtensionStackPtr extensions(sk_X509_EXTENSION_new_null());
    X509V3_CTX context;
    // Ties the context to this request, so that the "hash" form of the subject key identifier
    // finds the public key to digest.
    X509V3_set_ctx(&context, nullptr, nullptr, certRequest.get(), nullptr, 0);
    if (extensions == nullptr ||
        !pushConfExtension(extensions.get(), &context, NID_key_usage,
                           keyUsage != nullptr ? keyUsage : kDefaultKeyUsage) ||
        !pushConfExtension(extensions.get(), &context, NID_ext_key_usage,
                           extendedKeyUsage != nullptr ? extendedKeyUsage : kDefaultExtendedKeyUsage) ||
        (basicConstraints != nullptr && *basicConstraints != '\0' &&
         !pushConfExtension(extensions.get(), &context, NID_basic_constraints, basicConstraints)) ||
        (authz != nullptr && add_auth_ext(extensions.get(), *authz) != 1))
    {
        return fail();
    }
    if (validity != 0)
    {
        // The extension value is the bare integer content without tag and length: a validity of
        // 3600 is stored as the two bytes 0E 10. A reader of this extension must not expect a
        // nested INTEGER.
        const std::vector<unsigned char> content = integerContent(validity);
        ExtensionPtr extension =
            content.empty() ? nullptr : makeOctetExtension(scep_oids().validity, 0, content.data(), content.size());
        if (extension == nullptr || sk_X509_EXTENSION_push(extensions.get(), extension.get()) == 0)
        {
            scep_log(SCEP_LOG_ERROR, "Couldn't create validity period extension");
            return fail();
        }
        extension.release();
    }
    if (subjectKeyIdentifier && !pushConfExtension(extensions.get(), &context, NID_subject_key_identifier, "hash"))
    {
        scep_log(SCEP_LOG_ERROR, "error creating NID_subject_key_identifier extension");
        return fail();
    }
    if (subjectAltName != nullptr &&
        !pushConfExtension(extensions.get(), &context, NID_subject_alt_name, subjectAltName))
    {
        return fail();
    }
    // Adding the extensions encodes them into one attribute of the request, so the stack remains
    // ours and is freed on return. Signing comes last because the signature covers the attributes;
    // one added afterwards would invalidate it. The length -1 makes OpenSSL measure the password
    // as a C string.
    if (X509_REQ_add_extensions(certRequest.get(), extensions.get()) != 1 ||
        (challengePassword != nullptr &&
         X509_REQ_add1_attr_by_NID(certRequest.get(), NID_pkcs9_challengePassword, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(challengePassword), -1) != 1) ||
        X509_REQ_sign(certRequest.get(), key, digest) <= 0)
    {
        return fail();
    }
    return certRequest;
}

// Parses "/type=value" elements, where '/' starts a new name component, '+' adds to the current
// one and a backslash takes the next character literally. For "/O=A\/B+OU=X/CN=dev" the result is
// O with value A/B and OU=X in one component, then CN=dev in a second. The text is parsed
// completely before a name is built. A lone "/" yields an empty name, not null.
ScepX509NamePtr scep_x509_name_create(const char* text)
{
    if (text == nullptr || *text != '/')
    {
        scep_log(SCEP_LOG_ERROR, "Subject does not start with '/'.");
        return nullptr;
    }
    struct Element
    {
        std::string type;
        std::string value;
        // True when the separator before this element was '+', which puts it in the same relative
        // distinguished name as its predecessor.
        bool joinsPrevious = false;
    };
    std::vector<Element> elements;
    const std::string input(text + 1);
    std::size_t at = 0;
    bool joinNext = false;
    while (at < input.size())
    {
        Element element;
        element.joinsPrevious = joinNext;
        bool typeDone = false;
        // Reads up to an unescaped '='. A slash has no special meaning here, so "/CN/O=x" gives
        // the type "CN/O", which is then skipped as unknown. Text that ends before '=' fails the
        // whole parse, as "/CN" does.
        while (!typeDone)
        {
            if (at >= input.size())
            {
                scep_log(SCEP_LOG_ERROR, "end of string encountered while processing type of subject name element #%d",
                         static_cast<int>(elements.size()));
                return nullptr;
            }
            const char c = input[at++];
            if (c == '\\')
            {
                if (at >= input.size())
                {
                    scep_log(SCEP_LOG_ERROR, "escape character at end of string");
                    return nullptr;
                }
                element.type += input[at++];
            }
            else if (c == '=')
            {
                typeDone = true;
            }
            else
            {
                element.type += c;
            }
        }
        joinNext = false;
        // Reads the value up to an unescaped separator or the end of the text. An '=' inside a
        // value is kept, and a trailing '/' is accepted because the outer loop then finds nothing
        // more to read.
        while (at < input.size())
        {
            const char c = input[at++];
            if (c == '\\')
            {
                if (at >= input.size())
                {
                    scep_log(SCEP_LOG_ERROR, "escape character at end of string");
                    return nullptr;
                }
                element.value += input[at++];
            }
            else if (c == '/' || c == '+')
            {
                joinNext = c == '+';
                break;
            }
            else
            {
                element.value += c;
            }
        }
        elements.push_back(std::move(element));
    }
    ScepX509NamePtr name(X509_NAME_new());
    if (name == nullptr)
    {
        return nullptr;
    }
    for (const Element& element : elements)
    {
        // Accepts short names, long names and dotted identifiers. Unknown types and empty values
        // are logged and skipped instead of failing, so the resulting name can have fewer entries
        // than the text, or none.
        const int nid = OBJ_txt2nid(element.type.c_str());
        if (nid == NID_undef)
        {
            scep_log(SCEP_LOG_ERROR, "Subject Attribute %s has no known NID, skipped", element.type.c_str());
            continue;
        }
        if (element.value.empty())
        {
            scep_log(SCEP_LOG_ERROR, "No value provided for Subject Attribute %s, skipped", element.type.c_str());
            continue;
        }
        // A joined element needs an entry to join. If the elements before it were skipped and the
        // name is still empty, it opens a new component.
        const bool join = element.joinsPrevious && X509_NAME_entry_count(name.get()) > 0;
        // Position -1 appends; the last argument is -1 to share the previous entry's component and
        // 0 to open a new one. OpenSSL enforces the size limits of known attributes, so a country
        // of three letters, as in "/C=USA", makes the whole call return null.
        if (X509_NAME_add_entry_by_NID(name.get(), nid, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(element.value.c_str()), -1, -1,
                                       join ? -1 : 0) != 1)
        {
            scep_log_openssl_err();
            return nullptr;
        }
    }
    return name;
}

ScepX509NamePtr scep_x509_cn_name_create(const char* text)
{
    ScepX509NamePtr name(X509_NAME_new());
    if (text == nullptr || name == nullptr ||
        X509_NAME_add_entry_by_NID(name.get(), NID_commonName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(text), -1, -1, 0) != 1)
    {
        return nullptr;
    }
    return name;
}

// Writes the extensions as OpenSSL configuration text and loads that text, so that
// scep_x509_create can apply them. Without a section name the lines fall into the section
// "default", which is also the one scep_x509_create uses when given none.
ScepConfPtr create_ext_nconf(const char* section, const char* keyUsage, const char* extendedKeyUsage,
                             const char* basicConstraints, const char* crlDistributionPoints,
                             const char* subjectAltName)
{
    std::string text;
    if (section != nullptr)
    {
        text += "[" + std::string(section) + "]\n";
    }
    const struct
    {
        int nid;
        const char* value;
        const char* warning;
    } critical[] = {{NID_key_usage, keyUsage, "key usage requested is not marked critical."},
                    {NID_ext_key_usage, extendedKeyUsage, "ext key usage requested is not marked critical."},
                    {NID_basic_constraints, basicConstraints, "basic constraint requested is not marked critical."}};
    for (const auto& line : critical)
    {
        if (line.value == nullptr || *line.value == '\0')
        {
            continue;
        }
        // A value without the prefix gets it added: "digitalSignature" becomes
        // "keyUsage=critical,digitalSignature", with a warning in the log. A value that has the
        // prefix is written as it is. The alternative name and CRL points below are not forced to
        // be critical.
        const bool marked = std::strncmp(line.value, "critical,", 9) == 0;
        if (!marked)
        {
            scep_log(SCEP_LOG_WARN, "%s", line.warning);
        }
        text += std::string(OBJ_nid2sn(line.nid)) + "=" + (marked ? "" : "critical,") + line.value + "\n";
    }
    if (subjectAltName != nullptr)
    {
        text += std::string(OBJ_nid2sn(NID_subject_alt_name)) + "=" + subjectAltName + "\n";
    }
    if (crlDistributionPoints != nullptr)
    {
        text += std::string(OBJ_nid2sn(NID_crl_distribution_points)) + "=" + crlDistributionPoints + "\n";
    }
    // Written for every configuration, so certificates made from it carry the key identifier that
    // scep_x509_sign_cert looks for in an issuer.
    text += std::string(OBJ_nid2sn(NID_subject_key_identifier)) + "=hash\n";
    ScepConfPtr configuration(NCONF_new(nullptr));
    // The memory BIO reads from the string without copying it, so the text must stay alive and
    // unchanged until the load has finished.
    std::unique_ptr<BIO, ScepOpenSslFree<BIO_free>> input(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    long errorLine = 0;
    if (configuration == nullptr || input == nullptr ||
        NCONF_load_bio(configuration.get(), input.get(), &errorLine) <= 0)
    {
        scep_log_openssl_err();
        return nullptr;
    }
    return configuration;
}

// Makes a version 3 certificate that is still unsigned and has no issuer; scep_x509_sign_cert has
// to complete it. The extensions come from the configuration when one is given, otherwise the
// subject key identifier is the sole default. The authorization extension is added in both cases.
ScepX509Ptr scep_x509_create(const ASN1_INTEGER* serial, const X509_NAME* subject, EVP_PKEY* key, long seconds,
                             const scep_authz_t* authz, CONF* configuration, const char* section)
{
    if (serial == nullptr || subject == nullptr || key == nullptr)
    {
        return nullptr;
    }
    const auto fail = [](const char* text)
    {
        scep_log(SCEP_LOG_ERROR, "%s", text);
        scep_log_openssl_err();
        return ScepX509Ptr();
    };
    ScepX509Ptr certificate(X509_new());
    if (certificate == nullptr)
    {
        return fail("error creating X509 certificate");
    }
    // The value 2 encodes version 3, the version that permits extensions.
    if (X509_set_version(certificate.get(), 2) != 1)
    {
        return fail("error setting cert version");
    }
    // OpenSSL copies the serial number, so the caller's object is not changed and stays the
    // caller's.
    if (X509_set_serialNumber(certificate.get(), const_cast<ASN1_INTEGER*>(serial)) != 1)
    {
        return fail("error setting serial");
    }
    if (X509_set_subject_name(certificate.get(), subject) != 1)
    {
        return fail("error setting subject");
    }
    if (X509_set_pubkey(certificate.get(), key) != 1)
    {
        return fail("error setting public key");
    }
    // An offset of 0 means now. The end time below is also counted from now, and 0 seconds selects
    // 3600, one hour.
    if (X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) == nullptr)
    {
        return fail("error setting begin time");
    }
    if (X509_gmtime_adj(X509_getm_notAfter(certificate.get()), seconds != 0 ? seconds : kDefaultCertSeconds) == nullptr)
    {
        return fail("error setting end time");
    }
    X509V3_CTX context;
    // The issuer is left null because it is not known yet. Extensions derived from the issuer,
    // such as the authority key identifier, are therefore added at signing time.
    X509V3_set_ctx(&context, nullptr, certificate.get(), nullptr, nullptr, 0);
    if (configuration != nullptr)
    {
        // Gives the context access to the configuration, which values that refer to another
        // section, such as "@names", need in order to be resolved.
        X509V3_set_nconf(&context, configuration);
        if (X509V3_EXT_add_nconf(configuration, &context, section != nullptr ? section : "default",
                                 certificate.get()) != 1)
        {
            return fail("error setting extensions");
        }
    }
    else
    {
        ExtensionPtr keyId(X509V3_EXT_nconf_nid(nullptr, &context, NID_subject_key_identifier, "hash"));
        // X509_add_ext stores a copy, so the smart pointer keeps its extension and frees it. This
        // differs from pushing onto a stack, where ownership has to be released.
        if (keyId == nullptr || X509_add_ext(certificate.get(), keyId.get(), -1) != 1)
        {
            return fail("error setting extensions");
        }
    }
    if (authz != nullptr && add_auth_cert_ext(certificate.get(), *authz) != 1)
    {
        return fail("error setting authz extension");
    }
    // OpenSSL caches the extensions once the certificate is signed (an unsigned one
    // cannot be encoded for its hash).
    return certificate;
}

// Completes a certificate with issuer name, authority key identifier and signature. Returns 3 on
// success, -1 for missing arguments and 0 when a step fails, so callers must compare with 3 and
// not test for non-zero. After a 0 the certificate may already have a new issuer or extension and
// should be discarded. The issuer may be the certificate itself.
int scep_x509_sign_cert(X509* certificate, X509* issuer, EVP_PKEY* key, int hash)
{
    const EVP_MD* digest = scep_hashalg(hash);
    if (hash == 0 || certificate == nullptr || issuer == nullptr || key == nullptr)
    {
        return -1;
    }
    if (X509_set_issuer_name(certificate, X509_get_subject_name(issuer)) != 1)
    {
        scep_log(SCEP_LOG_ERROR, "error setting issuer");
        return 0;
    }
    // Used as a test for presence: without a key identifier in the issuer there is nothing to
    // refer to, and signing goes on with a warning. The value itself is taken from the issuer
    // through the context below.
    std::unique_ptr<ASN1_OCTET_STRING, ScepOpenSslFree<ASN1_OCTET_STRING_free>> issuerKeyId(
        static_cast<ASN1_OCTET_STRING*>(X509_get_ext_d2i(issuer, NID_subject_key_identifier, nullptr, nullptr)));
    if (issuerKeyId != nullptr)
    {
        X509V3_CTX context;
        X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
        ExtensionPtr extension(X509V3_EXT_nconf_nid(nullptr, &context, NID_authority_key_identifier, "keyid"));
        if (extension == nullptr)
        {
            scep_log(SCEP_LOG_ERROR, "error creating NID_authority_key_identifier extension");
            return 0;
        }
        if (X509_add_ext(certificate, extension.get(), -1) != 1)
        {
            scep_log(SCEP_LOG_ERROR, "Failed to add authority keyif extension to cert");
            return 0;
        }
    }
    else
    {
        scep_log(SCEP_LOG_WARN, "issuer cert does not have subject-keyid, so don't set auth-keyid\n");
    }
    // Signing must come last, since the signature covers the issuer name and extensions set above.
    // X509_sign returns the signature's size, so success is a positive number, not 1. A selector
    // without a digest is also caught here.
    if (digest == nullptr || X509_sign(certificate, key, digest) <= 0)
    {
        scep_log(SCEP_LOG_ERROR, "error signing certificate");
        return 0;
    }
    return 3;
}

// The same certificate serves as subject and issuer and the same key is certified and signs, so
// the issuer name equals the subject. No configuration or authorization is passed, which leaves
// the default extension set.
ScepX509Ptr scep_x509_selfsigned_create(const ASN1_INTEGER* serial, const X509_NAME* subject, EVP_PKEY* key,
                                        long seconds, int hash)
{
    ScepX509Ptr certificate = scep_x509_create(serial, subject, key, seconds, nullptr);
    if (certificate == nullptr || scep_x509_sign_cert(certificate.get(), certificate.get(), key, hash) != 3)
    {
        scep_log(SCEP_LOG_ERROR, "error signing certificate");
        scep_log_openssl_err();
        return nullptr;
    }
    return certificate;
}

// The id is the SHA-1 fingerprint of the request's public key, so repeating an enrollment with the
// same key gives the same transaction id. Without a request or a usable key it falls back to a
// random id, which differs per call. It is empty when the random source fails as well.
std::string scep_transaction_id_create(X509_REQ* certRequest)
{
    // The key is borrowed from the request and must not be freed here.
    EVP_PKEY* key = certRequest != nullptr ? X509_REQ_get0_pubkey(certRequest) : nullptr;
    if (key != nullptr)
    {
        std::string id = key_fingerprint(key, SCEP_HASH_SHA1);
        if (!id.empty())
        {
            return id;
        }
    }
    return hexOfRandom(kRandomTransactionBytes);
}

// Copies the given bytes, such as a nonce received from the peer, or draws that many random ones
// when bytes is null. Nothing is returned when the random source fails, so a partly filled nonce
// does not get out.
std::optional<scep_nonce_t> scep_nonce_create(std::size_t length, const unsigned char* bytes)
{
    scep_nonce_t nonce;
    if (bytes != nullptr)
    {
        nonce.bytes.assign(bytes, bytes + length);
        return nonce;
    }
    nonce.bytes.resize(length);
    if (scep_rand_bytes(nonce.bytes.data(), length) != 3)
    {
        return std::nullopt;
    }
    return nonce;
}

// Two uppercase digits per byte, high half first: the bytes 0A F3 give "0AF3".
std::string nonce_to_str(const scep_nonce_t& nonce)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : nonce.bytes)
    {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Follows the memcmp convention, 0 for equal and 1 for different, so the result must not be read
// as a truth value. Length counts too, and two empty nonces are equal.
int compare_nonce(const scep_nonce_t& first, const scep_nonce_t& second)
{
    return first.bytes == second.bytes ? 0 : 1;
}

// Prints to standard output, not through scep_log, and needs the debug bit in the logging level. A
// nonce longer than 19 bytes is left out without a message.
void print_nonce(const scep_nonce_t& nonce, const char* label)
{
    constexpr std::size_t kLongestShown = 19;
    if ((scep_logging_level() & SCEP_LOG_DEBUG) == 0 || nonce.bytes.size() > kLongestShown)
    {
        return;
    }
    std::printf("%s: %s: %s\n", "scep", label, nonce_to_str(nonce).c_str());
}

// Returns 1 or 0, unlike the 3 of the setters. Empty values are refused. When the stack pointer it
// refers to is null, OpenSSL creates the stack, so the caller can start with none and must free
// the result.
int scep_attribute_add(STACK_OF(X509_ATTRIBUTE) * *attributes, int nid, int type, const unsigned char* bytes,
                       std::size_t length)
{
    const char* name = OBJ_nid2sn(nid);
    scep_log(SCEP_LOG_DEBUG, "adding attribute %s", name != nullptr ? name : "?");
    if (attributes == nullptr || bytes == nullptr || length == 0 ||
        X509at_add1_attr_by_NID(attributes, nid, type, bytes, static_cast<int>(length)) == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "error adding attribute %s", name != nullptr ? name : "?");
        return 0;
    }
    return 1;
}

// Reads the first value of the first attribute with this NID. The output is cleared at the start,
// so it is empty on each failure, and a zero-length value counts as absent.
bool scep_attribute_get(const STACK_OF(X509_ATTRIBUTE) * attributes, int nid, int type, std::vector<unsigned char>& out)
{
    out.clear();
    const int index = X509at_get_attr_by_NID(attributes, nid, -1);
    if (index < 0)
    {
        return false;
    }
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(X509at_get_attr(attributes, index), 0);
    // Restricts reading to the two string types, for which the asn1_string member of the union is
    // the valid one. A value of another type than the caller asked for is treated as missing, not
    // converted.
    if (value == nullptr || ASN1_TYPE_get(value) != type ||
        (type != V_ASN1_PRINTABLESTRING && type != V_ASN1_OCTET_STRING))
    {
        return false;
    }
    const ASN1_STRING* text = value->value.asn1_string;
    const int length = ASN1_STRING_length(text);
    if (length <= 0)
    {
        return false;
    }
    scep_log(SCEP_LOG_DEBUG, "allocating %d bytes for attribute %s.", length, OBJ_nid2sn(nid));
    const unsigned char* data = ASN1_STRING_get0_data(text);
    out.assign(data, data + length);
    return true;
}

// Takes the NID from the shared table at creation, so init_oids must have run earlier; a record
// made before it keeps the wrong NID. Null bytes give a record with an empty value.
ScepAuthzPtr scep_authz_create(const unsigned char* bytes, std::size_t length, int critical)
{
    auto authz = std::make_shared<scep_authz_t>();
    authz->nid = scep_oids().authzBlob;
    authz->critical = critical;
    if (bytes != nullptr)
    {
        authz->value.assign(bytes, bytes + length);
    }
    return authz;
}

// The attribute holds the raw authorization bytes in a single OCTET STRING, without the extra
// nesting of the extension form. An empty value fails here, because scep_attribute_add refuses
// zero length, although the extension form can encode it.
int add_authz_attr(STACK_OF(X509_ATTRIBUTE) * *attributes, const scep_authz_t& authz)
{
    scep_log(SCEP_LOG_DEBUG, "adding octet attribute %s", OBJ_nid2sn(authz.nid));
    if (scep_attribute_add(attributes, authz.nid, V_ASN1_OCTET_STRING, authz.value.data(), authz.value.size()) != 1)
    {
        scep_log(SCEP_LOG_ERROR, "error adding data to ASN.1 string");
        scep_log_openssl_err();
        return 0;
    }
    return 1;
}

// The value is nested: the bytes AA BB are first encoded as 04 02 AA BB, and those four bytes
// become the content of the extension's own OCTET STRING. authzFromExtension undoes the same two
// layers.
int add_auth_ext(STACK_OF(X509_EXTENSION) * extensions, const scep_authz_t& authz)
{
    const std::vector<unsigned char> der = authzDer(authz);
    ExtensionPtr extension =
        der.empty() ? nullptr : makeOctetExtension(authz.nid, authz.critical, der.data(), der.size());
    if (extensions == nullptr || extension == nullptr || sk_X509_EXTENSION_push(extensions, extension.get()) == 0)
    {
        return 0;
    }
    // The stack now owns the extension and frees it with the rest.
    extension.release();
    return 1;
}

int add_auth_cert_ext(X509* certificate, const scep_authz_t& authz)
{
    const std::vector<unsigned char> der = authzDer(authz);
    ExtensionPtr extension =
        der.empty() ? nullptr : makeOctetExtension(authz.nid, authz.critical, der.data(), der.size());
    // The certificate takes a copy, so there is no release here and the local extension is freed
    // on return. This must run before signing, as the signature covers extensions.
    return certificate != nullptr && extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1 ? 1
                                                                                                                 : 0;
}

// Finds the first extension with the NID. The result points into the given stack, so it must not
// be freed and is valid as long as the stack is. A null stack gives null.
X509_EXTENSION* scep_find_extension(const STACK_OF(X509_EXTENSION) * extensions, int nid)
{
    const int index = extensions != nullptr ? X509v3_get_ext_by_NID(extensions, nid, -1) : -1;
    return index >= 0 ? X509v3_get_ext(extensions, index) : nullptr;
}

namespace
{
// An authorization record from the extension's value: the DER of an OCTET STRING.
ScepAuthzPtr authzFromExtension(X509_EXTENSION* extension)
{
    if (extension == nullptr)
    {
        return nullptr;
    }
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
    const unsigned char* at = ASN1_STRING_get0_data(value);
    // Decodes the inner OCTET STRING. Content that is not one counts as no authorization, and the
    // decoding error is cleared so that it does not show up in a later report.
    std::unique_ptr<ASN1_OCTET_STRING, ScepOpenSslFree<ASN1_OCTET_STRING_free>> inner(
        d2i_ASN1_OCTET_STRING(nullptr, &at, ASN1_STRING_length(value)));
    if (inner == nullptr)
    {
        ERR_clear_error();
        return nullptr;
    }
    // Copies the bytes and the critical flag, so the record no longer depends on the extension or
    // its owner.
    return scep_authz_create(ASN1_STRING_get0_data(inner.get()),
                             static_cast<std::size_t>(ASN1_STRING_length(inner.get())),
                             X509_EXTENSION_get_critical(extension));
}
} // namespace

// The extension list belongs to the certificate, so nothing is freed here, in contrast to the
// variant for requests.
ScepAuthzPtr scep_X509_get_authz(X509* certificate)
{
    return certificate != nullptr
               ? authzFromExtension(scep_find_extension(X509_get0_extensions(certificate), scep_oids().authzBlob))
               : nullptr;
}

ScepAuthzPtr scep_X509_REQ_get_authz(X509_REQ* certRequest)
{
    // Unlike the certificate accessor, this decodes a new stack from the request's attribute,
    // which the caller owns.
    STACK_OF(X509_EXTENSION)* extensions = certRequest != nullptr ? X509_REQ_get_extensions(certRequest) : nullptr;
    ScepAuthzPtr authz = authzFromExtension(scep_find_extension(extensions, scep_oids().authzBlob));
    // May run now because the record holds its own copy of the bytes. A null stack is accepted.
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    return authz;
}

// Hands ownership to the caller, who frees the result with X509_EXTENSION_free; null on failure.
X509_EXTENSION* scep_ext_create(const unsigned char* bytes, std::size_t length, int nid, int critical)
{
    return makeOctetExtension(nid, critical, bytes, length).release();
}

// Stores the bytes directly as the extension's value and marks it not critical. There is no inner
// OCTET STRING as in add_auth_ext, so the caller must pass bytes that are already encoded the way
// the extension needs.
int add_ext_octet(STACK_OF(X509_EXTENSION) * extensions, int nid, const unsigned char* bytes, std::size_t length)
{
    ExtensionPtr extension = makeOctetExtension(nid, 0, bytes, length);
    if (extensions == nullptr || extension == nullptr || sk_X509_EXTENSION_push(extensions, extension.get()) == 0)
    {
        return 0;
    }
    extension.release();
    return 1;
}

// The caller owns the integer and frees it with ASN1_INTEGER_free.
ASN1_INTEGER* scep_x509_int_create(long value)
{
    ASN1_INTEGER* integer = ASN1_INTEGER_new();
    if (integer != nullptr && ASN1_INTEGER_set(integer, value) != 1)
    {
        ASN1_INTEGER_free(integer);
        return nullptr;
    }
    return integer;
}

// Decodes a SEQUENCE of exactly two names, issuer first. Both outputs are cleared at the start and
// again on failure, so a caller sees two names or none. Empty names are refused, matching what the
// encoder below accepts.
bool d2i_PKCS7_ISSUER_AND_SUBJECT(const unsigned char* bytes, std::size_t length, ScepX509NamePtr& issuer,
                                  ScepX509NamePtr& subject)
{
    issuer.reset();
    subject.reset();
    const unsigned char* at = bytes;
    long contentLength = 0;
    int tag = 0;
    int tagClass = 0;
    // The SEQUENCE must end exactly where the input ends, which rejects trailing bytes as well as
    // a length field that does not fit the buffer.
    if (bytes == nullptr || (ASN1_get_object(&at, &contentLength, &tag, &tagClass, static_cast<long>(length)) & 0x80) ||
        tag != V_ASN1_SEQUENCE || at + contentLength != bytes + length)
    {
        ERR_clear_error();
        return false;
    }
    const unsigned char* end = at + contentLength;
    issuer.reset(d2i_X509_NAME(nullptr, &at, end - at));
    // The first decode has moved the pointer to the end of the issuer, so the second starts at the
    // subject. Afterwards the pointer must stand at the end, or the SEQUENCE holds something more
    // than the two names.
    subject.reset(issuer != nullptr ? d2i_X509_NAME(nullptr, &at, end - at) : nullptr);
    if (subject == nullptr || at != end || X509_NAME_entry_count(issuer.get()) == 0 ||
        X509_NAME_entry_count(subject.get()) == 0)
    {
        ERR_clear_error();
        issuer.reset();
        subject.reset();
        return false;
    }
    return true;
}

// Encodes both names separately and joins them under one SEQUENCE header. Returns an empty vector
// for null or empty names and when encoding fails.
std::vector<unsigned char> i2d_PKCS7_ISSUER_AND_SUBJECT(const X509_NAME* issuer, const X509_NAME* subject)
{
    if (issuer == nullptr || subject == nullptr || X509_NAME_entry_count(issuer) == 0 ||
        X509_NAME_entry_count(subject) == 0)
    {
        return {};
    }
    unsigned char* issuerDer = nullptr;
    unsigned char* subjectDer = nullptr;
    const int issuerLength = i2d_X509_NAME(issuer, &issuerDer);
    const int subjectLength = i2d_X509_NAME(subject, &subjectDer);
    std::vector<unsigned char> der;
    if (issuerLength > 0 && subjectLength > 0)
    {
        const int contentLength = issuerLength + subjectLength;
        // Size of header plus content. With an issuer of 30 bytes and a subject of 40 the content
        // is 70, the header is 30 46 in hex, and the result has 72 bytes. Longer content needs
        // more length bytes, which ASN1_object_size accounts for.
        der.resize(static_cast<std::size_t>(ASN1_object_size(1, contentLength, V_ASN1_SEQUENCE)));
        unsigned char* out = der.data();
        // Writes the header and moves the pointer past it, so the issuer is copied to the pointer
        // and the subject directly behind the issuer.
        ASN1_put_object(&out, 1, contentLength, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
        std::copy(issuerDer, issuerDer + issuerLength, out);
        std::copy(subjectDer, subjectDer + subjectLength, out + issuerLength);
    }
    // The two i2d calls allocated these buffers. They are freed on the failure path too, where a
    // pointer may still be null, which OPENSSL_free accepts.
    OPENSSL_free(issuerDer);
    OPENSSL_free(subjectDer);
    return der;
}

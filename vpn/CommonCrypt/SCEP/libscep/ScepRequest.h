#pragma once

// The request side of the SCEP library: the request object of one transaction, RSA
// keys, the PKCS#10 with its extensions and challenge password, subject names from
// text, the self-signed certificate that signs requests, transaction ids, nonces,
// the SCEP attribute identifiers and authorization data.
//
// A request refers to its bundle, keys, signer certificate and PKCS#10 without
// owning those the caller set; a signer certificate or PKCS#10 that the wrap makes
// belongs to the request. The reply record (and so the issued certificate taken
// from it) lives as long as the request.

#include <openssl/conf.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"
#include "CommonCrypt/SCEP/libscep/ScepBundle.h"
#include "CommonCrypt/SCEP/libscep/ScepTypes.h"

// What the last CertRep said.
struct scep_reply_info_t
{
    int pkiStatus = SCEP_PKISTATUS_NONE;
    int failInfo = -1;
    // The decrypted certificates-only PKCS#7 of a SUCCESS reply.
    ScepPkcs7Ptr certificates;
};

struct scep_request_t
{
    scep_cert_bundle_t* bundle = nullptr;
    int hash = 0;
    int cipher = 0;
    int fingerprintHash = 0;
    X509* signerCert = nullptr;
    EVP_PKEY* signerKey = nullptr;
    X509_REQ* certRequest = nullptr;
    ScepX509NamePtr subject;
    std::optional<SecureString<std::string>> challengePassword;
    EVP_PKEY* requestKey = nullptr;
    ScepAuthzPtr p10Authz;
    std::optional<std::string> keyUsage;
    std::optional<std::string> extendedKeyUsage;
    std::optional<std::string> basicConstraints;
    long validity = 0;
    std::optional<scep_nonce_t> senderNonce;
    int messageType = 0;
    int replyKind = SCEP_REPLY_ENROLL;
    std::string transactionId;
    ScepAuthzPtr p7Authz;
    long serial = 0;
    std::vector<unsigned char> message;
    scep_reply_info_t reply;
    // Made by the wrap when the caller set none.
    ScepX509Ptr ownSignerCert;
    ScepX509ReqPtr ownCertRequest;
};
using ScepRequestPtr = std::unique_ptr<scep_request_t>;

// The identifiers registered by init_oids.
struct scep_oids_t
{
    int messageType = 0;
    int pkiStatus = 0;
    int failInfo = 0;
    int senderNonce = 0;
    int recipientNonce = 0;
    int transId = 0;
    int extensionReq = 0;
    int authzBlob = 0;
    int validity = 0;
};
// Registers the identifiers once; 3, or 0 ("cannot create OIDs").
int init_oids();
const scep_oids_t& scep_oids();

// None when the bundle is null or has no encryption certificate, or a selector is 0.
ScepRequestPtr scep_request_new(int hash, int cipher, scep_cert_bundle_t* bundle);
// A key is required; a certificate given too must belong to it. 3 or 0.
int scep_request_p7_siginfo_set(scep_request_t* request, EVP_PKEY* key, X509* certificate);
EVP_PKEY* scep_request_p7_sigkeypair_get(const scep_request_t* request);
X509* scep_request_p7_sigcert_get(const scep_request_t* request);
// Copies length bytes as the transaction id; 0 for no bytes or a length of 0 or less.
int scep_request_p7_transid_set(scep_request_t* request, const char* bytes, int length);
int scep_request_p10_request_set(scep_request_t* request, X509_REQ* certRequest);
X509_REQ* scep_request_p10_request_get(const scep_request_t* request);
// A copy of the name; 3 when it is not null.
int scep_request_p10_subject_x509_name_set(scep_request_t* request, const X509_NAME* name);
// A name in the slash form; 3 when one results.
int scep_request_p10_subject_name_set(scep_request_t* request, const char* text);
int scep_request_p10_common_name_set(scep_request_t* request, const char* text);
int scep_request_p10_challenge_password_set(scep_request_t* request, const char* text);
int scep_request_p10_basic_constraints_set(scep_request_t* request, const char* text);
int scep_request_p10_usage_set(scep_request_t* request, const char* text);
int scep_request_p10_xusage_set(scep_request_t* request, const char* text);
int scep_request_p10_validity_set(scep_request_t* request, long validity);
int scep_request_p10_keypair_set(scep_request_t* request, EVP_PKEY* key);
EVP_PKEY* scep_request_p10_keypair_get(const scep_request_t* request);
int scep_request_fp_alg_set(scep_request_t* request, int selector);
// 0 when the slot already holds authorization data; otherwise shares it, 3.
int scep_request_p7_authz_set(scep_request_t* request, const ScepAuthzPtr& authz);
int scep_request_p10_authz_set(scep_request_t* request, const ScepAuthzPtr& authz);
// MD5 fingerprint of the request key's SubjectPublicKeyInfo; empty without a key.
std::string scep_request_keyhash_md5_get(const scep_request_t* request);
// Fingerprint of the DER PKCS#10 with the fingerprint hash; empty on failure.
std::string scep_p10_fingerprint(const scep_request_t* request);
std::string p10_fingerprint(X509_REQ* certRequest, int selector);
// A copy of the last wrapped message; 3, or 0 when there is none.
int scep_request_p7_get(const scep_request_t* request, std::vector<unsigned char>& out);

// An RSA key of bits bits (0 means 2048), exponent 65537; none on failure.
ScepKeyPtr rsa_keypair_new(int bits);
// The signed PKCS#10; see the source for the extensions. None on failure.
ScepX509ReqPtr p10_enrollment_request_new(EVP_PKEY* key, int hash, const X509_NAME* subject,
                                          const char* challengePassword, const scep_authz_t* authz,
                                          const char* keyUsage, const char* extendedKeyUsage,
                                          const char* basicConstraints, long validity, bool subjectKeyIdentifier,
                                          const char* subjectAltName);
// "/" type "=" value, repeated; "+" joins the next element to the same RDN and a
// backslash takes the next character literally. None on a syntax error.
ScepX509NamePtr scep_x509_name_create(const char* text);
ScepX509NamePtr scep_x509_cn_name_create(const char* text);
using ScepConfPtr = std::unique_ptr<CONF, ScepOpenSslFree<NCONF_free>>;
// An extension configuration: under "[section]" (when one is given) the lines
// keyUsage, extendedKeyUsage and basicConstraints (each given one made critical,
// with a warning when it was not), subjectAltName, crlDistributionPoints and
// always subjectKeyIdentifier=hash. None when it cannot be loaded.
ScepConfPtr create_ext_nconf(const char* section, const char* keyUsage, const char* extendedKeyUsage,
                             const char* basicConstraints, const char* crlDistributionPoints,
                             const char* subjectAltName);
// A version 3 certificate valid from now for seconds (3600 for 0) with the
// extensions of the configuration's section ("default" when none is named), or a
// subjectKeyIdentifier without a configuration, and the authorization extension
// when given; none on failure.
ScepX509Ptr scep_x509_create(const ASN1_INTEGER* serial, const X509_NAME* subject, EVP_PKEY* key, long seconds,
                             const scep_authz_t* authz, CONF* configuration = nullptr, const char* section = nullptr);
// Sets the issuer, the authority key identifier and signs; 3, 0, or -1 for a
// missing argument.
int scep_x509_sign_cert(X509* certificate, X509* issuer, EVP_PKEY* key, int hash);
ScepX509Ptr scep_x509_selfsigned_create(const ASN1_INTEGER* serial, const X509_NAME* subject, EVP_PKEY* key,
                                        long seconds, int hash);
// SHA-1 of the request key's SubjectPublicKeyInfo, or of 16 random bytes without a
// request: 40 upper-case hexadecimal characters; empty on failure.
std::string scep_transaction_id_create(X509_REQ* certRequest);

// A nonce holding a copy of bytes, or length random bytes when bytes is null.
std::optional<scep_nonce_t> scep_nonce_create(std::size_t length, const unsigned char* bytes);
std::string nonce_to_str(const scep_nonce_t& nonce);
// 0 when both have the same length and bytes, non-zero otherwise.
int compare_nonce(const scep_nonce_t& first, const scep_nonce_t& second);
// Prints the nonce to standard output when the debug bits are set.
void print_nonce(const scep_nonce_t& nonce, const char* label);

// Adds an attribute with one value of the ASN.1 type (V_ASN1_PRINTABLESTRING or
// V_ASN1_OCTET_STRING); 1 or 0.
int scep_attribute_add(STACK_OF(X509_ATTRIBUTE) * *attributes, int nid, int type, const unsigned char* bytes,
                       std::size_t length);
// The attribute's first value when it has the type; false when absent, empty or of
// another type.
bool scep_attribute_get(const STACK_OF(X509_ATTRIBUTE) * attributes, int nid, int type,
                        std::vector<unsigned char>& out);

ScepAuthzPtr scep_authz_create(const unsigned char* bytes, std::size_t length, int critical);
int add_authz_attr(STACK_OF(X509_ATTRIBUTE) * *attributes, const scep_authz_t& authz);
int add_auth_ext(STACK_OF(X509_EXTENSION) * extensions, const scep_authz_t& authz);
int add_auth_cert_ext(X509* certificate, const scep_authz_t& authz);
// The authorization extension of a certificate or request read back; none when absent.
ScepAuthzPtr scep_X509_get_authz(X509* certificate);
ScepAuthzPtr scep_X509_REQ_get_authz(X509_REQ* certRequest);
// The first extension of the NID in the stack.
X509_EXTENSION* scep_find_extension(const STACK_OF(X509_EXTENSION) * extensions, int nid);
// An extension whose value octets are the bytes.
X509_EXTENSION* scep_ext_create(const unsigned char* bytes, std::size_t length, int nid, int critical);
// Pushes such a non-critical extension; 1 or 0.
int add_ext_octet(STACK_OF(X509_EXTENSION) * extensions, int nid, const unsigned char* bytes, std::size_t length);
ASN1_INTEGER* scep_x509_int_create(long value);

// The DER of IssuerAndSubject (a SEQUENCE of two Names); empty when a name is
// missing or has no entries.
std::vector<unsigned char> i2d_PKCS7_ISSUER_AND_SUBJECT(const X509_NAME* issuer, const X509_NAME* subject);
// The two names of an IssuerAndSubject; false unless the bytes are exactly one
// such SEQUENCE with two non-empty names.
bool d2i_PKCS7_ISSUER_AND_SUBJECT(const unsigned char* bytes, std::size_t length, ScepX509NamePtr& issuer,
                                  ScepX509NamePtr& subject);

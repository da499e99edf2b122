#pragma once

// The CA and RA certificates of a SCEP CA: which one requests are encrypted to and
// which one signs the replies. The bundle owns copies of its certificates; the CA,
// encryption and signature pointers point into its stack.

#include <openssl/x509.h>

#include <memory>
#include <string>

#include "CommonCrypt/SCEP/libscep/ScepTypes.h"

// Bundle kinds.
constexpr int SCEP_BUNDLE_CA_ONLY = 0;
constexpr int SCEP_BUNDLE_GENERAL_RA = 1;
constexpr int SCEP_BUNDLE_ENC_SIG_PAIR = 2;

struct scep_cert_bundle_t
{
    ScepX509StackPtr certificates;
    int count = 0;
    X509* caCert = nullptr;
    int kind = SCEP_BUNDLE_CA_ONLY;
    X509* encryptionCert = nullptr;
    X509* signatureCert = nullptr;
};
using ScepBundlePtr = std::unique_ptr<scep_cert_bundle_t>;

// A bundle of copies of the given certificates (any may be null), classified by key
// usage; a CA certificate that OpenSSL does not count as a CA is refused unless
// allowNonCa (an RA or SCEP proxy answering alone). None on refusal (logged).
ScepBundlePtr scep_cert_bundle_new(X509* ca, X509* encryptionOrGeneral, X509* signature);
ScepBundlePtr scep_cert_bundle_new_with_check_policy(X509* ca, X509* encryptionOrGeneral, X509* signature,
                                                     bool allowNonCa);
int scep_cert_bundle_count(const scep_cert_bundle_t* bundle);
STACK_OF(X509) * scep_cert_bundle_sk(const scep_cert_bundle_t* bundle);
X509* scep_cacert_get(const scep_cert_bundle_t* bundle);
// Kind 1 or 2: the encryption certificate when set; otherwise the CA certificate.
X509* scep_enccert_get(const scep_cert_bundle_t* bundle);
// Kind 1: the general certificate; kind 2: the signature certificate (when set);
// otherwise the CA certificate.
X509* scep_sigcert_get(const scep_cert_bundle_t* bundle);

// Classifies the certificates of a CA's answer (the stack stays the caller's).
// With verify and more than one certificate, the RA certificates must be signed by
// a CA certificate of the answer. None on refusal (logged).
ScepBundlePtr scep_stack_to_bundle(STACK_OF(X509) * stack, bool verify);
// Every PEM certificate of the text through scep_stack_to_bundle.
ScepBundlePtr scep_pem_to_bundle(const std::string& text, bool verify);
// The PEM text of the bundle's certificates; empty on failure.
std::string scep_bundle_to_pem(const scep_cert_bundle_t* bundle);
ScepX509StackPtr pem_to_stack(const std::string& text);
std::string stack_to_pem(STACK_OF(X509) * stack);
// A store holding the bundle's certificates (one per subject); none when empty.
ScepStorePtr bundle_to_store(const scep_cert_bundle_t* bundle);

// 3 when issuer issued certificate and its signature verifies; 0 otherwise.
int scep_verify_cert(X509* issuer, X509* certificate);
// Upper-case hexadecimal digest of the certificate's DER; empty on failure.
std::string scep_cert_fingerprint(X509* certificate, int hashSelector);
// 3 when text equals the whole fingerprint (same length, same bytes); 0 otherwise.
int scep_cert_verify_fingerprint(X509* certificate, const char* text, int hashSelector);
// Upper-case hexadecimal digest of the bytes; empty for an unknown selector.
std::string scep_fingerprint(const unsigned char* bytes, std::size_t length, int selector);
// Fingerprint of the key's DER SubjectPublicKeyInfo.
std::string key_fingerprint(EVP_PKEY* key, int selector);

// Pushes a copy and returns it (none on failure).
X509* sk_X509_dup_push(STACK_OF(X509) * stack, X509* certificate);
// Appends a copy of every certificate of from that into lacks; 1, or 0.
int x509_stack_union(STACK_OF(X509) * from, STACK_OF(X509) * into);

// Pushes the certificate (handed over) unless an equal one is there, in which case
// it is released; 1 either way, 0 when the push fails.
int sk_X509_push_uniq(STACK_OF(X509) * stack, X509* certificate);
// Moves every certificate of from into into (releasing those into already holds),
// then frees from; 1, or 0 when a push fails.
int x509_stack_merge(STACK_OF(X509) * from, STACK_OF(X509) * into);
// Hands the bundle's stack to the caller and frees the record.
ScepX509StackPtr scep_bundle_to_stack(ScepBundlePtr bundle);

X509* find_cert_by_subject(STACK_OF(X509) * stack, X509_NAME* name);
X509* find_cert_by_serial(STACK_OF(X509) * stack, const ASN1_INTEGER* serial);
X509* find_cert_by_cert(STACK_OF(X509) * stack, X509* certificate);
// The first certificate with the key whose subject differs from its issuer.
X509* find_cert_by_key(STACK_OF(X509) * stack, EVP_PKEY* key);
// The certificates of a signed-data (logged when it has none).
STACK_OF(X509) * find_certs_p7(PKCS7* p7);
X509* find_p7_cert_by_key(PKCS7* p7, EVP_PKEY* key);
X509* find_p7_cert_by_serial(PKCS7* p7, const ASN1_INTEGER* serial);
X509* find_p7_cert_by_subject(PKCS7* p7, X509_NAME* name);

// The organizational-unit value that a certificate server writes into its RA
// certificates.
inline constexpr const char* SCEP_RA_ORGANIZATIONAL_UNIT = "SCEP-RA1";
// True when the name's first organizationalUnitName equals it in full.
bool scep_name_is_ra(X509_NAME* name);
// The extension as OpenSSL prints it; empty on failure.
std::string scep_x509_ext_to_str(X509_EXTENSION* extension);
// Writes subject, issuer, serial, fingerprint (SHA-1 for selector 0) and key usage
// of the certificate; 1, or 0 when a write failed.
int scep_cert_info_bio(BIO* output, X509* certificate, int hashSelector);

// Logs the certificate's subject, issuer, serial, fingerprint and usage at debug
// level (only when the debug bits are set).
void scep_log_cert_info(X509* certificate, int hashSelector);

#pragma once

// The records, selectors and result numbers of the SCEP client library (RFC 8894).
//
// The library is a set of plain functions over these records. Results are 3 for
// success and 0 (or an empty pointer) for failure; the PKCS#7 functions give 8 for
// failure; the exchanges add 1, 2 and 7 (ScepExchange.h). Records that the library
// hands out are owned through the pointer types below.

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

// Result numbers.
constexpr int SCEP_FAILURE = 0;
constexpr int SCEP_PENDING = 1;
constexpr int SCEP_CA_FAILURE = 2;
constexpr int SCEP_SUCCESS = 3;
constexpr int SCEP_NOT_CONNECTED = 7;
constexpr int SCEP_PKCS7_FAILURE = 8;

// Hash selectors (signatures and fingerprints).
constexpr int SCEP_HASH_MD5 = 1;
constexpr int SCEP_HASH_SHA1 = 2;
constexpr int SCEP_HASH_SHA256 = 3;
constexpr int SCEP_HASH_SHA224 = 4;
constexpr int SCEP_HASH_SHA512 = 5;

// Cipher selectors (PKCS#7 envelopes).
constexpr int SCEP_CIPHER_DES = 2;
constexpr int SCEP_CIPHER_DES3 = 3;

// SCEP message types.
constexpr int SCEP_MSG_CERTREP = 3;
constexpr int SCEP_MSG_PKCSREQ = 19;
constexpr int SCEP_MSG_GETCERTINITIAL = 20;
constexpr int SCEP_MSG_GETCERT = 21;
constexpr int SCEP_MSG_GETCRL = 22;

// pkiStatus values; -1 means that no reply could be read.
constexpr int SCEP_PKISTATUS_NONE = -1;
constexpr int SCEP_PKISTATUS_SUCCESS = 0;
constexpr int SCEP_PKISTATUS_FAILURE = 2;
constexpr int SCEP_PKISTATUS_PENDING = 3;

// Kinds of HTTP reply: what the analysis expects (1 to 6) and what it found.
constexpr int SCEP_REPLY_GETCACERT = 1;
constexpr int SCEP_REPLY_ENROLL = 2;
constexpr int SCEP_REPLY_GETCERT = 3;
constexpr int SCEP_REPLY_GETCRL = 4;
constexpr int SCEP_REPLY_GETCACAPS = 5;
constexpr int SCEP_REPLY_GETNEXTCACERT = 6;
constexpr int SCEP_KIND_CA_CERT = 1;
constexpr int SCEP_KIND_CA_RA_CERTS = 3;
constexpr int SCEP_KIND_PKI_MESSAGE = 5;
constexpr int SCEP_KIND_CRL = 6;

// Transports of a peer.
constexpr int SCEP_TRANSPORT_HTTP = 0;
constexpr int SCEP_TRANSPORT_HTTPS = 1;

// Owning pointers for OpenSSL objects.
template <auto FreeFunction> struct ScepOpenSslFree
{
    template <typename T> void operator()(T* object) const { FreeFunction(object); }
};
using ScepX509Ptr = std::unique_ptr<X509, ScepOpenSslFree<X509_free>>;
using ScepX509ReqPtr = std::unique_ptr<X509_REQ, ScepOpenSslFree<X509_REQ_free>>;
using ScepX509NamePtr = std::unique_ptr<X509_NAME, ScepOpenSslFree<X509_NAME_free>>;
using ScepX509CrlPtr = std::unique_ptr<X509_CRL, ScepOpenSslFree<X509_CRL_free>>;
using ScepKeyPtr = std::unique_ptr<EVP_PKEY, ScepOpenSslFree<EVP_PKEY_free>>;
using ScepPkcs7Ptr = std::unique_ptr<PKCS7, ScepOpenSslFree<PKCS7_free>>;
using ScepStorePtr = std::unique_ptr<X509_STORE, ScepOpenSslFree<X509_STORE_free>>;

// A stack of certificates that owns them.
struct ScepX509StackFree
{
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using ScepX509StackPtr = std::unique_ptr<STACK_OF(X509), ScepX509StackFree>;

// A nonce: its bytes (16 for the nonces this library makes).
struct scep_nonce_t
{
    std::vector<unsigned char> bytes;
};

// Authorization data that may travel as a signed attribute or an extension. Shared
// by reference: every holder keeps one std::shared_ptr.
struct scep_authz_t
{
    int nid = 0;
    int critical = 0;
    std::vector<unsigned char> value;
};
using ScepAuthzPtr = std::shared_ptr<scep_authz_t>;

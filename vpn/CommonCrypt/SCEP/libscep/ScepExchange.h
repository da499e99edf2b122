#pragma once

// The SCEP library's exchanges: each one carries out a whole SCEP operation with a
// CA over the library's transport and turns the answer into certificates, a CRL or
// a capability set; scep_request_send_and_poll sends a wrapped request and polls
// while the CA answers PENDING.

#include <string>

#include "CommonCrypt/SCEP/libscep/ScepBundle.h"
#include "CommonCrypt/SCEP/libscep/ScepHttp.h"
#include "CommonCrypt/SCEP/libscep/ScepPeer.h"
#include "CommonCrypt/SCEP/libscep/ScepRequest.h"
#include "CommonCrypt/SCEP/libscep/ScepSocket.h"

// The challenge password of the quick enrollments unless set otherwise.
inline constexpr const char* SCEP_DEFAULT_QUICK_CHALLENGE = "quorvandelbiph";

// Once per process: identifiers, random seed. 3, or the identifiers' failure.
int scep_init();
int scep_cleanup();

// The challenge password the quick enrollments put into their PKCS#10.
void scep_quick_challenge_set(const char* text);
SecureString<std::string> scep_quick_challenge_get();

// Sends the text and reads the whole answer into reply.raw: 3 answered, 0 connected
// but no answer, 7 not connected.
int send_msg(const scep_peer_t* peer, scep_http_reply_t& reply, const std::string& text);
// Sends the request's wrapped message; the open connection, or none.
ScepConnectionPtr scep_send_p7_nonblock(const scep_request_t* request, const scep_peer_t* peer);

// The peer's capabilities, asked once per peer (they stay 0 while the CA cannot be
// reached).
int scep_exchange_GetCaps(scep_peer_t* peer, const char* identifier);
int scep_GetCaps_analyze_response(scep_http_reply_t& reply);
// The capability bits of an answer's text; 1 when none is found.
int scep_GetCaps_parse_caps_str(const std::string& text);
// The keywords of the bits, each followed by a newline; empty for 0.
std::string scep_capsstr_new(int capabilities);

ScepBundlePtr scep_exchange_GetCaCert(scep_peer_t* peer, const char* identifier);
ScepBundlePtr scep_GetCaCert_analyze_response(scep_http_reply_t& reply);
ScepBundlePtr scep_GetCaCert_analyze_response_with_check_policy(scep_http_reply_t& reply, bool allowNonCa);
ScepBundlePtr scep_exchange_GetNextCaCert(const scep_cert_bundle_t* current, scep_peer_t* peer, const char* identifier);
ScepBundlePtr scep_GetNextCaCert_analyze_response(const scep_cert_bundle_t* current, scep_http_reply_t& reply);
ScepX509CrlPtr scep_exchange_GetCRL_light(scep_peer_t* peer, const char* identifier);
ScepX509CrlPtr scep_GetCRL_light_analyze_response(scep_http_reply_t& reply);
ScepX509CrlPtr scep_exchange_GetCRL(scep_peer_t* peer, int hash, int cipher, scep_cert_bundle_t* bundle,
                                    X509* signerCert, EVP_PKEY* signerKey);
ScepRequestPtr scep_GetCRL_create_request(int hash, int cipher, scep_cert_bundle_t* bundle, X509* signerCert,
                                          EVP_PKEY* signerKey);
ScepX509Ptr scep_exchange_GetCert(scep_peer_t* peer, int hash, int cipher, scep_cert_bundle_t* bundle, X509* signerCert,
                                  EVP_PKEY* signerKey, long serial);

// A PKCSReq ready for scep_request_send_and_poll, with a new key (0 bits: 2048)
// that the request owns, or none.
struct scep_quick_request_t
{
    ScepRequestPtr request;
    ScepKeyPtr key;
    ScepX509NamePtr subject;
};
scep_quick_request_t scep_enroll_quick(const char* subject, int bits, int hash, int cipher, scep_cert_bundle_t* bundle);
// A renewal signed by the given certificate and key (which stay the caller's).
ScepRequestPtr scep_re_enroll_quick(X509* certificate, EVP_PKEY* key, int hash, int cipher, scep_cert_bundle_t* bundle);

// Sends a wrapped request, reads, checks and polls: 3 SUCCESS, 2 FAILURE with a
// failInfo of 0 to 4, 1 still PENDING (or a poll that failed), 0 an unusable
// answer, 7 the first request unanswered, 8 an answer that could not be unwrapped.
// A time-out of 0 or less means the default.
int scep_request_send_and_poll(scep_request_t* request, scep_peer_t* peer, int interval, int attempts, int timeout);

#pragma once

// HTTP/1.0 request texts of the SCEP operations, their Base64 and URL encodings,
// and the analysis of a CA's answer into status, content type and payload.

#include <string>
#include <vector>

#include "CommonCrypt/SCEP/libscep/ScepPeer.h"

// Capability bits of a peer (0: not asked yet; 1: asked, nothing offered).
constexpr int SCEP_CAPS_NONE = 1;
constexpr int SCEP_CAPS_GETNEXTCACERT = 0x2;
constexpr int SCEP_CAPS_POSTPKIOPERATION = 0x4;
constexpr int SCEP_CAPS_RENEWAL = 0x8;
constexpr int SCEP_CAPS_SHA512 = 0x10;
constexpr int SCEP_CAPS_SHA256 = 0x20;
constexpr int SCEP_CAPS_SHA1 = 0x40;
constexpr int SCEP_CAPS_DES3 = 0x80;
constexpr int SCEP_CAPS_CERTPOLICY = 0x100;

// A CA's answer. raw holds the whole answer; the payload is the part of it after
// the head.
struct scep_http_reply_t
{
    int kind = 0;
    int status = 0;
    std::string raw;
    std::size_t payloadOffset = 0;
    int payloadLength = 0;

    const unsigned char* payload() const { return reinterpret_cast<const unsigned char*>(raw.data()) + payloadOffset; }
};

// Empties the record.
void http_reply_cleanup(scep_http_reply_t& reply);

// The request text of an operation: the GET form with the message in the query, or
// (PKIOperation to a peer with the POST capability) the POST form with the message
// as body. With a plain-HTTP proxy the target is the absolute URL. Empty on failure.
std::string make_http_get_string(const scep_peer_t* peer, const char* operation, const std::string& message);
// GET texts of "GetCACaps", "GetCACert", "GetNextCACert" and "GetCRL"; the
// identifier (or "CAIdentifier" when null) is the message, as it is.
std::string scep_GetCaps_create_msg(const scep_peer_t* peer, const char* identifier);
std::string scep_GetCaCert_create_msg(const scep_peer_t* peer, const char* identifier);
std::string scep_GetNextCaCert_create_msg(const scep_peer_t* peer, const char* identifier);
std::string scep_GetCRL_light_create_msg(const scep_peer_t* peer, const char* identifier);
// The "PKIOperation" text of a DER message (Base64 and URL-encoded for GET).
std::string scep_pkcs_create_msg(const scep_peer_t* peer, const unsigned char* der, std::size_t length);

// Base64 in lines of 64 characters, each ended by a newline. 3, or 0.
int base64_encode(const unsigned char* bytes, std::size_t length, std::string& out);
// The decoded bytes' count (0 on failure).
int base64_decode(const char* text, std::size_t length, std::vector<unsigned char>& out);
// Newline, "+", "-" and "=" escaped as %0A, %2B, %2D, %3D; every other byte kept.
std::string url_encode(const unsigned char* bytes, std::size_t length);

// Analyses reply.raw for an expected kind (SCEP_REPLY_*): sets kind, status and
// payload; returns the payload length, or -1.
int scep_analyze_http_response(scep_http_reply_t& reply, int expectedKind);

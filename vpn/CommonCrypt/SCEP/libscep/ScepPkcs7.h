#pragma once

// The PKCS#7 layer of the SCEP library: a request body enveloped to the CA's (or
// RA's) encryption certificate inside a signed-data with the SCEP signed
// attributes, and the reading of the CA's CertRep reply.
//
// A reply is trusted only when its signer is a certificate of the bundle and that
// certificate chains to the bundle's certificates; its transaction id must equal
// the request's (an empty one never passes) and its recipientNonce must equal the
// request's sender nonce.

#include <string>
#include <vector>

#include "CommonCrypt/SCEP/libscep/ScepRequest.h"

// Builds the PKCSReq (19) or GetCertInitial (20) message of an enrollment request,
// making the PKCS#10, transaction id and self-signed signer when absent. 3 or 0.
int scep_request_p7_wrap(scep_request_t* request, int type);
// Wraps the request's body for its message type into request->message; 3 or 8.
int pkcs7_wrap(scep_request_t* request);
// The enveloped-data DER of the bytes for one recipient; empty on failure.
std::vector<unsigned char> inner_pkcs7_encrypt(const unsigned char* bytes, std::size_t length, X509* recipient,
                                               const EVP_CIPHER* cipher);
// The signed-data DER with the SCEP attributes; 3, or 8 with out emptied.
int pkcs7_wrap_data(const std::vector<unsigned char>& content, const scep_nonce_t* senderNonce,
                    const scep_nonce_t* recipientNonce, int pkiStatus, int failInfo, const EVP_MD* digest,
                    X509* certificate, EVP_PKEY* key, const std::string& transactionId, const scep_authz_t* authz,
                    int messageType, std::vector<unsigned char>& out);
// 3 when the signed-data's signature is made by a certificate of the bundle that
// chains to it, or when it is a certificates-only message without content; 8.
int pkcs7_check_signature(PKCS7* signedData, const scep_cert_bundle_t* bundle);
// Reads a CertRep into the request's reply record; 3 or 8 (pkiStatus -1 when the
// reply's attributes were not acceptable).
int pkcs7_unwrap_and_verify(const unsigned char* bytes, std::size_t length, scep_reply_info_t& reply,
                            scep_request_t* request);
// The signed content of a signed-data; false when there is none.
bool pkcs7_get_content(PKCS7* signedData, std::vector<unsigned char>& out);

// The issued certificate in the reply of a PKCSReq or GetCertInitial (points into
// the reply record); none when absent.
X509* scep_enrollment_analyze_response(scep_request_t* request);
// The certificate of the request's serial number in a GetCert reply.
X509* scep_GetCert_analyze_response(scep_request_t* request);
// The first CRL of a signed-data.
X509_CRL* find_crl_p7(PKCS7* p7);

// "unknown", "SUCCESS", "FAILURE", "PENDING", or none.
const char* scep_reply_status_str(int status);
// The text of a failInfo from -1 to 4, or none.
const char* scep_failinfo_str(int failInfo);
const char* scep_failinfo_get(const scep_request_t* request);

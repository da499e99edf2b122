#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CertTypes.h"

class CCertificateInfoTlv;
class CertObj;
class ConnectIfcData;
class ICertDecisionHost;
class ICertSigningReplies;
class LocalRequest;

// Proof of possession of a client certificate's key by a signature made here:
// the gateway's multiple-certificate request (the first certificate is the one of
// the TLS handshake, the second signs the request text) and the agent's
// certificate-signing request on the IPsec path. A key that needs its PIN gets the
// certificate-store password prompt; the request stays pending until the answer.
class MultiCertAuth
{
public:
    static const char* const kSha256;
    static const char* const kSha384;
    static const char* const kSha512;

    // The agent's pending signing request.
    struct SigningRequest
    {
        std::vector<unsigned char> data;
        CertObj* cert = nullptr; // null when none is pending
        eHashAlg alg = HASH_ALG_NONE;
    };

    explicit MultiCertAuth(ICertDecisionHost& host);

    // Keeps the request text (the exact bytes to sign) and chooses the strongest of
    // the offered hash algorithms ("sha256", "sha384", "sha512", any case); false
    // when none is offered or none is usable.
    bool setMultiClientCertRequestMessageData(const std::string& request, const std::list<std::string>& hashAlgorithms);
    // "1M" for a certificate in a machine store, else "1U".
    static std::string getMultiClientCertStoreId(unsigned int storeType);
    // The certificate blocks of the reply, in order: the TLS certificate's, then the
    // second certificate's with its signature of the request text.
    // CONNECTMGR_ERROR_NO_CLIENT_AUTH_CERT_AVAILABLE without a TLS certificate;
    // CERTIFICATE_ERROR_BAD_PASSWORD after showing the PIN prompt (passwordRequest).
    [[nodiscard]] long createMultiCertAuthReplyBlocks(CertObj* second,
                                                      std::list<std::unique_ptr<CCertificateInfoTlv>>& blocks,
                                                      std::unique_ptr<LocalRequest>& passwordRequest);
    // The request text signed with cert's key and the chosen algorithm, in Base64
    // with a line break after every 64 characters.
    [[nodiscard]] long HashAndSignMultiCertRequestData(CertObj* cert, std::string& signatureBase64);
    // Signs the agent's pending data and answers the agent through replies; the
    // request is cleared once answered, and kept while the PIN prompt is shown (0 then).
    [[nodiscard]] long handleCertSigningRequest(SigningRequest& request, std::unique_ptr<LocalRequest>& passwordRequest,
                                                ICertSigningReplies& replies);

private:
    ICertDecisionHost& m_host;
};

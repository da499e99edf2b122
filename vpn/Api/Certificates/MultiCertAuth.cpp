/*
 * Proves that the client holds a certificate's private key by signing data with it, for two
 * askers: the gateway, in multiple-certificate authentication, and the agent, with its signing
 * request. For the gateway, the request text and hash algorithm are stored in the attempt's data
 * first; building the reply blocks later reads both back, so that order must hold. The agent's
 * request carries its own data, certificate and algorithm and uses none of that stored state. On
 * both paths a bad-password status from signing becomes a certificate-store password prompt
 * instead of a plain failure.
 */
#include "Api/Certificates/MultiCertAuth.h"

#include <strings.h>

#include <sstream>

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Certificates/ClientCertSelection.h"
#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/Certificates/ICertSigningReplies.h"
#include "Api/Certificates/LocalRequest.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Common/Foundation/Conversion/lBase64.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "StatusCodes.h"

const char* const MultiCertAuth::kSha256 = "sha256";
const char* const MultiCertAuth::kSha384 = "sha384";
const char* const MultiCertAuth::kSha512 = "sha512";

MultiCertAuth::MultiCertAuth(ICertDecisionHost& host) : m_host(host) {}

// The request text is stored before the algorithms are looked at, so it is replaced even when the
// result is false; the stored algorithm changes only on success.
bool MultiCertAuth::setMultiClientCertRequestMessageData(const std::string& request,
                                                         const std::list<std::string>& hashAlgorithms)
{
    m_host.data().setMultiCertRequestData(request);
    if (hashAlgorithms.empty())
    {
        VQC_LOG_DEBUG('E', "[MCA] Received <multiple-client-cert-request> message with no <hash-algorithm> element");
        return false;
    }
    eHashAlg chosen = HASH_ALG_NONE;
    std::string chosenText;
    for (const std::string& value : hashAlgorithms)
    {
        eHashAlg alg = HASH_ALG_NONE;
        if (::strcasecmp(value.c_str(), kSha256) == 0)
        {
            alg = HASH_ALG_SHA256;
        }
        else if (::strcasecmp(value.c_str(), kSha384) == 0)
        {
            alg = HASH_ALG_SHA384;
        }
        else if (::strcasecmp(value.c_str(), kSha512) == 0)
        {
            alg = HASH_ALG_SHA512;
        }
        else
        {
            VQC_LOG_DEBUG('W', "Unsupported algorithm type %s", value.c_str());
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::setMultiClientCertRequestMessageData", CONNECTMGR_ERROR_UNEXPECTED,
                                nullptr, "received invalid hash algorithm element %s", value.c_str());
            // An unknown name is logged and skipped, so one unsupported entry does not spoil the
            // offer: "md5", "sha256" still chooses SHA-256.
            continue;
        }
        // Relies on eHashAlg values rising with strength from HASH_ALG_NONE. For "sha256",
        // "SHA512", "sha384" the choice moves to SHA-256, then SHA-512, and stays there. The text
        // is kept in the gateway's own spelling, here "SHA512"; of duplicates the first spelling
        // stays.
        if (alg > chosen)
        {
            chosen = alg;
            chosenText = value;
        }
    }
    if (chosen == HASH_ALG_NONE)
    {
        VQC_LOG_DEBUG('E',
                      "[MCA] Received <multiple-client-cert-request> message with no valid <hash-algorithm> elements");
        return false;
    }
    m_host.data().setHashAlgorithm(chosen, chosenText);
    return true;
}

std::string MultiCertAuth::getMultiClientCertStoreId(unsigned int storeType)
{
    // One bit shared with the machine-store mask is enough for "1M".
    return (storeType & ApiCert::kMachineStores) != 0 ? "1M" : "1U";
}

// Needs the request text and algorithm stored by setMultiClientCertRequestMessageData. On failure
// the signing status goes back unchanged, so callers can recognize a bad password, and
// signatureBase64 is left as it was.
long MultiCertAuth::HashAndSignMultiCertRequestData(CertObj* cert, std::string& signatureBase64)
{
    const std::string& request = m_host.data().getMultiCertRequestData();
    const std::vector<unsigned char> data(request.begin(), request.end());
    std::vector<unsigned char> signature;
    const long status = cert->HashAndSignData(data, signature, static_cast<eHashAlg>(m_host.data().getHashAlgorithm()));
    if (status != 0)
    {
        return status;
    }
    std::istringstream in(std::string(signature.begin(), signature.end()));
    std::ostringstream out;
    lBase64::Encode(in, out, 64);
    signatureBase64 = out.str();
    return 0;
}

// With an error from signing or describing the second certificate, blocks is emptied again, so the
// caller gets either the complete reply or no blocks. Without a TLS certificate the list is not
// touched.
long MultiCertAuth::createMultiCertAuthReplyBlocks(CertObj* second,
                                                   std::list<std::unique_ptr<CCertificateInfoTlv>>& blocks,
                                                   std::unique_ptr<LocalRequest>& passwordRequest)
{
    CertObj* first = m_host.data().getClientAuthCert();
    if (first == nullptr)
    {
        VQC_LOG_DEBUG('E', "[MCA] First certificate for multiple certificate authentication not found.");
        return CONNECTMGR_ERROR_NO_CLIENT_AUTH_CERT_AVAILABLE;
    }
    blocks.clear();
    auto firstBlock = std::make_unique<CCertificateInfoTlv>();
    // The TLS certificate needs no signature here: its block only says that it was exchanged in
    // the protocol and which store it came from.
    long status = firstBlock->SetCertExchangedViaProtocol(true);
    if (status == 0)
    {
        status = firstBlock->SetCertStoreMultiCertAuth(getMultiClientCertStoreId(first->GetStoreType()));
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::SetCertStoreMultiCertAuth", status, nullptr, nullptr);
        return status;
    }
    blocks.push_back(std::move(firstBlock));
    // Without a second certificate the reply is the first block alone, and that counts as success.
    if (second == nullptr)
    {
        return 0;
    }
    std::string signature;
    status = HashAndSignMultiCertRequestData(second, signature);
    if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
    {
        // The status is still returned after the prompt is set up, so the caller can tell waiting
        // for a password from a finished reply.
        blocks.clear();
        ClientCertSelection::promptForCertPassword(m_host, m_host.data(), passwordRequest);
        return status;
    }
    if (status != 0)
    {
        blocks.clear();
        VQC_LOG_RETURN_CODE('E', "[MCA] CertObj::GetClientCertificateInfo", status, nullptr, nullptr);
        return status;
    }
    VQC_LOG_DEBUG('I', "[MCA] Successfully signed Multiple Certificate Authentication data with 2nd certificate");
    auto secondBlock = std::make_unique<CCertificateInfoTlv>();
    // The algorithm name sent is the one stored with the choice, so it must describe the hash that
    // made this signature.
    status = second->GetCertificateInfo(*secondBlock, getMultiClientCertStoreId(second->GetStoreType()),
                                        m_host.data().getHashAlgorithmName(), signature, true);
    if (status != 0)
    {
        blocks.clear();
        VQC_LOG_RETURN_CODE('E', "CertObj::GetCertificateInfo", status, nullptr, nullptr);
        return status;
    }
    blocks.push_back(std::move(secondBlock));
    return 0;
}

// The result tells whether the agent was answered, not whether signing worked: 0 also covers a
// delivered failure answer and a password prompt still open.
long MultiCertAuth::handleCertSigningRequest(SigningRequest& request, std::unique_ptr<LocalRequest>& passwordRequest,
                                             ICertSigningReplies& replies)
{
    if (request.cert == nullptr || request.data.empty())
    {
        // Nothing is pending, so no answer is sent and request stays as it is.
        return CONNECTMGR_ERROR_BAD_PARAMETER;
    }
    std::vector<unsigned char> signature;
    long status = request.cert->HashAndSignData(request.data, signature, request.alg);
    if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
    {
        ClientCertSelection::promptForCertPassword(m_host, m_host.data(), passwordRequest);
        // request is deliberately not cleared: its data, certificate and algorithm are needed to
        // sign again once the password is there.
        return 0;
    }
    if (status == 0)
    {
        // A failed smart-card check only logs a warning; the signature is still sent.
        if (CCertificate* certificate = request.cert->getClientCertificate();
            certificate != nullptr && certificate->DetermineFromSmartcard() != 0)
        {
            VQC_LOG_DEBUG('W', "Could not determine whether the certificate is from a smart card");
        }
        CCertificateInfoTlv info;
        status = request.cert->GetCertificateInfo(info, true);
        if (status == 0)
        {
            status = replies.sendCertSigningResponseToAgent(signature, info);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendCertSigningResponseToAgent", status, nullptr, nullptr);
            }
            // Cleared even when sending failed, so the same request is not signed twice; a further
            // call then finds a null certificate and returns CONNECTMGR_ERROR_BAD_PARAMETER.
            request = SigningRequest();
            return status;
        }
    }
    // Reached when signing failed or when the certificate's description could not be built; the
    // agent receives the status of whichever step it was.
    VQC_LOG_RETURN_CODE('E', "CertObj::HashAndSignData", status, nullptr, nullptr);
    const long sent = replies.sendCertSigningFailureResponseToAgent(status);
    if (sent != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendCertSigningFailureResponseToAgent", sent, nullptr, nullptr);
    }
    request = SigningRequest();
    return sent;
}

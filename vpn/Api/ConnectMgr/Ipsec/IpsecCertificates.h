#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Api/Certificates/MultiCertAuth.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "CommonCrypt/Certificates/CertTypes.h"

class AgentReplies;
class AttemptCertificates;
class AttemptContext;
class CertificateSteps;
class ConnectPromptInfo;
class IConnectIfcCB;
class Teardown;
class UserAuthenticationTlv;

// The agent's certificate requests of an IPsec attempt and the answers the user
// gives for them: the client certificate's thumbprint (the next candidate, and
// the second certificate of multiple-certificate authentication), the signing of
// the agent's data with the attempt's certificate (its key's PIN prompt when
// needed), the decision on the gateway's certificate chain, and the relayed
// multiple-certificate request with the PIN of its signing key.
//
// The pending signing request and the multiple-certificate mark are guarded by a
// lock of their own: the thread that reads the agent's requests and the one that
// submits the user's answers both reach them.
class IpsecCertificates
{
public:
    IpsecCertificates(AttemptContext& context, AttemptCertificates& certificates, CertificateSteps& certSteps,
                      AgentReplies& replies, Teardown& teardown, IConnectIfcCB& peerCertDecision);
    IpsecCertificates(const IpsecCertificates&) = delete;
    IpsecCertificates& operator=(const IpsecCertificates&) = delete;

    // The request handlers; each answers at most once.
    [[nodiscard]] long processCertThumbprintRequest(const UserAuthenticationTlv& request);
    [[nodiscard]] long processAggAuthCertThumbprintRequest(const UserAuthenticationTlv& request);
    [[nodiscard]] long processCertSigningRequest(const UserAuthenticationTlv& request);
    [[nodiscard]] long processServerCertRequest(const UserAuthenticationTlv& request);
    // Signs the agent's pending data with the attempt's certificate and answers the
    // agent; a key that needs its PIN shows the certificate-store password prompt
    // and keeps the request until the answer comes.
    [[nodiscard]] long handleCertSigningRequest();
    // 0 when the agent's server chain is trusted or the user accepted it (the
    // manager's OnPeerCertVerificationError decides); an accepted untrusted chain
    // also takes the machine-store certificates out of the candidates.
    [[nodiscard]] long verifyServerCert(const std::string& host, const std::vector<unsigned char>& chain,
                                        eCertContextID context, std::uint32_t& reasons);

    // The PIN answer of a second certificate's key: the multiple-certificate reply is
    // signed again and relayed; false when no multiple-certificate request waits.
    bool answerMultiCertPinIkev2(ConnectPromptInfo& prompt);
    // The answer to the signing key's PIN prompt: the PIN goes to the signing
    // certificate (never to the gateway or the agent) and the pending signing
    // request is handled again. False when no PIN prompt was pending.
    bool answerCertPinIkev2(ConnectPromptInfo& prompt);

private:
    // No signing request pending any more; its data wiped.
    void clearSigningRequest();

    AttemptContext& m_context;
    AttemptCertificates& m_certificates;
    CertificateSteps& m_certSteps;
    AgentReplies& m_replies;
    Teardown& m_teardown;
    IConnectIfcCB& m_peerCertDecision;
    CManualLock m_signingLock{500};
    // The agent's pending signing request; the certificate is the attempt's, not owned.
    MultiCertAuth::SigningRequest m_certSigningRequest;
};

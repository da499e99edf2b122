#pragma once

#include <atomic>
#include <string>

#include "Api/Gateway/ConnectIfcData.h"

class AttemptCertificates;
class AttemptContext;
class CertObj;
class ConnectPromptInfo;
class XmlAggAuthMgr;

// The certificate steps of the gateway dialogue: the reply classes that ask for
// a client certificate, the PIN of its key or multiple certificates; the signed
// multiple-certificate reply (the PIN prompt of its key when needed); the PKCS#12
// reply of a local enrollment; and the gateway's confirmation of the second
// certificate, remembered for the next attempt.
class CertificateSteps
{
public:
    CertificateSteps(AttemptContext& context, AttemptCertificates& certificates);
    CertificateSteps(const CertificateSteps&) = delete;
    CertificateSteps& operator=(const CertificateSteps&) = delete;

    // The certificate classes of a reply (a client certificate, the PIN of its
    // key, multiple certificates): true when handled, ok is then the outcome.
    bool processCertificateReply(ConnectPromptInfo& prompt, ConnectIfcData::ResponseType type, bool& ok);
    // A reply asking for multiple certificates (its text is what is signed): the
    // request is kept and the reply class set, on the SSL road once the gateway
    // accepted the TLS certificate; the IPsec road answers at once. False when it
    // cannot be answered.
    bool processMultiCertRequestReply(const std::string& xml, XmlAggAuthMgr& mgr, ConnectPromptInfo& prompt,
                                      std::string& reply, bool& certFlag, bool& aggCertFlag);
    // The multiple-certificate reply as the next request; false when nothing is to
    // be sent (a PIN prompt is shown).
    bool prepareMultiCertReply(ConnectPromptInfo& prompt);
    // The multiple-certificate reply signed by cert, else by the next second
    // certificates in turn: 0 with the document; CERTIFICATE_ERROR_BAD_PASSWORD
    // when the key's PIN prompt is shown; CONNECTMGR_ERROR_NO_CLIENT_AUTH_CERT_AVAILABLE
    // (the request dropped) when none is left.
    [[nodiscard]] long signMultiCertReply(CertObj* cert, std::string& document);
    // A PKCS#12 reply: the certificate of the local enrollment request is imported.
    // False ends the attempt.
    bool processPkcs12Reply();
    // The gateway confirmed the second certificate of a multiple-certificate reply:
    // it is kept for the next request and remembered for the next attempt.
    void rememberMultiCertAuthenticated(const XmlAggAuthMgr& mgr);
    // The relayed multiple-certificate request, once parsed: the first pass answers
    // with the TLS certificate's block only (certFlag: the agent adds its
    // thumbprint); once that certificate was accepted, or when the preferences
    // remember both certificates of an earlier attempt, the second certificate
    // signs the request (aggCertFlag). With no candidate left the reply is the
    // certificate-failure document. True with an empty reply while the signing
    // key's PIN prompt is shown. False when the first pass's reply cannot be built.
    bool answerMultiCertRequestIkev2(ConnectPromptInfo& prompt, std::string& reply, bool& certFlag, bool& aggCertFlag);
    // No usable client certificate is left: the failure is recorded and shown (with
    // the manual-enrollment offer in prompt) and reply is the certificate-failure
    // document.
    void certAuthHasFailed(ConnectPromptInfo& prompt, std::string& reply);
    // Whether this attempt already sent a multiple-certificate reply through the
    // agent; an IPsec attempt starts with false.
    bool isMultiCertReplySent() const;
    void setMultiCertReplySent(bool sent);

private:
    // The handshake needs the PIN of the TLS client key: its prompt, or on a
    // management tunnel the request again without the certificate. A PIN that was
    // given and refused is told and asked for again.
    bool processClientCertPinRequest();

    AttemptContext& m_context;
    AttemptCertificates& m_certificates;
    // Set on the manager's thread and on the agent link's (without the event
    // model), read on either.
    std::atomic<bool> m_multiCertReplySent{false};
};

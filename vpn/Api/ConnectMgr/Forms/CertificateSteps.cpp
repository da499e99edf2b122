/*
 * Carries the client-certificate part of the gateway dialogue from the request in a reply to a
 * signed answer or a certificate-failure document. The attempt's data holds what the steps share:
 * whether the TLS certificate was accepted, the second certificate, and whether the gateway
 * confirmed that one. On the SSL road the request is parsed once the first certificate is
 * accepted, a second is then picked, and prepareMultiCertReply signs. On the IPsec road
 * answerMultiCertRequestIkev2 picks and signs in one call. Both roads sign through
 * signMultiCertReply, which tries further candidates when one fails.
 */
#include "Api/ConnectMgr/Forms/CertificateSteps.h"

#include <memory>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"
#include "StatusCodes.h"

namespace
{
// The reply class of a gateway's multiple-certificate request.
constexpr auto kMultiCertRequested = static_cast<ConnectIfcData::ResponseType>(28);
} // namespace

CertificateSteps::CertificateSteps(AttemptContext& context, AttemptCertificates& certificates)
    : m_context(context), m_certificates(certificates)
{
}

// The return value only says whether the type belongs here; success is reported in ok, which stays
// untouched for a type that is not handled.
bool CertificateSteps::processCertificateReply(ConnectPromptInfo& prompt, ConnectIfcData::ResponseType type, bool& ok)
{
    if (type == ConnectIfcData::RT_REQUEST_CLIENT_CERT)
    {
        ok = m_certificates.getCertForSslProtocol(prompt);
    }
    else if (type == ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN)
    {
        ok = processClientCertPinRequest();
    }
    else if (type == kMultiCertRequested)
    {
        // The TLS certificate comes first: until one is set and the gateway has accepted it, a
        // multiple-certificate request is treated like a plain request for a client certificate.
        if (!m_context.data().hasClientAuthCert() || !m_context.data().isClientAuthCertAccepted())
        {
            ok = m_certificates.getCertForSslProtocol(prompt);
        }
        else
        {
            CertObj* second = m_context.data().getAggAuthClientCert();
            // A second certificate that is still held but was never confirmed is dropped, so the
            // search below moves on to the next candidate instead of offering the same one again.
            // A confirmed one is kept and reused.
            if (second != nullptr && !m_context.data().isMultiCertAuthenticated())
            {
                m_context.data().clearAggAuthClientCert();
                second = nullptr;
            }
            if (second == nullptr)
            {
                second = m_certificates.getNextAggAuthClientCert();
            }
            if (second != nullptr)
            {
                VQC_LOG_DEBUG('I', "[MCA] Second certificate for Multiple Certificate Authentication found - now "
                                   "sending 2nd certificate to secure gateway.");
                m_context.data().setReconnect(false);
                m_context.sendAnswersAgain();
                ok = true;
            }
            else
            {
                VQC_LOG_DEBUG('I', "[MCA] No more users certificates found. Multiple Certificate Authentication has "
                                   "failed.");
                m_context.data().clearMultiClientCertRequestInfo();
                // No other TLS certificate is looked for: the gateway learns that
                // certificate authentication failed.
                if (m_certificates.certAuthHasFailed(prompt))
                {
                    m_certificates.sendCertFailDocument();
                }
                // The reconnect flag, as it stands after the failure handling, decides the
                // outcome. When it is clear, the step counts as failed and the failure kind is
                // recorded below.
                ok = m_context.data().getReconnect();
            }
        }
    }
    else
    {
        return false;
    }
    if (!ok)
    {
        m_context.attempt().history().setConnectFailureKind(1);
    }
    return true;
}

bool CertificateSteps::processMultiCertRequestReply(const std::string& xml, XmlAggAuthMgr& mgr,
                                                    ConnectPromptInfo& prompt, std::string& reply, bool& certFlag,
                                                    bool& aggCertFlag)
{
    VQC_LOG_DEBUG('I', "[MCA] Multiple client cert auth requested by peer (via AggAuth)");
    m_context.data().setResponseType(kMultiCertRequested);
    // The presence of the element is enough; its content is not read. The flag has to be set
    // before the test below, which lets the SSL road go on to parse the request.
    if (mgr.getDescendant("cert-authenticated", "", "") != nullptr)
    {
        VQC_LOG_DEBUG('I', "[MCA] Client certificate accepted at protocol level");
        m_context.data().setClientAuthCertAccepted();
    }
    const bool ssl = m_context.data().getProtocolType() == PROTOCOL_TYPE_SSL;
    // Without an accepted TLS certificate only the reply class is set and the request is left
    // unparsed. That class leads processCertificateReply to look for the TLS certificate first.
    if (ssl && !m_context.data().isClientAuthCertAccepted())
    {
        return true;
    }
    if (!m_certificates.setMultiClientCertRequestMessageData(xml, mgr.getMultiCertHashAlgorithm()))
    {
        VQC_LOG_DEBUG('E', "[MCA] Failed to parse Multiple Certificate Authentication request from secure gateway.");
        return false;
    }
    VQC_LOG_DEBUG('I', "[MCA] Received and successfully parsed Multiple Certificate Authentication request from "
                       "secure gateway.");
    // The SSL road's reply loop answers; on the IPsec road the agent relays the
    // answer at once.
    return ssl || answerMultiCertRequestIkev2(prompt, reply, certFlag, aggCertFlag);
}

bool CertificateSteps::prepareMultiCertReply(ConnectPromptInfo& prompt)
{
    VQC_LOG_DEBUG('I', "[MCA] Received request for Multiple Certificate Authentication from secure gateway");
    if (m_context.attempt().localRequest() != nullptr &&
        m_context.attempt().localRequest()->m_requestType == LocalRequest::CERT_STORE_PASSWORD)
    {
        // The answer to the PIN prompt of the signing key: it goes to that key and
        // never to the gateway.
        if (CertObj* signer = m_context.data().getAggAuthClientCert(); signer != nullptr)
        {
            if (const PromptEntry* entry = prompt.getPromptEntry(DialogueTags::CertStorePswdTag); entry != nullptr)
            {
                signer->setCertPin(entry->getTrueValue());
            }
        }
        // The local request is dropped even when no signer or no entry was found, so a later pass
        // does not take another prompt's answers for this PIN.
        m_context.attempt().localRequest().reset();
    }
    std::string document;
    // The certificate may be null here; signMultiCertReply then skips its loop and reports that no
    // certificate is available.
    const long status = signMultiCertReply(m_context.data().getAggAuthClientCert(), document);
    if (status == 0)
    {
        m_context.data().setAggAuthRequest(document);
        static_cast<void>(m_context.data().setOpcode(ConnectIfcData::OP_POST));
        return true;
    }
    if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
    {
        // The PIN prompt is shown; its answer builds the reply again.
        return false;
    }
    // When certAuthHasFailed returns false, no failure document is set and the method ends with
    // false, the same result as for a shown PIN prompt.
    if (m_certificates.certAuthHasFailed(prompt))
    {
        m_context.data().setAggAuthRequest(m_context.aggAuth().CreateCertFailXML());
        static_cast<void>(m_context.data().setOpcode(ConnectIfcData::OP_POST));
        return true;
    }
    return false;
}

// Tries cert first and then each candidate that getNextAggAuthClientCert yields, until one signs
// or null ends the loop. With candidates A and B, if A fails with an ordinary error, that is
// logged and B is tried; if B signs, the result is 0 and document holds B's reply.
long CertificateSteps::signMultiCertReply(CertObj* cert, std::string& document)
{
    while (cert != nullptr)
    {
        const long status = m_certificates.createMultiCertAuthReplyXML(cert, document);
        if (status == 0)
        {
            VQC_LOG_DEBUG('I', "[MCA] Multiple Certificate Authentication response ready to send to secure gateway");
            return 0;
        }
        // A wrong or absent PIN ends the search rather than moving on, because this same
        // certificate can still sign once the user has answered the prompt.
        if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
        {
            return status;
        }
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::createMultiCertAuthReplyXML", status, nullptr, nullptr);
        cert = m_certificates.getNextAggAuthClientCert();
    }
    VQC_LOG_DEBUG('E', "[MCA] No more users certificates found.  Multiple Certificate Authentication has failed.");
    m_context.data().clearMultiClientCertRequestInfo();
    return CONNECTMGR_ERROR_NO_CLIENT_AUTH_CERT_AVAILABLE;
}

bool CertificateSteps::processPkcs12Reply()
{
    // A PKCS#12 reply only makes sense while a local enrollment waits for it. Any other pending
    // request, or none, is refused before the reply is stored.
    if (m_context.attempt().localRequest() == nullptr ||
        m_context.attempt().localRequest()->m_requestType != LocalRequest::CERT_ENROLLMENT)
    {
        VQC_LOG_DEBUG('E', "Unexpected PKCS12 Cert received.");
        return false;
    }
    // The reply must be stored in the local request before the import, which is given only that
    // request.
    m_context.attempt().localRequest()->m_reply = m_context.data().getResponseBlob();
    if (!m_certificates.selection().processCertImport(m_context.attempt().localRequest(), false))
    {
        m_context.attempt().history().setConnectFailureKind(1);
        return false;
    }
    return true;
}

void CertificateSteps::rememberMultiCertAuthenticated(const XmlAggAuthMgr& mgr)
{
    const XmlHierarchicalElement* auth = mgr.getAuthPart();
    CertObj* second = m_context.data().getAggAuthClientCert();
    // Nothing changes unless the reply has an auth part, a second certificate is held and the
    // confirming element is present. The order matters, since auth is dereferenced only after its
    // null test.
    if (auth == nullptr || second == nullptr || auth->getDescendant("multi-cert-authenticated", "", "") == nullptr)
    {
        return;
    }
    // This flag stops processCertificateReply and answerMultiCertRequestIkev2 from discarding the
    // second certificate at a later request. It is set even when there are no preferences to
    // remember the thumbprint in.
    m_context.data().setMultiCertAuthenticated(true);
    if (const std::shared_ptr<UserPreferences> user = m_context.getUserPreferences(); user != nullptr)
    {
        user->setMultiClientCertThumbprints({second->getCertThumbprint()});
    }
}

bool CertificateSteps::processClientCertPinRequest()
{
    // A management tunnel shows no prompt: the certificate is cleared and a reconnect is
    // requested, and the step still counts as handled successfully.
    if (m_context.isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        VQC_LOG_DEBUG('I', "Management tunnel connection, skip certificate requiring password prompt");
        m_context.data().clearClientAuthCert();
        m_context.data().setReconnect(true);
        return true;
    }
    // A PIN already stored on the certificate tells a refusal from a first request. The first time
    // there is none, so the prompt appears without an error notice.
    if (const CertObj* cert = m_context.data().getClientAuthCert(); cert != nullptr && cert->hasCertPin())
    {
        // The key refused the password the user gave: the user is told and asked
        // again (an application that cannot answer otherwise cancels the prompt).
        VQC_LOG_DEBUG('E', "The client certificate's key refused the password it was given.");
        m_context.notice("The password for the client certificate is not correct.", MsgType_Error);
    }
    m_certificates.selection().promptForCertPassword(m_context.attempt().localRequest());
    m_context.data().setReconnect(false);
    return true;
}

// Three typical passes: with nothing accepted or remembered, the reply has only the TLS block and
// certFlag is true. Once that certificate is accepted, the second one signs, with aggCertFlag true
// and certFlag false. When both certificates are remembered from earlier but not yet accepted, one
// signed reply sets both flags.
bool CertificateSteps::answerMultiCertRequestIkev2(ConnectPromptInfo& prompt, std::string& reply, bool& certFlag,
                                                   bool& aggCertFlag)
{
    const bool accepted = m_context.data().isClientAuthCertAccepted();
    const bool sent = isMultiCertReplySent();
    // An earlier attempt that ended with both certificates remembered goes
    // straight to the second one; otherwise it waits for the first to be accepted.
    bool wanted = accepted;
    // Remembered thumbprints count only before the first reply of the attempt. After one was sent,
    // user stays null and only the gateway's acceptance lets the second certificate sign, so a
    // stale memory cannot skip the first step again and again.
    if (const std::shared_ptr<UserPreferences> user = sent ? nullptr : m_context.getUserPreferences();
        user != nullptr && user->hasClientCertThumbprint())
    {
        wanted = accepted || user->hasMultiClientCertThumbprints();
    }
    if (!wanted)
    {
        if (!m_certificates.getCertForIpsecProtocol())
        {
            VQC_LOG_DEBUG('E', "[MCA] No more certificates found for IKEv2. Multiple Certificate Authentication has "
                               "failed.");
            m_context.data().clearMultiClientCertRequestInfo();
            certAuthHasFailed(prompt, reply);
        }
        else
        {
            certFlag = true;
            // A null certificate asks for the reply without a second signer. If building it fails,
            // certFlag is taken back and the reply is not marked as sent.
            if (const long status = m_certificates.createMultiCertAuthReplyXML(nullptr, reply); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::createMultiCertAuthReplyXML", status, nullptr, nullptr);
                certFlag = false;
                return false;
            }
            VQC_LOG_DEBUG('I', "[MCA] Multiple Certificate Authentication response ready to send to secure gateway");
        }
        // The mark is set for the failure document too, since that also goes out as a reply.
        setMultiCertReplySent(true);
        return true;
    }

    if (sent && !m_context.data().isMultiCertAuthenticated())
    {
        // The gateway did not confirm the certificate that signed last time.
        m_context.data().clearAggAuthClientCert();
    }
    CertObj* signer = nullptr;
    // An empty certificate list leaves signer null, so signMultiCertReply fails at once and the
    // reply becomes the failure document. Otherwise a certificate still held is preferred over the
    // next candidate.
    if (!m_certificates.getClientCertList().empty())
    {
        signer = m_context.data().getAggAuthClientCert();
        signer = signer != nullptr ? signer : m_certificates.getNextAggAuthClientCert();
    }
    if (signer != nullptr)
    {
        VQC_LOG_DEBUG('I', "[MCA] Second certificate for Multiple Certificate Authentication found - sending 2nd "
                           "certificate to secure gateway.");
    }
    const long status = signMultiCertReply(signer, reply);
    // The sent mark is left as it was, because nothing has gone out yet.
    if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
    {
        // The key's PIN prompt is shown: the agent's request waits for its answer
        // (answerMultiCertPinIkev2).
        return true;
    }
    if (status == 0)
    {
        // The TLS certificate is announced only while the gateway has not accepted it; the signing
        // certificate is announced whenever the signature succeeded.
        certFlag = !accepted;
        aggCertFlag = true;
    }
    else
    {
        certAuthHasFailed(prompt, reply);
    }
    setMultiCertReplySent(true);
    return true;
}

void CertificateSteps::certAuthHasFailed(ConnectPromptInfo& prompt, std::string& reply)
{
    // Called for its effects alone. Unlike in prepareMultiCertReply, its result does not matter
    // here: the failure document is the reply either way.
    static_cast<void>(m_certificates.certAuthHasFailed(prompt));
    reply = m_context.aggAuth().CreateCertFailXML();
}

bool CertificateSteps::isMultiCertReplySent() const
{
    return m_multiCertReplySent;
}

void CertificateSteps::setMultiCertReplySent(bool sent)
{
    m_multiCertReplySent = sent;
}

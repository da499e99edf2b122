/*
 * Passes the certificate questions of a connection attempt on to the objects that decide them, and
 * adds the steps that need more than one of them. Server trust, candidate selection and
 * multiple-certificate signing are members that live as long as this object, while the enrollment
 * decisions are built afresh for a call from the host's current data and the selection's failure
 * flag. That flag links the parts: resetCertRegistration clears it for a new attempt,
 * getCertForSslProtocol stops on it, and the enrollment decisions take it as input. Requests and
 * the reconnect mark travel through the host's connection data.
 */
#include "Api/Certificates/AttemptCertificates.h"

#include <algorithm>

#include "Api/Certificates/CertEnrollmentDecisions.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "StatusCodes.h"

// m_apiCert is missing from the initializer list but is still built before m_trust and
// m_selection, because members are initialized in the order of their declaration. Both are handed
// a reference to it, so it must stay declared ahead of them in the class.
AttemptCertificates::AttemptCertificates(ICertDecisionHost& host)
    : m_host(host), m_trust(host, m_apiCert), m_selection(host, m_apiCert), m_multi(host)
{
}

long AttemptCertificates::OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                                      const std::vector<unsigned char>& der)
{
    return m_trust.OnPeerCertVerificationError(host, reasons, der);
}

void AttemptCertificates::resetCertRegistration(const std::string& host)
{
    // A flag left over from an earlier attempt would make getCertForSslProtocol give up at the
    // first certificate request, even with a fresh list of candidates.
    m_selection.setClientCertAuthFailed(false);
    m_selection.resetCertRegistration(host);
}

void AttemptCertificates::preselectClientCert()
{
    m_selection.preselectClientCert();
}

void AttemptCertificates::setConnectionDataCertificatePins(const HostProfile& hostEntry)
{
    m_selection.setConnectionDataCertificatePins(hostEntry);
}

const std::list<CertObj*>& AttemptCertificates::getClientCertList()
{
    return m_selection.getClientCertList();
}

void AttemptCertificates::setClientCertList(const std::list<CertObj*>& candidates)
{
    m_selection.setClientCertList(candidates);
}

CertObj* AttemptCertificates::nextClientCert(bool remove)
{
    return m_selection.nextClientCert(remove);
}

bool AttemptCertificates::isClientCertAuthFailed()
{
    return m_selection.isClientCertAuthFailed();
}

void AttemptCertificates::setClientCertAuthFailed(bool failed)
{
    m_selection.setClientCertAuthFailed(failed);
}

bool AttemptCertificates::getCertForSslProtocol(ConnectPromptInfo& prompt)
{
    if (m_selection.isClientCertAuthFailed())
    {
        // The gateway was told that no certificate is left and asks again:
        // answering it once more would go round for ever.
        VQC_LOG_DEBUG('E', "The gateway asked for a client certificate again after none was left.");
        return false;
    }
    // True means the gateway has to be told of the failure, so the failure document is queued
    // before the reconnect mark is read below.
    if (m_selection.getCertForSslProtocol(prompt))
    {
        sendCertFailDocument();
    }
    // The answer is the reconnect mark in the connection data, not the outcome of the selection:
    // sendCertFailDocument sets that mark, so reporting the failure also lets the attempt go on.
    return m_host.data().getReconnect();
}

bool AttemptCertificates::getCertForIpsecProtocol()
{
    m_selection.getCertForIpsecProtocol();
    // Invalid candidates leave the list on the way, so an empty list means none was usable.
    return !m_selection.getClientCertList().empty();
}

CertObj* AttemptCertificates::getNextAggAuthClientCert()
{
    return m_selection.getNextAggAuthClientCert();
}

bool AttemptCertificates::certAuthHasFailed(ConnectPromptInfo& prompt)
{
    return m_selection.certAuthHasFailed(prompt);
}

void AttemptCertificates::sendCertFailDocument()
{
    m_host.data().setAggAuthRequest(m_host.aggAuth().CreateCertFailXML());
    m_host.data().setReconnect(true);
}

bool AttemptCertificates::setMultiClientCertRequestMessageData(const std::string& request,
                                                               const std::list<std::string>& hashAlgorithms)
{
    return m_multi.setMultiClientCertRequestMessageData(request, hashAlgorithms);
}

long AttemptCertificates::createMultiCertAuthReplyXML(CertObj* second, std::string& out)
{
    // This list owns the blocks, and the raw pointers gathered below only borrow them. It has to
    // outlive the CreateAuthReplyXML call.
    std::list<std::unique_ptr<CCertificateInfoTlv>> blocks;
    // On failure the status goes back to the caller before anything is written to out here.
    if (const long status = m_multi.createMultiCertAuthReplyBlocks(second, blocks, m_host.localRequest()); status != 0)
    {
        return status;
    }
    std::list<CCertificateInfoTlv*> chain;
    for (const std::unique_ptr<CCertificateInfoTlv>& block : blocks)
    {
        chain.push_back(block.get());
    }
    m_host.aggAuth().CreateAuthReplyXML({}, out, &chain);
    return 0;
}

long AttemptCertificates::handleCertSigningRequest(MultiCertAuth::SigningRequest& request, ICertSigningReplies& replies)
{
    return m_multi.handleCertSigningRequest(request, m_host.localRequest(), replies);
}

bool AttemptCertificates::ShouldAutoSCEPEnroll(bool resetDefaultGroup)
{
    // The failure flag is read here, when the decisions object is built, so a kept object could
    // work with an outdated value; building one for each call avoids that.
    CertEnrollmentDecisions decisions(m_host, m_host.data(), m_selection.isClientCertAuthFailed());
    return decisions.ShouldAutoSCEPEnroll(resetDefaultGroup);
}

void AttemptCertificates::warnClientCertExpiry()
{
    CertObj* cert = m_host.data().getClientAuthCert();
    // After a failed authentication, a notice about the coming expiry is pointless. The overload
    // taking a certificate skips this check, so its caller decides whether a warning fits.
    if (cert == nullptr || m_host.data().isCertAuthFailed())
    {
        return;
    }
    warnClientCertExpiry(*cert);
}

void AttemptCertificates::warnClientCertExpiry(CertObj& cert)
{
    CertEnrollmentDecisions(m_host, m_host.data(), m_selection.isClientCertAuthFailed()).warnClientCertExpiry(&cert);
}

void AttemptCertificates::offerManualEnrollment(ConnectPromptInfo& prompt)
{
    CertEnrollmentDecisions(m_host, m_host.data(), m_selection.isClientCertAuthFailed())
        .updateConnectPromptForManualSCEP(m_host.getDefaultHostName(), prompt);
}

void AttemptCertificates::offerEnrollmentForExpiringOrFailedCert(ConnectPromptInfo& prompt)
{
    CertEnrollmentDecisions decisions(m_host, m_host.data(), m_selection.isClientCertAuthFailed());
    // The threshold check answers false once an authentication failure is recorded, so the second
    // condition is what brings the offer up for a failed certificate. The offer still depends on
    // the host's enrollment settings, which updateConnectPromptForManualSCEP checks.
    if (decisions.displayGetCertFromExpirationThreshold() || m_host.data().isCertAuthFailed())
    {
        decisions.updateConnectPromptForManualSCEP(m_host.getDefaultHostName(), prompt);
    }
}

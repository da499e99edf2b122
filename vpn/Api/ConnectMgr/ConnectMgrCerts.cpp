#include <memory>

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/CertEnrollmentDecisions.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Certificates/ClientCertSelection.h"
#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/Certificates/MultiCertAuth.h"
#include "Api/Certificates/ServerCertTrust.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "StatusCodes.h"

// The connection manager's certificates: the server-certificate decision, the
// client certificates of the attempt, the multiple-certificate reply and the
// expiry warning. The decisions themselves are in Api/Certificates; they reach
// the engine and the user through CertDecisionHost.

namespace
{
// The reply class of a gateway's multiple-certificate request.
constexpr auto kMultiCertRequested = static_cast<ConnectIfcData::ResponseType>(28);
} // namespace

// What the certificate decisions ask of the attempt: the engine's modes, notices
// and certificate questions, the user's answers, the preferences and a new
// connection.
class ConnectMgr::CertDecisionHost : public ICertDecisionHost
{
public:
    explicit CertDecisionHost(ConnectMgr& manager) : m_manager(manager) {}

    bool isOperatingMode(OperatingMode mode) override { return m_manager.m_context.isOperatingMode(mode); }
    void notice(const std::string& text, MessageType type) override { m_manager.m_context.notice(text, type); }
    long askBanner(const std::string& banner, bool& accepted) override
    {
        return m_manager.m_context.askBanner(banner, accepted);
    }
    long askCertWarning(const std::string& host, const std::list<std::string>& reasons, bool importOffered,
                        bool& accepted, bool& importChosen) override
    {
        return m_manager.m_context.askCertWarning(host, reasons, importOffered, accepted, importChosen);
    }
    long askCertBlocked(const std::string& host, bool& stopBlocking) override
    {
        return m_manager.m_context.askCertBlocked(host, stopBlocking);
    }
    void setUserPrompt(ConnectPromptInfo& prompt) override { m_manager.m_context.setUserPrompt(prompt); }
    void setLastVpnError(unsigned error) override
    {
        m_manager.m_clientIfc.setLastVpnError(static_cast<VPNError>(error));
    }
    std::string getDefaultHostName() override { return m_manager.m_clientIfc.getDefaultHostName(); }

    std::string getConnectHost() override
    {
        const std::string host = m_manager.getConnectHost();
        if (!m_manager.isConnectHostAGroupURL())
        {
            return host;
        }
        long status = 0;
        const URL url(status, host);
        return status == 0 ? url.getHostFragment() : host;
    }

    bool startConnectRequest(const std::string& host) override
    {
        // The new connection replaces the attempt that brought the certificate.
        m_manager.setConnectRequestActive(false);
        m_manager.setAuthCancelled(false);
        return m_manager.connectRequest(m_manager.hostAfterLocalEnrollment(host),
                                        m_manager.m_context.isUsingEventModel(), true);
    }

    // Signing for the agent belongs to the IPsec road; the SSL road never asks.
    long sendCertSigningResponseToAgent(const std::vector<unsigned char>& signature, CCertificateInfoTlv& info) override
    {
        return m_manager.m_agentReplies.sendCertSigningResponseToAgent(signature, info);
    }
    long sendCertSigningFailureResponseToAgent(long status) override
    {
        return m_manager.m_agentReplies.sendCertSigningFailureResponseToAgent(status);
    }

    std::shared_ptr<UserPreferences> getUserPreferences() override { return m_manager.getUserPreferences(); }
    std::shared_ptr<ProfileMgr> getProfileMgr() override { return m_manager.getProfileMgr(); }

private:
    ConnectMgr& m_manager;
};

struct ConnectMgr::CertState
{
    explicit CertState(ConnectMgr& manager)
        : host(manager), trust(host, apiCert, manager.m_connectIfcData),
          selection(host, apiCert, manager.m_connectIfcData), multi(host, manager.m_connectIfcData)
    {
    }

    CertDecisionHost host;
    // Opens the stores at its first use, so an attempt without certificates never
    // loads the HTTP module for them.
    ApiCert apiCert;
    ServerCertTrust trust;
    ClientCertSelection selection;
    MultiCertAuth multi;
};

void ConnectMgr::CertStateDeleter::operator()(CertState* state) const
{
    delete state;
}

ConnectMgr::CertState& ConnectMgr::certs()
{
    CAutoLock guard(m_lock);
    if (m_pCertState == nullptr)
    {
        m_pCertState.reset(new CertState(*this));
    }
    return *m_pCertState;
}

bool ConnectMgr::ShouldAutoSCEPEnroll(bool resetDefaultGroup)
{
    CertState& state = certs();
    CertEnrollmentDecisions decisions(state.host, m_connectIfcData, state.selection.isClientCertAuthFailed());
    return decisions.ShouldAutoSCEPEnroll(resetDefaultGroup);
}

long ConnectMgr::OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                             const std::vector<unsigned char>& der)
{
    return certs().trust.OnPeerCertVerificationError(host, reasons, der);
}

void ConnectMgr::resetCertRegistration(const std::string& host)
{
    CertState& state = certs();
    state.selection.setClientCertAuthFailed(false);
    state.selection.resetCertRegistration(host);
}

void ConnectMgr::preselectClientCert()
{
    certs().selection.preselectClientCert();
}

const std::list<CertObj*>& ConnectMgr::getClientCertList()
{
    return certs().selection.getClientCertList();
}

bool ConnectMgr::isClientCertAuthFailed()
{
    return certs().selection.isClientCertAuthFailed();
}

void ConnectMgr::setClientCertAuthFailed(bool failed)
{
    certs().selection.setClientCertAuthFailed(failed);
}

void ConnectMgr::setConnectionDataCertificatePins(const HostProfile& hostEntry)
{
    certs().selection.setConnectionDataCertificatePins(hostEntry);
}

bool ConnectMgr::getCertForSslProtocol(ConnectPromptInfo& prompt)
{
    CertState& state = certs();
    if (state.selection.isClientCertAuthFailed())
    {
        // The gateway was told that no certificate is left and asks again:
        // answering it once more would go round for ever.
        VQC_LOG_DEBUG('E', "The gateway asked for a client certificate again after none was left.");
        return false;
    }
    if (state.selection.getCertForSslProtocol(prompt))
    {
        sendCertFailDocument();
    }
    return m_connectIfcData.getReconnect();
}

void ConnectMgr::sendCertFailDocument()
{
    m_connectIfcData.setAggAuthRequest(m_aggAuth.CreateCertFailXML());
    m_connectIfcData.setReconnect(true);
}

bool ConnectMgr::setMultiClientCertRequestMessageData(const std::string& request, XmlAggAuthMgr& mgr)
{
    return certs().multi.setMultiClientCertRequestMessageData(request, mgr.getMultiCertHashAlgorithm());
}

long ConnectMgr::createMultiCertAuthReplyXML(CertObj* second, std::string& out)
{
    std::list<std::unique_ptr<CCertificateInfoTlv>> blocks;
    if (const long status = certs().multi.createMultiCertAuthReplyBlocks(second, blocks, m_pLocalRequest); status != 0)
    {
        return status;
    }
    std::list<CCertificateInfoTlv*> chain;
    for (const std::unique_ptr<CCertificateInfoTlv>& block : blocks)
    {
        chain.push_back(block.get());
    }
    m_aggAuth.CreateAuthReplyXML({}, out, &chain);
    return 0;
}

CertObj* ConnectMgr::getNextAggAuthClientCert()
{
    return certs().selection.getNextAggAuthClientCert();
}

bool ConnectMgr::getCertForIpsecProtocol()
{
    ClientCertSelection& selection = certs().selection;
    selection.getCertForIpsecProtocol();
    // Invalid candidates leave the list on the way, so an empty list means none was usable.
    return !selection.getClientCertList().empty();
}

bool ConnectMgr::processMultiCertRequestReply(const std::string& xml, XmlAggAuthMgr& mgr, ConnectPromptInfo& prompt,
                                              std::string& reply, bool& certFlag, bool& aggCertFlag)
{
    VQC_LOG_DEBUG('I', "[MCA] Multiple client cert auth requested by peer (via AggAuth)");
    m_connectIfcData.setResponseType(kMultiCertRequested);
    if (mgr.getDescendant("cert-authenticated", "", "") != nullptr)
    {
        VQC_LOG_DEBUG('I', "[MCA] Client certificate accepted at protocol level");
        m_connectIfcData.setClientAuthCertAccepted();
    }
    const bool ssl = m_connectIfcData.getProtocolType() == PROTOCOL_TYPE_SSL;
    if (ssl && !m_connectIfcData.isClientAuthCertAccepted())
    {
        return true;
    }
    if (!setMultiClientCertRequestMessageData(xml, mgr))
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

bool ConnectMgr::processCertificateReply(ConnectPromptInfo& prompt, ConnectIfcData::ResponseType type, bool& ok)
{
    if (type == ConnectIfcData::RT_REQUEST_CLIENT_CERT)
    {
        ok = getCertForSslProtocol(prompt);
    }
    else if (type == ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN)
    {
        ok = processClientCertPinRequest();
    }
    else if (type == kMultiCertRequested)
    {
        if (!m_connectIfcData.hasClientAuthCert() || !m_connectIfcData.isClientAuthCertAccepted())
        {
            ok = getCertForSslProtocol(prompt);
        }
        else
        {
            CertObj* second = m_connectIfcData.getAggAuthClientCert();
            if (second != nullptr && !m_connectIfcData.isMultiCertAuthenticated())
            {
                m_connectIfcData.clearAggAuthClientCert();
                second = nullptr;
            }
            if (second == nullptr)
            {
                second = getNextAggAuthClientCert();
            }
            if (second != nullptr)
            {
                VQC_LOG_DEBUG('I', "[MCA] Second certificate for Multiple Certificate Authentication found - now "
                                   "sending 2nd certificate to secure gateway.");
                m_connectIfcData.setReconnect(false);
                userResponse(m_context.isUsingEventModel());
                ok = true;
            }
            else
            {
                VQC_LOG_DEBUG('I', "[MCA] No more users certificates found. Multiple Certificate Authentication has "
                                   "failed.");
                m_connectIfcData.clearMultiClientCertRequestInfo();
                // No other TLS certificate is looked for: the gateway learns that
                // certificate authentication failed.
                if (certs().selection.certAuthHasFailed(prompt))
                {
                    sendCertFailDocument();
                }
                ok = m_connectIfcData.getReconnect();
            }
        }
    }
    else
    {
        return false;
    }
    if (!ok)
    {
        m_attempt.setConnectFailureKind(1);
    }
    return true;
}

bool ConnectMgr::prepareMultiCertReply(ConnectPromptInfo& prompt)
{
    VQC_LOG_DEBUG('I', "[MCA] Received request for Multiple Certificate Authentication from secure gateway");
    if (m_pLocalRequest != nullptr && m_pLocalRequest->m_requestType == LocalRequest::CERT_STORE_PASSWORD)
    {
        // The answer to the PIN prompt of the signing key: it goes to that key and
        // never to the gateway.
        if (CertObj* signer = m_connectIfcData.getAggAuthClientCert(); signer != nullptr)
        {
            if (const PromptEntry* entry = prompt.getPromptEntry(CertStorePswdTag); entry != nullptr)
            {
                signer->setCertPin(entry->getTrueValue());
            }
        }
        m_pLocalRequest.reset();
    }
    std::string document;
    const long status = signMultiCertReply(m_connectIfcData.getAggAuthClientCert(), document);
    if (status == 0)
    {
        m_connectIfcData.setAggAuthRequest(document);
        static_cast<void>(m_connectIfcData.setOpcode(ConnectIfcData::OP_POST));
        return true;
    }
    if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
    {
        // The PIN prompt is shown; its answer builds the reply again.
        return false;
    }
    if (certs().selection.certAuthHasFailed(prompt))
    {
        m_connectIfcData.setAggAuthRequest(m_aggAuth.CreateCertFailXML());
        static_cast<void>(m_connectIfcData.setOpcode(ConnectIfcData::OP_POST));
        return true;
    }
    return false;
}

long ConnectMgr::signMultiCertReply(CertObj* cert, std::string& document)
{
    while (cert != nullptr)
    {
        const long status = createMultiCertAuthReplyXML(cert, document);
        if (status == 0)
        {
            VQC_LOG_DEBUG('I', "[MCA] Multiple Certificate Authentication response ready to send to secure gateway");
            return 0;
        }
        if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
        {
            return status;
        }
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::createMultiCertAuthReplyXML", status, nullptr, nullptr);
        cert = getNextAggAuthClientCert();
    }
    VQC_LOG_DEBUG('E', "[MCA] No more users certificates found.  Multiple Certificate Authentication has failed.");
    m_connectIfcData.clearMultiClientCertRequestInfo();
    return CONNECTMGR_ERROR_NO_CLIENT_AUTH_CERT_AVAILABLE;
}

void ConnectMgr::certAuthHasFailed(ConnectPromptInfo& prompt, std::string& reply)
{
    static_cast<void>(certs().selection.certAuthHasFailed(prompt));
    reply = m_aggAuth.CreateCertFailXML();
}

bool ConnectMgr::processClientCertPinRequest()
{
    if (m_context.isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        VQC_LOG_DEBUG('I', "Management tunnel connection, skip certificate requiring password prompt");
        m_connectIfcData.clearClientAuthCert();
        m_connectIfcData.setReconnect(true);
        return true;
    }
    if (const CertObj* cert = m_connectIfcData.getClientAuthCert(); cert != nullptr && cert->hasCertPin())
    {
        // The key refused the password the user gave: the user is told and asked
        // again (an application that cannot answer otherwise cancels the prompt).
        VQC_LOG_DEBUG('E', "The client certificate's key refused the password it was given.");
        m_clientIfc.notice("The password for the client certificate is not correct.", MsgType_Error);
    }
    certs().selection.promptForCertPassword(m_pLocalRequest);
    m_connectIfcData.setReconnect(false);
    return true;
}

bool ConnectMgr::processPkcs12Reply()
{
    if (m_pLocalRequest == nullptr || m_pLocalRequest->m_requestType != LocalRequest::CERT_ENROLLMENT)
    {
        VQC_LOG_DEBUG('E', "Unexpected PKCS12 Cert received.");
        return false;
    }
    m_pLocalRequest->m_reply = m_connectIfcData.getResponseBlob();
    if (!certs().selection.processCertImport(m_pLocalRequest, false))
    {
        m_attempt.setConnectFailureKind(1);
        return false;
    }
    return true;
}

void ConnectMgr::rememberMultiCertAuthenticated(const XmlAggAuthMgr& mgr)
{
    const XmlHierarchicalElement* auth = mgr.getAuthPart();
    CertObj* second = m_connectIfcData.getAggAuthClientCert();
    if (auth == nullptr || second == nullptr || auth->getDescendant("multi-cert-authenticated", "", "") == nullptr)
    {
        return;
    }
    m_connectIfcData.setMultiCertAuthenticated(true);
    if (const std::shared_ptr<UserPreferences> user = getUserPreferences(); user != nullptr)
    {
        user->setMultiClientCertThumbprints({second->getCertThumbprint()});
    }
}

void ConnectMgr::warnClientCertExpiry()
{
    CertObj* cert = m_connectIfcData.getClientAuthCert();
    if (cert == nullptr || m_connectIfcData.isCertAuthFailed())
    {
        return;
    }
    CertState& state = certs();
    CertEnrollmentDecisions(state.host, m_connectIfcData, state.selection.isClientCertAuthFailed())
        .warnClientCertExpiry(cert);
}

void ConnectMgr::setEnrollClientCert(std::unique_ptr<CertObj> cert)
{
    cert.reset();
}

// The IPsec road's access to the same certificate objects (ConnectMgrIpsecCerts.cpp).
ApiCert& ConnectMgr::ipsecApiCert()
{
    return certs().apiCert;
}

long ConnectMgr::ipsecSignForAgent(MultiCertAuth::SigningRequest& request)
{
    return certs().multi.handleCertSigningRequest(request, m_pLocalRequest);
}

void ConnectMgr::ipsecWarnClientCertExpiry(CertObj& cert)
{
    CertState& state = certs();
    CertEnrollmentDecisions(state.host, m_connectIfcData, state.selection.isClientCertAuthFailed())
        .warnClientCertExpiry(&cert);
}

void ConnectMgr::ipsecOfferManualEnrollment(ConnectPromptInfo& prompt)
{
    CertState& state = certs();
    CertEnrollmentDecisions(state.host, m_connectIfcData, state.selection.isClientCertAuthFailed())
        .updateConnectPromptForManualSCEP(m_clientIfc.getDefaultHostName(), prompt);
}

void ConnectMgr::offerEnrollmentForExpiringOrFailedCert(ConnectPromptInfo& prompt)
{
    CertState& state = certs();
    CertEnrollmentDecisions decisions(state.host, m_connectIfcData, state.selection.isClientCertAuthFailed());
    if (decisions.displayGetCertFromExpirationThreshold() || m_connectIfcData.isCertAuthFailed())
    {
        decisions.updateConnectPromptForManualSCEP(m_clientIfc.getDefaultHostName(), prompt);
    }
}

void ConnectMgr::setClientCertList(const std::list<CertObj*>& candidates)
{
    certs().selection.setClientCertList(candidates);
}

CertObj* ConnectMgr::nextClientCert(bool remove)
{
    return certs().selection.nextClientCert(remove);
}

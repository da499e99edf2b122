#include <algorithm>
#include <chrono>
#include <thread>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CApiCommandTlv.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "Common/TLV/CRedirectTlv.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "CommonCrypt/CDataCrypt.h"
#include "StatusCodes.h"

// The agent's messages for the connection manager on the IPsec path: how they
// enter and are queued, the dispatch of the user-authentication requests, the
// certificate requests, the redirect, and the replies, each bound to the request
// it answers. Every value of a user-authentication message travels enciphered.

namespace
{
// The wait for the manager's thread to create its loop event.
constexpr unsigned kThreadStartGraceMs = 500;
} // namespace

long ConnectMgr::SetInboundIpcMessage(const CIpcMessage* message, bool useEventModel)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "ConnectMgr SetInboundIpcMessage: pIpcMessage set to NULL");
        return GLOBAL_ERROR_NULL_POINTER;
    }
    if (useEventModel && !shouldSendToThread(*message))
    {
        // While a downloader runs, the view taken as it started answers at once (the
        // manager's thread waits for that downloader); at other times the attempt
        // may be changing on that thread, and the request waits for it.
        if (const std::shared_ptr<DownloaderArgsView> view = getDownloaderArgsView(); view != nullptr)
        {
            const long status = answerDnldrArgsRequest(*message, view);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::processDnldrArgsRequest", status, nullptr, nullptr);
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::processIpcMessage", status, nullptr, nullptr);
            }
            return status;
        }
    }
    if (useEventModel)
    {
        if (const long status = addIpcMessage(*message); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::addIpcMessage", status, nullptr, nullptr);
            return status;
        }
        bool loopExists = false;
        {
            CAutoLock guard(m_lock);
            loopExists = m_pConnectEvent != nullptr;
        }
        if (!loopExists)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(kThreadStartGraceMs));
        }
        static_cast<void>(activateConnectEvent(EVENT_IPC_MESSAGE));
        return 0;
    }
    const long status = processIpcMessage(*message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processIpcMessage", status, nullptr, nullptr);
    }
    return status;
}

bool ConnectMgr::shouldSendToThread(const CIpcMessage& message)
{
    const IPC_MESSAGE_ID id = message.getMessageId();
    return id != IPC_MSG_REQUEST_DNLDR_ARGS && id != IPC_MSG_REQUEST_DNLDR_ARGS_MGMT;
}

long ConnectMgr::addIpcMessage(const CIpcMessage& message)
{
    CAutoLock guard(m_lock);
    CIpcMessage* copy = nullptr;
    if (const long status = message.copyIpcMessage(copy); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcMessage::copyIpcMessage", status, nullptr, nullptr);
        return status;
    }
    if (!m_ipcMessages.empty())
    {
        VQC_LOG_DEBUG('I', "adding IPC message to queue that already has %u element(s)",
                      static_cast<unsigned>(m_ipcMessages.size()));
    }
    m_ipcMessages.push(copy);
    return 0;
}

long ConnectMgr::getAndClearIpcMessage(CIpcMessage*& message)
{
    CAutoLock guard(m_lock);
    message = nullptr;
    if (!m_ipcMessages.empty())
    {
        message = m_ipcMessages.front();
        m_ipcMessages.pop();
    }
    return 0;
}

long ConnectMgr::processIpcMessage(const CIpcMessage& message)
{
    const IPC_MESSAGE_ID id = message.getMessageId();
    long status = 0;
    const char* handler = nullptr;
    switch (id)
    {
    case IPC_MSG_USER_AUTHENTICATION:
        handler = "ConnectMgr::processUserAuthenticationIpcMessage";
        status = processUserAuthenticationIpcMessage(message);
        break;
    case IPC_MSG_REDIRECT:
        handler = "ConnectMgr::processRedirectIpcMessage";
        status = processRedirectIpcMessage(message);
        break;
    case IPC_MSG_REQUEST_DNLDR_ARGS:
    case IPC_MSG_REQUEST_DNLDR_ARGS_MGMT:
        handler = "ConnectMgr::processDnldrArgsRequest";
        status = processDnldrArgsRequest(message);
        break;
    case IPC_MSG_API_CMD_WARN_CERT_EXPIRY:
        handler = "ConnectMgr::processWarnCertExpiryIpcMessage";
        status = processWarnCertExpiryIpcMessage(message);
        break;
    default:
        VQC_LOG_DEBUG('E', "Unexpected IPC message ID '%s'", CStringUtils::IpcMessageIdToString(id, true).c_str());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', handler, status, nullptr, nullptr);
    }
    return status;
}

long ConnectMgr::processUserAuthenticationIpcMessage(const CIpcMessage& message)
{
    long status = 0;
    auto request = std::make_shared<UserAuthenticationTlv>(status, message, &CDataCrypt::CreateDataCrypt);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUserAuthenticationTlv::CUserAuthenticationTlv", status, nullptr, nullptr);
        return status;
    }
    const std::shared_ptr<UserAuthenticationTlv> current = request;
    m_agentReplies.setPendingUserAuthRequest(std::move(request));
    using Handler = long (ConnectMgr::*)(const UserAuthenticationTlv&);
    struct Kind
    {
        bool (UserAuthenticationTlv::*test)() const;
        Handler handler;
        const char* name;
    };
    static const Kind kinds[] = {
        {&UserAuthenticationTlv::IsTypeAggAuth, &ConnectMgr::processAggAuthRequest,
         "ConnectMgr::processAggAuthRequest"},
        {&UserAuthenticationTlv::IsTypeEapCredentials, &ConnectMgr::processEapCredentials,
         "ConnectMgr::processEapCredentials"},
        {&UserAuthenticationTlv::IsTypeCertThumbprint, &ConnectMgr::processCertThumbprintRequest,
         "ConnectMgr::processCertThumbprintRequest"},
        {&UserAuthenticationTlv::IsTypeAggAuthCertThumbprint, &ConnectMgr::processAggAuthCertThumbprintRequest,
         "ConnectMgr::processAggAuthCertThumbprintRequest"},
        {&UserAuthenticationTlv::IsTypeCertSigning, &ConnectMgr::processCertSigningRequest,
         "ConnectMgr::processCertSigningRequest"},
        {&UserAuthenticationTlv::IsTypeAuthComplete, &ConnectMgr::processAuthCompleteRequest,
         "ConnectMgr::processAuthCompleteRequest"},
        {&UserAuthenticationTlv::IsTypeServerCert, &ConnectMgr::processServerCertRequest,
         "ConnectMgr::processServerCertRequest"}};
    for (const Kind& kind : kinds)
    {
        if (((*current).*kind.test)())
        {
            status = (this->*kind.handler)(*current);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', kind.name, status, nullptr, nullptr);
            }
            return status;
        }
    }
    VQC_LOG_DEBUG('E', "Unknown User Authentication type");
    return CONNECTMGR_ERROR_NOT_IMPLEMENTED;
}

// ---------------------------------------------------------------------------
// Certificate requests

long ConnectMgr::processCertThumbprintRequest(const UserAuthenticationTlv& /*request*/)
{
    if (std::shared_ptr<UserPreferences> preferences = getUserPreferences(); preferences != nullptr)
    {
        preferences->setClientCertThumbprint("");
    }
    CertObj* cert = m_certificates.nextClientCert(true);
    m_connectIfcData.setClientAuthCert(cert, cert != nullptr ? cert->getClientCertificate() : nullptr);
    if (cert == nullptr)
    {
        VQC_LOG_DEBUG('W', "getNextClientCert return no certs");
        return m_agentReplies.sendCertThumbprintFailureResponseToAgent(CONNECTMGR_ERROR_UNKNOWN, false);
    }
    CCertificateInfoTlv info;
    if (const long status = cert->GetCertificateInfo(info, true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CertObj::GetClientCertificateInfo", status, nullptr, nullptr);
        return m_agentReplies.sendCertThumbprintFailureResponseToAgent(status, false);
    }
    return m_agentReplies.sendCertThumbprintResponseToAgent(info, false);
}

long ConnectMgr::processAggAuthCertThumbprintRequest(const UserAuthenticationTlv& /*request*/)
{
    CertObj* cert = m_connectIfcData.getAggAuthClientCert();
    if (cert == nullptr)
    {
        VQC_LOG_DEBUG('W', "Agg auth client cert is null");
        return m_agentReplies.sendCertThumbprintFailureResponseToAgent(CONNECTMGR_ERROR_UNKNOWN, true);
    }
    CCertificateInfoTlv info;
    if (const long status = cert->GetCertificateInfo(info, true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CertObj::GetClientCertificateInfo", status, nullptr, nullptr);
        return m_agentReplies.sendCertThumbprintFailureResponseToAgent(status, true);
    }
    return m_agentReplies.sendCertThumbprintResponseToAgent(info, true);
}

long ConnectMgr::processCertSigningRequest(const UserAuthenticationTlv& request)
{
    MultiCertAuth::SigningRequest signing;
    std::string thumbprint;
    unsigned storeType = 0;
    unsigned hashAlg = 0;
    {
        CAutoLock guard(m_userAuthLock);
        std::fill(m_certSigningRequest.data.begin(), m_certSigningRequest.data.end(), 0);
        m_certSigningRequest = MultiCertAuth::SigningRequest();
    }
    if (const long status = request.GetCertSigningRequest(thumbprint, storeType, signing.data, hashAlg); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::GetCertSigningRequest", status, nullptr, nullptr);
        return status;
    }
    CertObj* cert = m_connectIfcData.getClientAuthCert();
    if (cert == nullptr || cert->getCertThumbprint() != thumbprint)
    {
        // Only the certificate this attempt offered may sign: the request stays unanswered.
        std::fill(signing.data.begin(), signing.data.end(), 0);
        VQC_LOG_DEBUG('E', "Certificate thumbprint does not match expected value");
        return CONNECTMGR_ERROR_INVALID_CERT;
    }
    signing.cert = cert;
    signing.alg = static_cast<eHashAlg>(hashAlg);
    {
        CAutoLock guard(m_userAuthLock);
        m_certSigningRequest = std::move(signing);
    }
    const long status = handleCertSigningRequest();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::handleCertSigningRequest", status, nullptr, nullptr);
    }
    return status;
}

long ConnectMgr::handleCertSigningRequest()
{
    // The request is taken out for the signing, which may show a prompt or answer
    // the agent; it goes back only while a PIN is awaited and no newer one came.
    MultiCertAuth::SigningRequest signing;
    {
        CAutoLock guard(m_userAuthLock);
        std::swap(signing, m_certSigningRequest);
    }
    const long status = m_certificates.handleCertSigningRequest(signing);
    if (signing.cert == nullptr)
    {
        return status;
    }
    CAutoLock guard(m_userAuthLock);
    if (m_certSigningRequest.cert == nullptr)
    {
        m_certSigningRequest = std::move(signing);
    }
    return status;
}

long ConnectMgr::processWarnCertExpiryIpcMessage(const CIpcMessage& message)
{
    long status = 0;
    const CApiCommandTlv command(status, message, IPC_MSG_API_CMD_WARN_CERT_EXPIRY);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CApiCommandTlv::CApiCommandTlv", status, nullptr, nullptr);
        return status;
    }
    std::string thumbprint;
    if (status = command.GetStringParam(thumbprint); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CApiCommandTlv::GetStringParam", status, nullptr, nullptr);
        return status;
    }
    CertObj cert(thumbprint, CertType_Thumbprint, false);
    if (status = cert.getStatus(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CertObj::CertObj", status, nullptr,
                            "failed to retrieve client certificate with thumbprint %s", thumbprint.c_str());
        return status;
    }
    m_certificates.warnClientCertExpiry(cert);
    return 0;
}

long ConnectMgr::processServerCertRequest(const UserAuthenticationTlv& request)
{
    std::string address;
    std::vector<unsigned char> chain;
    long status = request.GetServerCertRequest(address, chain);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::processServerCertRequest", status, nullptr, nullptr);
    }
    else
    {
        std::uint32_t reasons = 0;
        status = verifyServerCert(address, chain, CERT_CONTEXT_IPSEC, reasons);
    }
    return m_agentReplies.sendServerCertResponseToAgent(status);
}

// ---------------------------------------------------------------------------
// Redirect

long ConnectMgr::processRedirectIpcMessage(const CIpcMessage& message)
{
    long status = 0;
    CRedirectTlv redirect(status, message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRedirectTlv::CRedirectTlv", status, nullptr, nullptr);
        return status;
    }
    std::string address;
    if (status = redirect.GetRedirectAddress(address); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRedirectTlv::GetRedirectAddress", status, nullptr, nullptr);
        return status;
    }
    m_connectIfcData.setURL("https://" + address + "/");
    std::string primary;
    if (status = redirect.GetPrimaryIPAddress(primary); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRedirectTlv::GetPrimaryIPAddress", status, nullptr, nullptr);
        return status;
    }
    std::string secondary;
    if (status = redirect.GetSecondaryIPAddress(secondary); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRedirectTlv::GetSecondaryIPAddress", status, nullptr, nullptr);
        return status;
    }
    if (status = m_connectIfcData.updateHostAddresses(primary, secondary); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfcData::updateHostAddresses", status, nullptr, nullptr);
        return status;
    }
    m_connectIfcData.clearServerCertHash();
    return 0;
}

#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

// Connection requests, the user's answers to prompts, banners and certificate
// warnings. The operations of the connection engine, which this client does not
// provide yet, give the neutral answer and, where a user asked for something,
// say so in the log.

void ClientIfcInternal::logNotAvailable(const char* function)
{
    VQC_LOG_DEBUG_AS(function, 'W', "Not available in this client yet.");
}

bool ClientIfcInternal::handleIpcMessage(CIpcMessage* /*message*/)
{
    logNotAvailable(__func__);
    return false;
}

void ClientIfcInternal::signalDisconnectedToEventNtfctnThread() {}

bool ClientIfcInternal::requestImportLocalization(std::string /*name*/, const std::vector<unsigned char>& /*data*/)
{
    logNotAvailable(__func__);
    return false;
}

bool ClientIfcInternal::connect(std::string host)
{
    // Initiator 2: requested by the user.
    return connect(host, 2);
}

bool ClientIfcInternal::connect(std::string /*host*/, unsigned int /*initiator*/)
{
    // Without a connection engine every request is refused; like any refused
    // request it ends with the DISCONNECTED state, so the application learns of it.
    logNotAvailable(__func__);
    setState(DISCONNECTED, getCurrentVPNState(), VPNSS_NORMAL, false, false, false);
    return false;
}

void ClientIfcInternal::disconnect(VPNDisconnectReason /*reason*/)
{
    if (!getAgentIfc(false)->disconnect())
    {
        VQC_LOG_DEBUG('E', "AgentIfc::disconnect failed");
    }
}

void ClientIfcInternal::cancel() {}

bool ClientIfcInternal::setNewTunnelGroup(const std::string& /*group*/)
{
    return false;
}

void ClientIfcInternal::UserSubmit() {}

void ClientIfcInternal::setUserPrompt(ConnectPromptInfo& prompt)
{
    if (isEventShutdown())
    {
        return;
    }
    long status = m_pEventMgr->setConnectPromptInfo(prompt);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE(status == EVENTMGR_ERROR_SSO_LOGOUT_PENDING ? 'I' : 'E', "EventMgr::setConnectPromptInfo",
                            status, nullptr, nullptr);
    }
}

void ClientIfcInternal::sendSSoLogoutPrompt(ConnectPromptInfo& prompt)
{
    setUserPrompt(prompt);
}

ConnectPromptInfo ClientIfcInternal::getConnectPromptInfo()
{
    CAutoLock guard(m_promptLock);
    return *m_pConnectPrompt;
}

void ClientIfcInternal::resetConnectPromptPasswordData()
{
    CAutoLock guard(m_promptLock);
    m_pConnectPrompt->clearPasswordData();
}

void ClientIfcInternal::setBanner(const std::string& banner)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setBanner(banner);
    }
}

void ClientIfcInternal::setPreConnectReminder(const std::string& reminder)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setPreConnectReminder(reminder);
    }
}

void ClientIfcInternal::setBannerResponse(bool accepted)
{
    m_responses.setResponse(accepted);
}

void ClientIfcInternal::setPreConnectReminderResponse()
{
    setBannerResponse(true);
}

void ClientIfcInternal::setCertBlocked(const std::string& text)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setCertBlocked(text);
    }
}

void ClientIfcInternal::setCertWarning(const std::string& server, const std::list<std::string>& reasons,
                                       bool importAllowed)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setCertWarning(server, reasons, importAllowed);
    }
}

void ClientIfcInternal::setCertBlockedResponse(bool accepted)
{
    setBannerResponse(accepted);
}

void ClientIfcInternal::setCertWarningResponse(bool accepted, bool import)
{
    m_responses.setCertWarningResponse(accepted, import);
}

bool ClientIfcInternal::getUserResponse()
{
    return m_responses.getUserResponse();
}

bool ClientIfcInternal::isUserResponseSet()
{
    return m_responses.isUserResponseSet();
}

bool ClientIfcInternal::getCertImportResponse()
{
    return m_responses.getCertImportResponse();
}

void ClientIfcInternal::linuxCertImportWarnUser() {}

void ClientIfcInternal::linuxCertImportWarnUserResponse(bool accepted)
{
    setBannerResponse(accepted);
}

void ClientIfcInternal::processMinimize() {}

void ClientIfcInternal::deliverActiveHost(const std::string& host, ConnectProtocolType /*protocol*/, bool /*flag*/)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setActiveHost(host);
    }
}

void ClientIfcInternal::resetQuarantinedReconnect() {}

bool ClientIfcInternal::isConnectRequestActive()
{
    return false;
}

bool ClientIfcInternal::isConnectRequestCleanup()
{
    return false;
}

bool ClientIfcInternal::isLastConnectType(ConnectPromptType /*type*/)
{
    return false;
}

std::string ClientIfcInternal::getConnectHost()
{
    return "";
}

void ClientIfcInternal::activateConnectMgrTunnelInitiationCompletionEvent() {}

void ClientIfcInternal::setExternalSSOLogoutUrlFromAgent(const std::string& /*url*/) {}

bool ClientIfcInternal::IsNimbrelTokenVerified() const
{
    return false;
}

void ClientIfcInternal::setEnrollClientCert(CertObj* /*cert*/) {}

void ClientIfcInternal::setProxyAuthPrompts(ProxyIfc* /*proxy*/, const std::string& /*text*/)
{
    logNotAvailable(__func__);
}

void ClientIfcInternal::setLastVpnError(VPNError error)
{
    m_responses.setLastVpnError(error);
}

VPNError ClientIfcInternal::getLastVpnError()
{
    return m_responses.getLastVpnError();
}

bool ClientIfcInternal::suppressConnectionErrorPopups()
{
    return m_bSuppressConnectErrors;
}

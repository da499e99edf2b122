#include "Api/Engine/UserPrompts.h"

#include "Api/Config/CertificateEnrollment.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/IConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/HostsService.h"
#include "Api/Engine/IUserPromptsReports.h"
#include "Api/Engine/SCEPIfc.h"
#include "Api/Engine/StateMessages.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

UserPrompts::UserPrompts(IUserPromptsReports& reports, HostsService& hosts, const std::unique_ptr<EventMgr>& eventMgr,
                         const std::unique_ptr<AgentIfc>& agentIfc, const std::unique_ptr<IConnectMgr>& connectMgr,
                         const std::unique_ptr<SCEPIfc>& scepIfc,
                         const std::unique_ptr<ConnectPromptInfo>& connectPrompt, CManualLock& promptLock,
                         CManualLock& responseLock, const bool& usingEventModel)
    : m_reports(reports), m_hosts(hosts), m_pEventMgr(eventMgr), m_pAgentIfc(agentIfc), m_pConnectMgr(connectMgr),
      m_pScepIfc(scepIfc), m_pConnectPrompt(connectPrompt), m_promptLock(promptLock), m_responseLock(responseLock),
      m_bUsingEventModel(usingEventModel)
{
}

bool UserPrompts::decodeSSOToken()
{
    SecureString<std::string> encoded;
    {
        CAutoLock promptGuard(m_promptLock);
        const PromptEntry* entry = m_pConnectPrompt->getFirstPromptEntryOfType(Prompt_SSO);
        if (entry == nullptr)
        {
            VQC_LOG_DEBUG('E', "Unexpected null SSO entry");
            return false;
        }
        if (!entry->getSingleAttributes().m_ssoTokenEncoded)
        {
            return true;
        }
        if (entry->getValue().empty())
        {
            VQC_LOG_DEBUG('E', "Unexpected null SSO token value");
            return false;
        }
        encoded = SecureString<std::string>(entry->getValue());
    }
    // The prompt lock is not held across the agent's answer; m_responseLock, which
    // the caller holds, keeps the submitted prompt in place.
    SecureString<std::string> decoded;
    if (long status = m_pAgentIfc->decodeSSOToken(encoded, decoded); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::decodeSSOToken", status, nullptr, nullptr);
        return false;
    }
    CAutoLock promptGuard(m_promptLock);
    PromptEntry* entry = m_pConnectPrompt->getFirstPromptEntryOfType(Prompt_SSO);
    if (entry == nullptr || !entry->setValue(decoded))
    {
        VQC_LOG_DEBUG('E', "Failed to set sso value");
        return false;
    }
    return true;
}

bool UserPrompts::isSCEPRedirect()
{
    if (m_reports.isOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE))
    {
        return true;
    }
    {
        CAutoLock promptGuard(m_promptLock);
        if (m_pConnectPrompt == nullptr || !m_pConnectPrompt->useEnrollmentCA())
        {
            return false;
        }
    }
    const std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    const HostInitSettings* settings = profiles != nullptr && m_pConnectMgr != nullptr
                                           ? profiles->getHostInitSettings(m_pConnectMgr->getConnectHost(), false)
                                           : nullptr;
    const CertificateEnrollment* enrollment = settings != nullptr ? settings->getCertificateEnrollment() : nullptr;
    return enrollment != nullptr && enrollment->HasSCEPData();
}

void UserPrompts::processSCEPRedirect()
{
    VQC_LOG_DEBUG('I', "Shunting SCEP info handling! %p", static_cast<void*>(m_pConnectPrompt.get()));
    if (m_pScepIfc == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc", SCEPIFC_ERROR_NULL_POINTER, nullptr, nullptr);
        return;
    }
    if (m_reports.isOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE))
    {
        // The answer to the agent's enrollment prompt (m_responseLock, which the
        // caller holds, keeps the submitted prompt in place).
        if (long status = m_pScepIfc->ProcessSCEPInfoFromPrompt(*m_pConnectPrompt); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "SCEPIfc::ProcessSCEPInfoFromPrompt", status, nullptr, nullptr);
        }
    }
    else
    {
        // The user chose enrollment in the gateway's form and the profile enrolls by
        // SCEP: the agent runs it.
        std::string host = m_pConnectMgr->getConnectHost();
        if (long status = m_pScepIfc->InformAgentLegacyRequest(host); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "SCEPIfc::InformatAgentManualRequest", status, nullptr, nullptr);
        }
    }
    // The answer's secrets go either way.
    CAutoLock promptGuard(m_promptLock);
    m_pConnectPrompt->clearPasswordData();
}

void UserPrompts::submitConnectPrompt()
{
    if (!m_reports.isOperatingMode(OM_GUI_CLIENT))
    {
        return;
    }
    if (m_reports.isOperatingMode(OM_QUARANTINE))
    {
        m_reports.disconnect(VPN_DISCONNECT_REASON_NONE);
        return;
    }
    std::string host = m_pConnectMgr->getConnectHost();
    if (host.empty())
    {
        host = m_reports.getDefaultHostName();
    }
    if (host.empty())
    {
        ConnectPromptInfo again("");
        {
            CAutoLock promptGuard(m_promptLock);
            m_pConnectPrompt->setMessage("Please enter a secure gateway to connect to.");
            again = *m_pConnectPrompt;
        }
        setUserPrompt(again);
        return;
    }
    if (!m_reports.connect(host, 2))
    {
        VQC_LOG_DEBUG('E', "Connect failed.");
    }
}

void UserPrompts::setUserPrompt(ConnectPromptInfo& prompt)
{
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Received when API service not ready");
        return;
    }
    // m_promptLock is not held across the hand-over: without the event model the
    // application answers the prompt inside it, and its answer takes m_responseLock,
    // which another thread may hold while it waits for m_promptLock.
    if (m_reports.isConnectRequestActive())
    {
        prompt.setRequestContext(2);
    }
    long status = m_pEventMgr->setConnectPromptInfo(prompt);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE(status == EVENTMGR_ERROR_SSO_LOGOUT_PENDING ? 'I' : 'E', "EventMgr::setConnectPromptInfo",
                            status, nullptr, nullptr);
        return;
    }
    // The application is asked to show itself for the prompt; a connect prompt only
    // shows the state.
    if (prompt.getConnectPromptType() != ConnectPromptType_StateAndHost)
    {
        m_reports.setWMHint(WMHint_Show, WMHintReason_Connection);
    }
    if (const std::string& message = prompt.getMessage(); !message.empty())
    {
        // A message that shows a secret is masked, as secrets in logged documents are.
        // The line keeps its first bytes only, so a long message is cut before the
        // formatting reads it whole.
        const std::string shown =
            prompt.isMessageSensitive() ? std::string("****") : message.substr(0, CAppLog::kMaxMessageLength);
        CAppLog::LogMessage(MID_QVXAPI_I_NOTICE, "prompt", shown.c_str());
    }
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->onUserPromptRequested(prompt);
    }
}

void UserPrompts::sendSSoLogoutPrompt(ConnectPromptInfo& prompt)
{
    // The logout's answer is waited for: an earlier answer must not end that wait.
    m_responses.clearResponse();
    setUserPrompt(prompt);
}

ConnectPromptInfo UserPrompts::getConnectPromptInfo()
{
    CAutoLock guard(m_promptLock);
    return *m_pConnectPrompt;
}

void UserPrompts::resetConnectPromptPasswordData()
{
    CAutoLock guard(m_promptLock);
    m_pConnectPrompt->clearPasswordData();
}

void UserPrompts::resetConnectPrompt()
{
    CAutoLock guard(m_promptLock);
    m_pConnectPrompt->reset();
}

void UserPrompts::setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text)
{
    if (proxy == nullptr)
    {
        return;
    }
    CAutoLock guard(m_responseLock);
    ConnectPromptInfo prompt(StateMessages::translate("Connect"));
    prompt.setMessage(text.empty() ? proxy->m_tstrPromptMessage : text);
    prompt.setRequestContext(1);
    proxy->setConnectPromptInfo(prompt);
    setUserPrompt(prompt);
}

void UserPrompts::setBanner(const std::string& banner)
{
    m_responses.clearResponse();
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Notice received when API service not ready");
        return;
    }
    m_pEventMgr->setBanner(banner);
}

void UserPrompts::setPreConnectReminder(const std::string& reminder)
{
    // The reminder's acknowledgement is waited for: an earlier answer must not end that wait.
    m_responses.clearResponse();
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Notice received when API service not ready");
        return;
    }
    m_pEventMgr->setPreConnectReminder(reminder);
}

void UserPrompts::setBannerResponse(bool accepted)
{
    m_responses.setResponse(accepted);
    // The connection manager may be waiting for this answer: it goes with the event.
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->activateUserResponseEvent(accepted, false);
    }
}

void UserPrompts::setPreConnectReminderResponse()
{
    setBannerResponse(true);
}

void UserPrompts::setCertBlocked(const std::string& text)
{
    // A new question: the answer to the last one must not answer it.
    m_responses.clearResponse();
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Cert blocked error received when API service not ready");
        return;
    }
    m_pEventMgr->setCertBlocked(text);
}

void UserPrompts::setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed)
{
    m_responses.clearResponse();
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Cert warning received when API service not ready");
        return;
    }
    m_pEventMgr->setCertWarning(server, reasons, importAllowed);
}

void UserPrompts::setCertBlockedResponse(bool accepted)
{
    setBannerResponse(accepted);
}

void UserPrompts::setCertWarningResponse(bool accepted, bool import)
{
    m_responses.setCertWarningResponse(accepted, import);
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->activateUserResponseEvent(accepted, import);
    }
}

bool UserPrompts::getUserResponse()
{
    return m_responses.getUserResponse();
}

bool UserPrompts::isUserResponseSet()
{
    return m_responses.isUserResponseSet();
}

bool UserPrompts::getCertImportResponse()
{
    return m_responses.getCertImportResponse();
}

void UserPrompts::linuxCertImportWarnUser()
{
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->ShowUserLinuxCertWarning(m_bUsingEventModel);
    }
}

void UserPrompts::linuxCertImportWarnUserResponse(bool accepted)
{
    if (m_reports.isOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE) && m_pScepIfc != nullptr)
    {
        // The answer to the store warning of an enrolled certificate.
        if (long status = m_pScepIfc->ProcessImportCert(accepted); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "SCEPIfc::ProcessImportCert", status, nullptr, nullptr);
        }
        return;
    }
    VQC_LOG_DEBUG('W', "Unexpected cert warning response");
}

void UserPrompts::setLastVpnError(VPNError error)
{
    m_responses.setLastVpnError(error);
}

VPNError UserPrompts::getLastVpnError()
{
    return m_responses.getLastVpnError();
}

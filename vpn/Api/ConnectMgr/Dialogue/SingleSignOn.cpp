#include "Api/ConnectMgr/Dialogue/SingleSignOn.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/CredentialList.h"
#include "Api/ConnectMgr/Attempt/IAttemptCoordinator.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Dialogue/Answers.h"
#include "Api/ConnectMgr/Dialogue/ReplyLoop.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned long kSsoAuthPollLimitMs = 120000;
// The embedded-browser refusal codes.
constexpr int kRefusedAtLogonScreen = 1002;
constexpr int kRefusedInCli = 1003;

const char kBrowserFailed[] = "Browser required for authentication failed to launch properly. Restart or change "
                              "default browser.";

// Whether the choice entry offers more than one group.
bool offersOtherGroups(const ConnectPromptInfo& prompt)
{
    const PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList);
    return group != nullptr && group->GetGroupAttributesCount() > 1;
}
} // namespace

SingleSignOn::SingleSignOn(AttemptContext& context, SsoSession& session, CancelAndLogout& cancel, Teardown& teardown,
                           TokenPages& tokenPages, Answers& answers, ReplyLoop& replyLoop, GatewayLink& link,
                           IpsecRelay& relay)
    : m_context(context), m_session(session), m_cancel(cancel), m_teardown(teardown), m_tokenPages(tokenPages),
      m_answers(answers), m_replyLoop(replyLoop), m_link(link), m_relay(relay)
{
}

void SingleSignOn::startBrowserSso(const CredentialList& answers)
{
    std::string method;
    if (const long status = m_session.getHashAlgorithmString(method); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::getHashAlgorithmString", status, nullptr, nullptr);
        m_context.notice("Authentication Failure (Secure Algorithm selection failure). Please contact your "
                         "administrator.",
                         MsgType_Info);
        static_cast<void>(m_cancel.cancelUserAuth(m_context.isUsingEventModel()));
        return;
    }
    ConnectPromptInfo unused("");
    const std::string url = m_session.getSsoLoginUrl(unused);
    if (const long status = m_session.launchDefaultBrowser(url); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::launchDefaultBrowser", status, nullptr, nullptr);
        if (status != CONNECTMGR_ERROR_BROWSER_NOT_ALLOWED_AT_LOGON_SCREEN)
        {
            m_context.notice(kBrowserFailed, MsgType_Info);
        }
        static_cast<void>(m_cancel.cancelUserAuth(m_context.isUsingEventModel()));
        return;
    }
    startSsoAuthPoll(method, answers);
}

void SingleSignOn::startSsoAuthPoll(const std::string& hashMethod, const CredentialList& answers)
{
    m_ssoPollDeadline = m_context.clock().nowSeconds() + static_cast<std::time_t>(kSsoAuthPollLimitMs / 1000);
    m_context.data().setSsoAuthPollExpireTime(kSsoAuthPollLimitMs);
    m_context.data().setAggAuthRequest(m_context.aggAuth().CreateAuthPollXML(
        m_context.data().getSsoSessionIdBase64(), m_context.data().getSsoSessionIdHashBase64(), hashMethod, answers));
    if (!m_context.coordinator().queueAuthPoll())
    {
        VQC_LOG_DEBUG('E', "Failed to activate connect event");
    }
    m_context.host().setState(SSOPOLLING, m_context.host().getCurrentVPNState(), VPNSS_NORMAL, false, true);
}

long SingleSignOn::resendAuthPollRequest()
{
    if (m_context.clock().nowSeconds() >= m_ssoPollDeadline)
    {
        m_context.notice("Your browser authentication was not completed in the required time. Please try to "
                         "connect again.",
                         MsgType_Warn);
        static_cast<void>(m_cancel.cancelUserAuth(m_context.isUsingEventModel()));
        return 0;
    }
    m_context.notice("Checking status of browser based authentication...", MsgType_Info);
    long status = 0;
    if (m_context.attempt().connectionType() == Attempt::kConnectionTypeSsl)
    {
        if (status = m_link.doConnectIfcConnect(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::doConnectIfcConnect", status, nullptr, nullptr);
            return status;
        }
    }
    else if (m_context.attempt().connectionType() == Attempt::kConnectionTypeIpsec)
    {
        // The agent relays the poll; the gateway's answer comes as its next request.
        return m_relay.resendAuthPollRequestIkev2();
    }
    else
    {
        VQC_LOG_DEBUG('E', "Unknown Connection Type (%d)", m_context.attempt().connectionType());
    }
    if (m_replyLoop.processIfcData())
    {
        return 0;
    }
    if (m_context.coordinator().isSsoAuthPollTimerRunning())
    {
        return 0;
    }
    status = m_context.data().getLastErrorCode();
    if (const long failure = m_link.HandleConnectFailures(m_context.data().getURL()); failure != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::HandleConnectFailures", failure, nullptr, nullptr);
    }
    m_teardown.resetConnection(true);
    VQC_LOG_DEBUG('E', "ConnectMgr::processIfcData failed");
    static_cast<void>(m_cancel.cancelUserAuth(m_context.isUsingEventModel()));
    return status;
}

bool SingleSignOn::answerBySingleSignOn(ConnectPromptInfo& prompt, const CredentialList& answers)
{
    if (m_context.request().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        startBrowserSso(answers);
        return true;
    }
    if (!m_context.request().isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser))
    {
        return false;
    }
    const bool logonScreen = m_context.isOperatingMode(OM_START_BEFORE_LOGON);
    if (!logonScreen && !m_context.isOperatingMode(OM_CLI_CLIENT))
    {
        return false;
    }
    refuseEmbeddedSso(prompt, logonScreen);
    if (offersOtherGroups(prompt))
    {
        m_context.data().setUserPromptDisplayed();
        m_context.host().setUserPrompt(prompt);
    }
    else
    {
        static_cast<void>(m_cancel.cancelUserAuth(m_context.isUsingEventModel()));
    }
    return true;
}

void SingleSignOn::refuseEmbeddedSso(ConnectPromptInfo& prompt, bool logonScreen)
{
    const std::string text = logonScreen
                                 ? "The requested authentication type is not supported during Start Before Logon."
                                 : "The requested authentication type is not supported in Kestrelink CLI.";
    m_context.errorNotice(text, false, "");
    prompt.removeMatchingPromptEntry(Prompt_SSO);
    m_session.cleanupSsoData();
    prompt.setAuthenticationErrorMessage(text);
    prompt.setAuthenticationError(logonScreen ? kRefusedAtLogonScreen : kRefusedInCli);
    prompt.setResponseError(UserResponseError_None);
}

bool SingleSignOn::handOffSsoOrTokenPrompt(ConnectPromptInfo& prompt, ConnectIfcData::ResponseType type, bool& ok)
{
    ok = true;
    if (type == ConnectIfcData::RT_AUTH_PENDING)
    {
        // The gateway still waits for the browser login: ask again later.
        m_context.coordinator().startSsoAuthPollTimer();
        return true;
    }
    if (m_tokenPages.isAutoSubmit())
    {
        m_tokenPages.setAnsweringTokenPage(true);
        m_answers.sendResponse(prompt);
        m_tokenPages.setAnsweringTokenPage(false);
        return true;
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoExternalBrowser && prompt.countPromptEntry() == 0 &&
        !prompt.hasAuthenticationError())
    {
        m_context.notice(prompt.getMessage(), MsgType_Info);
        m_context.data().setVerifyNimbrelTokenOnly();
        m_answers.sendResponse(prompt);
        return true;
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoExternalBrowser)
    {
        prompt.setAutoSubmit(true);
        return false;
    }
    const bool logonScreen = m_context.isOperatingMode(OM_START_BEFORE_LOGON);
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoEmbeddedBrowser &&
        (logonScreen || m_context.isOperatingMode(OM_CLI_CLIENT)))
    {
        refuseEmbeddedSso(prompt, logonScreen);
        if (!offersOtherGroups(prompt))
        {
            // Shown for its error only; the attempt ends.
            prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
            ok = false;
            m_context.attempt().setConnectFailureKind(2);
            m_context.showUserPrompt(prompt);
            return true;
        }
    }
    return false;
}

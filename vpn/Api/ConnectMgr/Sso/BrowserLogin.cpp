/*
 * Decides on the client side what becomes of an answered single-sign-on prompt.
 * answerBySingleSignOn branches on the attempt's last connect type: an external browser is
 * launched and the poll set up, an embedded one is refused at the logon screen and on the command
 * line, and other answers are left to the caller. startSsoAuthPoll stores the deadline that
 * isPollPastDeadline later tests, so that test has meaning only once a poll has started.
 */
#include "Api/ConnectMgr/Sso/BrowserLogin.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/CredentialList.h"
#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Model/PromptEntry.h"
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
    // A prompt without a group entry counts as offering no alternative, as does one with a single
    // group.
    const PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList);
    return group != nullptr && group->GetGroupAttributesCount() > 1;
}
} // namespace

BrowserLogin::BrowserLogin(AttemptContext& context, SsoSession& session, ConnectEvents& events)
    : m_context(context), m_session(session), m_events(events)
{
}

bool BrowserLogin::startBrowserSso(const CredentialList& answers)
{
    std::string method;
    // Settled before the browser opens, because the poll document needs the method; a failure here
    // leaves no login page open.
    if (const long status = m_session.getHashAlgorithmString(method); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::getHashAlgorithmString", status, nullptr, nullptr);
        m_context.notice("Authentication Failure (Secure Algorithm selection failure). Please contact your "
                         "administrator.",
                         MsgType_Info);
        return false;
    }
    ConnectPromptInfo unused("");
    const std::string url = m_session.getSsoLoginUrl(unused);
    if (const long status = m_session.launchDefaultBrowser(url); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::launchDefaultBrowser", status, nullptr, nullptr);
        // The notice advises restarting or changing the browser, which does not apply where the
        // logon screen rules it out.
        if (status != CONNECTMGR_ERROR_BROWSER_NOT_ALLOWED_AT_LOGON_SCREEN)
        {
            m_context.notice(kBrowserFailed, MsgType_Info);
        }
        return false;
    }
    startSsoAuthPoll(method, answers);
    return true;
}

void BrowserLogin::startSsoAuthPoll(const std::string& hashMethod, const CredentialList& answers)
{
    // With the clock at 1000 the deadline is 1120, and isPollPastDeadline is true from 1120 on.
    // Deadline and document are stored before the event is activated, so its handler finds both
    // ready.
    m_ssoPollDeadline = m_context.clock().nowSeconds() + static_cast<std::time_t>(kSsoAuthPollLimitMs / 1000);
    m_context.data().setSsoAuthPollExpireTime(kSsoAuthPollLimitMs);
    m_context.data().setAggAuthRequest(m_context.aggAuth().CreateAuthPollXML(
        m_context.data().getSsoSessionIdBase64(), m_context.data().getSsoSessionIdHashBase64(), hashMethod, answers));
    if (!m_events.activate(ConnectEvents::EVENT_RESEND_AUTH_POLL))
    {
        VQC_LOG_DEBUG('E', "Failed to activate connect event");
    }
    m_context.setState(SSOPOLLING, false, true);
}

bool BrowserLogin::isPollPastDeadline()
{
    return m_context.clock().nowSeconds() >= m_ssoPollDeadline;
}

BrowserLogin::Answer BrowserLogin::answerBySingleSignOn(ConnectPromptInfo& prompt, const CredentialList& answers)
{
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        return startBrowserSso(answers) ? Answer::Taken : Answer::CancelRequest;
    }
    if (!m_context.attempt().isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser))
    {
        return Answer::NotTaken;
    }
    const bool logonScreen = m_context.isOperatingMode(OM_START_BEFORE_LOGON);
    // Elsewhere embedded single sign-on is not refused, and the answers go on to the gateway.
    if (!logonScreen && !m_context.isOperatingMode(OM_CLI_CLIENT))
    {
        return Answer::NotTaken;
    }
    refuseEmbeddedSso(prompt, logonScreen);
    // The prompt already carries the refusal, so showing it again lets the user pick another
    // group; with no other group the request can only be cancelled.
    if (!offersOtherGroups(prompt))
    {
        return Answer::CancelRequest;
    }
    m_context.data().setUserPromptDisplayed();
    m_context.setUserPrompt(prompt);
    return Answer::Taken;
}

void BrowserLogin::refuseEmbeddedSso(ConnectPromptInfo& prompt, bool logonScreen)
{
    const std::string text = logonScreen
                                 ? "The requested authentication type is not supported during Start Before Logon."
                                 : "The requested authentication type is not supported in Kestrelink CLI.";
    m_context.errorNotice(text, false, "");
    // The single-sign-on entries go first, so a prompt shown again offers only what remains, along
    // with the error set below.
    prompt.removeMatchingPromptEntry(Prompt_SSO);
    m_session.cleanupSsoData();
    prompt.setAuthenticationErrorMessage(text);
    prompt.setAuthenticationError(logonScreen ? kRefusedAtLogonScreen : kRefusedInCli);
    prompt.setResponseError(UserResponseError_None);
}

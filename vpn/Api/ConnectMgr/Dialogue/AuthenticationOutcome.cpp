#include "Api/ConnectMgr/Dialogue/AuthenticationOutcome.h"

#include <memory>
#include <optional>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/Forms/DialogueChecks.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/Sso/BrowserLogin.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Tunnel/TunnelInitiation.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
const char kAttemptFailed[] = "Connection attempt has failed.";
const char kTerminated[] = "Connection attempt terminated.";
// The class of a reply that could not be processed.
constexpr auto kReplyNotProcessed = static_cast<ConnectIfcData::ResponseType>(15);
// The gateway's authentication error that the application also reads as its last
// VPN error (the form stays shown for another answer), and that error.
constexpr int kAuthErrorForApplication = 91;
constexpr auto kAuthErrorVpnError = static_cast<VPNError>(101);
// The window hint that a browser login ended with the session.
constexpr auto kSsoLoginDoneHint = static_cast<WMHint>(6);
constexpr WMHintReason kSsoLoginDoneHintReason = WMHintReason_Preferences;
// The exit code of the exit notice of a failed tunnel start before logon.
constexpr int kTunnelFailureExitCode = 100000;

// What the user is shown, and the gateway told at logout, when the tunnel does not start.
struct TunnelFailure
{
    long result;
    const char* shown;
    const char* reason;
};

const char kPackageNotFoundShown[] =
    "The Varek Qorvel Client package on the secure gateway could not be located. You may be experiencing network "
    "connectivity issues. Please try connecting again.";
const char kPackageNotFoundReason[] = "Kestrelink package on the secure gateway could not be located.";

const TunnelFailure kTunnelFailures[] = {
    {CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED,
     "Failed accessing Varek Qorvel Client package.\nThis may be due to IE security settings that are set too high.",
     "Failed to access Kestrelink package."},
    {CONNECTIFC_ERROR_DOWNLOADER_NOT_FOUND, kPackageNotFoundShown, kPackageNotFoundReason},
    {CONNECTMGR_ERROR_NO_REMOTE_DOWNLOADER, kPackageNotFoundShown, kPackageNotFoundReason},
    {CONNECTMGR_ERROR_PROFILE_MISMATCH,
     "Automatic profile updates are disabled and the local VPN profile does not match the secure gateway VPN "
     "profile. Contact your system administrator.",
     "Automatic profile updates are disabled and the local VPN profile does not match the secure gateway VPN "
     "profile."},
    {CONNECTMGR_ERROR_PROFILE_DOWNLOAD_FAILED, "Failed to download the Kestrelink profile. Please retry.", ""},
};

const TunnelFailure kOtherTunnelFailure = {0,
                                           "Varek Qorvel Client was not able to establish a connection to the "
                                           "specified secure gateway. Please try connecting again.",
                                           "Unable to establish VPN."};

const TunnelFailure& tunnelFailureFor(long result)
{
    for (const TunnelFailure& failure : kTunnelFailures)
    {
        if (failure.result == result)
        {
            return failure;
        }
    }
    return kOtherTunnelFailure;
}

// Whether the choice entry offers more than one group.
bool offersOtherGroups(const ConnectPromptInfo& prompt)
{
    const PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList);
    return group != nullptr && group->GetGroupAttributesCount() > 1;
}

} // namespace

AuthenticationOutcome::AuthenticationOutcome(AttemptContext& context, CertificateSteps& certSteps,
                                             AttemptCertificates& certificates, AttemptPosture& posture,
                                             BrowserLogin& browserLogin, TokenPages& tokenPages, AttemptTimers& timers,
                                             DialogueChecks& checks, TunnelInitiation& tunnel, Teardown& teardown,
                                             ProfileSync& profileSync, GatewayLink& link)
    : m_context(context), m_certSteps(certSteps), m_certificates(certificates), m_posture(posture),
      m_browserLogin(browserLogin), m_tokenPages(tokenPages), m_timers(timers), m_checks(checks), m_tunnel(tunnel),
      m_teardown(teardown), m_profileSync(profileSync), m_link(link)
{
}

StepOutcome AuthenticationOutcome::processAuthenticationOutcome(Attempt& attempt,
                                                                const std::shared_ptr<ConnectPromptInfo>& reply,
                                                                ConnectIfcData::ResponseType type)
{
    ConnectPromptInfo& prompt = *reply;
    if (attempt.data().hasAuthCookie())
    {
        return processAuthenticated(attempt);
    }
    if (bool ok = false; m_certSteps.processCertificateReply(prompt, type, ok))
    {
        return StepOutcome::of(ok);
    }
    if (type == ConnectIfcData::RT_CONNECTED)
    {
        if (attempt.data().isCertAuthTimedOut())
        {
            // An earlier reply of this attempt said that the certificate
            // authentication timed out, and the user was told to try again (only a
            // browser login's poll goes on after it): a form now ends the attempt.
            m_teardown.resetConnection(true);
            return StepOutcome::failed();
        }
        m_certificates.offerEnrollmentForExpiringOrFailedCert(prompt);
    }
    if (type == kReplyNotProcessed)
    {
        m_context.notice("Error processing data received from secure gateway.", MsgType_Error);
        return StepOutcome::failed();
    }
    // Posture data that came with the reply is run once, after the session and the
    // certificate requests (a new certificate drops it) and before any prompt.
    if (bool ok = true; !m_posture.runPostureStep(type, attempt.request().abortToken(), ok))
    {
        return StepOutcome::of(ok);
    }
    if (std::optional<StepOutcome> handedOff = handOffSsoOrTokenPrompt(attempt, reply, type); handedOff.has_value())
    {
        return *handedOff;
    }
    if (prompt.countPromptEntry() == 0 && !prompt.hasAuthenticationError())
    {
        if (type != ConnectIfcData::RT_CONNECTED || attempt.history().hiddenPrompt().countPromptEntry() == 0)
        {
            return StepOutcome::done();
        }
        // A gateway form whose inputs are all hidden, without an error (such as a
        // system-PIN page outside a token dialogue): nothing is shown, so no answer
        // can come; the attempt ends instead of waiting for one.
        VQC_LOG_DEBUG('E', "The gateway's page holds no entry to show or answer.");
        m_context.notice("Error processing data received from secure gateway.", MsgType_Error);
        return StepOutcome::failed();
    }
    return handOverPrompt(attempt, prompt);
}

StepOutcome AuthenticationOutcome::handOverPrompt(Attempt& attempt, ConnectPromptInfo& prompt)
{
    bool ok = true;
    if (prompt.hasAuthenticationError())
    {
        if (prompt.getAuthenticationError() == kAuthErrorForApplication)
        {
            m_context.setLastVpnError(kAuthErrorVpnError);
        }
        VQC_LOG_DEBUG('W', "The gateway refused the answers (authentication error %d).",
                      prompt.getAuthenticationError());
        // A form that comes back refused (a mistyped password) is shown again with
        // the gateway's error, so that the user can answer it once more.
        if (!m_checks.processEmbeddedSsoAuthError(prompt, ok))
        {
            ok = m_checks.keepsPromptWithAuthError(prompt);
        }
        if (!ok)
        {
            // Shown for its error only; the attempt ends.
            prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
            attempt.history().setConnectFailureKind(2);
        }
    }
    m_context.showUserPrompt(prompt);
    return ok ? StepOutcome::needsMore() : StepOutcome::failed();
}

std::optional<StepOutcome> AuthenticationOutcome::handOffSsoOrTokenPrompt(
    Attempt& attempt, const std::shared_ptr<ConnectPromptInfo>& reply, ConnectIfcData::ResponseType type)
{
    ConnectPromptInfo& prompt = *reply;
    if (type == ConnectIfcData::RT_AUTH_PENDING)
    {
        // The gateway still waits for the browser login: ask again later.
        m_timers.startSsoAuthPollTimer();
        return StepOutcome::needsMore();
    }
    if (m_tokenPages.isAutoSubmit())
    {
        return StepOutcome::answerPrompt(reply, true);
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoExternalBrowser && prompt.countPromptEntry() == 0 &&
        !prompt.hasAuthenticationError())
    {
        m_context.notice(prompt.getMessage(), MsgType_Info);
        attempt.data().setVerifyNimbrelTokenOnly();
        return StepOutcome::answerPrompt(reply, false);
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoExternalBrowser)
    {
        prompt.setAutoSubmit(true);
        return std::nullopt;
    }
    const bool logonScreen = m_context.isOperatingMode(OM_START_BEFORE_LOGON);
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoEmbeddedBrowser &&
        (logonScreen || m_context.isOperatingMode(OM_CLI_CLIENT)))
    {
        m_browserLogin.refuseEmbeddedSso(prompt, logonScreen);
        if (!offersOtherGroups(prompt))
        {
            // Shown for its error only; the attempt ends.
            prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
            attempt.history().setConnectFailureKind(2);
            m_context.showUserPrompt(prompt);
            return StepOutcome::failed();
        }
    }
    return std::nullopt;
}

StepOutcome AuthenticationOutcome::processAuthenticated(Attempt& attempt)
{
    VQC_LOG_DEBUG('I', "Authentication succeeded");
    attempt.setAuthenticated();
    m_timers.cancelAuthIdleTimer();
    // The last request carried the user's answers and its reply the session: neither
    // is read again, and the banner and the tunnel may keep the attempt for minutes.
    attempt.data().clearAggAuthData();
    attempt.data().clearResponseString();
    if (m_context.attempt().isGroupListOnly())
    {
        // The gateway authenticated without a form, so it has no groups to show: the
        // session it granted is ended here, before the agent hears of it.
        VQC_LOG_DEBUG('I', "Group-list request authenticated without a form; no tunnel is started.");
        attempt.history().setConnectFailureKind(2);
        m_context.notice("The secure gateway authenticated without a login form: it offers no group list.",
                         MsgType_Info);
        m_teardown.endAttempt("Group list only.");
        return StepOutcome::failed();
    }
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        m_link.endSsoPollPopupSuppression();
        m_context.setWMHint(kSsoLoginDoneHint, kSsoLoginDoneHintReason);
    }
    if (isCancelledAfterAuthentication())
    {
        return StepOutcome::done();
    }
    if (!askPostLoginBanner(attempt))
    {
        return StepOutcome::failed();
    }
    if (isCancelledAfterAuthentication())
    {
        // Cancelled while the banner waited for its answer.
        return StepOutcome::done();
    }
    return initiateTunnelOfSession(attempt);
}

bool AuthenticationOutcome::askPostLoginBanner(Attempt& attempt)
{
    if (attempt.bannerText().empty())
    {
        return true;
    }
    m_context.notice("Please respond to banner.", MsgType_Info);
    std::string reason;
    bool accepted = false;
    if (const long status = m_context.askBanner(attempt.bannerText(), accepted); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::bannerRequest", status, nullptr, nullptr);
        reason = "Failed to display the post-authentication banner.";
    }
    else if (!accepted)
    {
        attempt.history().setConnectFailureKind(2);
        reason = "User rejected the post-authentication banner.";
    }
    attempt.bannerText().clear();
    attempt.connectPrompt().reset();
    if (reason.empty())
    {
        return true;
    }
    m_context.notice(kTerminated, MsgType_Info);
    m_teardown.endAttempt(reason);
    return false;
}

StepOutcome AuthenticationOutcome::initiateTunnelOfSession(Attempt& attempt)
{
    m_context.setState(CONNECTING, true, false);
    // The answers of the attempt, and the certificate the gateway confirmed, are
    // remembered for the next one.
    m_profileSync.rememberAuthenticatedClientCert();
    m_context.sendPendingAgentConnectIfcRequest();
    // Before the tunnel, so that an application which stops at Connected still hears it.
    m_certificates.warnClientCertExpiry();
    const long result = m_tunnel.initiateTunnel();
    RequestCancel& request = attempt.request();
    if (request.isCancelled())
    {
        // Cancelled before the start parameters went, or while the tunnel came up:
        // the cancel's work, queued behind this step, ends the attempt (and takes
        // down a tunnel the agent was handed). The agent's own report of the tunnel
        // ends the wait too, and then the session is the agent's, whatever became
        // of it.
        VQC_LOG_DEBUG('I', "The attempt was cancelled while its tunnel was handed to the agent.");
        return StepOutcome::done();
    }
    if (result == PROCESS_API_ERROR_WAIT_INTERRUPTED && request.isStopped())
    {
        // The request ended (the agent's DISCONNECTED taken for it, the application
        // leaving) before its session reached the agent: the start parameters were
        // not handed over, or the downloader that carried the session was ended. No
        // tunnel comes of it; the conversation, the session token and the cookies
        // stay for the end's clean-up, queued behind this step, which logs the
        // session out and tells the agent.
        VQC_LOG_DEBUG('I', "The request ended before its session reached the agent; no tunnel is started.");
        return StepOutcome::done();
    }
    if (result == 0)
    {
        m_tunnel.notifyScriptingOfTunnel();
        m_context.refreshOperatingModeForCurrentNetStates();
    }
    m_context.closeRequest(attempt.request());
    if (result == 0)
    {
        // The session is the agent's now: the conversation, its cookies and the
        // session token kept for a logout go.
        m_teardown.resetConnection(true);
        attempt.aggAuth().Clear();
        return StepOutcome::done();
    }
    if (result == PROCESS_API_ERROR_WAIT_INTERRUPTED)
    {
        // The manager's stop ended the downloader's wait, which says nothing more.
        attempt.data().clearAuthCookie();
        attempt.data().clearConfigCookie();
        return StepOutcome::done();
    }
    const TunnelFailure& failure = tunnelFailureFor(result);
    if (m_context.isOperatingMode(OM_START_BEFORE_LOGON))
    {
        m_context.ExitNotice(failure.shown, kTunnelFailureExitCode);
    }
    else
    {
        m_context.notice(kAttemptFailed, MsgType_Info);
        m_context.notice(failure.shown, MsgType_Error);
    }
    VQC_LOG_RETURN_CODE('E', "ConnectMgr::initiateTunnel", result, nullptr, nullptr);
    m_teardown.endAttempt(failure.reason);
    return StepOutcome::failed();
}

bool AuthenticationOutcome::isCancelledAfterAuthentication()
{
    if (!m_context.attempt().isStopped())
    {
        return false;
    }
    // The user cancelled, or the request ended, while the gateway answered: its
    // session never reaches the agent. The attempt stays as it is for the cancel's
    // work or the end's clean-up, queued behind this reply, which logs the session
    // out, tells the agent and ends it.
    VQC_LOG_DEBUG('I', "The attempt was cancelled while the secure gateway authenticated it; no tunnel is started.");
    return true;
}

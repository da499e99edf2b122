#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/CertificateSteps.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/Sso/SingleSignOn.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Api/Gateway/CConfigCookie.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

// What an attempt does once a reply was read and classified: the session
// cookie with the banner and the tunnel, or the prompt handed to the user and
// the answer sent back to the gateway.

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
constexpr auto kSsoLoginDoneHintReason = static_cast<WMHintReason>(6);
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

// Replaces the event in slot by a new unnamed one; on failure the slot is empty.
long renewEvent(CCEvent*& slot)
{
    long status = 0;
    delete slot;
    slot = new CCEvent(status, -1, CCEvent::READ_HANDLE, nullptr);
    if (status != 0)
    {
        delete slot;
        slot = nullptr;
    }
    return status;
}

} // namespace

bool ConnectMgr::processAuthenticationOutcome(ConnectPromptInfo& prompt, ConnectIfcData::ResponseType type)
{
    if (m_connectIfcData.hasAuthCookie())
    {
        return processAuthenticated();
    }
    if (bool ok = false; m_certSteps.processCertificateReply(prompt, type, ok))
    {
        return ok;
    }
    if (type == ConnectIfcData::RT_CONNECTED)
    {
        if (m_connectIfcData.isCertAuthTimedOut())
        {
            // An earlier reply of this attempt said that the certificate
            // authentication timed out, and the user was told to try again (only a
            // browser login's poll goes on after it): a form now ends the attempt.
            m_cancel.resetConnection(true);
            return false;
        }
        m_certificates.offerEnrollmentForExpiringOrFailedCert(prompt);
    }
    if (type == kReplyNotProcessed)
    {
        m_clientIfc.notice("Error processing data received from secure gateway.", MsgType_Error);
        return false;
    }
    // Posture data that came with the reply is run once, after the session and the
    // certificate requests (a new certificate drops it) and before any prompt.
    if (bool ok = true; !m_posture.runPostureStep(type, ok))
    {
        return ok;
    }
    if (bool ok = true; m_sso.handOffSsoOrTokenPrompt(prompt, type, ok))
    {
        return ok;
    }
    if (prompt.countPromptEntry() == 0 && !prompt.hasAuthenticationError())
    {
        return true;
    }
    bool ok = true;
    if (prompt.hasAuthenticationError())
    {
        if (prompt.getAuthenticationError() == kAuthErrorForApplication)
        {
            m_clientIfc.setLastVpnError(kAuthErrorVpnError);
        }
        VQC_LOG_DEBUG('W', "The gateway refused the answers (authentication error %d).",
                      prompt.getAuthenticationError());
        // A form that comes back refused (a mistyped password) is shown again with
        // the gateway's error, so that the user can answer it once more.
        if (!processEmbeddedSsoAuthError(prompt, ok))
        {
            ok = keepsPromptWithAuthError(prompt);
        }
        if (!ok)
        {
            // Shown for its error only; the attempt ends.
            prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
            m_attempt.setConnectFailureKind(2);
        }
    }
    showUserPrompt(prompt);
    return ok;
}

void ConnectMgr::showUserPrompt(ConnectPromptInfo& prompt)
{
    if (m_context.isOperatingMode(OM_ALWAYS_ON))
    {
        // Under Always On the user also sees why the network is held.
        m_clientIfc.insertStateToConnectPrompt(prompt);
    }
    m_connectIfcData.setUserPromptDisplayed();
    m_connectPrompt = prompt;
    m_clientIfc.setUserPrompt(prompt);
}

bool ConnectMgr::processAuthenticated()
{
    VQC_LOG_DEBUG('I', "Authentication succeeded");
    cancelAuthIdleTimer();
    // The last request carried the user's answers and its reply the session: neither
    // is read again, and the banner and the tunnel may keep the attempt for minutes.
    m_connectIfcData.clearAggAuthData();
    m_connectIfcData.clearResponseString();
    if (m_request.isGroupListOnly())
    {
        // The gateway authenticated without a form, so it has no groups to show: the
        // session it granted is ended here, before the agent hears of it.
        VQC_LOG_DEBUG('I', "Group-list request authenticated without a form; no tunnel is started.");
        m_attempt.setConnectFailureKind(2);
        m_clientIfc.notice("The secure gateway authenticated without a login form: it offers no group list.",
                           MsgType_Info);
        m_cancel.endAttempt("Group list only.");
        return false;
    }
    if (isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        endSsoPollPopupSuppression();
        m_clientIfc.setWMHint(kSsoLoginDoneHint, kSsoLoginDoneHintReason);
    }
    if (isCancelledAfterAuthentication())
    {
        return true;
    }
    if (!m_bannerText.empty())
    {
        m_clientIfc.notice("Please respond to banner.", MsgType_Info);
        std::string reason;
        if (const long status = bannerRequest(m_bannerText, false); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::bannerRequest", status, nullptr, nullptr);
            reason = "Failed to display the post-authentication banner.";
        }
        else if (!m_clientIfc.getUserResponse())
        {
            m_attempt.setConnectFailureKind(2);
            reason = "User rejected the post-authentication banner.";
        }
        m_bannerText.clear();
        m_connectPrompt.reset();
        if (!reason.empty())
        {
            m_clientIfc.notice(kTerminated, MsgType_Info);
            m_cancel.endAttempt(reason);
            return false;
        }
    }
    if (isCancelledAfterAuthentication())
    {
        // Cancelled while the banner waited for its answer.
        return true;
    }
    m_clientIfc.setState(CONNECTING, m_clientIfc.getCurrentVPNState(), VPNSS_NORMAL, true, false);
    // The answers of the attempt, and the certificate the gateway confirmed, are
    // remembered for the next one.
    m_profileSync.rememberAuthenticatedClientCert();
    m_attempt.setAgentConnectIfcRequestPending(false);
    // Before the tunnel, so that an application which stops at Connected still hears it.
    m_certificates.warnClientCertExpiry();
    const long result = m_tunnel.initiateTunnel();
    if (result == 0)
    {
        m_tunnel.notifyScriptingOfTunnel();
        m_clientIfc.refreshOperatingModeForCurrentNetStates();
    }
    setConnectRequestActive(false);
    if (result == 0)
    {
        // The session is the agent's now: the conversation, its cookies and the
        // session token kept for a logout go.
        m_cancel.resetConnection(true);
        m_aggAuth.Clear();
        return true;
    }
    if (result == PROCESS_API_ERROR_WAIT_INTERRUPTED)
    {
        // A cancel during the downloader's wait, which says nothing more.
        m_connectIfcData.clearAuthCookie();
        m_connectIfcData.clearConfigCookie();
        return true;
    }
    const TunnelFailure& failure = tunnelFailureFor(result);
    if (m_context.isOperatingMode(OM_START_BEFORE_LOGON))
    {
        m_clientIfc.ExitNotice(failure.shown, kTunnelFailureExitCode);
    }
    else
    {
        m_clientIfc.notice(kAttemptFailed, MsgType_Info);
        m_clientIfc.notice(failure.shown, MsgType_Error);
    }
    VQC_LOG_RETURN_CODE('E', "ConnectMgr::initiateTunnel", result, nullptr, nullptr);
    m_cancel.endAttempt(failure.reason);
    return false;
}

bool ConnectMgr::isCancelledAfterAuthentication()
{
    if (!isAuthCancelled())
    {
        return false;
    }
    // The user cancelled while the gateway answered: its session never reaches the
    // agent. The attempt stays as it is for the cancel's own event, queued behind
    // this reply, which logs the session out, tells the agent and ends it.
    VQC_LOG_DEBUG('I', "The attempt was cancelled while the secure gateway authenticated it; no tunnel is started.");
    return true;
}

long ConnectMgr::waitForUserResponse()
{
    if (!m_context.isUsingEventModel())
    {
        if (m_clientIfc.isUserResponseSet())
        {
            return 0;
        }
        m_clientIfc.notice("Programming error: Banner response has not been set.", MsgType_Warn);
        VQC_LOG_DEBUG('E', "Programming error: Banner response has not been set.");
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    CCEvent* event = nullptr;
    {
        CAutoLock guard(m_lock);
        if (m_clientIfc.isEventShutdown())
        {
            VQC_LOG_DEBUG('E', "Unexpected: Events is shutdown.");
            return GLOBAL_ERROR_UNEXPECTED;
        }
        if (const long status = renewEvent(m_pUserResponseEvent); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
            return status;
        }
        event = m_pUserResponseEvent;
    }
    // No time limit: the wait ends with the answer, or when the loop stops.
    long status = 0;
    while (!m_clientIfc.isUserResponseSet())
    {
        status = event->WaitEvent(kMaxLoopWaitMs, false, false);
        if (status != EVENT_ERROR_WAIT_TIMEOUT)
        {
            break;
        }
        status = 0;
    }
    {
        CAutoLock guard(m_lock);
        delete m_pUserResponseEvent;
        m_pUserResponseEvent = nullptr;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", status, nullptr, nullptr);
    }
    return status;
}

void ConnectMgr::sendResponse(ConnectPromptInfo& prompt)
{
    if (m_attempt.connectionType() == kConnectionTypeIpsec && !prompt.isCanceled())
    {
        sendResponseIkev2(prompt);
        return;
    }
    if (m_attempt.conversation() == nullptr)
    {
        // An answer that comes after its attempt ended has nowhere to go.
        VQC_LOG_DEBUG('W', "No gateway conversation for the user's answer; it is dropped.");
        return;
    }
    if (prompt.isCanceled())
    {
        VQC_LOG_DEBUG('I', "The user cancelled the prompt.");
        m_attempt.setConnectFailureKind(2);
        reportFailedAttempt(getConnectHost());
        m_cancel.resetConnection(false);
        return;
    }
    if (std::shared_ptr<UserPreferences> preferences = getUserPreferences(); preferences != nullptr)
    {
        setAutomaticPreferences(*preferences, prompt);
    }
    if (!m_tokenPages.prepareAnswer(prompt))
    {
        reportFailedAttempt(getConnectHost());
        m_cancel.resetConnection(false);
        return;
    }
    if (answerLocally(prompt))
    {
        return;
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_ProxyAuthentication)
    {
        // The credentials go into the attempt's proxy record, never to the gateway.
        // The proxy refused the tunnel the open connection asked for: the request
        // is made again on a new connection, whose CONNECT carries them.
        generateResponse(m_connectIfcData, prompt);
        prompt.clearPasswordData();
        sendAndExamine(false);
        return;
    }
    if (m_connectIfcData.isMultiCertRequired())
    {
        if (!m_certSteps.prepareMultiCertReply(prompt))
        {
            return;
        }
    }
    else if (isAggAuthEnabled())
    {
        // The answers go as an auth-reply document in the request body; the
        // list of answers is wiped once it is written.
        CredentialList answers;
        collectFormAnswers(prompt, answers);
        if (!userInputValid(answers))
        {
            showPromptAgainAfterRefusedInput();
            return;
        }
        if (!confirmPostureToken())
        {
            reportFailedAttempt(getConnectHost());
            m_cancel.resetConnection(false);
            return;
        }
        if (m_connectIfcData.getProcessedNimbrelData())
        {
            // The gateway learns the posture run's token with the answers.
            answers.emplace_back("zen-probe-token", m_connectIfcData.getNimbrelToken());
        }
        if (prompt.getResponseError() != UserResponseError_None)
        {
            answerResponseError(prompt.getResponseError());
            return;
        }
        if (m_sso.answerBySingleSignOn(prompt, answers))
        {
            return;
        }
        std::string document;
        m_aggAuth.CreateAuthReplyXML(answers, document, nullptr);
        m_connectIfcData.setAggAuthRequest(document);
        document.replace(0, document.size(), document.size(), '\0');
        static_cast<void>(m_connectIfcData.setOpcode(ConnectIfcData::OP_POST));
    }
    else
    {
        generateResponse(m_connectIfcData, prompt);
    }
    // The answers are in the request now; the prompt that held them stays alive
    // for the whole exchange that follows (up to the tunnel).
    prompt.clearPasswordData();
    sendAndExamine(true);
}

void ConnectMgr::showPromptAgainAfterRefusedInput()
{
    VQC_LOG_DEBUG('W', "Invalid user input.");
    m_connectIfcData.clearCredentialsMap();
    // The prompt as the user submitted it, its password values already wiped: the
    // notice of the refusal tells what to change.
    ConnectPromptInfo current = m_clientIfc.getConnectPromptInfo();
    m_connectIfcData.setUserPromptDisplayed();
    m_clientIfc.setUserPrompt(current);
}

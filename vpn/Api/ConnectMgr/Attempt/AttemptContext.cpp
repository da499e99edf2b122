/*
 * Gives the code that works on a connection attempt one way to the host, the agent, the request,
 * the preferences and the attempt in place. Most calls are forwarded unchanged; the rest add the
 * rules that span several of these. Operating modes can be read once per thread through a
 * ModesScope, and mode and event-model queries then answer from that reading. Questions to the
 * user share one path: old answers are dropped, the host shows the question, and
 * waitForUserResponse collects the answer or reports why none came.
 */
#include "Api/ConnectMgr/Attempt/AttemptContext.h"

#include <functional>
#include <memory>
#include <utility>

#include "Api/Certificates/CertObj.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"
#include "Api/ConnectMgr/Attempt/PreferenceAccess.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Attempt/RequestIntake.h"
#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTestPoints.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/Loader/CFileVerifierFactory.h"
#include "IVerifyFileSignature.h"
#include "StatusCodes.h"

namespace
{
// The innermost reading of the modes on this thread.
thread_local AttemptContext::ModesScope* t_pReading = nullptr;

const char kStoreWarning[] = "Certificate Enrollment - To successfully store your certificate please close all web "
                             "browser windows before proceeding.";

// The posture host's hold of an attempt: this thread's hold of the current one.
class PostureHold : public IPostureHost::AttemptHold
{
public:
    // The hold lasts as long as this object, so whoever receives it from holdAttempt decides by
    // destroying it when the attempt is let go.
    explicit PostureHold(CurrentAttempt& attempt) : m_hold(attempt) {}

private:
    CurrentAttempt::Hold m_hold;
};
} // namespace

// Only the outermost scope of a context reads the host and joins the thread's chain. A nested one
// for the same context keeps m_reading false and is never found by reading(), so both levels
// answer from the same values. A scope for another context does join, with m_pOuter leading back
// to the earlier one.
AttemptContext::ModesScope::ModesScope(AttemptContext& context) : m_context(context), m_pOuter(t_pReading)
{
    if (context.reading() != nullptr)
    {
        // An outer scope of this thread already read them for this event.
        return;
    }
    m_modes = context.m_host.getOperatingModes();
    m_eventModel = context.m_host.isUsingEventModel();
    m_reading = true;
    // Linked last, once both values are filled in, so that a lookup through the chain finds a
    // complete reading.
    t_pReading = this;
}

// Scopes must end on the thread that made them and in reverse order, since the chain is restored
// to what it was at construction. A scope that never joined leaves it alone; otherwise the end of
// an inner scope would cut off the outer reading still in use.
AttemptContext::ModesScope::~ModesScope()
{
    if (m_reading)
    {
        t_pReading = m_pOuter;
    }
}

AttemptContext::AttemptContext(IConnectMgrHost& host, IConnectMgrAgent& agent, IConnectMgrClock& clock,
                               CurrentAttempt& attempt, ConnectRequest& request, ConnectEvents& events,
                               PreferenceAccess& preferences, RequestIntake& intake, AttemptPosture& posture)
    : m_host(host), m_agent(agent), m_clock(clock), m_attempt(attempt), m_request(request), m_events(events),
      m_preferences(preferences), m_intake(intake), m_posture(posture)
{
}

// The chain belongs to the thread and may hold scopes of several contexts, so each is matched
// against this one. Null means that no scope is open here and that the caller has to ask the host
// directly.
AttemptContext::ModesScope* AttemptContext::reading()
{
    for (ModesScope* scope = t_pReading; scope != nullptr; scope = scope->m_pOuter)
    {
        if (&scope->m_context == this && scope->m_reading)
        {
            return scope;
        }
    }
    return nullptr;
}

// A bare reference, for the thread that works on the attempt. Other threads take shareAttempt,
// whose pointer keeps the attempt alive if a new one is put in place meanwhile.
Attempt& AttemptContext::attempt()
{
    return m_attempt.get();
}

std::shared_ptr<Attempt> AttemptContext::shareAttempt()
{
    return m_attempt.share();
}

RequestHistory& AttemptContext::history()
{
    return m_attempt.history();
}

std::shared_ptr<RequestCancel> AttemptContext::currentRequest()
{
    return m_request.current();
}

void AttemptContext::closeRequest(const RequestCancel& record)
{
    m_request.close(record);
}

bool AttemptContext::isRequestOpen()
{
    return m_request.isConnectRequestActive();
}

CONNECT_FAILURE_REASON AttemptContext::agentFailureReason()
{
    return m_request.getConnectFailureReason();
}

// Overwrites the stored reason with NONE, so that a reason reported for earlier work is not read
// as the outcome of what follows.
void AttemptContext::forgetAgentFailureReason()
{
    m_request.SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON_NONE);
}

VPNDisconnectReason AttemptContext::takeVpnDisconnectReason()
{
    return m_request.getVpnDisconnectReason();
}

void AttemptContext::forgetVpnDisconnectReason()
{
    m_request.setVpnDisconnectReason(VPN_DISCONNECT_REASON_NONE);
}

ConnectIfcData& AttemptContext::data()
{
    return m_attempt.get().data();
}

AggAuth& AttemptContext::aggAuth()
{
    return m_attempt.get().aggAuth();
}

std::unique_ptr<LocalRequest>& AttemptContext::localRequest()
{
    return m_attempt.get().localRequest();
}

void AttemptContext::notice(const std::string& text, MessageType type)
{
    m_host.notice(text, type);
}

void AttemptContext::noticeClearingPending(const std::string& text, MessageType type)
{
    m_host.noticeClearingPending(text, type);
}

// The host's state at the moment of the call is passed along as the second argument, so callers
// name only the new state; the sub-state is always VPNSS_NORMAL here.
void AttemptContext::setState(VPNState state, bool updateStateMessage, bool onlyUpdateUI)
{
    m_host.setState(state, m_host.getCurrentVPNState(), VPNSS_NORMAL, updateStateMessage, onlyUpdateUI);
}

VPNState AttemptContext::getCurrentVPNState()
{
    return m_host.getCurrentVPNState();
}

STATE AttemptContext::getAgentState()
{
    return m_agent.getCurrentState();
}

NETENV_STATE AttemptContext::getCurrentNetEnvState()
{
    return m_host.getCurrentNetEnvState();
}

VPN_TUNNEL_SCOPE AttemptContext::getVpnTunnelScope()
{
    return m_host.getVpnTunnelScope();
}

bool AttemptContext::suppressConnectionErrorPopups()
{
    return m_host.suppressConnectionErrorPopups();
}

void AttemptContext::refreshOperatingModeForCurrentNetStates()
{
    m_host.refreshOperatingModeForCurrentNetStates();
}

bool AttemptContext::isEventShutdown()
{
    return m_host.isEventShutdown();
}

void AttemptContext::setStandaloneConnection(bool standalone)
{
    m_host.setStandaloneConnection(standalone);
}

ConnectPromptInfo AttemptContext::getConnectPromptInfo()
{
    return m_host.getConnectPromptInfo();
}

void AttemptContext::resetConnectPromptPasswordData()
{
    m_host.resetConnectPromptPasswordData();
}

void AttemptContext::setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text)
{
    m_host.setProxyAuthPrompts(proxy, text);
}

std::string AttemptContext::getCaptivePortalDetectedMsg()
{
    return m_host.getCaptivePortalDetectedMsg();
}

std::string AttemptContext::getMgmtTunnelHostname()
{
    return m_host.getMgmtTunnelHostname();
}

long AttemptContext::getLastDisconnectTime()
{
    return m_host.getLastDisconnectTime();
}

void AttemptContext::resetLastDisconnectTime(long time)
{
    m_host.resetLastDisconnectTime(time);
}

void AttemptContext::setDefaultHost(std::string& host)
{
    m_host.setDefaultHost(host);
}

void AttemptContext::setWMHint(WMHint hint, WMHintReason reason)
{
    m_host.setWMHint(hint, reason);
}

void AttemptContext::ExitNotice(const std::string& text, int exitCode)
{
    m_host.ExitNotice(text, exitCode);
}

// The number is cast without a range check, so callers must pass a value of VPNError.
void AttemptContext::setLastVpnError(unsigned error)
{
    m_host.setLastVpnError(static_cast<VPNError>(error));
}

std::string AttemptContext::getDefaultHostName()
{
    return m_host.getDefaultHostName();
}

std::string AttemptContext::getConnectHost()
{
    // Also asked on the engine's threads (the enrollment decision).
    const std::string host = m_attempt.share()->hosts().getConnectHost();
    // Anything but a group URL is returned as it was asked for, including a profile entry's name.
    // A group URL whose path is /sales loses that path and yields its host part; if it cannot be
    // parsed, the whole text is returned.
    if (!isConnectHostAGroupURL())
    {
        return host;
    }
    long status = 0;
    const URL url(status, host);
    return status == 0 ? url.getHostFragment() : host;
}

bool AttemptContext::startConnectRequest(const std::string& host)
{
    // The new connection replaces the attempt that brought the certificate. After
    // an IPsec attempt that left for the enrollment, the attempt's host is the
    // gateway's address, which names no profile entry (connecting to it would take
    // the SSL road): the requested connect host is used instead.
    closeRequest(m_attempt.get().request());
    // Chosen and copied before the intake takes the new request, because the hosts and the history
    // mark are read through the attempt that this request replaces.
    const std::string next =
        m_attempt.get().history().leftIpsecForLocalEnrollment() ? m_attempt.get().hosts().getConnectHost() : host;
    return m_intake.take(next, isUsingEventModel(), true);
}

std::unique_ptr<IPostureHost::AttemptHold> AttemptContext::holdAttempt()
{
    return std::make_unique<PostureHold>(m_attempt);
}

// For use beyond the attempt's own thread or lifetime: the returned pointer leads to the data but
// shares ownership of the whole attempt, so the data stays valid after a new attempt is put in
// place.
std::shared_ptr<ConnectIfcData> AttemptContext::shareData()
{
    std::shared_ptr<Attempt> attempt = m_attempt.share();
    // The reference is taken before the share is moved away; afterwards the local pointer is
    // empty, while the attempt itself lives on in the result.
    ConnectIfcData& data = attempt->data();
    return std::shared_ptr<ConnectIfcData>(std::move(attempt), &data);
}

// Null until a conversation has been made, as none is created here. The pointer does not own it
// and is good only until setConnectIfc replaces the conversation.
IPostureGateway* AttemptContext::getPostureGateway()
{
    return m_attempt.get().conversation();
}

bool AttemptContext::isWaitingForPostureToken()
{
    return m_attempt.share()->isWaitingForPostureToken();
}

std::unique_ptr<IVerifyFileSignature> AttemptContext::createFileVerifier(long& status)
{
    return CFileVerifierFactory::CreateFileVerifier(status);
}

// Without a client certificate the thumbprint is an empty string, which callers must tell apart
// from a real one.
std::string AttemptContext::getClientCertThumbprint()
{
    CertObj* certificate = m_attempt.get().data().getClientAuthCert();
    return certificate != nullptr ? certificate->getCertThumbprint() : std::string();
}

void AttemptContext::downloaderStarting()
{
    // What other threads posted is the attempt's before the downloader reads it.
    m_attempt.get().takePosted();
    m_posture.dnldrArgs().publishView();
}

// Ends what downloaderStarting began: the view published there is withdrawn here, so the two calls
// belong in pairs around a downloader run.
void AttemptContext::downloaderEnded()
{
    m_posture.dnldrArgs().withdrawView();
}

void AttemptContext::notice(MsgWithArg& message, MessageType type)
{
    m_host.notice(message, type);
}

// Tests bits: with modes 6, mode 4 gives 4 and so true, while mode 1 gives 0 and so false. Within
// a ModesScope a change made elsewhere is not seen until the next reading.
bool AttemptContext::isOperatingMode(OperatingMode mode)
{
    if (const ModesScope* scope = reading(); scope != nullptr)
    {
        return (scope->m_modes & mode) != 0;
    }
    return (m_host.getOperatingModes() & mode) != 0;
}

void AttemptContext::setOperatingMode(OperatingMode mode)
{
    m_host.setOperatingMode(mode);
    // Written to the open reading as well as to the host; otherwise isOperatingMode would keep
    // answering with the old value until the scope ends.
    if (ModesScope* scope = reading(); scope != nullptr)
    {
        scope->m_modes |= mode;
    }
}

void AttemptContext::unsetOperatingMode(OperatingMode mode)
{
    m_host.unsetOperatingMode(mode);
    if (ModesScope* scope = reading(); scope != nullptr)
    {
        // Clears just this mode's bits in the reading: modes 7 without mode 2 leave 5. The cast
        // makes the complement an unsigned 32-bit mask.
        scope->m_modes &= ~static_cast<std::uint32_t>(mode);
    }
}

// Inside a ModesScope the answer stays the same throughout, so one event cannot begin with the
// event model and finish without it.
bool AttemptContext::isUsingEventModel()
{
    if (const ModesScope* scope = reading(); scope != nullptr)
    {
        return scope->m_eventModel;
    }
    return m_host.isUsingEventModel();
}

// The detail, if there is one, goes out first as plain information, so the user reads it before
// the message itself. Popup suppression is looked at for warnings only; an error is shown without
// asking.
void AttemptContext::errorNotice(const std::string& text, bool asWarning, const std::string& detail)
{
    if (!detail.empty())
    {
        m_host.notice(detail, MsgType_Info);
    }
    if (!asWarning)
    {
        m_host.notice(text, MsgType_Error);
        return;
    }
    // The mode is set before the warning is sent, so it is already in force when the host handles
    // that notice.
    if (m_host.suppressConnectionErrorPopups())
    {
        setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
    m_host.notice(text, MsgType_Warn);
}

// The first match wins, so the order matters: with both the start-before-logon and GUI modes set,
// the code is "vg" and not "gc". "mc" stands for none of the three.
std::string AttemptContext::getInvokedByCode()
{
    if (isOperatingMode(OM_START_BEFORE_LOGON))
    {
        return "vg";
    }
    if (isOperatingMode(OM_GUI_CLIENT))
    {
        return "gc";
    }
    if (isOperatingMode(OM_CLI_CLIENT))
    {
        return "tc";
    }
    return "mc";
}

void AttemptContext::setUserPrompt(ConnectPromptInfo& prompt)
{
    m_host.setUserPrompt(prompt);
}

void AttemptContext::sendAnswersAgain()
{
    VQC_LOG_DEBUG('I', "Processing user response.");
    if (!isUsingEventModel())
    {
        // No event will come in this model, so the mark waits for the road's driver, which reads
        // and clears it with takeAnswersToSendAgain.
        m_attempt.get().setAnswersToSendAgain();
        return;
    }
    if (!m_events.activate(ConnectEvents::EVENT_USER_RESPONSE))
    {
        VQC_LOG_DEBUG('E', "Failed to activate connect event");
    }
}

// The prompt is changed in place under Always On, before the hand-over, so the attempt's stored
// copy carries the inserted state too.
void AttemptContext::showUserPrompt(ConnectPromptInfo& prompt)
{
    if (isOperatingMode(OM_ALWAYS_ON))
    {
        // Under Always On the user also sees why the network is held.
        m_host.insertStateToConnectPrompt(prompt);
    }
    handOverPrompt(prompt);
}

void AttemptContext::handOverPrompt(ConnectPromptInfo& prompt)
{
    m_attempt.get().data().setUserPromptDisplayed();
    // The attempt keeps its own copy, taken before the host receives the prompt, so later steps
    // can read what was asked after the caller's object is gone.
    m_attempt.get().connectPrompt() = prompt;
    m_host.setUserPrompt(prompt);
}

// Returns 0 whenever the wait ended in order, which includes a cancel or a group choice; accepted
// then holds the declining default. On any other status accepted is left as the caller set it.
long AttemptContext::askBanner(const std::string& banner, bool& accepted)
{
    // Must come before the question is shown: an answer left from an earlier question would
    // otherwise be taken for this one, and dropping later could discard a quick reply.
    m_events.dropQuestionAnswers();
    m_host.setBanner(banner);
    UserAnswer answer;
    if (const long status = waitForUserResponse(answer); status != 0)
    {
        return status;
    }
    accepted = answer.accepted;
    return 0;
}

long AttemptContext::askCertWarning(const std::string& host, const std::list<std::string>& reasons, bool importOffered,
                                    bool& accepted, bool& importChosen)
{
    m_events.dropQuestionAnswers();
    m_host.setCertWarning(host, reasons, importOffered);
    UserAnswer answer;
    if (const long status = waitForUserResponse(answer); status != 0)
    {
        return status;
    }
    accepted = answer.accepted;
    // An import counts only with an accepted warning: accepted false and importChosen true in the
    // answer still give false.
    importChosen = accepted && answer.importChosen;
    return 0;
}

long AttemptContext::askCertBlocked(const std::string& host, bool& stopBlocking)
{
    m_events.dropQuestionAnswers();
    m_host.setCertBlocked(host);
    UserAnswer answer;
    if (const long status = waitForUserResponse(answer); status != 0)
    {
        return status;
    }
    stopBlocking = answer.accepted;
    return 0;
}

// The answer's content is not passed on, so 0 means only that the wait is over. A caller that must
// know whether a cancel or group choice ended it has to ask the attempt's isStopped.
long AttemptContext::askPreConnectReminder(const std::string& reminder)
{
    m_events.dropQuestionAnswers();
    m_host.setPreConnectReminder(reminder);
    UserAnswer answer;
    return waitForUserResponse(answer);
}

long AttemptContext::askSsoLogout(ConnectPromptInfo& prompt)
{
    m_events.dropQuestionAnswers();
    m_host.sendSSoLogoutPrompt(prompt);
    UserAnswer answer;
    return waitForUserResponse(answer);
}

bool AttemptContext::showLinuxCertWarning()
{
    m_host.notice("Please respond to browser warning notice.", MsgType_Info);
    bool accepted = false;
    // A wait that fails counts as a refusal, so true is returned only for a banner the user
    // accepted.
    if (const long status = askBanner(std::string(kStoreWarning) + "\n", accepted); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::bannerRequest", status, nullptr, nullptr);
        return false;
    }
    return accepted;
}

std::shared_ptr<UserPreferences> AttemptContext::getUserPreferences()
{
    return m_preferences.getUserPreferences();
}

std::shared_ptr<ProfileMgr> AttemptContext::getProfileMgr()
{
    return m_preferences.getProfileMgr();
}

std::shared_ptr<UserPreferences> AttemptContext::getGlobalPreferences()
{
    return m_preferences.getGlobalPreferences();
}

std::string AttemptContext::getActiveProfile()
{
    return m_preferences.getActiveProfile();
}

void AttemptContext::clearPendingUserPreferences()
{
    m_preferences.clearPendingUserPreferences();
}

void AttemptContext::sendPendingAgentConnectIfcRequest()
{
    if (m_attempt.get().isAgentConnectIfcRequestPending())
    {
        // The agent's hook does nothing on this platform; its answer is not looked at.
        static_cast<void>(m_agent.sendAgentConnectIfcRequest(AGENT_CONNECT_REQUEST_CLEANUP));
        // Cleared whatever the agent answered, so each time the mark is set leads to one request
        // at most.
        m_attempt.get().setAgentConnectIfcRequestPending(false);
    }
}

std::string AttemptContext::hostAddressOf(const std::string& host)
{
    return m_preferences.hostAddressOf(host);
}

bool AttemptContext::isConnectHostAGroupURL()
{
    const std::string host = m_attempt.share()->hosts().getConnectHost();
    if (host.empty())
    {
        return false;
    }
    // A host that resolves to a different address is the name of a profile entry, not a URL typed
    // with a group, so its text is not parsed.
    if (hostAddressOf(host) != host)
    {
        return false;
    }
    URL url;
    if (url.setURL(host) != 0)
    {
        return false;
    }
    // An empty path or a lone "/" names no group; "/sales" does.
    return !url.getPath().empty() && url.getPath() != "/";
}

// The attempt is looked up when the work runs, not when it is handed in, so work left for the
// road's thread acts on the attempt in place by then. The work captures this context, which must
// therefore outlive it.
CThreadDrive::Hold AttemptContext::holdRoadOrLeave(std::function<void()> work)
{
    return CThreadDrive::Hold(m_road,
                              [this, work = std::move(work)]
                              {
                                  // The road's thread may hold the attempt it found as it began.
                                  const CurrentAttempt::Hold hold = holdAttemptInPlace();
                                  work();
                              });
}

CurrentAttempt::Hold AttemptContext::holdAttemptInPlace()
{
    return CurrentAttempt::Hold(m_attempt, m_attempt.inPlace());
}

// Tells where a request stands by its record's identity first, then by number, as later requests
// have higher ids. With request 7 in place, 5 has been replaced and 9 has not begun.
AttemptContext::RecordPlace AttemptContext::placeOf(const RequestCancel& request)
{
    const std::shared_ptr<Attempt> attempt = m_attempt.inPlace();
    const RequestCancel& inPlace = attempt->request();
    if (&inPlace == &request)
    {
        return RecordPlace::InPlace;
    }
    return inPlace.requestId() > request.requestId() ? RecordPlace::Replaced : RecordPlace::NotBegun;
}

// Status 0 means the caller may go on with the answer, even one declined on the user's behalf;
// other values mean that no answer could be had.
long AttemptContext::waitForUserResponse(UserAnswer& answer)
{
    if (!isUsingEventModel())
    {
        // Without the event model nothing is waited for: the host must hold the response already
        // when the question is asked, or the call fails.
        if (m_host.isUserResponseSet())
        {
            answer.accepted = m_host.getUserResponse();
            answer.importChosen = m_host.getCertImportResponse();
            return 0;
        }
        m_host.notice("Programming error: Banner response has not been set.", MsgType_Warn);
        VQC_LOG_DEBUG('E', "Programming error: Banner response has not been set.");
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    if (m_host.isEventShutdown())
    {
        VQC_LOG_DEBUG('E', "Unexpected: Events is shutdown.");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // No time limit: the wait ends with the answer's event, or at a cancel, an end,
    // a tunnel group chosen for this attempt's request (not once the gateway has
    // authenticated the attempt) or the stop.
    CTestPoints::reach("AttemptContext.waitingForTheAnswer");
    Attempt& waiting = m_attempt.get();
    // The authenticated mark is read once, as the wait starts. That is enough, since only the
    // attempt's own thread sets it, and that thread is the one waiting here.
    switch (m_events.waitForAnswer(answer, waiting.request(), !waiting.isAuthenticated()))
    {
    case ConnectEvents::AnswerWait::Answered:
        return 0;
    case ConnectEvents::AnswerWait::Cancelled:
        // The question is declined; the request is stopped, and the queued cancel
        // or end's clean-up then ends the attempt.
        VQC_LOG_DEBUG('I', "The wait for the user's answer ended with a cancel or the request's end.");
        answer = UserAnswer();
        return 0;
    case ConnectEvents::AnswerWait::GroupChosen:
        // The question is declined as at a cancel, and the road ends there; the
        // queued change then restarts the request for the group chosen.
        VQC_LOG_DEBUG('I', "The wait for the user's answer ended with a tunnel group chosen.");
        // Set before returning, so the attempt's isStopped is already true when the caller sees
        // the declined answer and decides whether to continue.
        waiting.setGroupChangePending(true);
        answer = UserAnswer();
        return 0;
    case ConnectEvents::AnswerWait::Stopped:
        break;
    }
    VQC_LOG_DEBUG('W', "The wait for the user's answer ended with the event loop.");
    return GLOBAL_ERROR_UNEXPECTED;
}

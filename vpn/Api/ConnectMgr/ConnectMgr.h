#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Certificates/AttemptCertificates.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/CredentialList.h"
#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"
#include "Api/ConnectMgr/Attempt/DnldrArgsSource.h"
#include "Api/ConnectMgr/Attempt/PreferenceAccess.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Attempt/RequestIntake.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/Cancel/EndCleanups.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Dialogue/Answers.h"
#include "Api/ConnectMgr/Dialogue/AuthenticationOutcome.h"
#include "Api/ConnectMgr/Dialogue/LocalAnswers.h"
#include "Api/ConnectMgr/Dialogue/ReplyLoop.h"
#include "Api/ConnectMgr/Dialogue/SingleSignOn.h"
#include "Api/ConnectMgr/Drive/AttemptAgentMessages.h"
#include "Api/ConnectMgr/Drive/AttemptDriver.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/ConnectMgr/Events/IpcMessageQueue.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/Forms/DialogueChecks.h"
#include "Api/ConnectMgr/Forms/FormAnswers.h"
#include "Api/ConnectMgr/Forms/FormReader.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Api/ConnectMgr/Forms/ReplyReader.h"
#include "Api/ConnectMgr/IConnectMgr.h"
#include "Api/ConnectMgr/Ipsec/IpsecAnswers.h"
#include "Api/ConnectMgr/Ipsec/IpsecCertificates.h"
#include "Api/ConnectMgr/Ipsec/IpsecCompletion.h"
#include "Api/ConnectMgr/Ipsec/IpsecRoad.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/Ssl/RequestSetup.h"
#include "Api/ConnectMgr/Ssl/SslRoad.h"
#include "Api/ConnectMgr/Sso/BrowserLogin.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/GroupSelection.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Api/ConnectMgr/Tunnel/TunnelInitiation.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IConnectIfc.h"
#include "Api/Gateway/IConnectIfcCB.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Utility/ApiRunnable.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CManualLock.h"

class CertObj;
class CIpcMessage;
class IConnectMgrAgent;
class IConnectMgrClock;
class IConnectMgrHost;
class ProfileMgr;
class UserPreferences;

// The connection-attempt manager of the API engine: runs one connection attempt
// at a time, from the user's connect request through the conversation with the
// secure gateway to the hand-over of the tunnel to the agent, and cancels, logs
// out and disconnects.
//
// In the event model the manager owns a thread (run): operations called on the
// application thread or the API IPC thread queue a connect event and signal the
// loop event, and the thread handles the events in queue order (EVENT_STOP goes to
// the front). Without the event model the same operations run on the caller's
// thread. The authentication idle timer and the single-sign-on poll timer live on
// execution context 2 and are fired by the manager's thread.
//
// The work of an attempt is done by the steps below, in the order the drive
// (AttemptDriver) gives them, each step returning what it leads to; the steps
// share the services below them, over one AttemptContext. The manager reaches the
// engine through IConnectMgrHost and the agent model through IConnectMgrAgent;
// the gateway conversation reaches it through IConnectIfcCB. m_lock (recursive)
// guards the timers (see AttemptTimers), which the end of a request stops; it is
// not held while the loop waits or handles an event.
//
// Who holds what: each request has its own record (RequestCancel, made by
// ConnectRequest as the request opens, and held by its attempts, by its cancel's
// event and by the event of its end's clean-up); a cancel or an end is that
// request's, and nothing of it passes to another request: every close names its
// record, the end's clean-up ends only its own request (on that request's attempt,
// through its conversation), and the request a DISCONNECTED ends is decided in one
// place (requestThisDisconnectedEnds).
//
// Who runs what. One thread at a time works on the attempt of the request under
// way: the one that holds the request's road (AttemptContext::road).
//
//   work               | event model                      | without the event model
//   -------------------+----------------------------------+----------------------------------------
//   the application's  | the engine's response lock serialises connect, its answers, a group change
//   calls              | and the proxy's prompt before any bound below applies: a call waits there,
//                      | without a bound of its own, until the one before it has returned
//   the road: connect, | the manager's thread, one event  | the caller's thread (the application's
//   answers, poll,     | at a time                        | for a connect, its answers, a group
//   restart, backup    |                                  | change; the agent link's for the agent's
//   host, the agent's  |                                  | messages), holding the road; a connect
//   relayed steps      |                                  | or answers wait for another thread's
//                      |                                  | road at most the road's bound
//                      |                                  | (AttemptDriver::kRoadWaitLimit: the
//                      |                                  | logout's bound and a margin, which a
//                      |                                  | stopped road returns within), else the
//                      |                                  | connect is refused and the prompt shown
//                      |                                  | again
//   a cancel           | the caller aborts the request's  | the caller aborts the token, then does
//                      | token and queues                 | the work when the road is free, else
//                      | EVENT_CANCEL_AUTH; the manager's | leaves it to the road's thread, which
//                      | thread does the work             | does it as the road ends
//   the end's clean-up | the thread that learns the end   | the agent link's thread stops the
//                      | (the agent link's, the engine's  | request as the engine takes the end and,
//                      | decision) stops the request and  | once it has decided the state, cleans up
//                      | queues EVENT_DISCONNECTED; the   | when the road is free, else leaves it to
//                      | manager's thread cleans up       | the road
//   an agent message   | queued (EVENT_IPC_MESSAGE) for   | handled on the agent link's thread when
//                      | the manager's thread (the        | the road is free, else left to the road
//                      | downloader's arguments answered  | for the attempt it came for; the
//                      | at once from the view taken as   | downloader's arguments at once (a road
//                      | the downloader started)          | may wait for them)
//   a group change     | kept (the newest) and queued     | the caller's: made at once when the road
//                      | (EVENT_TUNNEL_GROUP_CHOSEN) with | is free; else a change that restarts the
//                      | its request's record: it ends    | request stops the road it supersedes,
//                      | that request's wait for the      | waits for it at most the road's bound
//                      | user's answer as a cancel does   | and restarts on the caller's thread (a
//                      | (not once the gateway            | new request); refused once the gateway
//                      | authenticated it); the manager's | authenticated the attempt, or when the
//                      | thread makes it                  | road did not return in time; the request
//                      |                                  | it stopped is closed once its road
//                      |                                  | returned, whatever became of the change
//   a detach           | stops the request in place, waits at most the logout's bound for the
//                      | clean-ups taken (EndCleanups), then the agent link goes and, with the
//                      | event model, the loop stops and its thread is joined
//
// Nothing waits for a road past what a cancel or a detach reaches: a road's
// waits are its request's token's, every logout of an ending request has one
// bound (Teardown::kLogoutLimit), and a wait for another thread's road has that
// bound and a margin (AttemptDriver::kRoadWaitLimit). Work is left to a road only
// to end or answer the attempt in place; it runs on the road's thread, never on
// the thread that left it, on the attempt in place then, and checks its record in
// one way (AttemptContext::placeOf) as it runs.
//
// The current attempt (CurrentAttempt) is the manager's thread's with the event
// model: that thread alone begins and replaces attempts, and reaches the attempt
// through get(). Without it, the thread that holds the road holds the attempt in
// place as it takes the road, for the whole call (CurrentAttempt::Hold, through
// AttemptContext::holdAttemptInPlace). Any other thread reads
// through a share of the attempt (the engine's readers, the application's
// answers), which keeps the attempt it read alive for that reading.
class ConnectMgr : public IConnectMgr, public IConnectIfcCB
{
public:
    using ConnectEventId = ConnectEvents::ConnectEventId;
    using enum ConnectEvents::ConnectEventId;

    using CredentialList = ::CredentialList;
    using IKE_CONNECTION_INFO = ::IKE_CONNECTION_INFO;

    // Waits and delays, in milliseconds.
    static constexpr unsigned kThreadStartWaitMs = 8000;
    static constexpr unsigned kMaxLoopWaitMs = 2000;
    static constexpr unsigned kConnectDelayMs = 2000;
    static constexpr unsigned kMgmtTunnelTerminatingDelayMs = 1000;
    static constexpr unsigned long kSsoAuthPollMs = AttemptTimers::kSsoAuthPollMs;
    static constexpr unsigned long kPromptIdleMs = AttemptTimers::kPromptIdleMs;
    // New connections one request may ask for after an empty reply or a "hello".
    static constexpr int kMaxReplyRetries = Attempt::kMaxReplyRetries;
    static constexpr int kConnectionTypeNone = Attempt::kConnectionTypeNone;
    static constexpr int kConnectionTypeSsl = Attempt::kConnectionTypeSsl;
    static constexpr int kConnectionTypeIpsec = Attempt::kConnectionTypeIpsec;

    // clock is the time source of the delay rules; null uses the system clock.
    ConnectMgr(IConnectMgrHost& clientIfc, IConnectMgrAgent& agentIfc, IConnectMgrClock* clock = nullptr);
    ~ConnectMgr() override;
    ConnectMgr(const ConnectMgr&) = delete;
    ConnectMgr& operator=(const ConnectMgr&) = delete;

    // The context of the attempts and the services the steps share, which hold
    // the attempt's state between steps (the agent's pending request, the
    // certificate candidates and the multiple-certificate reply, the posture
    // library, the token manager): a test builds the steps it calls over these.
    AttemptContext& context() { return m_context; }
    AgentReplies& agentReplies() { return m_agentReplies; }
    AttemptPosture& posture() { return m_posture; }
    AttemptCertificates& certificates() { return m_certificates; }
    CertificateSteps& certSteps() { return m_certSteps; }
    TokenPages& tokenPages() { return m_tokenPages; }
    // The signing request the agent's messages leave and the answer to a PIN
    // prompt takes, which a test takes from a second thread.
    IpsecCertificates& ipsecCerts() { return m_ipsecCerts; }

    // The dialogue's entry points: the examination of the gateway's last reply
    // with what it leads to (false when the attempt failed there) and the user's
    // answers on their way to the gateway (the drive's roads).
    bool processIfcData();
    void sendResponse(ConnectPromptInfo& prompt);

    // --- Thread, event queue and timers ---------------------------------------------

    // The body of the manager's thread: signals the start handshake, then waits for
    // events and timers until EVENT_STOP, until the API IPC thread stops, or at once
    // when no handshake waits for it (the starter gave up waiting, or made none).
    void run() override;
    [[nodiscard]] long createThreadStartEvent() override;
    // Waits up to waitMs for the thread to run; the start event goes afterwards, so
    // a thread that starts later ends at once. EVENT_ERROR_WAIT_TIMEOUT on time-out.
    [[nodiscard]] long WaitForConnectThreadToStart(unsigned waitMs = kThreadStartWaitMs) override;
    // Wakes the known waits of the thread, then queues EVENT_STOP (the events
    // queued before it still run); whether it was queued. The clean-ups of the
    // ends taken get at most the bound, as at the application's leaving.
    bool stopEventLoop() override;
    // Stops the request in place (its road returns and reaches nobody), then waits
    // at most Teardown::kLogoutLimit for the clean-ups of the ends taken.
    void applicationLeaving() override;
    // Queues an event (EVENT_STOP at the front) and signals the loop; false when the
    // thread does not run.
    bool activateConnectEvent(ConnectEventId id);
    [[nodiscard]] long createConnectEvent();
    // Removes and returns the front event; EVENT_NONE for an empty queue.
    ConnectEventId getNextConnectEventId();
    bool hasConnectEvent();
    // Agent messages held for the thread (event 4).
    bool isIpcMsgQueueEmpty();
    [[nodiscard]] long processCachedIpcMessages();
    // The application answered the question the manager's thread waits on (the
    // banner, reminder or certificate question, or the single-sign-on logout
    // page): the answer goes to that thread with its event.
    void activateUserResponseEvent(bool accepted = true, bool importChosen = false) override;
    [[nodiscard]] long activateTunnelInitiationCompletionEvent() override;
    // Starts (or restarts) the authentication idle timer for a prompt handed to the
    // application; prompt type 4 starts none.
    void onUserPromptRequested(ConnectPromptInfo& prompt) override;
    void cancelAuthIdleTimer() override;
    // The idle time of a prompt: the gateway's "auth-idle-timeout" in seconds when
    // not 0, else 1,800,000 ms for single sign-on (type 5) and 180,000 ms for others;
    // 0 (no timer) for prompt type 4.
    static unsigned long authIdleTimeoutMs(ConnectPromptType type, std::uint32_t gatewaySeconds);
    bool isAuthIdleTimerRunning();
    // Starts the single-sign-on poll timer (3000 ms) and stops it.
    void startSsoAuthPollTimer();
    void stopSsoAuthPollTimer();
    bool isSsoAuthPollTimerRunning();

    // --- Connect request and attempt set-up -----------------------------------------

    // Starts a request: with the event model queues event 0 (newRequest) or 9 and
    // returns; otherwise runs the attempt inline, once another thread's road has
    // returned (AttemptDriver::kRoadWaitLimit at most). False when refused, not queued, or
    // when that road did not return in time (AttemptDriver::connectRequest).
    bool connectRequest(std::string host, bool useEventModel, bool newRequest) override;
    // Marks the requests that follow as ones that only show the gateway's groups:
    // when the gateway authenticates without a form, the session is logged out and
    // the request ends before any tunnel is started.
    void setGroupListOnly(bool groupListOnly) override;
    bool isConnectRequestActive() override;
    // true opens a request (with a record of its own); false closes the request the
    // current attempt runs for.
    void setConnectRequestActive(bool active);
    // Used by tests that drive an attempt's steps themselves: a request opens and its
    // attempt is put in place, as the manager's thread does when it takes a request,
    // without running it. On the thread that owns the attempt.
    void openRequestWithItsAttempt();
    // The host asked for is the request's, and the current attempt's too; the host
    // contacted now and the gateway's name are the current attempt's. Any thread
    // may read or set the hosts (a share of the attempt, under its lock); the
    // gateway's name is the manager's thread's.
    void SetConnectHost(const std::string& host) override;
    std::string getConnectHost() override;
    void setConnectHostCurrent(const std::string& host);
    std::string GetConnectHostCurrent() override;
    void SetConnectHostFqdn(const std::string& host);
    std::string getConnectHostFqdn();
    // A tunnel group the user chose (AttemptDriver::setNewTunnelGroup).
    [[nodiscard]] long setNewTunnelGroup(const std::string& group) override;
    // Null (after an error notice) without a preference manager; the callers check.
    std::shared_ptr<UserPreferences> getUserPreferences();
    std::shared_ptr<ProfileMgr> getProfileMgr();

    // --- SSL connect path and request end --------------------------------------------

    [[nodiscard]] long NotifyAgentOfConnectHostCB(const std::string& host, bool determineProxy) override;
    std::string getAggAuthCachedConnectGroup();
    void setAggAuthCachedConnectGroup(const std::string& group);

    // --- The user's side of the dialogue ----------------------------------------------

    // Hands the banner to the application and waits for the user's answer; the
    // status of the wait. The flag is not used.
    [[nodiscard]] long bannerRequest(const std::string& banner, bool flag);

    // The gateway conversation of the attempt from now on (null drops it), in place
    // of the one the attempt would make (also a test's stand-in). The old one is
    // destroyed once the posture library's thread can no longer reach it.
    void setConnectIfc(std::unique_ptr<IConnectIfc> conversation);

    // The hidden inputs of the last form, answered with the user's entries.
    const ConnectPromptInfo& getHiddenPrompt() const { return m_history.hiddenPrompt(); }
    // Waits for the user's answer to a banner or a certificate question; 0 when
    // it is there. With the event model the answer comes with its event on the
    // manager's own queue, and a cancel or stop queued meanwhile ends the wait (a
    // cancel as a declined answer).
    [[nodiscard]] long waitForUserResponse(UserAnswer& answer);
    [[nodiscard]] long waitForUserResponse();
    void setConnectRequestComplete(bool useEventModel) override;
    void cleanUpEndedRequests() override;
    [[nodiscard]] std::unique_ptr<RequestEndReport> agentReportComing() override;
    bool isConnectRequestCleanup() override;
    // The current attempt's marks (atomics, read and set through a share of it on
    // any thread); between two requests the stand-in answers as the ended one.
    bool isConnectRequestFailed() override;
    void setConnectRequestFailed(bool failed);
    // Whether the request a report on this thread is about (requestOfTheReport) was
    // cancelled; any thread.
    bool isAuthCancelled() override;
    bool holdsDisconnectedForCancel(bool alreadyShown) override;
    void disconnectedSettled() override;
    bool isLastConnectType(ConnectPromptType type) override;
    void setLastConnectType(ConnectPromptType type);
    void cleanAfterConnect();
    // The user answered the current prompt: answers (moved) goes to the gateway,
    // with the event model on the manager's thread, its password values wiped once
    // sent. Without answers the engine's current prompt is sent again. Without the
    // event model they go on this thread, once another thread's road has returned
    // (AttemptDriver::kRoadWaitLimit at most; else the prompt is shown again,
    // unanswered).
    void userResponse(bool useEventModel);
    void userResponse(std::unique_ptr<ConnectPromptInfo> answers, bool useEventModel) override;
    // Whether the attempt uses aggregate authentication; any thread may ask.
    bool isAggAuthEnabled() override;
    void ShowUserLinuxCertWarning(bool useEventModel) override;

    // --- Preferences and enrollment ----------------------------------------------------

    // The user's answer to a proxy's credential prompt becomes the attempt's proxy:
    // with the event model on the manager's thread, before its next event.
    void setProxyCredentials(const ProxyIfc& proxy) override;
    // Whether automatic certificate enrollment follows this connection
    // (AttemptCertificates::ShouldAutoSCEPEnroll).
    bool ShouldAutoSCEPEnroll(bool resetDefaultGroup) override;

    // --- Cancel, logout and disconnect ------------------------------------------------

    [[nodiscard]] long cancelUserAuth(bool defer) override;
    [[nodiscard]] long Disconnect(VPNDisconnectReason reason) override;
    void setVpnDisconnectReason(VPNDisconnectReason reason);
    VPNDisconnectReason getVpnDisconnectReason();
    // Written by the API IPC thread, read by the attempt: kept atomic.
    void SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON reason) override;
    std::string GetCaptivePortalDetectedMsg() override;
    // The decision on a gateway certificate the stores do not trust (see
    // AttemptCertificates); 0 accepts it. Blocks while the user answers.
    long OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                     const std::vector<unsigned char>& der) override;
    void SetQuarantinedReconnect(bool reconnect) override;

    // Whether the IPsec attempt the agent runs has backup hosts left (IpsecRoad).
    bool hasIkev2BackupHosts() override;
    // Moves the IPsec attempt to its next backup host (IpsecRoad::AttemptBackupServers).
    [[nodiscard]] long AttemptBackupServers(bool queue) override;
    // The entry of agent messages 24, 25, 28, 34 and 38 (on the API IPC thread).
    // With the event model, every one is copied onto the queue and handled on the
    // manager's thread, except a downloader-argument request while a downloader
    // runs (answered at once, see downloaderStarting); otherwise it is handled at
    // once, on the attempt current when it came (held for the handling), when the
    // request's road is free, or left to that road, whose thread handles it on the
    // attempt in place as the road ends unless a newer request's attempt took the
    // place of the one it came for (not the downloader's arguments, which a road
    // may wait for). The message stays with the caller.
    [[nodiscard]] long SetInboundIpcMessage(const CIpcMessage* message, bool useEventModel) override;
    // A copy of the agent's auth-complete values, for the downloader arguments.
    IKE_CONNECTION_INFO getIkeConnectionInfo();

    // The parsed global preference file; null (after an error notice) when it
    // cannot be had.
    std::shared_ptr<UserPreferences> getGlobalPreferences();
    // The attempt's data and its aggregate-authentication record (its marker says
    // whether aggregate authentication is in use), for the manager's thread.
    ConnectIfcData& getConnectIfcData() { return m_attempt.get().data(); }
    AggAuth& getAggAuth() { return m_history.aggAuth(); }
    bool isNimbrelTokenVerified() override;

    // Takes the certificate enrollment imported; this platform has no further use
    // for it (the next listing finds it in its store), so it is released.
    void setEnrollClientCert(std::unique_ptr<CertObj> cert) override;

    void setExternalSSOLogoutUrlFromAgent(const std::string& url) override;
    // The context the posture library's state callback is given.
    NimbrelLauncher& getNimbrelLauncher();
    // Whether the manager holds a local certificate-authority enrollment request.
    // Any thread may ask: the engine holds back DISCONNECTED while it is true.
    bool isLocalEnrollmentPending() const override;

private:
    // Ends the wait for a running downloader (the thread's stop).
    void setCancelWaitEvent();
    // "vg", "gc", "tc" or "mc" for the client kind.
    std::string getInvokedByCode();
    bool canConnect();
    // The tunnel group asked for: set on the request, which hands it to its next
    // attempt; read from the current attempt (the manager's thread).
    void setConnectGroup(const std::string& group);
    std::string getConnectGroup();
    bool isConnectHostAGroupURL();
    std::string getActiveProfile();
    // The gateway conversation of the attempt, made on first use; null (logged)
    // when it cannot be made.
    IConnectIfc* getConnectIfc();
    void errorNotice(const std::string& text, bool asWarning, const std::string& detail);
    // The current attempt's next backup host (any thread).
    std::string getNextBackupServer();
    // The certificate-store warning of an enrollment as a banner; the user's
    // answer, false when the wait for it fails.
    bool showLinuxCertWarning();
    bool isQuarantinedReconnect();
    // Holds a copy of an agent message for the manager's thread.
    [[nodiscard]] long addIpcMessage(const CIpcMessage& message);
    // The oldest held copy, now the caller's; null when none is held.
    [[nodiscard]] long getAndClearIpcMessage(IpcMessagePtr& message);
    // An agent message handled on this thread (a failure logged); its status.
    [[nodiscard]] long handleIpcMessage(const CIpcMessage& message);
    // Answers the agent's downloader-arguments request (ids 25 and 38) at once.
    [[nodiscard]] long processDnldrArgsRequest(const CIpcMessage& request);

    // The idle timer fired: the authentication is cancelled (on this thread, so
    // deferred to the cancel event).
    void onAuthIdleTimeout();

    // One pass of the loop over the queued events; true when EVENT_STOP was taken.
    bool drainConnectEvents();
    void handleConnectEvent(ConnectEvents::Event& event, STATE agentState, bool& stop);
    // Events 0 (newRequest) and 9: the attempt starts when the agent's state allows.
    void handleConnectStart(bool newRequest, STATE agentState, const std::shared_ptr<RequestCancel>& request);
    void handleUserResponseEvent(UserAnswer& answer, STATE agentState);
    // The answers of a form, or the engine's current prompt again, to the gateway;
    // when they are not taken (without the event model, another thread's road did
    // not return within the bound) the prompt is shown again (showPromptAgain).
    void sendUserAnswers(UserAnswer& answer);
    // The engine's current prompt goes back to the application.
    void showPromptAgain();
    // The request that the DISCONNECTED the engine takes on this thread ends: the
    // one of the report made on this thread (RequestEndReport: a cancel's end or a
    // failed attempt the manager reports itself, the agent's report with the
    // attempt in place as it came), else the one whose attempt is in place.
    std::shared_ptr<RequestCancel> requestThisDisconnectedEnds();
    // The request a report the engine takes on this thread is about (the tunnel it
    // reports, whether it was cancelled): the one of the report made on this
    // thread, else the one open now (or the last one).
    std::shared_ptr<RequestCancel> requestOfTheReport();
    // The DISCONNECTED event of request's end: its clean-up, then a quarantine
    // reconnect when one is due.
    void handleDisconnectedCleanup(const std::shared_ptr<RequestCancel>& request);
    // The clean-up of request's end, on the manager's thread (the DISCONNECTED
    // event) or on the thread the engine decided the end on (cleanUpEndedRequests),
    // when it holds the request's road; when another thread's road runs (stopped by
    // the end), the clean-up is left to that road, whose thread runs it as the road
    // ends (cleanUpEnd).
    void endRequest(const std::shared_ptr<RequestCancel>& request);
    // The clean-up itself, with the road held, on that request's attempt only
    // (nothing when a newer request's attempt took its place, see
    // AttemptContext::placeOf): the attempt's data
    // cleared (cleanAfterConnect), the single-sign-on session logged out, the
    // request's cancel run (through its own conversation), the posture library
    // freed, and the stand-in put in place; then the end's clean-up is done.
    void cleanUpEnd(const std::shared_ptr<RequestCancel>& request);
    // The work of cleanUpEnd on the attempt.
    void cleanUpAttemptOf(const std::shared_ptr<RequestCancel>& request);
    IConnectMgrClock& clock();

    IConnectMgrHost& m_clientIfc;
    IConnectMgrAgent& m_agentIfc;
    std::unique_ptr<IConnectMgrClock> m_pOwnClock;
    IConnectMgrClock& m_clock;
    CManualLock m_lock{500};
    ConnectRequest m_request;
    RequestHistory m_history;
    CurrentAttempt m_attempt{*this, m_history, m_request.current()};
    ConnectEvents m_events;
    PreferenceAccess m_preferences{m_clientIfc};
    RequestIntake m_intake{m_clientIfc, m_agentIfc, m_request, m_attempt, m_events, m_preferences};
    DnldrArgsSource m_dnldrArgsSource{m_attempt, m_request, m_agentIfc};
    AttemptContext m_context{m_clientIfc, m_agentIfc,    m_clock,  m_attempt, m_request,
                             m_events,    m_preferences, m_intake, m_posture};
    AttemptTimers m_timers{m_lock, m_events};
    // The services the steps share (none calls a step), then the steps, then the
    // drive that orders them and the table of the agent's messages. Each binds
    // references to those it uses; none calls another while it is being made.
    AgentReplies m_agentReplies{m_context, m_agentIfc};
    GatewayLink m_link{m_context, m_agentIfc};
    GroupSelection m_groups{m_context};
    SsoSession m_ssoSession{m_context};
    BrowserLogin m_browserLogin{m_context, m_ssoSession, m_events};
    IpsecRelay m_relay{m_context, m_agentReplies};
    TokenPages m_tokenPages{m_context, m_clientIfc};
    ProfileSync m_profileSync{m_context};
    Teardown m_teardown{m_context, m_agentIfc, m_agentReplies, m_tokenPages, m_ssoSession, m_link, m_relay};
    EndCleanups m_endCleanups{Teardown::kLogoutLimit};
    CancelAndLogout m_cancel{m_context, m_agentIfc, m_ssoSession, m_teardown, m_events, m_timers};
    AttemptPosture m_posture{m_context, m_dnldrArgsSource};
    AttemptCertificates m_certificates{m_context};
    TunnelInitiation m_tunnel{m_context, m_agentIfc, m_profileSync, m_posture, m_certificates};
    CertificateSteps m_certSteps{m_context, m_certificates};
    PromptTexts m_promptTexts{m_context, m_certificates};
    FormReader m_formReader{m_context, m_promptTexts, m_tokenPages};
    ReplyReader m_replyReader{m_context, m_formReader, m_profileSync, m_posture, m_certificates, m_certSteps};
    DialogueChecks m_checks{m_context};
    FormAnswers m_formAnswers{m_context, m_agentIfc, m_ssoSession};
    IpsecCertificates m_ipsecCerts{m_context, m_certificates, m_certSteps, m_agentReplies, m_teardown, *this};
    IpsecCompletion m_ipsecCompletion{m_context, m_profileSync, m_posture, m_agentReplies, m_timers};
    RequestSetup m_requestSetup{m_context,    m_groups,       m_ssoSession, m_certificates,
                                m_tokenPages, m_agentReplies, m_timers};
    SslRoad m_sslRoad{m_context, m_link, m_tokenPages};
    IpsecRoad m_ipsecRoad{m_context, m_agentIfc, m_link, m_groups, m_tokenPages, m_certSteps};
    ReplyLoop m_replyLoop{m_context, m_replyReader, m_certSteps, m_posture, m_groups, m_link, m_timers};
    AuthenticationOutcome m_outcome{m_context, m_certSteps, m_certificates, m_posture,  m_browserLogin, m_tokenPages,
                                    m_timers,  m_checks,    m_tunnel,       m_teardown, m_profileSync,  m_link};
    Answers m_answers{m_context, m_formAnswers, m_tokenPages, m_certSteps, m_checks, m_browserLogin, m_link};
    LocalAnswers m_localAnswers{m_context, m_teardown, m_checks};
    SingleSignOn m_sso{m_context, m_browserLogin, m_teardown, m_link, m_relay, m_timers};
    IpsecAnswers m_ipsecAnswers{m_context,     m_replyReader,  m_agentReplies, m_relay,        m_tokenPages,
                                m_formAnswers, m_promptTexts,  m_checks,       m_browserLogin, m_ssoSession,
                                m_teardown,    m_certificates, m_ipsecCerts,   m_posture,      m_timers};
    AttemptDriver m_drive{m_context,      m_request,      m_intake,       m_events,         m_posture,
                          m_teardown,     m_cancel,       m_requestSetup, m_sslRoad,        m_ipsecRoad,
                          m_replyLoop,    m_outcome,      m_answers,      m_localAnswers,   m_sso,
                          m_ipsecAnswers, m_agentReplies, m_ipsecCerts,   m_ipsecCompletion};
    AttemptAgentMessages m_agentRequests{m_context, m_drive, m_agentReplies, m_certificates, m_posture};
    std::atomic<bool> m_linuxCertWarningPending{false};
    std::unique_ptr<CCEvent> m_pThreadStartEvent;
    CManualLock m_threadStartLock{500};
    IpcMessageQueue m_ipcMessages;
    // Without the event model: the ends taken for cleanUpEndedRequests.
    std::mutex m_endsLock;
    std::deque<std::shared_ptr<RequestCancel>> m_endsToClean;
    CInstanceSmartPtr<CExecutionContext> m_executionContext;
};

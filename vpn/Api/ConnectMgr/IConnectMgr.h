#pragma once

#include <memory>
#include <string>

#include "Api/ConnectMgr/RequestEndReport.h"
#include "Common/Foundation/Utility/ApiRunnable.h"

class CertObj;
class CIpcMessage;
class ConnectPromptInfo;
class ProxyIfc;
enum CONNECT_FAILURE_REASON : int;
enum ConnectPromptType : int;
enum VPNDisconnectReason : int;

// The connection manager as the API engine that owns it holds it: the requests the
// engine's parts start, answer and cancel, the states they read of the request
// under way, and the manager's thread, which the owner runs (run) and stops.
// ConnectMgr implements it; the engine's parts see only this.
class IConnectMgr : public ApiRunnable
{
public:
    // --- The manager's thread (the owner) --------------------------------------------

    // Makes the event of the thread's start handshake when there is none: each start
    // of the thread makes one, and its wait uses it up. 0, or the failure (logged).
    [[nodiscard]] virtual long createThreadStartEvent() = 0;
    // Waits up to waitMs for the thread to run; EVENT_ERROR_WAIT_TIMEOUT on time-out.
    [[nodiscard]] virtual long WaitForConnectThreadToStart(unsigned waitMs) = 0;
    // Wakes the known waits of the thread, then queues EVENT_STOP (the events
    // queued before it still run); whether it was queued. The clean-ups of the ends
    // taken get at most the logout bound, as at the application's leaving.
    virtual bool stopEventLoop() = 0;
    // The application leaves (its detach): the request in place is stopped (its
    // road returns, and reaches nobody), and the clean-ups of the ends taken get at
    // most the logout bound to tell the gateway and the agent. Waits for that long
    // at most, and only the first time.
    virtual void applicationLeaving() = 0;

    // --- Requests: connect, group change, cancel and disconnect ------------------------

    // Starts a request: with the event model queued, otherwise run inline. False when
    // refused or not queued (also, without the event model, when another thread's
    // request is still under way past a short bound).
    virtual bool connectRequest(std::string host, bool useEventModel, bool newRequest) = 0;
    // The requests that follow only show the gateway's groups.
    virtual void setGroupListOnly(bool groupListOnly) = 0;
    [[nodiscard]] virtual long setNewTunnelGroup(const std::string& group) = 0;
    [[nodiscard]] virtual long cancelUserAuth(bool defer) = 0;
    [[nodiscard]] virtual long Disconnect(VPNDisconnectReason reason) = 0;
    // A request ended with the DISCONNECTED the engine takes on this thread: the
    // request whose end the manager reports itself (a cancel's end, a failed
    // attempt), or the agent's (agentReportComing), or else the one whose attempt
    // is in place (the engine's refresh). That request alone is stopped at once
    // (its road returns), closed and cleaned up, once per end however often its end
    // is reported: with the event model on the manager's thread; without it by
    // cleanUpEndedRequests.
    virtual void setConnectRequestComplete(bool useEventModel) = 0;
    // The agent reports a state on this thread, which its model stores next: while
    // the report returned lives, a DISCONNECTED the engine takes on this thread ends
    // the request whose attempt was in place as the report came, whatever request
    // opens meanwhile (the manager's own reports of an end within it answer first).
    [[nodiscard]] virtual std::unique_ptr<RequestEndReport> agentReportComing() = 0;
    // Without the event model: the clean-ups of the ends setConnectRequestComplete
    // took, on this thread. The engine calls it once it has decided the
    // DISCONNECTED, outside its locks (a clean-up may log the gateway out).
    virtual void cleanUpEndedRequests() = 0;

    // --- The request under way, as the engine reads it ----------------------------------

    virtual bool isConnectRequestActive() = 0;
    // Whether the clean-up of an end taken has not run yet.
    virtual bool isConnectRequestCleanup() = 0;
    virtual bool isConnectRequestFailed() = 0;
    // Whether the request a report on this thread is about (else the one whose
    // attempt is in place) was cancelled.
    virtual bool isAuthCancelled() = 0;
    // Whether the DISCONNECTED the engine takes on this thread is held back for a
    // cancel of the request it ends (see setConnectRequestComplete): while that
    // cancel is under way and the agent link is up (the cancel publishes the end
    // once the gateway and the agent have heard of it), never for the cancel's own
    // report; once the cancel has ended (also when the link's loss ended it before
    // the cancel's own report), when the application already shows DISCONNECTED
    // (alreadyShown): the agent's reports are published as they come after the
    // cancel's end, but for a DISCONNECTED right after a published one. A question
    // only: it changes nothing. The engine asks it once a failed IPsec attempt was
    // not moved to a backup host, and before the end of the request that the state
    // brings.
    virtual bool holdsDisconnectedForCancel(bool alreadyShown) = 0;
    // The engine has decided (published or held back) the DISCONNECTED it took on
    // this thread; when that was a cancel's own report, or the agent link is lost
    // while the request's cancel is under way, the cancel has ended. The engine
    // decides and settles each DISCONNECTED in one step, so one decided after the
    // cancel's report goes by what the application shows.
    virtual void disconnectedSettled() = 0;
    virtual bool isLastConnectType(ConnectPromptType type) = 0;
    virtual bool isAggAuthEnabled() = 0;
    // Any thread may ask: the engine holds back DISCONNECTED while it is true.
    virtual bool isLocalEnrollmentPending() const = 0;
    virtual void SetConnectHost(const std::string& host) = 0;
    virtual std::string getConnectHost() = 0;
    virtual std::string GetConnectHostCurrent() = 0;
    // Whether the attempt's posture token was verified; any thread may ask.
    virtual bool isNimbrelTokenVerified() = 0;

    // --- The user's answers and questions ------------------------------------------------

    // The user answered the current prompt: answers (moved) goes to the gateway (or,
    // when they cannot be taken now, the prompt comes back to be answered again).
    virtual void userResponse(std::unique_ptr<ConnectPromptInfo> answers, bool useEventModel) = 0;
    // The application answered the question the manager's thread waits on.
    virtual void activateUserResponseEvent(bool accepted, bool importChosen) = 0;
    // A prompt was handed to the application: its idle timer starts.
    virtual void onUserPromptRequested(ConnectPromptInfo& prompt) = 0;
    virtual void cancelAuthIdleTimer() = 0;
    virtual void ShowUserLinuxCertWarning(bool useEventModel) = 0;
    // The user's answer to a proxy's credential prompt becomes the attempt's proxy.
    virtual void setProxyCredentials(const ProxyIfc& proxy) = 0;

    // --- What the agent reports for the attempt ------------------------------------------

    // Agent messages 24, 25, 28, 34 and 38; the message stays with the caller.
    [[nodiscard]] virtual long SetInboundIpcMessage(const CIpcMessage* message, bool useEventModel) = 0;
    [[nodiscard]] virtual long activateTunnelInitiationCompletionEvent() = 0;
    virtual void SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON reason) = 0;
    virtual void setExternalSSOLogoutUrlFromAgent(const std::string& url) = 0;
    virtual void setEnrollClientCert(std::unique_ptr<CertObj> cert) = 0;
    virtual bool ShouldAutoSCEPEnroll(bool resetDefaultGroup) = 0;
    virtual void SetQuarantinedReconnect(bool reconnect) = 0;
    // The IPsec attempt's backup hosts: whether any is left (none once its request
    // was cancelled), and the move to the next (none after a cancel).
    virtual bool hasIkev2BackupHosts() = 0;
    [[nodiscard]] virtual long AttemptBackupServers(bool queue) = 0;
};

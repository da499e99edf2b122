#pragma once

#include <memory>
#include <string>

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
    // Wakes the known waits of the thread, then queues EVENT_STOP; whether it was queued.
    virtual bool stopEventLoop() = 0;

    // --- Requests: connect, group change, cancel and disconnect ------------------------

    // Starts a request: with the event model queued, otherwise run inline. False when
    // refused or not queued.
    virtual bool connectRequest(std::string host, bool useEventModel, bool newRequest) = 0;
    // The requests that follow only show the gateway's groups.
    virtual void setGroupListOnly(bool groupListOnly) = 0;
    [[nodiscard]] virtual long setNewTunnelGroup(const std::string& group) = 0;
    [[nodiscard]] virtual long cancelUserAuth(bool defer) = 0;
    [[nodiscard]] virtual long Disconnect(VPNDisconnectReason reason) = 0;
    // The request ended (the agent reported the tunnel's end or start). Nothing when
    // it is the report of a cancel that ended an earlier request than the one open
    // now (opened while that cancel ran).
    virtual void setConnectRequestComplete(bool useEventModel) = 0;

    // --- The request under way, as the engine reads it ----------------------------------

    virtual bool isConnectRequestActive() = 0;
    virtual bool isConnectRequestCleanup() = 0;
    virtual bool isConnectRequestFailed() = 0;
    virtual bool isAuthCancelled() = 0;
    // Whether a DISCONNECTED other than the cancel's own report is held back:
    // while the cancel of the request open now (or of the last one) is under way
    // (the cancel publishes the request's end once the gateway and the agent have
    // heard of it), and, once that cancel has ended, when the application already
    // shows DISCONNECTED (alreadyShown): the agent's reports are published as they
    // come after the cancel's end, but for a DISCONNECTED right after a published
    // one. Any thread may ask: the engine publishes no DISCONNECTED when it is true.
    // Asked for the cancel's own report (false), it ends that cancel: the engine asks
    // and publishes each DISCONNECTED in one step, so one decided after the report
    // goes by what the application shows.
    virtual bool holdsDisconnectedForCancel(bool alreadyShown) = 0;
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

    // The user answered the current prompt: answers (moved) goes to the gateway.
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
    // The IPsec attempt's backup hosts: whether any is left, and the move to the next.
    virtual bool hasIkev2BackupHosts() = 0;
    [[nodiscard]] virtual long AttemptBackupServers(bool queue) = 0;
};

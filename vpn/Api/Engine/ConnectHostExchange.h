#pragma once

#include <memory>
#include <string>

#include "Api/ConnectMgr/AgentNotifyConnectResponse.h"
#include "Common/Foundation/Utility/CManualLock.h"

class CAbortToken;
class CCEvent;
class CNotifyAgentPreTunnelTlv;
class PreTunnelNotifier;

// The connect-host exchange with the agent: the client names the gateway it is
// about to contact (with the proxy settings of the environment) and waits for the
// agent's answer naming the same host, with its addresses or a stop reason.
// Answers that come while nothing waits, or for another host, are dropped; a
// detach ends a wait under way at once, and no wait starts after it. The request
// that waits hands its abort token: a wait registers a wake with it for as long
// as it lasts, so a cancel of that request ends the wait at once, and a request
// cancelled before sends no notice. Nothing of one request's cancel reaches the
// next one's wait.
class ConnectHostExchange
{
public:
    // The longest wait for the agent's answer.
    static constexpr unsigned kConnectNotifyWaitMs = 60000;

    explicit ConnectHostExchange(PreTunnelNotifier& notifier);
    ~ConnectHostExchange();
    ConnectHostExchange(const ConnectHostExchange&) = delete;
    ConnectHostExchange& operator=(const ConnectHostExchange&) = delete;

    // Sends the connect-host notice and waits up to waitMs for the agent's answer
    // naming the same host; 0 when it came (getConnectNotifyResponse then holds it),
    // EVENT_ERROR_WAIT_TIMEOUT when it did not. GLOBAL_ERROR_UNEXPECTED after a
    // detach, or once abort (the waiting request's token; null: none) is aborted,
    // before the notice (none is sent) or during the wait (which it ends).
    [[nodiscard]] long notifyAgentOfConnectHost(const std::string& host, const std::string& profile,
                                                const std::string& protocol, bool determineProxy,
                                                const std::shared_ptr<const CAbortToken>& abort, unsigned waitMs);
    [[nodiscard]] long buildAgentConnectNotifyRequestTLV(const std::string& host, const std::string& profile,
                                                         const std::string& protocol, bool determineProxy);
    // Reads an answer into response (reset first); the host, proxy flags and continue
    // flag are required, and then the primary address, or else the stop reason.
    [[nodiscard]] static long processAgentConnectNotifyResponseTLV(const CNotifyAgentPreTunnelTlv& answer,
                                                                   AgentNotifyConnectResponse& response);
    // The IPC thread's hand-over of an answer: kept and the waiter woken when it
    // matches the pending request; dropped when nothing waits or it names another host.
    void activateAgentConnectNotifyResponseEvent(CNotifyAgentPreTunnelTlv& answer);
    [[nodiscard]] long isNotifyAgentResponseMatchingRequest(const std::string& host, bool& matches);
    void setAgentConnectNotifyResponsePending(bool pending);
    AgentNotifyConnectResponse getConnectNotifyResponse();
    // Detach: a wait under way ends at once, and none starts after it.
    void abortConnectNotifyWait();

private:
    PreTunnelNotifier& m_notifier;
    // The exchange, under m_lock (the event has its own lifetime).
    CManualLock m_lock{500};
    std::unique_ptr<CNotifyAgentPreTunnelTlv> m_pConnectNotifyRequest;
    std::unique_ptr<CCEvent> m_pConnectNotifyEvent;
    AgentNotifyConnectResponse m_connectNotifyResponse;
    bool m_bConnectNotifyResponsePending = false;
    bool m_bConnectNotifyAborted = false;
};

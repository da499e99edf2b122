#pragma once

#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/ConnectMgr/AgentDisconnect.h"
#include "Api/ConnectMgr/AgentNotifyConnectResponse.h"
#include "Api/ConnectMgr/AgentTunnelState.h"
#include "NetworkStateTypes.h"
#include "StatusCodes.h"

struct StartParams;
class CAbortToken;
class CIpcMessage;
class CNotifyAgentPreTunnelTlv;
class ProxyIfc;

// What the connection manager asks of the engine's model of the agent: its state
// as last reported, whether the link is up, the disconnect command, the
// pre-tunnel notifications, the connect-host exchange and the proxy settings the
// user answered.
class IConnectMgrAgent
{
public:
    virtual ~IConnectMgrAgent() = default;

    virtual STATE getCurrentState() = 0;
    // The state with its sub-state as one reading: a reader that needs both takes
    // this, since the agent may report between two calls.
    virtual AgentTunnelState getCurrentStates() = 0;
    // The text of a state for log lines.
    virtual std::string getStateText(STATE state, VPNCON_SUBSTATE subState, NETENV_STATE netEnvState) = 0;
    virtual bool isConnectedToAgent() = 0;
    virtual bool IsIpcThreadRunning() = 0;
    // Sends the disconnect command when the agent reported a tunnel that is up or
    // coming up (one reading of its state): Sent, NotNeeded when there is none, or
    // Failed when the command could not be queued.
    virtual AgentDisconnect disconnect() = 0;
    // Sends the disconnect command whatever state the agent reported last: it was
    // handed a tunnel, which it may not have reported yet. Sent, or Failed.
    virtual AgentDisconnect disconnectHandedOverTunnel() = 0;
    // Stamps the tunnel scope and queues the notification.
    [[nodiscard]] virtual long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification) = 0;
    // Tells the agent which gateway the attempt contacts and waits (up to 60000 ms)
    // for its matching answer; 0 when it came, and then getConnectNotifyResponse
    // holds it. abort is the request's token: once it is aborted (on any thread)
    // the wait ends at once, and a request cancelled before sends no notice; both
    // fail.
    [[nodiscard]] virtual long notifyAgentOfConnectHost(const std::string& host, const std::string& profile,
                                                        const std::string& protocol, bool determineProxy,
                                                        const std::shared_ptr<const CAbortToken>& abort) = 0;
    virtual AgentNotifyConnectResponse getConnectNotifyResponse() = 0;
    // Queues the start parameters of an authenticated attempt; the agent answers
    // with its tunnel states.
    [[nodiscard]] virtual long SendStartParams(const StartParams& params) = 0;
    // Keeps a copy of the attempt's proxy record with the credentials the user
    // answered (enciphered): the agent's own request for that proxy's credentials
    // is answered from it without asking again.
    virtual void setProxy(const ProxyIfc& proxy) = 0;
    // Queues a framed message (a reply to one of the agent's requests) for the
    // agent; a link that cannot send answers non-zero.
    [[nodiscard]] virtual long SendIpcMessageToAgent(const CIpcMessage& /*message*/) { return -1; }
    // The request to the agent's connection interface that an attempt's clean-up
    // makes when its SSL road left one due; this agent takes none (-1).
    [[nodiscard]] virtual long sendAgentConnectIfcRequest(AgentConnectRequestType /*type*/) { return -1; }
};

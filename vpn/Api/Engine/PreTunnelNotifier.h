#pragma once

#include <memory>

#include "AgentEnums.h"
#include "Common/Foundation/Utility/CManualLock.h"

class ApiIpc;
class CCEvent;
class CNotifyAgentPreTunnelTlv;
class IEngineService;

// Hands the agent model's pre-tunnel notifications to the endpoint, one at a time,
// each stamped with the scope of the tunnel the engine serves (the management
// tunnel's in management-tunnel mode, else the user tunnel's).
class PreTunnelNotifier
{
public:
    PreTunnelNotifier(IEngineService& service, ApiIpc& endpoint) : m_service(service), m_endpoint(endpoint) {}
    PreTunnelNotifier(const PreTunnelNotifier&) = delete;
    PreTunnelNotifier& operator=(const PreTunnelNotifier&) = delete;

    // Stamps the tunnel scope and queues; the failing step's status (logged).
    [[nodiscard]] long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification);

    // Readies the event on which an answer of the agent is awaited: made on first
    // use (most runs never wait for one), with a signal left from an answer that
    // came too late dropped. A failure to make it is logged and leaves the slot empty.
    [[nodiscard]] static long readyAnswerEvent(std::unique_ptr<CCEvent>& slot, CCEvent*& event);
    // The verbose log line of a request's message id.
    static void logRequestId(IPC_MESSAGE_ID id);

private:
    IEngineService& m_service;
    ApiIpc& m_endpoint;
    // Serialises the notifications: each is stamped and queued before the next.
    CManualLock m_lock{500};
};

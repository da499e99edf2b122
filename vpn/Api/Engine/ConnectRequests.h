#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Api/Model/ClientIfcTypes.h"

class AgentIfc;
class CManualLock;
class EngineNotices;
class EventMgr;
class HeadendSelector;
class HostsService;
class IConnectMgr;
class IConnectRequestsReports;

// The engine's connection requests, disconnects and cancels before the connection
// manager takes them: the checks a request passes (service ready, the agent link's
// connect capability, no request or agent request under way, headend selection,
// Always On's permitted gateways), the notices that explain a refusal, and the
// hand-over of the host. A refused request ends the way a failed attempt does,
// but for the "please wait" refusals and a tunnel that is up.
class ConnectRequests
{
public:
    // The unique_ptr references are the engine's slots, filled by its Init;
    // responseLock serialises connect with the answers; usingEventModel is the
    // engine's flag.
    ConnectRequests(IConnectRequestsReports& reports, EngineNotices& notices, HostsService& hosts,
                    HeadendSelector& headendSelection, const std::unique_ptr<EventMgr>& eventMgr,
                    const std::unique_ptr<AgentIfc>& agentIfc, const std::unique_ptr<IConnectMgr>& connectMgr,
                    CManualLock& responseLock, const bool& usingEventModel);
    ConnectRequests(const ConnectRequests&) = delete;
    ConnectRequests& operator=(const ConnectRequests&) = delete;

    bool connect(std::string host, unsigned int initiator);
    void disconnect(VPNDisconnectReason reason);
    void cancel();
    bool setNewTunnelGroup(const std::string& group);
    // Whether the running connect request was started by the agent or by automatic
    // connection: its errors are not shown as pop-ups.
    bool suppressConnectionErrorPopups() const { return m_bSuppressConnectErrors; }

    // The capabilities of the agent link; the facade's proof of the interface in use
    // counts as full and connect capability once.
    void setFullCapabilitiesRequested(bool requested) { m_bFullCapabilitiesRequested = requested; }
    bool hasFullCapabilities();
    bool hasConnectCapabilities();
    bool hasMgmtCapabilities();

private:
    // The checks and hand-over of connect; false when refused, with
    // m_bConnectRefusalKeepsState set for the "please wait" cases.
    bool startConnect(std::string& host, unsigned int initiator, bool requestedByAgent);
    // The checks of the service and of the agent link.
    bool mayConnect(unsigned int initiator, bool requestedByAgent);
    // Headend selection's host, and Always On's permission; false when refused.
    bool chooseHost(std::string& host);
    // Hands the host to the connection manager.
    bool handOver(const std::string& host, unsigned int initiator, bool requestedByAgent);
    // Always On: the host (or, with a group path, the plain host) is in the profiles;
    // otherwise tells the user and gives false.
    bool alwaysOnAllows(const std::string& host);
    // Explains why connecting is not possible.
    void notifyNoConnect();
    bool consumeInterfaceToken();

    IConnectRequestsReports& m_reports;
    EngineNotices& m_notices;
    HostsService& m_hosts;
    HeadendSelector& m_headendSelection;
    const std::unique_ptr<EventMgr>& m_pEventMgr;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
    const std::unique_ptr<IConnectMgr>& m_pConnectMgr;
    CManualLock& m_responseLock;
    const bool& m_bUsingEventModel;
    // Set by connect on the application's thread, read on the IPC and connection threads.
    std::atomic<bool> m_bSuppressConnectErrors{false};
    bool m_bConnectRefusalKeepsState = false;
    bool m_bFullCapabilitiesRequested = false;
};

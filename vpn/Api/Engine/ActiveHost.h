#pragma once

#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Model/ApiTypes.h"

class AgentIfc;
class ConnectRequests;
class EngineNotices;
class EnginePreferences;
class EventMgr;
class HostsService;
class IActiveHostReports;
class IConnectMgr;
class StateMessages;

// The secure gateway the application shows as active: a connection request's host,
// the selection's choice, or the gateway of the agent's session. While a tunnel is
// up it also becomes the connection manager's host and the user's default host,
// its preferences are loaded (and reported to the scripting manager), and the
// network states' modes and the state are applied again.
class ActiveHost
{
public:
    // The unique_ptr references are the engine's slots, filled by its Init.
    ActiveHost(IActiveHostReports& reports, EngineNotices& notices, HostsService& hosts, EnginePreferences& preferences,
               StateMessages& stateMessages, ConnectRequests& connectRequests,
               const std::unique_ptr<EventMgr>& eventMgr, const std::unique_ptr<AgentIfc>& agentIfc,
               const std::unique_ptr<IConnectMgr>& connectMgr);
    ActiveHost(const ActiveHost&) = delete;
    ActiveHost& operator=(const ActiveHost&) = delete;

    // isHostName: host is already the profile's name (else an address is turned into it).
    void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool isHostName);

private:
    IActiveHostReports& m_reports;
    EngineNotices& m_notices;
    HostsService& m_hosts;
    EnginePreferences& m_preferences;
    StateMessages& m_stateMessages;
    ConnectRequests& m_connectRequests;
    const std::unique_ptr<EventMgr>& m_pEventMgr;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
    const std::unique_ptr<IConnectMgr>& m_pConnectMgr;
};

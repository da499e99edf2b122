#pragma once

#include <memory>
#include <string>

class AgentIfc;
class EngineNotices;
class EventMgr;
class IEngineService;
class VPNStats;

// The statistics the application asks for: delivery switched on or off, a reset
// asked of the agent, the current record queued for StatsCB, and the export of
// the record to a file. Each needs the attached service and shows the attach
// notice while the agent link is down.
class EngineStatistics
{
public:
    // The unique_ptr references are the engine's slots, filled by its Init.
    EngineStatistics(IEngineService& service, EngineNotices& notices, const std::unique_ptr<EventMgr>& eventMgr,
                     const std::unique_ptr<AgentIfc>& agentIfc);
    EngineStatistics(const EngineStatistics&) = delete;
    EngineStatistics& operator=(const EngineStatistics&) = delete;

    void startStats();
    void stopStats();
    void resetStats();
    void getStats();
    // Queues a record for StatsCB.
    void setStats(VPNStats& stats);
    void exportStats(const std::string& path);

private:
    // The common check: the service is attached; shows the attach message when the
    // agent link is down.
    bool statsReady(const char* function);

    IEngineService& m_service;
    EngineNotices& m_notices;
    const std::unique_ptr<EventMgr>& m_pEventMgr;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
};

/*
 * Passes statistics requests to the agent and returned records to the event manager. The four
 * calls that need the agent first go through statsReady, which logs and refuses until the service
 * is ready. A record fetched by getStats goes on through setStats into the event manager's queue.
 */
#include "Api/Engine/EngineStatistics.h"

#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/EngineNotices.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/LogMacros.h"

namespace
{
constexpr const char* kNotReady = "Called when API service not ready.";
} // namespace

EngineStatistics::EngineStatistics(IEngineService& service, EngineNotices& notices,
                                   const std::unique_ptr<EventMgr>& eventMgr, const std::unique_ptr<AgentIfc>& agentIfc)
    : m_service(service), m_notices(notices), m_pEventMgr(eventMgr), m_pAgentIfc(agentIfc)
{
}

bool EngineStatistics::statsReady(const char* function)
{
    if (!m_service.isVPNServiceReady())
    {
        // Logged under the caller's name, which each caller passes as __func__.
        VQC_LOG_DEBUG_AS(function, 'W', "%s", kNotReady);
        return false;
    }
    m_notices.displayAgentAttachMessage();
    return true;
}

void EngineStatistics::startStats()
{
    if (statsReady(__func__))
    {
        m_pAgentIfc->setDeliverStats(true);
    }
}

void EngineStatistics::stopStats()
{
    if (statsReady(__func__))
    {
        m_pAgentIfc->setDeliverStats(false);
    }
}

void EngineStatistics::resetStats()
{
    if (statsReady(__func__))
    {
        m_pAgentIfc->resetStats();
    }
}

void EngineStatistics::getStats()
{
    if (statsReady(__func__))
    {
        VPNStats stats = m_pAgentIfc->getStats();
        // The event manager copies the record, so this local one may end here; a newer record
        // replaces one still undelivered.
        setStats(stats);
    }
}

void EngineStatistics::setStats(VPNStats& stats)
{
    // Only the event side matters here, as the agent is not used.
    if (m_service.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "%s", kNotReady);
        return;
    }
    m_pEventMgr->setStats(&stats);
}

void EngineStatistics::exportStats(const std::string& path)
{
    // Needs just a filled agent slot, not a ready service.
    if (m_pAgentIfc == nullptr)
    {
        VQC_LOG_DEBUG('W', "%s", kNotReady);
        return;
    }
    m_notices.displayAgentAttachMessage();
    static_cast<void>(m_pAgentIfc->exportStats(path));
}

#pragma once

#include "Api/Engine/IAgentReports.h"
#include "Api/Engine/IConnectionReports.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/IHostReports.h"
#include "Api/Engine/INoticeReports.h"
#include "Api/Engine/IPromptReports.h"
#include "Api/Engine/IStateReports.h"

// What the agent model (AgentIfc) hands to the engine and asks of it as the agent
// link reports: the service and modes it attaches by, states and network states,
// notices and window hints, the connect prompt the agent asks for, the connection
// it starts and the active host, the headend selection and default host, and the
// agent's own messages and statistics. The agent model runs on the IPC thread, so
// the engine's gate (GuardedEngine) implements it. Its kinds are virtual bases, so
// the engine implements each once.
class IAgentIfcReports : public virtual IEngineService,
                         public virtual INoticeReports,
                         public virtual IStateReports,
                         public virtual IPromptReports,
                         public virtual IConnectionReports,
                         public virtual IHostReports,
                         public virtual IAgentReports
{
};

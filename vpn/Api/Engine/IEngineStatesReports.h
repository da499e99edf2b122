#pragma once

#include "Api/Engine/IConnectionReports.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/IHostReports.h"
#include "Api/Engine/INoticeReports.h"
#include "Api/Engine/IStateReports.h"

// What the engine's state changes (EngineStates) report and ask: the service and
// modes, the exit notice and window hints, the states and network states, the last
// error and whether a connect request is under way, and the headend selection a
// state starts. ClientIfcInternal implements it. Its kinds are virtual bases, so
// the engine implements each once.
class IEngineStatesReports : public virtual IEngineService,
                             public virtual INoticeReports,
                             public virtual IStateReports,
                             public virtual IConnectionReports,
                             public virtual IHostReports
{
};

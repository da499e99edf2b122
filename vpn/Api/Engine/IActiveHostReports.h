#pragma once

#include "Api/Engine/IEngineService.h"
#include "Api/Engine/IHostReports.h"
#include "Api/Engine/INoticeReports.h"
#include "Api/Engine/IStateReports.h"

// What the active host's hand-over (ActiveHost) reports and asks: the service and
// modes, its notices, the states and network states it applies again, and the
// default host it sets. ClientIfcInternal implements it. Its kinds are virtual
// bases, so the engine implements each once.
class IActiveHostReports : public virtual IEngineService,
                           public virtual INoticeReports,
                           public virtual IStateReports,
                           public virtual IHostReports
{
};

#pragma once

#include "Api/Engine/IConnectionReports.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/IHostReports.h"
#include "Api/Engine/INoticeReports.h"
#include "Api/Engine/IPromptReports.h"
#include "Api/Engine/IStateReports.h"

// What the headend selection (HeadendSelector) reports to the engine and asks of
// it: the service and modes, its notices, the state and network it starts from, its
// prompt and a proxy's credentials prompt, the active host it announces, the
// automatic connection, and the default host. ClientIfcInternal implements it. Its
// kinds are virtual bases, so the engine implements each once.
class IHeadendSelectorReports : public virtual IEngineService,
                                public virtual INoticeReports,
                                public virtual IStateReports,
                                public virtual IPromptReports,
                                public virtual IConnectionReports,
                                public virtual IHostReports
{
};

#pragma once

#include "Api/Engine/IConnectionReports.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/INoticeReports.h"
#include "Api/Engine/IPromptReports.h"
#include "Api/Engine/IStateReports.h"

// What the state prompts (StatePrompts) report and ask: the service and modes, the
// notices and window hints and whether connection errors stay quiet, the network
// states and texts they show, the prompts they put up, whether a connect request is
// under way, and the active host. ClientIfcInternal implements it. Its kinds are
// virtual bases, so the engine implements each once.
class IStatePromptsReports : public virtual IEngineService,
                             public virtual INoticeReports,
                             public virtual IStateReports,
                             public virtual IPromptReports,
                             public virtual IConnectionReports
{
};

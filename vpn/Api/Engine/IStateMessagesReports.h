#pragma once

#include "Api/Engine/IConnectionReports.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/IStateReports.h"

// What the state texts (StateMessages) ask of the engine: the service and modes,
// the states, network states and status texts they describe, and the connect host.
// ClientIfcInternal implements it. Its kinds are virtual bases, so the engine
// implements each once.
class IStateMessagesReports : public virtual IEngineService,
                              public virtual IStateReports,
                              public virtual IConnectionReports
{
};

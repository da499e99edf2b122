#pragma once

#include "Api/Engine/IConnectionReports.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/IHostReports.h"
#include "Api/Engine/INoticeReports.h"
#include "Api/Engine/IPromptReports.h"
#include "Api/Engine/IStateReports.h"

// What the engine's connect requests (ConnectRequests) report and ask: the service
// and modes, the notices and window hint of a refused request, the state it
// reports, the prompt it puts up and the last error, the active host, and the
// default host. ClientIfcInternal implements it. Its kinds are virtual bases, so
// the engine implements each once.
class IConnectRequestsReports : public virtual IEngineService,
                                public virtual INoticeReports,
                                public virtual IStateReports,
                                public virtual IPromptReports,
                                public virtual IConnectionReports,
                                public virtual IHostReports
{
};

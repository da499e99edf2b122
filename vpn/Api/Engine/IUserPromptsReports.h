#pragma once

#include "Api/Engine/IConnectionReports.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/IHostReports.h"
#include "Api/Engine/INoticeReports.h"

// What the user's prompts and answers (UserPrompts) report and ask: the service and
// modes, the window hint, the connection an answer starts or ends and whether one
// is under way, and the default host. ClientIfcInternal implements it. Its kinds
// are virtual bases, so the engine implements each once.
class IUserPromptsReports : public virtual IEngineService,
                            public virtual INoticeReports,
                            public virtual IConnectionReports,
                            public virtual IHostReports
{
};

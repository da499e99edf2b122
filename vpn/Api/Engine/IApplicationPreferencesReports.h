#pragma once

#include "Api/Engine/IEngineService.h"
#include "Api/Engine/INoticeReports.h"

// What the application's preferences (ApplicationPreferences) report and ask: the
// service, modes and tunnel scope, and their notices. ClientIfcInternal implements
// it. Its kinds are virtual bases, so the engine implements each once.
class IApplicationPreferencesReports : public virtual IEngineService, public virtual INoticeReports
{
};

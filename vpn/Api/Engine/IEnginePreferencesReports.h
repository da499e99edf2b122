#pragma once

#include "Api/Engine/IEngineService.h"
#include "Api/Engine/INoticeReports.h"
#include "Api/Engine/IStateReports.h"

// What the engine's preferences (EnginePreferences) report and ask: the service,
// the modes the preferences set and the tunnel scope, the window hint, and the VPN
// state. ClientIfcInternal implements it. Its kinds are virtual bases, so the
// engine implements each once.
class IEnginePreferencesReports : public virtual IEngineService,
                                  public virtual INoticeReports,
                                  public virtual IStateReports
{
};

#pragma once

#include <string>

#include "Api/Model/ClientIfcTypes.h"

class CUserNoticeData;

// The notices, exit notices and window hints the engine's parts, the agent model
// and the connection manager hand to the application, and whether the request
// under way keeps its connection errors quiet. ClientIfcInternal implements it,
// GuardedEngine for the parts on other threads.
class INoticeReports
{
public:
    virtual ~INoticeReports() = default;

    virtual void notice(CUserNoticeData& notice) = 0;
    virtual void ExitNotice(const std::string& text, int exitCode) = 0;
    virtual void setWMHint(WMHint hint, WMHintReason reason) = 0;
    virtual bool suppressConnectionErrorPopups() = 0;
};

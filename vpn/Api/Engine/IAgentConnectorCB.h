#pragma once

#include <string>

#include "Api/Model/ApiTypes.h"

// The endpoint as its connector reports to it while it attaches: the steps of the
// endpoint's loop the connector waits in, the requests it makes of the link, and
// the endpoint's part of the outcomes (a link given up, a registration to retry,
// the termination notice of a FIPS conflict). ApiIpc implements it.
class IAgentConnectorCB
{
public:
    virtual ~IAgentConnectorCB() = default;

    // One step of the endpoint's loop (bounded wait) with its deferred work.
    [[nodiscard]] virtual long nestedEventWaitAndTimerCheck() = 0;
    virtual bool isTerminating() = 0;
    // The link is given up: the endpoint's loop ends.
    virtual void setTerminating(bool terminating) = 0;
    // Closes the connection.
    virtual void terminateIpc() = 0;
    virtual bool requestCurrentState() = 0;
    // The registration failed or gave too little: the link is dropped, then
    // re-attached after the back-off (retry) or not (a management registration).
    virtual void dropLink(bool retry) = 0;
    // The agent and the API disagree on FIPS: the application is told and ends.
    [[nodiscard]] virtual long sendTerminationNotice(unsigned long delayMs, const std::string& text, MessageType type,
                                                     int exitCode) = 0;
};

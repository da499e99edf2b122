#pragma once

#include <optional>
#include <string>

#include "Api/Model/ClientIfcTypes.h"
#include "Common/TLV/IpcMessageTypes.h"

class ConnectEvents;
class ConnectRequest;
class CurrentAttempt;
class IConnectMgrAgent;
class IConnectMgrHost;
class PreferenceAccess;
struct RequestStart;

// The taking of a connect request: refused while one is open or the agent is
// not DISCONNECTED; otherwise the request opens for its host with its backup
// hosts (an IPsec tunnel of the attempt before is asked down), and its attempt
// is queued for the manager's thread (the event model) or held for the caller's
// thread to run.
class RequestIntake
{
public:
    // An attempt that was taken and is still to run on the caller's thread.
    struct Run
    {
        std::string host;
        bool newRequest = true;
    };

    RequestIntake(IConnectMgrHost& host, IConnectMgrAgent& agent, ConnectRequest& request, CurrentAttempt& attempt,
                  ConnectEvents& events, PreferenceAccess& preferences);
    RequestIntake(const RequestIntake&) = delete;
    RequestIntake& operator=(const RequestIntake&) = delete;

    // Whether a new request may start now (logged when not).
    bool canConnect();
    // Takes a request to host: with the event model event 0 (newRequest) or 9 is
    // queued; otherwise the attempt is held for takeRun. False when refused or not
    // queued (the request does not stay open then).
    bool take(const std::string& host, bool useEventModel, bool newRequest);
    // The request opens, and the attempt in place, which answers the engine for it
    // until the request's own attempt begins, is not cancelled. Any thread.
    void openRequest();
    // The host asked for, on the request and on the attempt in place. Any thread.
    void setConnectHost(const std::string& host);
    // The attempt held by take, now the caller's to run; none when none is held.
    std::optional<Run> takeRun();
    // The taken request starts: a new attempt, started with start, takes the place
    // of the last one (on the manager's thread in the order of its events, or on
    // the caller's thread without the event model), with the cancel asked for
    // since the request opened. After a tunnel-group change
    // the request goes on with the certificates its earlier attempt settled; an
    // attempt that goes on with the request before keeps the gateway's name it
    // was told.
    void beginAttempt(const RequestStart& start);
    // The backup hosts the request is taken with: the host entry's, else the
    // profile's, then up to four hosts of the last headend selection after the
    // chosen one. The attempt in place takes them too.
    void setBackupHostList(const std::string& host);

private:
    IConnectMgrHost& m_host;
    IConnectMgrAgent& m_agent;
    ConnectRequest& m_request;
    CurrentAttempt& m_attempt;
    ConnectEvents& m_events;
    PreferenceAccess& m_preferences;
    std::optional<Run> m_run;
};

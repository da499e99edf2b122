#pragma once

#include <memory>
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
class RequestCancel;
struct RequestStart;

// The taking of a connect request: refused while one is open or the agent is
// not DISCONNECTED; otherwise the request opens, with its own record (or, for a
// restart, the record of the request it goes on with), for its host with its
// backup hosts (an IPsec tunnel of the attempt before is asked down), and its
// attempt is queued for the manager's thread with the record (the event model)
// or held for the caller's thread to run.
class RequestIntake
{
public:
    // An attempt that was taken and is still to run on the caller's thread.
    struct Run
    {
        std::string host;
        bool newRequest = true;
        std::shared_ptr<RequestCancel> request;
    };

    RequestIntake(IConnectMgrHost& host, IConnectMgrAgent& agent, ConnectRequest& request, CurrentAttempt& attempt,
                  ConnectEvents& events, PreferenceAccess& preferences);
    RequestIntake(const RequestIntake&) = delete;
    RequestIntake& operator=(const RequestIntake&) = delete;

    // Whether a new request may start now (logged when not).
    bool canConnect();
    // Takes a request to host: with the event model event 0 (newRequest) or 9 is
    // queued with the request's record; otherwise the attempt is held for takeRun.
    // continuing is the record of the request a restart goes on with (null for a
    // new request). False when refused or not queued (the request does not stay
    // open then).
    bool take(const std::string& host, bool useEventModel, bool newRequest,
              std::shared_ptr<RequestCancel> continuing = nullptr);
    // The request opens (see ConnectRequest::open); its record. Any thread.
    std::shared_ptr<RequestCancel> openRequest(std::shared_ptr<RequestCancel> continuing = nullptr);
    // The host asked for, on the request and on the attempt in place. Any thread.
    void setConnectHost(const std::string& host);
    // The attempt held by take, now the caller's to run; none when none is held.
    std::optional<Run> takeRun();
    // The taken request starts: a new attempt, started with start (which holds the
    // request's record: a cancel asked for since the request opened is simply that
    // request's), takes the place of the last one (on the manager's thread in the
    // order of its events, or on the caller's thread without the event model).
    // After a tunnel-group change the request goes on with the certificates its
    // earlier attempt settled; an attempt that goes on with the request before
    // keeps the gateway's name it was told. The attempt is complete before it is
    // put in place.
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

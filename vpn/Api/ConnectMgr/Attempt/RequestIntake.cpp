/*
 * Admits a connect request and prepares what its attempt needs before it runs. Taking a request
 * checks that nothing is in progress, opens the record, resets what the last attempt left, stores
 * the host and its backup hosts, and then either queues an event or holds a Run for the caller.
 * Beginning the attempt is a later step, which replaces the attempt in place with one that may
 * inherit from it. The host and backup lists go both to the request and to the attempt in place.
 */
#include "Api/ConnectMgr/Attempt/RequestIntake.h"

#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"
#include "Api/ConnectMgr/Attempt/PreferenceAccess.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Common/Foundation/Logging/LogMacros.h"

namespace
{
// Headend selection adds at most this many hosts after the chosen one.
constexpr std::size_t kMaxSelectionBackupHosts = 4;
} // namespace

RequestIntake::RequestIntake(IConnectMgrHost& host, IConnectMgrAgent& agent, ConnectRequest& request,
                             CurrentAttempt& attempt, ConnectEvents& events, PreferenceAccess& preferences)
    : m_host(host), m_agent(agent), m_request(request), m_attempt(attempt), m_events(events), m_preferences(preferences)
{
}

bool RequestIntake::canConnect()
{
    if (m_request.isConnectRequestActive())
    {
        VQC_LOG_DEBUG('W', "Connection already in progress");
        return false;
    }
    // One reading: the state logged goes with its own sub-state.
    const AgentTunnelState agent = m_agent.getCurrentStates();
    // Only STATE_DISCONNECTED lets a request through, so a tunnel that is still coming up or going
    // down refuses it too.
    if (agent.state == STATE_DISCONNECTED)
    {
        return true;
    }
    VQC_LOG_DEBUG('W', "Current state: %s. A new connection will not be initiated",
                  m_agent.getStateText(agent.state, agent.subState, m_host.getCurrentNetEnvState()).c_str());
    return false;
}

bool RequestIntake::take(const std::string& host, bool useEventModel, bool newRequest,
                         std::shared_ptr<RequestCancel> continuing)
{
    // Checked before anything is changed: a refusal leaves the record, the host and the backup
    // hosts as they were.
    if (!canConnect())
    {
        return false;
    }
    std::shared_ptr<RequestCancel> request = openRequest(std::move(continuing));
    RequestHistory& history = m_attempt.history();
    // The agent is asked to disconnect only if the last path was IPsec, so this has to read the
    // path before it is reset below. A failed disconnect is logged and the request goes on.
    if (history.connectionType() == Attempt::kConnectionTypeIpsec && m_agent.disconnect() == AgentDisconnect::Failed)
    {
        VQC_LOG_DEBUG('W', "AgentIfc::disconnect failed");
    }
    history.setConnectionType(Attempt::kConnectionTypeNone);
    // Cleared so that a reason the agent gave for an earlier attempt is not taken for this one's.
    m_request.SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON_NONE);
    setConnectHost(host);
    setBackupHostList(host);
    if (!useEventModel)
    {
        // The record is moved only on this path, which returns at once; the event path still needs
        // it to close the request if queuing fails.
        m_run = Run{host, newRequest, std::move(request)};
        return true;
    }
    const ConnectEvents::ConnectEventId event =
        newRequest ? ConnectEvents::EVENT_CONNECT : ConnectEvents::EVENT_TUNNEL_GROUP_CHANGED;
    if (!m_events.activate(event, request))
    {
        // Nothing will run this request: it must not stay open, or every later
        // request would be refused as already in progress.
        VQC_LOG_DEBUG('E', "Failed to activate connect event");
        m_request.close(*request);
        return false;
    }
    return true;
}

std::shared_ptr<RequestCancel> RequestIntake::openRequest(std::shared_ptr<RequestCancel> continuing)
{
    std::shared_ptr<RequestCancel> request = m_request.open(std::move(continuing));
    // For a restart this logs the identity the request already had, since it keeps its record.
    VQC_LOG_DEBUG('I', "Connect request %llu is open.", static_cast<unsigned long long>(request->requestId()));
    return request;
}

void RequestIntake::setConnectHost(const std::string& host)
{
    m_request.SetConnectHost(host);
    m_attempt.share()->hosts().SetConnectHost(host);
}

std::optional<RequestIntake::Run> RequestIntake::takeRun()
{
    // Handing the run out empties m_run in the same step, so a held attempt is run once and a
    // second call gets none.
    return std::exchange(m_run, std::nullopt);
}

void RequestIntake::beginAttempt(const RequestStart& start)
{
    // The two flags are tested independently. For example, a start with newRequest false and
    // freshConnection true keeps the gateway's name but not the certificate choices.
    m_attempt.renew(start,
                    [&start](Attempt& next, Attempt& earlier)
                    {
                        if (!start.freshConnection)
                        {
                            // After a tunnel-group change the request goes on with the
                            // certificates its earlier attempt settled.
                            next.data().takeCertificateChoices(earlier.data());
                        }
                        if (!start.newRequest)
                        {
                            // The same request goes on: the gateway's name it was told is
                            // where it stands (a new request starts without one).
                            next.hosts().SetConnectHostFqdn(earlier.hosts().getConnectHostFqdn());
                        }
                    });
}

void RequestIntake::setBackupHostList(const std::string& host)
{
    std::list<std::string> hosts;
    std::shared_ptr<ProfileMgr> profiles = m_preferences.getProfileMgr();
    if (profiles != nullptr)
    {
        // The entry's own list wins only if it has hosts in it; an entry with an empty list falls
        // through to the profile's settings, and without those the list starts empty.
        if (HostProfile* entry = profiles->getHostProfile(host);
            entry != nullptr && !entry->getBackupServerList().empty())
        {
            hosts = entry->getBackupServerList();
        }
        else if (HostInitSettings* settings = profiles->getHostInitSettings(host, false); settings != nullptr)
        {
            hosts = settings->getBackupServerList();
        }
        const std::vector<std::string> selection = m_host.getAHSHostList();
        // Index 0 is the chosen host and is skipped. With seven hosts in the selection, indexes 1
        // to 4 are looked up and 5 and 6 are left out; with one host the loop does not run. The
        // limit counts positions, so a host without a profile entry uses up one of the four.
        for (std::size_t i = 1; selection.size() >= 2 && i < selection.size() && i <= kMaxSelectionBackupHosts; ++i)
        {
            if (HostProfile* entry = profiles->getHostProfile(selection[i]); entry != nullptr)
            {
                // Added at the end, so these come after the backup hosts the profile names.
                hosts.push_back(entry->getHostAddress());
            }
        }
    }
    // The request gets its list before the attempt's call moves it away, so the two calls must
    // stay in this order. They run without profiles too: an empty list then replaces the one set
    // before.
    m_request.setBackupHosts(hosts);
    m_attempt.share()->hosts().setBackupHosts(std::move(hosts));
}

/*
 * Decides whether a connect request may start and brings it under way. A request is accepted only
 * when no other is active and the agent is disconnected; it then resets what the previous attempt
 * left, stores its host and either raises an event for the manager's thread or starts the
 * connection on the caller's. The remaining methods pass host, group, profile and preference calls
 * to the request, its set-up or the context, which keep that state.
 */
#include <atomic>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Api/ConnectMgr/Sso/SingleSignOn.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The connect request and the set-up of an attempt: whether a request may start,
// its host and backup hosts, the attempt's data from the profile and the
// preferences, the delay rule, and the hand-over to the SSL path.

bool ConnectMgr::canConnect()
{
    // The manager's own flag is tested first, so a request already under way is refused without
    // asking the agent.
    if (isConnectRequestActive())
    {
        VQC_LOG_DEBUG('W', "Connection already in progress");
        return false;
    }
    // Only the disconnected state passes; a connecting or disconnecting agent refuses the request
    // just as a connected one does.
    const STATE state = m_agentIfc.getCurrentState();
    if (state == STATE_DISCONNECTED)
    {
        return true;
    }
    VQC_LOG_DEBUG(
        'W', "Current state: %s. A new connection will not be initiated",
        m_agentIfc.getStateText(state, m_agentIfc.getCurrentSubState(), m_clientIfc.getCurrentNetEnvState()).c_str());
    return false;
}

bool ConnectMgr::isConnectRequestActive()
{
    return m_request.isConnectRequestActive();
}

void ConnectMgr::setConnectRequestActive(bool active)
{
    m_request.setConnectRequestActive(active);
}

bool ConnectMgr::connectRequest(std::string host, bool useEventModel, bool newRequest)
{
    if (!canConnect())
    {
        return false;
    }
    // Raised before any work, so that a further request is refused by canConnect while this one is
    // being set up.
    setConnectRequestActive(true);
    // The old connection type is still needed here: an earlier IPsec attempt is ended at the agent
    // before the type is reset below. A failed disconnect is only logged.
    if (m_attempt.connectionType() == kConnectionTypeIpsec && !m_agentIfc.disconnect())
    {
        VQC_LOG_DEBUG('W', "AgentIfc::disconnect failed");
    }
    m_attempt.setConnectionType(kConnectionTypeNone);
    m_request.SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON_NONE);
    // The host and its backups are stored before the event is raised, because the event itself
    // carries no host.
    SetConnectHost(host);
    m_requestSetup.setBackupHostList(host);
    if (useEventModel)
    {
        // True means here that the event was raised, not that a connection exists. A changed
        // tunnel group takes its own event, so that it can be told from a new request.
        if (!activateConnectEvent(newRequest ? EVENT_CONNECT : EVENT_TUNNEL_GROUP_CHANGED))
        {
            // Nothing will run this request: it must not stay open, or every later
            // request would be refused as already in progress.
            VQC_LOG_DEBUG('E', "Failed to activate connect event");
            setConnectRequestActive(false);
            return false;
        }
        return true;
    }
    // Without the event model the work is done on the calling thread, and the posture module of an
    // earlier attempt is released before the new one begins.
    m_posture.freeNimbrelApi("Connection attempt started");
    if (long status = m_requestSetup.initiateConnect(host, newRequest); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::initiateConnect", status, nullptr, nullptr);
        return false;
    }
    return true;
}

void ConnectMgr::setGroupListOnly(bool groupListOnly)
{
    m_request.setGroupListOnly(groupListOnly);
}

// The requested host has its own setter, apart from those for the current host and the FQDN; a
// change to one must not be assumed to reach the others.
void ConnectMgr::SetConnectHost(const std::string& host)
{
    m_request.SetConnectHost(host);
}

std::string ConnectMgr::getConnectHost()
{
    return m_request.getConnectHost();
}

void ConnectMgr::setConnectHostCurrent(const std::string& host)
{
    m_request.setConnectHostCurrent(host);
}

std::string ConnectMgr::GetConnectHostCurrent()
{
    return m_request.GetConnectHostCurrent();
}

void ConnectMgr::SetConnectHostFqdn(const std::string& host)
{
    m_request.SetConnectHostFqdn(host);
}

std::string ConnectMgr::getConnectHostFqdn()
{
    return m_request.getConnectHostFqdn();
}

void ConnectMgr::setConnectGroup(const std::string& group)
{
    m_request.setConnectGroup(group);
}

std::string ConnectMgr::getConnectGroup()
{
    return m_request.getConnectGroup();
}

bool ConnectMgr::isConnectHostAGroupURL()
{
    return m_context.isConnectHostAGroupURL();
}

// The pointer can be null: Answers::sendResponse tests the same context call before using it.
std::shared_ptr<UserPreferences> ConnectMgr::getUserPreferences()
{
    return m_context.getUserPreferences();
}

void ConnectMgr::clearPendingUserPreferences()
{
    m_context.clearPendingUserPreferences();
}

std::shared_ptr<ProfileMgr> ConnectMgr::getProfileMgr()
{
    return m_context.getProfileMgr();
}

std::string ConnectMgr::getActiveProfile()
{
    return m_context.getActiveProfile();
}

void ConnectMgr::setAggAuthCachedConnectGroup(const std::string& group)
{
    m_request.setAggAuthCachedConnectGroup(group);
}

long ConnectMgr::setNewTunnelGroup(const std::string& group)
{
    return m_requestSetup.setNewTunnelGroup(group);
}

long ConnectMgr::NotifyAgentOfConnectHostCB(const std::string& host, bool determineProxy)
{
    return m_sslRoad.NotifyAgentOfConnectHostCB(host, determineProxy);
}

#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The IPsec (IKEv2) attempt: the agent runs the exchange with the gateway; the
// client tells it the host, hands it the start parameters, and moves on to the
// backup hosts when the agent refuses the host or reports the connection failed.

bool ConnectMgr::isQuarantinedReconnect()
{
    return m_request.isQuarantinedReconnect();
}

ConnectMgr::IKE_CONNECTION_INFO ConnectMgr::getIkeConnectionInfo()
{
    return m_attempt.getIkeConnectionInfo();
}

std::shared_ptr<UserPreferences> ConnectMgr::getGlobalPreferences()
{
    return m_context.getGlobalPreferences();
}

bool ConnectMgr::hasIkev2BackupHosts()
{
    return m_ipsecRoad.hasIkev2BackupHosts();
}

long ConnectMgr::AttemptBackupServers(bool queue)
{
    return m_ipsecRoad.AttemptBackupServers(queue);
}

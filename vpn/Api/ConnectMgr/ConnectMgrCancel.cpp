/*
 * Forwards calls to the objects that hold the state: cancel and reset to m_cancel, the logout URL
 * to m_sso, reasons and the reconnect flag to m_request, and the captive portal text to
 * m_clientIfc.
 */
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "StatusCodes.h"

// Cancel of a running authentication (immediate and deferred), logout, the reset
// of the attempt's objects and the disconnect request with its reason.

long ConnectMgr::cancelUserAuth(bool defer)
{
    // The status goes back unchanged; answerResponseError treats anything but zero as a failure to
    // log.
    return m_cancel.cancelUserAuth(defer);
}

void ConnectMgr::setExternalSSOLogoutUrlFromAgent(const std::string& url)
{
    m_sso.setExternalSSOLogoutUrlFromAgent(url);
}

long ConnectMgr::Disconnect(VPNDisconnectReason reason)
{
    // The reason is stored before the reset starts, so it is already in place while the attempt is
    // torn down.
    setVpnDisconnectReason(reason);
    return m_cancel.resetConnectMgr();
}

void ConnectMgr::setVpnDisconnectReason(VPNDisconnectReason reason)
{
    m_request.setVpnDisconnectReason(reason);
}

VPNDisconnectReason ConnectMgr::getVpnDisconnectReason()
{
    return m_request.getVpnDisconnectReason();
}

void ConnectMgr::SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON reason)
{
    m_request.SetConnectFailureReasonFromAgent(reason);
}

std::string ConnectMgr::GetCaptivePortalDetectedMsg()
{
    return m_clientIfc.getCaptivePortalDetectedMsg();
}

void ConnectMgr::setQuarantinedReconnect(bool reconnect)
{
    m_request.setQuarantinedReconnect(reconnect);
}

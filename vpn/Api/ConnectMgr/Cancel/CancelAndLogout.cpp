#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "StatusCodes.h"

namespace
{
// The states in which the agent's disconnect sends the disconnect command: a
// tunnel is up or coming up.
bool sendsDisconnectCommand(STATE state)
{
    switch (state)
    {
    case STATE_CONNECTING:
    case STATE_CONNECTED:
    case STATE_RECONNECTING:
    case STATE_PAUSING:
    case STATE_PAUSED:
    case STATE_AUTHENTICATING:
        return true;
    default:
        return false;
    }
}
} // namespace

thread_local bool CancelAndLogout::st_reportingEnd = false;

CancelAndLogout::CancelAndLogout(AttemptContext& context, IConnectMgrAgent& agent, SsoSession& ssoSession,
                                 Teardown& teardown, ConnectEvents& events, AttemptTimers& timers)
    : m_context(context), m_agent(agent), m_ssoSession(ssoSession), m_teardown(teardown), m_events(events),
      m_timers(timers)
{
}

long CancelAndLogout::cancelUserAuth(bool defer)
{
    // The application's thread may cancel: the mark goes to a share of the attempt.
    const std::shared_ptr<Attempt> attempt = m_context.shareAttempt();
    if (!attempt->markAuthCancelled())
    {
        return 0;
    }
    if (defer)
    {
        // The attempt's data is the manager's thread's: the cancel event empties
        // its single-sign-on values there, not on the thread that cancels.
        if (!m_events.activate(ConnectEvents::EVENT_CANCEL_AUTH))
        {
            cleanupSsoDataOfUnauthenticated();
            VQC_LOG_DEBUG('E', "Failed to activate connect event");
            // Nothing will run the cancel: the engine does not wait for it.
            attempt->setCancelState(Attempt::CancelState::Ended);
            return CONNECTMGR_ERROR_UNEXPECTED;
        }
        return 0;
    }
    cleanupSsoDataOfUnauthenticated();
    m_context.closeRequest();
    if (m_context.attempt().isAggAuthEnabled() && m_context.data().getProtocolType() == PROTOCOL_TYPE_SSL)
    {
        m_context.data().clearNimbrelData();
        if (long status = m_teardown.requestLogout("User canceled authentication."); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::requestLogout", status, nullptr, nullptr);
        }
    }
    disconnectAgent();
    VQC_LOG_DEBUG('I', "Authentication cancelled");
    const bool updateMessage = m_context.getConnectPromptInfo().isCanceled() ||
                               !m_context.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    // As in the cancel's event: the agent hears of the cancel before the
    // application sees its end.
    const long status = m_teardown.sendCancelNotice();
    if (status == 0)
    {
        m_context.aggAuth().Clear();
        m_context.data().clearAuthCookie();
    }
    endCancel(*attempt, updateMessage);
    return status;
}

void CancelAndLogout::cleanupSsoDataOfUnauthenticated()
{
    if (!m_context.data().hasAuthCookie())
    {
        m_ssoSession.cleanupSsoData();
    }
}

void CancelAndLogout::disconnectAgent()
{
    // A tunnel handed to the agent is taken down even before the agent said that it
    // comes up: the disconnect command reaches it after the start parameters.
    Attempt& attempt = m_context.attempt();
    const bool handedOver = attempt.isTunnelHandedOver();
    // Marked before the command goes, as the agent's answer may come at once.
    attempt.setTunnelTakenDown(handedOver || sendsDisconnectCommand(m_agent.getCurrentState()));
    if (!(handedOver ? m_agent.disconnectHandedOverTunnel() : m_agent.disconnect()))
    {
        VQC_LOG_DEBUG('W', "AgentIfc::disconnect failed");
        attempt.setTunnelTakenDown(false);
    }
    attempt.setTunnelHandedOver(false);
}

void CancelAndLogout::endCancel(Attempt& attempt, bool updateStateMessage)
{
    // The gateway and the agent know: the attempt's end is published, once.
    attempt.setCancelState(Attempt::CancelState::Ended);
    st_reportingEnd = true;
    m_context.setState(DISCONNECTED, updateStateMessage, false);
    st_reportingEnd = false;
    m_context.attempt().history().setUsePrimaryAddress(true);
}

void CancelAndLogout::handleDeferredCancel()
{
    cleanupSsoDataOfUnauthenticated();
    VQC_LOG_DEBUG('I', "Authentication cancelled");
    bool expired = false;
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser) && m_context.isRequestOpen())
    {
        expired = m_context.data().isSsoAuthPollTimeExpired();
    }
    m_timers.stopSsoAuthPollTimer();
    m_context.closeRequest();
    if (m_context.attempt().isAggAuthEnabled())
    {
        m_context.data().clearNimbrelData();
        if (long status = m_teardown.requestLogout("User canceled authentication."); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::requestLogout", status, nullptr, nullptr);
        }
    }
    disconnectAgent();
    // The agent hears of the cancel before the application sees its end: an
    // application that ends on the DISCONNECTED state detaches from the agent.
    if (long status = m_teardown.sendCancelNotice(); status == 0)
    {
        m_context.aggAuth().Clear();
        m_context.data().clearAuthCookie();
        m_timers.cancelAuthIdleTimer();
    }
    else
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendCancelNotice", status, nullptr, nullptr);
    }
    const bool updateMessage =
        m_context.getConnectPromptInfo().isCanceled() || (m_context.attempt().isAuthCancelled() && !expired);
    endCancel(m_context.attempt(), updateMessage);
}

#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"

#include <utility>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTestPoints.h"
#include "Common/Foundation/Utility/CThreadDrive.h"
#include "StatusCodes.h"

CancelAndLogout::CancelAndLogout(AttemptContext& context, IConnectMgrAgent& agent, SsoSession& ssoSession,
                                 Teardown& teardown, ConnectEvents& events, AttemptTimers& timers)
    : m_context(context), m_agent(agent), m_ssoSession(ssoSession), m_teardown(teardown), m_events(events),
      m_timers(timers)
{
}

long CancelAndLogout::cancelUserAuth(bool defer)
{
    return cancelRequest(m_context.currentRequest(), defer);
}

long CancelAndLogout::cancelRequest(const std::shared_ptr<RequestCancel>& request, bool defer)
{
    // Any thread may cancel: the cancel is the request's, whose record it holds.
    if (!request->begin())
    {
        return 0;
    }
    VQC_LOG_DEBUG('I', "The cancel of connect request %llu is under way.",
                  static_cast<unsigned long long>(request->requestId()));
    if (!defer)
    {
        return runAtOnce(request);
    }
    // The attempt's data is the manager's thread's: the cancel event empties its
    // single-sign-on values there, not on the thread that cancels.
    if (!m_events.activate(ConnectEvents::EVENT_CANCEL_AUTH, request))
    {
        cleanupSsoDataOfUnauthenticated();
        VQC_LOG_DEBUG('E', "Failed to activate connect event");
        // Nothing will run the cancel: the engine does not wait for it.
        if (request->takeRun())
        {
            settle(*request);
        }
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    return 0;
}

long CancelAndLogout::cancelAtRequestEnd(const std::shared_ptr<RequestCancel>& request)
{
    const bool askedFor = !request->begin();
    if (!request->takeRun())
    {
        // The request's cancel ran already, or runs on another thread.
        return 0;
    }
    VQC_LOG_DEBUG('I',
                  askedFor ? "The end of connect request %llu carries out the cancel asked for."
                           : "The end of connect request %llu cancels its authentication.",
                  static_cast<unsigned long long>(request->requestId()));
    bool updateMessage = false;
    const long status = cancelOnTheAttempt(request, updateMessage);
    endCancel(request, updateMessage);
    return status;
}

long CancelAndLogout::runAtOnce(const std::shared_ptr<RequestCancel>& request)
{
    // The request's road may run on another thread, on its way out since the
    // abort: the work is left to it then, and taken only as it runs, so that the
    // clean-up of the request's end, if it comes first, carries it out.
    CTestPoints::reach("CancelAndLogout.takingTheRoad");
    bool updateMessage = false;
    long status = 0;
    {
        const CThreadDrive::Hold road = m_context.holdRoadOrLeave([this, request] { runLeftToTheRoad(request); });
        if (!road.held())
        {
            VQC_LOG_DEBUG('I',
                          "The road of connect request %llu still runs: its cancel is carried out as that road ends.",
                          static_cast<unsigned long long>(request->requestId()));
            return 0;
        }
        if (!request->takeRun())
        {
            // The clean-up of the request's end carried it out.
            return 0;
        }
        // The attempt in place now, which no other thread replaces while the road is held.
        const CurrentAttempt::Hold held = m_context.holdAttemptInPlace();
        status = cancelOnTheAttempt(request, updateMessage);
    }
    // The report may start a road on another thread (the application connects
    // again as it sees the end).
    endCancel(request, updateMessage);
    return status;
}

void CancelAndLogout::runLeftToTheRoad(const std::shared_ptr<RequestCancel>& request)
{
    if (!request->takeRun())
    {
        VQC_LOG_DEBUG('I', "The cancel of connect request %llu was carried out before its road ended.",
                      static_cast<unsigned long long>(request->requestId()));
        return;
    }
    bool updateMessage = false;
    if (const long status = cancelOnTheAttempt(request, updateMessage); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
    }
    endCancel(request, updateMessage);
}

long CancelAndLogout::cancelOnTheAttempt(const std::shared_ptr<RequestCancel>& request, bool& updateMessage)
{
    // A cancel before its request's attempt began finds the attempt before in
    // place, and one whose attempt was replaced a newer one: neither is its to log
    // out or clear.
    const bool onTheAttempt = m_context.placeOf(*request) == AttemptContext::RecordPlace::InPlace;
    if (onTheAttempt)
    {
        cleanupSsoDataOfUnauthenticated();
    }
    m_context.closeRequest(*request);
    if (onTheAttempt && m_context.attempt().isAggAuthEnabled() &&
        m_context.data().getProtocolType() == PROTOCOL_TYPE_SSL)
    {
        m_context.data().clearNimbrelData();
        logout('W');
    }
    disconnectAgent(*request);
    VQC_LOG_DEBUG('I', "Authentication cancelled");
    updateMessage = m_context.getConnectPromptInfo().isCanceled() ||
                    !m_context.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    // As in the cancel's event: the agent hears of the cancel before the
    // application sees its end.
    const long status = m_teardown.sendCancelNotice();
    if (status == 0 && onTheAttempt)
    {
        m_context.aggAuth().Clear();
        m_context.data().clearAuthCookie();
    }
    return status;
}

void CancelAndLogout::cleanupSsoDataOfUnauthenticated()
{
    if (!m_context.data().hasAuthCookie())
    {
        m_ssoSession.cleanupSsoData();
    }
}

void CancelAndLogout::logout(char importance)
{
    CTestPoints::reach("CancelAndLogout.loggingOut");
    if (const long status = m_teardown.requestLogoutWithinTheBound("User canceled authentication."); status != 0)
    {
        VQC_LOG_RETURN_CODE(importance, "ConnectMgr::requestLogout", status, nullptr, nullptr);
    }
}

void CancelAndLogout::disconnectAgent(const RequestCancel& request)
{
    // A tunnel handed to the agent is taken down even before the agent said that it
    // comes up: the disconnect command reaches it after the start parameters.
    const bool handedOver = request.isTunnelHandedOver();
    const auto id = static_cast<unsigned long long>(request.requestId());
    switch (handedOver ? m_agent.disconnectHandedOverTunnel() : m_agent.disconnect())
    {
    case AgentDisconnect::Sent:
        VQC_LOG_DEBUG('I', "The cancel of connect request %llu asked the agent to take down the tunnel %s.", id,
                      handedOver ? "it was handed" : "it reports");
        break;
    case AgentDisconnect::NotNeeded:
        VQC_LOG_DEBUG('I', "The cancel of connect request %llu finds no tunnel for the agent to take down.", id);
        break;
    case AgentDisconnect::Failed:
        VQC_LOG_DEBUG('W', "AgentIfc::disconnect failed");
        break;
    }
}

void CancelAndLogout::endCancel(const std::shared_ptr<RequestCancel>& request, bool updateStateMessage)
{
    {
        const RequestEndReport report(request, RequestEndReport::Kind::CancelsOwn);
        m_context.setState(DISCONNECTED, updateStateMessage, false);
    }
    CTestPoints::reach("CancelAndLogout.endReported");
    // The engine settled the report as it decided it; when it did not take the
    // report, the cancel ends all the same.
    settle(*request);
    m_context.attempt().history().setUsePrimaryAddress(true);
}

void CancelAndLogout::settleReportedEnd()
{
    if (const RequestEndReport* report = RequestEndReport::current(); report != nullptr && report->isCancelsOwn())
    {
        settle(*report->request());
    }
}

void CancelAndLogout::settleWithoutTheAgent(RequestCancel& request)
{
    if (request.end())
    {
        VQC_LOG_DEBUG('W', "The agent link is lost: the cancel of connect request %llu ends with it.",
                      static_cast<unsigned long long>(request.requestId()));
    }
}

void CancelAndLogout::settle(RequestCancel& request)
{
    if (request.end())
    {
        VQC_LOG_DEBUG('I', "The cancel of connect request %llu has ended.",
                      static_cast<unsigned long long>(request.requestId()));
    }
}

void CancelAndLogout::handleDeferredCancel(const std::shared_ptr<RequestCancel>& request)
{
    if (request == nullptr || !request->takeRun())
    {
        // A request's cancel runs once.
        VQC_LOG_DEBUG('I', "The cancel event finds its request's cancel done.");
        return;
    }
    cleanupSsoDataOfUnauthenticated();
    VQC_LOG_DEBUG('I', "Authentication cancelled");
    bool expired = false;
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser) && m_context.isRequestOpen())
    {
        expired = m_context.data().isSsoAuthPollTimeExpired();
    }
    m_timers.stopSsoAuthPollTimer();
    m_context.closeRequest(*request);
    if (m_context.attempt().isAggAuthEnabled())
    {
        m_context.data().clearNimbrelData();
        logout('E');
    }
    disconnectAgent(*request);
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
    const bool updateMessage = m_context.getConnectPromptInfo().isCanceled() || !expired;
    endCancel(request, updateMessage);
}

/*
 * Sends the status poll of a browser login, over SSL or through the agent, and settles what a
 * failed poll reply leads to. On SSL the reply is examined by ReplyLoop::examineReply, which
 * starts the poll timer when the poll failed; endFailedPoll then takes the running timer as the
 * sign that another poll follows. Both methods only return a StepOutcome, so the caller carries
 * out the next step.
 */
#include "Api/ConnectMgr/Dialogue/SingleSignOn.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/Sso/BrowserLogin.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

SingleSignOn::SingleSignOn(AttemptContext& context, BrowserLogin& browserLogin, Teardown& teardown, GatewayLink& link,
                           IpsecRelay& relay, AttemptTimers& timers)
    : m_context(context), m_browserLogin(browserLogin), m_teardown(teardown), m_link(link), m_relay(relay),
      m_timers(timers)
{
}

StepOutcome SingleSignOn::resendAuthPollRequest(Attempt& attempt)
{
    // The deadline is tested before anything is sent, so an expired login costs no further request
    // on either road.
    if (m_browserLogin.isPollPastDeadline())
    {
        m_context.notice("Your browser authentication was not completed in the required time. Please try to "
                         "connect again.",
                         MsgType_Warn);
        return StepOutcome::cancel(m_context.isUsingEventModel());
    }
    m_context.notice("Checking status of browser based authentication...", MsgType_Info);
    if (attempt.connectionType() == Attempt::kConnectionTypeSsl)
    {
        if (const long status = m_link.doConnectIfcConnect(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::doConnectIfcConnect", status, nullptr, nullptr);
            return StepOutcome::failed(status);
        }
    }
    else if (attempt.connectionType() == Attempt::kConnectionTypeIpsec)
    {
        // The agent relays the poll; the gateway's answer comes as its next request.
        const long status = m_relay.resendAuthPollRequestIkev2();
        // This road returns here instead of going on to ExamineReply, because no reply is at hand
        // yet.
        return status == 0 ? StepOutcome::done() : StepOutcome::failed(status);
    }
    else
    {
        VQC_LOG_DEBUG('E', "Unknown Connection Type (%d)", attempt.connectionType());
    }
    return StepOutcome::next(StepId::ExamineReply);
}

StepOutcome SingleSignOn::endFailedPoll(Attempt& attempt)
{
    // This test has to come first: the steps below reset the connection while another poll is
    // still due.
    if (m_timers.isSsoAuthPollTimerRunning())
    {
        return StepOutcome::done();
    }
    // Read before the failure handling and the reset, so that the cancel outcome carries the
    // reply's own error whatever those calls change.
    const long status = attempt.data().getLastErrorCode();
    // A failure of the handling itself is only logged; the reset and the cancel follow in either
    // case.
    if (const long failure = m_link.HandleConnectFailures(attempt.data().getURL()); failure != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::HandleConnectFailures", failure, nullptr, nullptr);
    }
    m_teardown.resetConnection(true);
    VQC_LOG_DEBUG('E', "ConnectMgr::processIfcData failed");
    return StepOutcome::cancel(m_context.isUsingEventModel(), status);
}

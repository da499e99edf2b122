#include "Api/ConnectMgr/Drive/AttemptDriver.h"

#include <memory>
#include <optional>
#include <utility>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/AttemptHosts.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Attempt/RequestIntake.h"
#include "Api/ConnectMgr/Attempt/RequestStart.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Dialogue/Answers.h"
#include "Api/ConnectMgr/Dialogue/AuthenticationOutcome.h"
#include "Api/ConnectMgr/Dialogue/LocalAnswers.h"
#include "Api/ConnectMgr/Dialogue/ReplyLoop.h"
#include "Api/ConnectMgr/Dialogue/SingleSignOn.h"
#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/ConnectMgr/Ipsec/IpsecAnswers.h"
#include "Api/ConnectMgr/Ipsec/IpsecRoad.h"
#include "Api/ConnectMgr/Ssl/RequestSetup.h"
#include "Api/ConnectMgr/Ssl/SslRoad.h"
#include "Api/Gateway/AggAuthVersion.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "StatusCodes.h"

AttemptDriver::AttemptDriver(AttemptContext& context, ConnectRequest& request, RequestIntake& intake,
                             ConnectEvents& events, AttemptPosture& posture, Teardown& teardown,
                             CancelAndLogout& cancel, RequestSetup& requestSetup, SslRoad& sslRoad,
                             IpsecRoad& ipsecRoad, ReplyLoop& replyLoop, AuthenticationOutcome& outcome,
                             Answers& answers, LocalAnswers& localAnswers, SingleSignOn& sso,
                             IpsecAnswers& ipsecAnswers)
    : m_context(context), m_request(request), m_intake(intake), m_events(events), m_posture(posture),
      m_teardown(teardown), m_cancel(cancel), m_requestSetup(requestSetup), m_sslRoad(sslRoad), m_ipsecRoad(ipsecRoad),
      m_replyLoop(replyLoop), m_outcome(outcome), m_answers(answers), m_localAnswers(localAnswers), m_sso(sso),
      m_ipsecAnswers(ipsecAnswers)
{
}

Attempt& AttemptDriver::attempt()
{
    return m_context.attempt();
}

bool AttemptDriver::isCancelled()
{
    if (!attempt().isAuthCancelled())
    {
        return false;
    }
    VQC_LOG_DEBUG('I', "The attempt was cancelled; it goes no further.");
    return true;
}

// ---------------------------------------------------------------------------
// The roads

bool AttemptDriver::connectRequest(const std::string& host, bool useEventModel, bool newRequest,
                                   std::shared_ptr<RequestCancel> continuing)
{
    if (!m_intake.take(host, useEventModel, newRequest, std::move(continuing)))
    {
        return false;
    }
    if (useEventModel)
    {
        return true;
    }
    const std::optional<RequestIntake::Run> run = m_intake.takeRun();
    return run.has_value() && runTakenAttempt(*run);
}

void AttemptDriver::beginAttempt(bool newRequest, std::shared_ptr<RequestCancel> request)
{
    // The last attempt's conversation goes with it (or went with its request's
    // end): the agent's request it left due is made, and what the manager keeps
    // beside it starts again.
    const bool open = attempt().conversation() != nullptr;
    if (open)
    {
        m_context.sendPendingAgentConnectIfcRequest();
    }
    if (attempt().history().takeConversationLeftOpen() || open)
    {
        m_teardown.resetBesideAttempt(true);
    }
    m_intake.beginAttempt(m_request.takeStart(newRequest, std::move(request)));
}

long AttemptDriver::initiateConnect(const std::string& host, bool newRequest)
{
    if (attempt().isAuthCancelled())
    {
        // Cancelled between the request's taking and its attempt's start: nothing
        // reaches the gateway or the agent but what the cancel sends. The request
        // closes (the cancel may have closed it before a restart opened it again).
        VQC_LOG_DEBUG('I', "The connect request was cancelled before its attempt began.");
        m_context.closeRequest(attempt().request());
        runHeldRoads();
        return 0;
    }
    StepOutcome outcome = m_requestSetup.initiateConnect(attempt(), host, newRequest);
    const bool ipsec = outcome.is(StepId::ConnectIpsec);
    outcome = run(std::move(outcome));
    long status = 0;
    if (outcome.isFailed() && !isCancelled())
    {
        if (ipsec)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectIkev2", outcome.status(), nullptr, nullptr);
        }
        m_teardown.reportFailedAttempt(host);
        status = CONNECTMGR_ERROR_UNEXPECTED;
    }
    runHeldRoads();
    return status;
}

bool AttemptDriver::processIfcData()
{
    const bool ok = !examine().isFailed();
    runHeldRoads();
    return ok;
}

void AttemptDriver::sendResponse(ConnectPromptInfo& prompt)
{
    answer(prompt, false);
    runHeldRoads();
}

void AttemptDriver::sendResponseAgain()
{
    // The answers of the engine's current prompt again.
    ConnectPromptInfo prompt = m_context.getConnectPromptInfo();
    m_context.resetConnectPromptPasswordData();
    sendResponse(prompt);
    prompt.clearPasswordData();
}

long AttemptDriver::resendAuthPollRequest()
{
    StepOutcome outcome = m_sso.resendAuthPollRequest(attempt());
    if (outcome.is(StepId::ExamineReply))
    {
        outcome = examine();
        if (outcome.isFailed() && !isCancelled())
        {
            outcome = m_sso.endFailedPoll(attempt());
        }
    }
    if (outcome.kind() == StepOutcome::Kind::Cancel)
    {
        cancel(outcome);
    }
    runHeldRoads();
    return outcome.status();
}

long AttemptDriver::setNewTunnelGroup(Attempt& attempt, const std::string& group)
{
    const StepOutcome outcome = run(m_requestSetup.setNewTunnelGroup(attempt, group));
    return outcome.isFailed() ? outcome.status() : 0;
}

long AttemptDriver::connectToNextIkev2BackupHost()
{
    const StepOutcome outcome = connectToNextIkev2Backup();
    return outcome.isFailed() ? outcome.status() : 0;
}

long AttemptDriver::AttemptBackupServers(bool queue)
{
    // The engine asks on its own thread: the attempt it reads stays alive meanwhile.
    if (!m_context.shareAttempt()->hosts().hasBackupHosts())
    {
        return CONNECTMGR_ERROR_NO_BACKUP_HOSTS;
    }
    if (queue)
    {
        return m_events.activate(ConnectEvents::EVENT_NEXT_IKEV2_BACKUP) ? 0 : CONNECTMGR_ERROR_UNKNOWN;
    }
    return connectToNextIkev2BackupHost();
}

bool AttemptDriver::hasIkev2BackupHosts()
{
    return m_ipsecRoad.hasIkev2BackupHosts();
}

long AttemptDriver::processAggAuthRequest(const UserAuthenticationTlv& request)
{
    const StepOutcome outcome = m_ipsecAnswers.processAggAuthRequest(attempt(), request);
    if (outcome.isFailed())
    {
        return outcome.status();
    }
    if (outcome.is(StepId::AnswerPrompt))
    {
        answer(*outcome.prompt(), outcome.answersTokenPage());
    }
    else if (outcome.kind() == StepOutcome::Kind::Cancel)
    {
        cancel(outcome);
    }
    const long status = m_ipsecAnswers.sendHeldReply();
    runHeldRoads();
    return status;
}

// ---------------------------------------------------------------------------
// The steps in their order

StepOutcome AttemptDriver::run(StepOutcome outcome)
{
    while (true)
    {
        if ((outcome.kind() == StepOutcome::Kind::Next || outcome.kind() == StepOutcome::Kind::RestartAt) &&
            isCancelled())
        {
            return StepOutcome::done();
        }
        if (outcome.kind() == StepOutcome::Kind::Next)
        {
            outcome = runStep(outcome);
        }
        else if (outcome.kind() == StepOutcome::Kind::RestartAt)
        {
            outcome = restart(outcome);
        }
        else
        {
            return outcome;
        }
    }
}

StepOutcome AttemptDriver::runStep(const StepOutcome& next)
{
    switch (next.step())
    {
    case StepId::ConnectSsl:
        return connectSsl(next.host(), next.notifyAgent(), next.aggAuthVersion());
    case StepId::ConnectIpsec:
        return m_ipsecRoad.connectIkev2(attempt(), next.host(), false, next.notifyAgent());
    case StepId::NextIkev2Backup:
        return nextIkev2Backup();
    case StepId::ExamineReply:
        return examine();
    case StepId::SendAnswers:
        return sendAndExamine(next.onOpenConnection());
    case StepId::AnswerPrompt:
        answer(*next.prompt(), next.answersTokenPage());
        return StepOutcome::done();
    default:
        // The outcome of a reply and the steps of an answer are taken on their own
        // roads (examine, answer).
        VQC_LOG_DEBUG('E', "Unexpected step %d on this road.", static_cast<int>(next.step()));
        return StepOutcome::failed(CONNECTMGR_ERROR_UNEXPECTED);
    }
}

StepOutcome AttemptDriver::connectSsl(std::string host, bool notifyAgent, int aggAuthVersion)
{
    while (true)
    {
        StepOutcome outcome = m_sslRoad.connect(attempt(), host, notifyAgent);
        if (!outcome.is(StepId::ExamineReply))
        {
            return run(std::move(outcome));
        }
        outcome = examine();
        if (outcome.isFailed())
        {
            VQC_LOG_DEBUG('E', "ConnectMgr::processIfcData failed");
            return outcome;
        }
        if (!attempt().data().getReconnect())
        {
            return outcome;
        }
        if (isCancelled())
        {
            return StepOutcome::done();
        }
        const StepOutcome again = m_sslRoad.reconnect(attempt(), host, aggAuthVersion);
        host = again.host();
        notifyAgent = again.notifyAgent();
    }
}

StepOutcome AttemptDriver::examine()
{
    if (isCancelled())
    {
        // The request was cancelled while the gateway answered (or its request was
        // ended by the cancel): the reply, or its failure, is not the user's news.
        // The request went with aggregate authentication or not, which decides
        // whether the cancel logs the gateway's session out.
        attempt().aggAuth().setAggAuthMarker(attempt().data().getAggAuthMarker());
        m_replyLoop.endRun();
        return StepOutcome::done();
    }
    StepOutcome outcome = m_replyLoop.examineReply(attempt());
    if (outcome.kind() == StepOutcome::Kind::Next && isCancelled())
    {
        // Cancelled while the gateway answered: its reply leads nowhere (no prompt
        // for the user, no tunnel), the cancel's event ends the attempt.
        outcome = StepOutcome::done();
    }
    if (outcome.is(StepId::OutcomeOfReply))
    {
        const std::shared_ptr<ConnectPromptInfo> reply = outcome.prompt();
        outcome = m_outcome.processAuthenticationOutcome(attempt(), reply, outcome.replyType());
    }
    if (outcome.is(StepId::AnswerPrompt))
    {
        // The answer's own road runs before this run ends: a browser login's poll
        // keeps its pop-ups suppressed meanwhile.
        answer(*outcome.prompt(), outcome.answersTokenPage());
        outcome = StepOutcome::done();
    }
    m_replyLoop.endRun();
    return outcome;
}

StepOutcome AttemptDriver::sendAndExamine(bool onOpenConnection)
{
    StepOutcome outcome = m_answers.sendAnswers(attempt(), onOpenConnection);
    if (!outcome.is(StepId::ExamineReply))
    {
        // Nothing was sent: the call ends without a reply to examine.
        return outcome;
    }
    outcome = run(std::move(outcome));
    if (outcome.isFailed())
    {
        VQC_LOG_DEBUG('E', "ConnectMgr::processIfcData failed");
        return outcome;
    }
    if (!attempt().data().getReconnect() || isCancelled())
    {
        return outcome;
    }
    // The reply asks for a new connection: the SSL road from the host of the
    // attempt's URL, with the agent told of it when the attempt moved to another
    // host because the last one could not be reached.
    attempt().setConnectIfc(nullptr);
    AttemptHosts& hosts = attempt().hosts();
    const bool moved = hosts.getConnectHost() != hosts.GetConnectHostCurrent() &&
                       attempt().data().getResponseType() == ConnectIfcData::RT_HOST_UNREACHABLE;
    outcome = run(StepOutcome::connectSsl(attempt().data().getURLObject().getHostFragment(), moved, AGGAUTH_VERSION_1));
    if (outcome.isFailed())
    {
        VQC_LOG_DEBUG('E', "ConnectMgr::connect failed");
    }
    return outcome;
}

void AttemptDriver::answer(ConnectPromptInfo& prompt, bool tokenPage)
{
    if (isCancelled())
    {
        // An answer that comes after the cancel is not the gateway's.
        return;
    }
    StepOutcome outcome = attempt().connectionType() == Attempt::kConnectionTypeIpsec && !prompt.isCanceled()
                              ? m_ipsecAnswers.sendResponseIkev2(attempt(), prompt, tokenPage)
                              : m_answers.sendResponse(attempt(), prompt, tokenPage);
    while (outcome.kind() == StepOutcome::Kind::Next && !isCancelled())
    {
        if (outcome.is(StepId::AnswerLocally))
        {
            outcome = m_localAnswers.answerLocally(attempt(), prompt);
        }
        else if (outcome.is(StepId::SendToGateway))
        {
            outcome = m_answers.sendToGateway(attempt(), prompt);
        }
        else if (outcome.is(StepId::StartLocalEnrollment))
        {
            outcome = m_localAnswers.startLocalEnrollment(attempt(), prompt);
        }
        else if (outcome.is(StepId::ConnectSsl))
        {
            // The PIN of the TLS client key: the handshake is made again.
            if (outcome = runStep(outcome); outcome.isFailed())
            {
                VQC_LOG_DEBUG('E', "ConnectMgr::connect failed");
            }
        }
        else
        {
            outcome = runStep(outcome);
        }
    }
    if (outcome.kind() == StepOutcome::Kind::Cancel)
    {
        cancel(outcome);
    }
    else if (outcome.isFailed() && !isCancelled())
    {
        m_teardown.reportFailedAttempt(attempt().hosts().getConnectHost());
        m_teardown.resetConnection(outcome.clearsPopups());
    }
}

StepOutcome AttemptDriver::nextIkev2Backup()
{
    if (m_context.isUsingEventModel())
    {
        return m_events.activate(ConnectEvents::EVENT_NEXT_IKEV2_BACKUP)
                   ? StepOutcome::done()
                   : StepOutcome::failed(CONNECTMGR_ERROR_UNKNOWN);
    }
    return connectToNextIkev2Backup();
}

StepOutcome AttemptDriver::connectToNextIkev2Backup()
{
    const StepOutcome outcome = run(m_ipsecRoad.connectToNextIkev2BackupHost(attempt()));
    if (outcome.isFailed() && !isCancelled())
    {
        m_ipsecRoad.endFailedBackupHost(attempt(), outcome.status());
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectToNextIkev2BackupHost", outcome.status(), nullptr, nullptr);
    }
    return outcome;
}

StepOutcome AttemptDriver::restart(const StepOutcome& restartAt)
{
    if (!restartAt.newRequest())
    {
        // A tunnel-group change: the next attempt goes on from this one.
        m_request.setFreshConnection(false);
        if (!restartAt.group().empty())
        {
            m_request.setConnectGroup(restartAt.group());
        }
    }
    // The same request goes on: it keeps its record, so a cancel of it, before or
    // after this, ends the restarted attempt too.
    m_context.closeRequest(attempt().request());
    return connectRequest(restartAt.host(), m_context.isUsingEventModel(), restartAt.newRequest(),
                          attempt().shareRequest())
               ? StepOutcome::done()
               : StepOutcome::failed(CONNECTMGR_ERROR_UNKNOWN);
}

void AttemptDriver::cancel(const StepOutcome& cancel)
{
    if (const long status = m_cancel.cancelUserAuth(cancel.defer()); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
    }
}

bool AttemptDriver::runTakenAttempt(const RequestIntake::Run& run)
{
    m_posture.freeNimbrelApi("Connection attempt started");
    beginAttempt(run.newRequest, run.request);
    if (const long status = initiateConnect(run.host, run.newRequest); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::initiateConnect", status, nullptr, nullptr);
        return false;
    }
    return true;
}

void AttemptDriver::runHeldRoads()
{
    while (true)
    {
        if (std::optional<RequestIntake::Run> run = m_intake.takeRun(); run.has_value())
        {
            static_cast<void>(runTakenAttempt(*run));
        }
        else if (attempt().takeAnswersToSendAgain())
        {
            sendResponseAgain();
        }
        else
        {
            return;
        }
    }
}

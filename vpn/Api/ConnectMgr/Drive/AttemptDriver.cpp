#include "Api/ConnectMgr/Drive/AttemptDriver.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/AttemptHosts.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"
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
#include "Api/ConnectMgr/Ipsec/IpsecCertificates.h"
#include "Api/ConnectMgr/Ipsec/IpsecCompletion.h"
#include "Api/ConnectMgr/Ipsec/IpsecRoad.h"
#include "Api/ConnectMgr/Ssl/RequestSetup.h"
#include "Api/ConnectMgr/Ssl/SslRoad.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/AggAuthVersion.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTestPoints.h"
#include "Common/Foundation/Utility/URL.h"
#include "StatusCodes.h"

namespace
{
// What the agent is told of its request once the request was cancelled.
constexpr long kCancelledRequest = CTRANSPORT_ERROR_USER_CANCELED;
} // namespace

AttemptDriver::AttemptDriver(AttemptContext& context, ConnectRequest& request, RequestIntake& intake,
                             ConnectEvents& events, AttemptPosture& posture, Teardown& teardown,
                             CancelAndLogout& cancel, RequestSetup& requestSetup, SslRoad& sslRoad,
                             IpsecRoad& ipsecRoad, ReplyLoop& replyLoop, AuthenticationOutcome& outcome,
                             Answers& answers, LocalAnswers& localAnswers, SingleSignOn& sso,
                             IpsecAnswers& ipsecAnswers, AgentReplies& replies, IpsecCertificates& ipsecCerts,
                             IpsecCompletion& completion)
    : m_context(context), m_request(request), m_intake(intake), m_events(events), m_posture(posture),
      m_teardown(teardown), m_cancel(cancel), m_requestSetup(requestSetup), m_sslRoad(sslRoad), m_ipsecRoad(ipsecRoad),
      m_replyLoop(replyLoop), m_outcome(outcome), m_answers(answers), m_localAnswers(localAnswers), m_sso(sso),
      m_ipsecAnswers(ipsecAnswers), m_replies(replies), m_ipsecCerts(ipsecCerts), m_completion(completion)
{
}

Attempt& AttemptDriver::attempt()
{
    return m_context.attempt();
}

bool AttemptDriver::isStopped()
{
    if (!attempt().isStopped())
    {
        return false;
    }
    VQC_LOG_DEBUG('I', "The attempt was cancelled, ended or superseded; it goes no further.");
    CTestPoints::reach("AttemptDriver.stopped");
    return true;
}

// ---------------------------------------------------------------------------
// The roads

bool AttemptDriver::connectRequest(const std::string& host, bool useEventModel, bool newRequest,
                                   std::shared_ptr<RequestCancel> continuing)
{
    if (useEventModel)
    {
        return m_intake.take(host, true, newRequest, std::move(continuing));
    }
    // The request runs on this thread once a road of another thread has returned.
    const RoadHold road = holdRoadWithinTheBound();
    if (!road.held())
    {
        VQC_LOG_DEBUG('W', "The road of another thread did not return in time; the connect request is refused.");
        return false;
    }
    const CurrentAttempt::Hold held = m_context.holdAttemptInPlace();
    if (!m_intake.take(host, false, newRequest, std::move(continuing)))
    {
        return false;
    }
    const std::optional<RequestIntake::Run> run = m_intake.takeRun();
    return run.has_value() && runTakenAttempt(*run);
}

void AttemptDriver::beginAttempt(bool newRequest, std::shared_ptr<RequestCancel> request)
{
    const RoadHold road(m_context.road());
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
    const RoadHold road(m_context.road());
    bool ipsec = false;
    const StepOutcome outcome = run(
        [&]
        {
            StepOutcome setUp = m_requestSetup.initiateConnect(attempt(), host, newRequest);
            ipsec = setUp.is(StepId::ConnectIpsec);
            return setUp;
        });
    long status = 0;
    if (outcome.isCancelled())
    {
        // Cancelled before the attempt began, or while it ran: nothing reaches the
        // gateway or the agent but what the cancel sends. The request closes (a
        // cancel before a restart opened it again may have closed it already).
        m_context.closeRequest(attempt().request());
    }
    else if (outcome.isFailed())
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
    const RoadHold road(m_context.road());
    const bool ok = !examine().isFailed();
    runHeldRoads();
    return ok;
}

bool AttemptDriver::sendResponse(ConnectPromptInfo& prompt)
{
    const RoadHold road = holdRoadWithinTheBound();
    if (!road.held())
    {
        VQC_LOG_DEBUG('W', "The road of another thread did not return in time; the user's answers are not sent.");
        return false;
    }
    const CurrentAttempt::Hold held = m_context.holdAttemptInPlace();
    answer(prompt, false);
    runHeldRoads();
    return true;
}

bool AttemptDriver::sendResponseAgain()
{
    // The answers of the engine's current prompt again.
    ConnectPromptInfo prompt = m_context.getConnectPromptInfo();
    m_context.resetConnectPromptPasswordData();
    const bool sent = sendResponse(prompt);
    prompt.clearPasswordData();
    return sent;
}

long AttemptDriver::resendAuthPollRequest()
{
    const RoadHold road(m_context.road());
    const StepOutcome outcome = run(
        [this]
        {
            StepOutcome polled = m_sso.resendAuthPollRequest(attempt());
            if (!polled.is(StepId::ExamineReply))
            {
                return polled;
            }
            // A failed examination of the poll's reply ends the browser login.
            StepOutcome examined = examine();
            return examined.isFailed() ? m_sso.endFailedPoll(attempt()) : examined;
        });
    runHeldRoads();
    return outcome.status();
}

long AttemptDriver::setNewTunnelGroup(const std::string& group)
{
    // The attempt in place, read through a share of it (its thread may replace it
    // meanwhile).
    const std::shared_ptr<Attempt> inPlace = m_context.shareAttempt();
    if (!RequestSetup::takesTunnelGroupChange(*inPlace))
    {
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    if (inPlace->isAuthenticated())
    {
        VQC_LOG_DEBUG('W', "The secure gateway has authenticated the attempt; the tunnel group %s is refused.",
                      group.c_str());
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    std::shared_ptr<RequestCancel> request = inPlace->shareRequest();
    const bool stopped = request->isStopped();
    GroupChange change{group, std::move(request), stopped};
    CTestPoints::reach("AttemptDriver.groupChosen");
    if (!m_context.isUsingEventModel())
    {
        return changeOnThisThread(change, inPlace->connectionType() == Attempt::kConnectionTypeSsl);
    }
    // The manager's thread makes it; a wait of that request's road for the user's
    // answer ends with the event. The change kept and its event go together, so the
    // event handled next takes the newest change.
    const std::lock_guard<std::mutex> guard(m_chosenGroupLock);
    std::shared_ptr<RequestCancel> chosenFor = change.request;
    m_chosenGroup = std::move(change);
    if (!m_events.activate(ConnectEvents::EVENT_TUNNEL_GROUP_CHOSEN, std::move(chosenFor)))
    {
        m_chosenGroup.reset();
        return CONNECTMGR_ERROR_UNKNOWN;
    }
    return 0;
}

long AttemptDriver::changeOnThisThread(GroupChange change, bool restarts)
{
    {
        const RoadHold road(m_context.road(), std::chrono::steady_clock::now());
        if (road.held())
        {
            // Made as it was chosen: nothing has moved on since.
            const CurrentAttempt::Hold held = m_context.holdAttemptInPlace();
            return changeTunnelGroup(change);
        }
    }
    if (!restarts || change.stoppedWhenChosen || hasMovedOn(change))
    {
        return changeOnceTheRoadReturned(change);
    }
    // The change restarts the request, whose road still runs on another thread:
    // that road is stopped, and the restart is a new request.
    VQC_LOG_DEBUG('I', "Connect request %llu is superseded by the tunnel group %s.",
                  static_cast<unsigned long long>(change.request->requestId()), change.group.c_str());
    change.request->stop();
    change.stoppedWhenChosen = true;
    const long status = changeOnceTheRoadReturned(change);
    // Whatever became of the change, the request it stopped is closed once its road
    // returned (the restart closed it already): no later connect is refused for it.
    const std::shared_ptr<RequestCancel> stopped = change.request;
    const RoadHold road = m_context.holdRoadOrLeave([this, stopped] { m_context.closeRequest(*stopped); });
    if (road.held())
    {
        m_context.closeRequest(*stopped);
    }
    return status;
}

long AttemptDriver::changeOnceTheRoadReturned(const GroupChange& change)
{
    const RoadHold road = holdRoadWithinTheBound();
    if (!road.held())
    {
        VQC_LOG_DEBUG('W', "The road of another thread did not return in time; the tunnel group %s is not changed to.",
                      change.group.c_str());
        return CONNECTMGR_ERROR_UNKNOWN;
    }
    const CurrentAttempt::Hold held = m_context.holdAttemptInPlace();
    if (hasMovedOn(change))
    {
        VQC_LOG_DEBUG('W', "The request the tunnel group %s was chosen for has moved on; the change is refused.",
                      change.group.c_str());
        return CONNECTMGR_ERROR_UNKNOWN;
    }
    return changeTunnelGroup(change);
}

void AttemptDriver::changeToChosenGroup()
{
    // A wait for the user's answer that this event ended is over, whatever becomes
    // of the change.
    attempt().setGroupChangePending(false);
    const std::optional<GroupChange> change = takeChosenGroup();
    if (!change.has_value())
    {
        // A later change's event made the newest one already.
        return;
    }
    if (hasMovedOn(*change))
    {
        VQC_LOG_DEBUG('W', "The request the tunnel group %s was chosen for has moved on; the change is dropped.",
                      change->group.c_str());
        CTestPoints::reach("AttemptDriver.groupChangeDropped");
        return;
    }
    if (const long status = changeTunnelGroup(*change); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::setNewTunnelGroup", status, nullptr, nullptr);
    }
}

std::optional<AttemptDriver::GroupChange> AttemptDriver::takeChosenGroup()
{
    const std::lock_guard<std::mutex> guard(m_chosenGroupLock);
    return std::exchange(m_chosenGroup, std::nullopt);
}

bool AttemptDriver::hasMovedOn(const GroupChange& change)
{
    if (m_context.placeOf(*change.request) != AttemptContext::RecordPlace::InPlace)
    {
        return true;
    }
    if (change.request->isStopped() && !change.stoppedWhenChosen)
    {
        return true;
    }
    if (m_context.shareAttempt()->isAuthenticated())
    {
        return true;
    }
    const STATE agentState = m_context.getAgentState();
    return agentState != STATE_DISCONNECTED && agentState != STATE_AUTHENTICATING;
}

long AttemptDriver::changeTunnelGroup(const GroupChange& change)
{
    const RoadHold road(m_context.road());
    CTestPoints::reach("AttemptDriver.changingTunnelGroup");
    const StepOutcome changed = m_requestSetup.setNewTunnelGroup(attempt(), change.group);
    const StepOutcome outcome = changed.kind() == StepOutcome::Kind::RestartAt ? restart(changed) : changed;
    return outcome.isFailed() ? outcome.status() : 0;
}

long AttemptDriver::connectToNextIkev2BackupHost()
{
    const RoadHold road(m_context.road());
    const StepOutcome outcome = connectToNextIkev2Backup();
    return outcome.isFailed() ? outcome.status() : 0;
}

long AttemptDriver::AttemptBackupServers(bool queue)
{
    // The engine asks on its own thread: the attempt it reads stays alive meanwhile.
    if (!hasIkev2BackupHosts())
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
    // A stopped attempt tries no backup host: its cancel or its end's clean-up ends it.
    return !m_context.shareAttempt()->isStopped() && m_ipsecRoad.hasIkev2BackupHosts();
}

long AttemptDriver::processAggAuthRequest(const UserAuthenticationTlv& request)
{
    const StepOutcome outcome = run([&] { return m_ipsecAnswers.processAggAuthRequest(attempt(), request); });
    if (outcome.isFailed())
    {
        return outcome.status();
    }
    if (outcome.isCancelled())
    {
        // No form of the gateway reaches the user after the cancel, and no answer
        // the document led to goes to it: the cancel's logout answers the agent.
        m_ipsecAnswers.forgetHeldReply();
        runHeldRoads();
        return 0;
    }
    const long status = m_ipsecAnswers.sendHeldReply();
    runHeldRoads();
    return status;
}

long AttemptDriver::processEapCredentials(const UserAuthenticationTlv& request)
{
    // No prompt reaches the user after the cancel.
    const StepOutcome outcome = run(
        [&]
        {
            const long status = m_ipsecAnswers.processEapCredentials(attempt(), request);
            return status == 0 ? StepOutcome::needsMore() : StepOutcome::failed(status);
        });
    runHeldRoads();
    return outcome.isFailed() ? outcome.status() : 0;
}

long AttemptDriver::processCertThumbprintRequest(const UserAuthenticationTlv& request)
{
    // The candidates and the remembered certificate stay as they are.
    return answerAgent([&] { return m_ipsecCerts.processCertThumbprintRequest(request); },
                       [this] { return m_replies.sendCertThumbprintFailureResponseToAgent(kCancelledRequest, false); });
}

long AttemptDriver::processAggAuthCertThumbprintRequest(const UserAuthenticationTlv& request)
{
    return answerAgent([&] { return m_ipsecCerts.processAggAuthCertThumbprintRequest(request); },
                       [this] { return m_replies.sendCertThumbprintFailureResponseToAgent(kCancelledRequest, true); });
}

long AttemptDriver::processCertSigningRequest(const UserAuthenticationTlv& request)
{
    // No key's PIN prompt.
    return answerAgent([&] { return m_ipsecCerts.processCertSigningRequest(request); },
                       [this] { return m_replies.sendCertSigningFailureResponseToAgent(kCancelledRequest); });
}

long AttemptDriver::processServerCertRequest(const UserAuthenticationTlv& request)
{
    // No question about the gateway's certificate: the agent is told it is not
    // accepted.
    return answerAgent([&] { return m_ipsecCerts.processServerCertRequest(request); },
                       [this] { return m_replies.sendServerCertResponseToAgent(kCancelledRequest); });
}

long AttemptDriver::processAuthCompleteRequest(const UserAuthenticationTlv& request)
{
    // No "Establishing VPN session..." notice, no banner, no updates: the agent is
    // told that no tunnel is to come up.
    return answerAgent([&] { return m_completion.processAuthCompleteRequest(request); },
                       [this] { return m_replies.sendAuthCompleteResponseToAgent(kCancelledRequest); });
}

long AttemptDriver::answerAgent(const std::function<long()>& handle, const std::function<long()>& refuse)
{
    bool handled = false;
    const StepOutcome outcome = run(
        [&]
        {
            handled = true;
            const long status = handle();
            return status == 0 ? StepOutcome::done() : StepOutcome::failed(status);
        });
    if (!handled)
    {
        return refuse();
    }
    return outcome.isFailed() ? outcome.status() : 0;
}

// ---------------------------------------------------------------------------
// The steps in their order

StepOutcome AttemptDriver::run(const std::function<StepOutcome()>& first, Steps steps, ConnectPromptInfo* answering)
{
    std::optional<StepOutcome> outcome;
    while (true)
    {
        if (isStopped())
        {
            return StepOutcome::cancelled();
        }
        if (!outcome.has_value())
        {
            outcome = first();
            continue;
        }
        switch (outcome->kind())
        {
        case StepOutcome::Kind::Next:
            if (steps == Steps::OfTheReply && !outcome->is(StepId::OutcomeOfReply) &&
                !outcome->is(StepId::AnswerPrompt))
            {
                return *outcome;
            }
            outcome = runStep(*outcome, answering);
            break;
        case StepOutcome::Kind::RestartAt:
            if (steps == Steps::OfTheReply)
            {
                return *outcome;
            }
            outcome = restart(*outcome);
            break;
        case StepOutcome::Kind::Cancel:
            // The step asks for its request's cancel, which ends the road.
            cancel(*outcome);
            return StepOutcome::cancelled(outcome->status());
        default:
            return *outcome;
        }
    }
}

StepOutcome AttemptDriver::runStep(const StepOutcome& next, ConnectPromptInfo* answering)
{
    switch (next.step())
    {
    case StepId::ConnectSsl:
        return connectSsl(next.host(), next.notifyAgent(), next.aggAuthVersion());
    case StepId::ReconnectSsl:
        return m_sslRoad.reconnect(attempt(), next.host(), next.aggAuthVersion());
    case StepId::ReconnectForAnswers:
        return reconnectForAnswers(next.host());
    case StepId::ConnectIpsec:
        return m_ipsecRoad.connectIkev2(attempt(), next.host(), false, next.notifyAgent());
    case StepId::NextIkev2Backup:
        return nextIkev2Backup();
    case StepId::ExamineReply:
        return examine();
    case StepId::OutcomeOfReply:
        return m_outcome.processAuthenticationOutcome(attempt(), next.prompt(), next.replyType());
    case StepId::SendAnswers:
        return sendAndExamine(next.onOpenConnection());
    case StepId::AnswerPrompt:
        // The answer's own road runs before the reply's run ends: a browser login's
        // poll keeps its pop-ups suppressed meanwhile.
        answer(*next.prompt(), next.answersTokenPage());
        return StepOutcome::done();
    default:
        break;
    }
    if (answering == nullptr)
    {
        // The steps of an answer are taken on the answer's road only.
        VQC_LOG_DEBUG('E', "Unexpected step %d on this road.", static_cast<int>(next.step()));
        return StepOutcome::failed(CONNECTMGR_ERROR_UNEXPECTED);
    }
    switch (next.step())
    {
    case StepId::AnswerLocally:
        return m_localAnswers.answerLocally(attempt(), *answering);
    case StepId::SendToGateway:
        return m_answers.sendToGateway(attempt(), *answering);
    default:
        return m_localAnswers.startLocalEnrollment(attempt(), *answering);
    }
}

StepOutcome AttemptDriver::connectSsl(const std::string& host, bool notifyAgent, int aggAuthVersion)
{
    return examineSent(m_sslRoad.connect(attempt(), host, notifyAgent),
                       StepOutcome::reconnectSsl(host, aggAuthVersion));
}

StepOutcome AttemptDriver::examineSent(StepOutcome sent, StepOutcome reconnect)
{
    if (!sent.is(StepId::ExamineReply))
    {
        // Nothing was sent: the step ends without a reply to examine.
        return sent;
    }
    StepOutcome outcome = examine();
    if (outcome.isFailed())
    {
        VQC_LOG_DEBUG('E', "ConnectMgr::processIfcData failed");
        return outcome;
    }
    // A new connection the reply asks for is made once the run has seen that the
    // request goes on: the conversation a cancel logs out through stays till then.
    return attempt().data().getReconnect() ? reconnect : outcome;
}

StepOutcome AttemptDriver::examine()
{
    const StepOutcome outcome = run([this] { return m_replyLoop.examineReply(attempt()); }, Steps::OfTheReply);
    if (outcome.isCancelled())
    {
        // The request was cancelled while the gateway answered (or its request was
        // ended by the cancel): the reply, or its failure, is not the user's news.
        // The request went with aggregate authentication or not, which decides
        // whether the cancel logs the gateway's session out.
        attempt().aggAuth().setAggAuthMarker(attempt().data().getAggAuthMarker());
    }
    m_replyLoop.endRun();
    return outcome;
}

StepOutcome AttemptDriver::sendAndExamine(bool onOpenConnection)
{
    const StepOutcome sent = m_answers.sendAnswers(attempt(), onOpenConnection);
    // The host the answers reached, read before the examination may end the attempt
    // or move it to another host.
    const std::string url = attempt().data().getURL();
    const StepOutcome outcome =
        examineSent(sent, StepOutcome::reconnectForAnswers(attempt().data().getURLObject().getHostFragment()));
    return sent.is(StepId::ExamineReply) && outcome.isFailed()
               ? StepOutcome::failedAt(url, outcome.status(), outcome.clearsPopups())
               : outcome;
}

StepOutcome AttemptDriver::reconnectForAnswers(const std::string& sentTo)
{
    // The reply asks for a new connection: the SSL road from the host of the
    // attempt's URL, with the agent told of it when the attempt moved from the host
    // the answers went to because that one could not be reached. A retry on the
    // same host's second address is no move, whatever host the attempt stands on.
    attempt().setConnectIfc(nullptr);
    const std::string host = attempt().data().getURLObject().getHostFragment();
    const bool moved = host != sentTo && attempt().data().getResponseType() == ConnectIfcData::RT_HOST_UNREACHABLE;
    const StepOutcome sent = m_sslRoad.connect(attempt(), host, moved);
    if (!moved)
    {
        // The new connection to the same gateway sent what the attempt held: the
        // answers again to its second address when they never reached the first,
        // none after an empty reply (they went with the request that got it). A
        // host the attempt moved to gets an init document and none of them.
        Answers::forgetSentAnswers(attempt());
    }
    const StepOutcome outcome = examineSent(sent, StepOutcome::reconnectSsl(host, AGGAUTH_VERSION_1));
    if (outcome.isFailed())
    {
        VQC_LOG_DEBUG('E', "ConnectMgr::connect failed");
    }
    return outcome;
}

void AttemptDriver::answer(ConnectPromptInfo& prompt, bool tokenPage)
{
    // An answer that comes after the cancel is not the gateway's: the run takes no
    // step of it.
    const StepOutcome outcome = run(
        [&]
        {
            return attempt().connectionType() == Attempt::kConnectionTypeIpsec && !prompt.isCanceled()
                       ? m_ipsecAnswers.sendResponseIkev2(attempt(), prompt, tokenPage)
                       : m_answers.sendResponse(attempt(), prompt, tokenPage);
        },
        Steps::All, &prompt);
    if (outcome.isFailed())
    {
        m_teardown.reportFailedAttempt(attempt().hosts().getConnectHost(), outcome.host());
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
    const StepOutcome outcome = run([this] { return m_ipsecRoad.connectToNextIkev2BackupHost(attempt()); });
    if (outcome.isFailed())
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
    // after this, ends the restarted attempt too. A request that has ended or was
    // stopped (its end's clean-up cancels it; a tunnel-group change stops the road
    // it supersedes) is not taken up again: a new one starts.
    std::shared_ptr<RequestCancel> request = attempt().shareRequest();
    if (request != m_context.currentRequest() || !m_context.isRequestOpen() || request->isStopped())
    {
        VQC_LOG_DEBUG('I', "Connect request %llu has ended: the restart is a new request.",
                      static_cast<unsigned long long>(request->requestId()));
        request = nullptr;
    }
    m_context.closeRequest(attempt().request());
    return connectRequest(restartAt.host(), m_context.isUsingEventModel(), restartAt.newRequest(), std::move(request))
               ? StepOutcome::done()
               : StepOutcome::failed(CONNECTMGR_ERROR_UNKNOWN);
}

void AttemptDriver::cancel(const StepOutcome& cancel)
{
    if (const long status = m_cancel.cancelRequest(attempt().shareRequest(), cancel.defer()); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
    }
}

CThreadDrive::Hold AttemptDriver::holdRoadWithinTheBound()
{
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kRoadWaitLimit;
    CTestPoints::reach("AttemptDriver.roadWaitBegun");
    return RoadHold(m_context.road(), deadline);
}

bool AttemptDriver::runTakenAttempt(const RequestIntake::Run& run)
{
    const RoadHold road(m_context.road());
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

/*
 * Builds the value by which a step tells the manager's drive what follows. Each factory fixes the
 * kind and step through the private constructor, then fills in what that kind carries; the rest
 * keeps its defaults. Several kinds share one flag and one host string, so a reader must check
 * kind() or is() before trusting an accessor.
 */
#include "Api/ConnectMgr/Attempt/StepOutcome.h"

#include <utility>

StepOutcome StepOutcome::needsMore()
{
    // The step is only a filler here: is() also requires Kind::Next, so it does not match
    // ExamineReply for this outcome.
    return {Kind::NeedsMore, StepId::ExamineReply};
}

StepOutcome StepOutcome::done()
{
    return {Kind::Done, StepId::ExamineReply};
}

StepOutcome StepOutcome::failed(long status, bool clearsPopups)
{
    StepOutcome outcome(Kind::Failed, StepId::ExamineReply);
    outcome.m_status = status;
    outcome.m_flag = clearsPopups;
    return outcome;
}

StepOutcome StepOutcome::failedAt(std::string url, long status, bool clearsPopups)
{
    StepOutcome outcome = failed(status, clearsPopups);
    // The host field carries a whole URL for a failure.
    outcome.m_host = std::move(url);
    return outcome;
}

StepOutcome StepOutcome::of(bool ok)
{
    // A false ok gives status 0 and leaves the flag false, so a step with a status to report calls
    // failed() itself.
    return ok ? done() : failed();
}

StepOutcome StepOutcome::restartAt(std::string host, bool newRequest)
{
    StepOutcome outcome(Kind::RestartAt, StepId::ExamineReply);
    outcome.m_host = std::move(host);
    outcome.m_flag = newRequest;
    return outcome;
}

StepOutcome StepOutcome::restartForGroup(std::string host, std::string group)
{
    // False keeps the same request going: newRequest() then reads false.
    StepOutcome outcome = restartAt(std::move(host), false);
    outcome.m_group = std::move(group);
    return outcome;
}

StepOutcome StepOutcome::cancel(bool defer, long status)
{
    StepOutcome outcome(Kind::Cancel, StepId::ExamineReply);
    outcome.m_flag = defer;
    outcome.m_status = status;
    return outcome;
}

StepOutcome StepOutcome::cancelled(long status)
{
    StepOutcome outcome(Kind::Cancelled, StepId::ExamineReply);
    outcome.m_status = status;
    return outcome;
}

StepOutcome StepOutcome::next(StepId step)
{
    // Host, flag and version stay at their defaults: next(StepId::ConnectSsl) would carry an empty
    // host and version 0, so steps with arguments have their own factories.
    return {Kind::Next, step};
}

StepOutcome StepOutcome::connectSsl(std::string host, bool notifyAgent, int aggAuthVersion)
{
    StepOutcome outcome(Kind::Next, StepId::ConnectSsl);
    outcome.m_host = std::move(host);
    outcome.m_flag = notifyAgent;
    outcome.m_aggAuthVersion = aggAuthVersion;
    return outcome;
}

StepOutcome StepOutcome::reconnectSsl(std::string host, int aggAuthVersion)
{
    // The flag stays false, so notifyAgent() reads false on a reconnect.
    StepOutcome outcome(Kind::Next, StepId::ReconnectSsl);
    outcome.m_host = std::move(host);
    outcome.m_aggAuthVersion = aggAuthVersion;
    return outcome;
}

StepOutcome StepOutcome::reconnectForAnswers(std::string host)
{
    StepOutcome outcome(Kind::Next, StepId::ReconnectForAnswers);
    outcome.m_host = std::move(host);
    return outcome;
}

StepOutcome StepOutcome::connectIpsec(std::string host, bool notifyAgent)
{
    StepOutcome outcome(Kind::Next, StepId::ConnectIpsec);
    outcome.m_host = std::move(host);
    outcome.m_flag = notifyAgent;
    return outcome;
}

StepOutcome StepOutcome::outcomeOfReply(std::shared_ptr<ConnectPromptInfo> prompt, ConnectIfcData::ResponseType type)
{
    StepOutcome outcome(Kind::Next, StepId::OutcomeOfReply);
    outcome.m_pPrompt = std::move(prompt);
    // Without this, replyType() would read RT_CONNECTED, the default.
    outcome.m_replyType = type;
    return outcome;
}

StepOutcome StepOutcome::sendAnswers(bool onOpenConnection)
{
    StepOutcome outcome(Kind::Next, StepId::SendAnswers);
    outcome.m_flag = onOpenConnection;
    return outcome;
}

StepOutcome StepOutcome::answerPrompt(std::shared_ptr<ConnectPromptInfo> prompt, bool tokenPage)
{
    StepOutcome outcome(Kind::Next, StepId::AnswerPrompt);
    outcome.m_pPrompt = std::move(prompt);
    outcome.m_flag = tokenPage;
    return outcome;
}

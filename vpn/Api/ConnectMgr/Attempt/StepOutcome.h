#pragma once

#include <memory>
#include <string>

#include "Api/Gateway/ConnectIfcData.h"

class ConnectPromptInfo;

// The steps an attempt may go on with, as a step names them in its outcome; the
// manager's drive runs the one named.
enum class StepId
{
    // The SSL road from the connect-host notice and the first request.
    ConnectSsl,
    // The SSL road again on the new connection the reply asked for (another
    // address, host or document).
    ReconnectSsl,
    // The new connection the reply to the answers asked for: the SSL road from the
    // host of the attempt's URL (the answers went to the step's host).
    ReconnectForAnswers,
    // The IPsec road from the connect-host notice and the start parameters.
    ConnectIpsec,
    // The IPsec road's next backup host.
    NextIkev2Backup,
    // The examination of the gateway's last reply.
    ExamineReply,
    // What an accepted reply leads to (its prompt and class).
    OutcomeOfReply,
    // The user's answer: taken here instead of by the gateway, or else sent.
    AnswerLocally,
    SendToGateway,
    // The user chose the gateway's certificate authority.
    StartLocalEnrollment,
    // The prepared request to the gateway, and the examination of its reply.
    SendAnswers,
    // A reply's prompt answered without the user (a token page, a browser login).
    AnswerPrompt,
};

// What a step of an attempt leads to, returned to the manager's drive, which
// acts on it: the attempt waits (for the user or the agent), ended in an orderly
// way, failed (the road reports and ends it), starts again at a host, goes on
// with another step now, or asks for its request's cancel. Cancelled is the
// drive's own: the road ended because its request was cancelled, whatever its
// last step gave; the cancel's work ends the attempt and reports it.
class StepOutcome
{
public:
    enum class Kind
    {
        NeedsMore,
        Done,
        Failed,
        RestartAt,
        Next,
        Cancel,
        Cancelled
    };

    // A prompt went to the user, or the agent is to answer.
    static StepOutcome needsMore();
    static StepOutcome done();
    // status (0 when the step has none) is what the road's caller is told;
    // clearsPopups: the end of the attempt shows the connection-error pop-ups again.
    static StepOutcome failed(long status = 0, bool clearsPopups = false);
    // failed(status, clearsPopups) after the gateway at url answered: the failure is
    // reported for that host, which a redirect or a backup host may have made
    // another than the one configured.
    static StepOutcome failedAt(std::string url, long status = 0, bool clearsPopups = false);
    // done() when ok, else failed().
    static StepOutcome of(bool ok);
    // The request starts again for host (a new request, or the same one).
    static StepOutcome restartAt(std::string host, bool newRequest);
    // The same request starts again for host after a tunnel-group change: its next
    // attempt keeps what this one settled, with group (when not empty) asked for.
    static StepOutcome restartForGroup(std::string host, std::string group);
    // The request is cancelled, with defer as the cancel's own flag; status is
    // what the road's caller is told.
    static StepOutcome cancel(bool defer, long status = 0);
    // The road ended because its request was cancelled; status (that of a cancel a
    // step asked for) is what the road's caller is told.
    static StepOutcome cancelled(long status = 0);
    // Another step, without arguments of its own.
    static StepOutcome next(StepId step);
    static StepOutcome connectSsl(std::string host, bool notifyAgent, int aggAuthVersion);
    // The SSL road from host goes on a new connection (ReconnectSsl).
    static StepOutcome reconnectSsl(std::string host, int aggAuthVersion);
    // The new connection the reply to the answers sent to host asked for
    // (ReconnectForAnswers).
    static StepOutcome reconnectForAnswers(std::string host);
    static StepOutcome connectIpsec(std::string host, bool notifyAgent);
    static StepOutcome outcomeOfReply(std::shared_ptr<ConnectPromptInfo> prompt, ConnectIfcData::ResponseType type);
    static StepOutcome sendAnswers(bool onOpenConnection);
    static StepOutcome answerPrompt(std::shared_ptr<ConnectPromptInfo> prompt, bool tokenPage);

    Kind kind() const { return m_kind; }
    bool isFailed() const { return m_kind == Kind::Failed; }
    bool isCancelled() const { return m_kind == Kind::Cancelled; }
    // Whether this is the step given.
    bool is(StepId step) const { return m_kind == Kind::Next && m_step == step; }
    StepId step() const { return m_step; }
    long status() const { return m_status; }
    bool clearsPopups() const { return m_flag; }
    bool defer() const { return m_flag; }
    // RestartAt, ConnectSsl, ReconnectSsl, ReconnectForAnswers, ConnectIpsec; of a
    // failure, the URL it is reported for (empty: the configured host).
    const std::string& host() const { return m_host; }
    bool newRequest() const { return m_flag; }
    // RestartAt of a tunnel-group change: the group asked for, empty for none.
    const std::string& group() const { return m_group; }
    bool notifyAgent() const { return m_flag; }
    int aggAuthVersion() const { return m_aggAuthVersion; }
    bool onOpenConnection() const { return m_flag; }
    // OutcomeOfReply, AnswerPrompt.
    const std::shared_ptr<ConnectPromptInfo>& prompt() const { return m_pPrompt; }
    ConnectIfcData::ResponseType replyType() const { return m_replyType; }
    bool answersTokenPage() const { return m_flag; }

private:
    StepOutcome(Kind kind, StepId step) : m_kind(kind), m_step(step) {}

    Kind m_kind;
    StepId m_step;
    // The one flag of the kind or step (see the accessors).
    bool m_flag = false;
    long m_status = 0;
    std::string m_host;
    std::string m_group;
    int m_aggAuthVersion = 0;
    std::shared_ptr<ConnectPromptInfo> m_pPrompt;
    ConnectIfcData::ResponseType m_replyType = ConnectIfcData::RT_CONNECTED;
};

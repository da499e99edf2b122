#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Api/ConnectMgr/Attempt/RequestIntake.h"
#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Common/Foundation/Utility/CThreadDrive.h"

class AgentReplies;
class Answers;
class Attempt;
class AttemptContext;
class AttemptPosture;
class AuthenticationOutcome;
class CancelAndLogout;
class ConnectEvents;
class ConnectPromptInfo;
class ConnectRequest;
class IpsecAnswers;
class IpsecCertificates;
class IpsecCompletion;
class IpsecRoad;
class LocalAnswers;
class ReplyLoop;
class RequestCancel;
class RequestSetup;
class SingleSignOn;
class SslRoad;
class UserAuthenticationTlv;

// The steps of the attempts in their order, and what their outcomes lead to: the
// manager's drive. Each road starts at one of the entries below and runs its steps
// one after the other, each named by the outcome of the step before, until one
// waits, ends, fails or cancels; the road then applies its own end (a failed
// connect is reported, a failed answer also resets the attempt's objects, a failed
// poll cancels the request). A restart takes the request again through this
// drive (queued with the event model, at once otherwise), as the same request; a
// cancel a step asks for goes to the cancel of the attempt's request, which only
// the manager and this drive call. Every road runs its steps through run, the one
// place where a cancel stops a road: once the attempt's request is cancelled (by
// the user, on any thread), no further step runs and the road ends Cancelled,
// whatever its last step gave (a gateway request the cancel ended, a prompt, a
// relayed form, a backup host to try): it is the cancel's to end and report, not
// a failure, and nothing of it reaches the user.
//
//   connect:  set-up -> SSL road (notice, request) -> examine -> outcome of reply
//             [-> answer without the user] -> (new connection -> SSL road ...)
//             set-up -> IPsec road (notice, start parameters) [-> next backup host]
//   answer:   IPsec answer | answer -> local answer | send -> examine ...
//   poll:     poll -> examine [-> failed poll]
//   agent:    relayed document [-> answer without the user] -> held reply
//             EAP request | certificate request | auth-complete (one step each)
//
// Every user-authentication request of the agent runs through this drive, so
// nothing of one reaches the user once its request is cancelled (no form, prompt,
// certificate question, notice or banner). What the agent gets then: a relayed
// document or an EAP request no answer of its own (the cancel's logout answers the
// pending request, its disconnect ends the agent's exchange); a certificate or
// auth-complete request, which the agent waits for, the failure of its kind with
// the cancel's status.
//
// The thread that drives a road works on the attempt alone (AttemptContext::road,
// and the table at the top of ConnectMgr.h): with the event model that is the
// manager's thread; without it, a connect, an answer or a tunnel-group change
// waits for another thread's road at most kRoadWaitLimit and runs its own
// road on its own thread, and what ends or answers the attempt in place (a cancel
// at once, the clean-up of an end, the agent's messages) takes the road at once
// or leaves its work to the road, whose thread does it as the road ends. The
// agent's roads run under the road of the agent's message (ConnectMgr).
class AttemptDriver
{
public:
    AttemptDriver(AttemptContext& context, ConnectRequest& request, RequestIntake& intake, ConnectEvents& events,
                  AttemptPosture& posture, Teardown& teardown, CancelAndLogout& cancel, RequestSetup& requestSetup,
                  SslRoad& sslRoad, IpsecRoad& ipsecRoad, ReplyLoop& replyLoop, AuthenticationOutcome& outcome,
                  Answers& answers, LocalAnswers& localAnswers, SingleSignOn& sso, IpsecAnswers& ipsecAnswers,
                  AgentReplies& replies, IpsecCertificates& ipsecCerts, IpsecCompletion& completion);
    AttemptDriver(const AttemptDriver&) = delete;
    AttemptDriver& operator=(const AttemptDriver&) = delete;

    // The longest a call waits for another thread's road: what a stopped road may
    // still take, its request's logout (Teardown::kLogoutLimit) and the work after
    // it, with a margin for a loaded machine.
    static constexpr std::chrono::milliseconds kRoadWaitLimit =
        Teardown::kLogoutLimit + std::chrono::milliseconds{1250};

    // Takes a request (RequestIntake::take; continuing: the record of the request
    // a restart goes on with); without the event model its attempt runs at once,
    // on this thread, once a road of another thread has returned: false when
    // refused, not queued, when that road did not return within kRoadWaitLimit,
    // or when the attempt failed.
    bool connectRequest(const std::string& host, bool useEventModel, bool newRequest,
                        std::shared_ptr<RequestCancel> continuing = nullptr);
    // The request of record starts with a new attempt in place of the last one (on
    // the manager's thread, or on the caller's without the event model), handed
    // what the request was taken with; newRequest is false when the attempt goes
    // on with the request of the one before (a tunnel-group change, a reconnect).
    void beginAttempt(bool newRequest, std::shared_ptr<RequestCancel> request);
    // The connect road for host; a failure is reported (reportFailedAttempt) and
    // gives CONNECTMGR_ERROR_UNEXPECTED.
    [[nodiscard]] long initiateConnect(const std::string& host, bool newRequest);
    // One examination of the gateway's last reply with what it leads to; false
    // when the attempt failed there.
    bool processIfcData();
    // The answer road: the user's answers to the prompt go to the gateway (or the
    // agent), and its reply is examined; an attempt that fails there is reported
    // and ended. False, with nothing sent, when a road of another thread did not
    // return within kRoadWaitLimit.
    bool sendResponse(ConnectPromptInfo& prompt);
    // The answers of the engine's current prompt go again (its password values
    // are then wiped); false as for sendResponse.
    bool sendResponseAgain();
    // The poll road of a browser login; its status.
    [[nodiscard]] long resendAuthPollRequest();
    // A tunnel group the user chose for the attempt in place (the application's
    // thread). Without aggregate authentication, or once the gateway authenticated
    // the attempt, it is refused at once (CONNECTMGR_ERROR_UNEXPECTED). With the
    // event model the change is kept for the manager's thread, in place of one
    // chosen before and not yet made (the newest is the one made), with its event
    // (EVENT_TUNNEL_GROUP_CHOSEN, carrying the record of the request it was chosen
    // for): 0 once queued, CONNECTMGR_ERROR_UNKNOWN when it cannot be. Without it
    // the change is made on this thread, its status; when another thread's road
    // runs, a change that restarts the request stops that road first (the restart
    // is then a new request, and the stopped request is closed once its road
    // returned, whatever becomes of the change), and the road is waited for at
    // most kRoadWaitLimit: CONNECTMGR_ERROR_UNKNOWN when it did not return, or
    // when the request has moved on meanwhile.
    [[nodiscard]] long setNewTunnelGroup(const std::string& group);
    // The event of a tunnel group chosen (the manager's thread): the newest change
    // kept is made, unless its request has moved on since it was chosen (a failure
    // is logged); the mark of a wait for the user's answer that the event ended
    // goes either way.
    void changeToChosenGroup();
    // The IPsec road's next backup host (the event's, or at once); its status.
    [[nodiscard]] long connectToNextIkev2BackupHost();
    // Moves the IPsec attempt to its next backup host: with queue as an event for
    // the manager's thread (0 once queued, CONNECTMGR_ERROR_UNKNOWN when it cannot
    // be), otherwise at once, with the status of that attempt.
    // CONNECTMGR_ERROR_NO_BACKUP_HOSTS when none is left.
    [[nodiscard]] long AttemptBackupServers(bool queue);
    bool hasIkev2BackupHosts();
    // The agent's relayed gateway document: what it leads to, then the reply held
    // for the agent; the status.
    [[nodiscard]] long processAggAuthRequest(const UserAuthenticationTlv& request);
    // The agent's request for EAP credentials: the prompt for the user, unless the
    // request was cancelled; the status.
    [[nodiscard]] long processEapCredentials(const UserAuthenticationTlv& request);
    // The agent's certificate requests (IpsecCertificates) and its auth-complete
    // request (IpsecCompletion), each one step that answers the agent; once the
    // request was cancelled the step does not run and the agent gets the failure of
    // the request's kind instead. The status of what ran.
    [[nodiscard]] long processCertThumbprintRequest(const UserAuthenticationTlv& request);
    [[nodiscard]] long processAggAuthCertThumbprintRequest(const UserAuthenticationTlv& request);
    [[nodiscard]] long processCertSigningRequest(const UserAuthenticationTlv& request);
    [[nodiscard]] long processServerCertRequest(const UserAuthenticationTlv& request);
    [[nodiscard]] long processAuthCompleteRequest(const UserAuthenticationTlv& request);

private:
    using RoadHold = CThreadDrive::Hold;

    Attempt& attempt();
    // Whether the attempt stopped (logged when so): its request was cancelled or
    // has ended, or a tunnel group chosen meanwhile superseded it. Its steps stop
    // there, and nothing goes to the gateway or the agent but what the cancel or
    // the end's clean-up sends.
    bool isStopped();
    // Which steps a run takes: all, or only what a reply leads to (its outcome and
    // the answer of its prompt), handing any other step back to its caller.
    enum class Steps
    {
        All,
        OfTheReply
    };
    // Runs first, then the steps the outcomes name and the restarts, until one
    // waits, ends or fails; a cancel a step asks for is made here. Before each step
    // it asks whether the attempt's request was cancelled: then the road ends
    // Cancelled (the status of a cancel a step asked for). answering is the prompt
    // of the answer road's steps (null on the other roads).
    StepOutcome run(const std::function<StepOutcome()>& first, Steps steps = Steps::All,
                    ConnectPromptInfo* answering = nullptr);
    StepOutcome runStep(const StepOutcome& next, ConnectPromptInfo* answering);
    // The SSL road from host: the notice and the request, the examination of the
    // reply, and the new connection it asks for as the next step (ReconnectSsl).
    StepOutcome connectSsl(const std::string& host, bool notifyAgent, int aggAuthVersion);
    // One examination of the gateway's reply with what it leads to, then the end
    // of its run.
    StepOutcome examine();
    // The examination of the reply to what the step before sent (when it sent
    // anything; the examination's failure logged), and reconnect as the next step
    // when the reply asks for a new connection.
    StepOutcome examineSent(StepOutcome sent, StepOutcome reconnect);
    // The prepared request and its reply's examination, and the new connection the
    // reply asks for as the next step (ReconnectForAnswers). A request that could
    // not be made ends it unexamined.
    StepOutcome sendAndExamine(bool onOpenConnection);
    // The new connection the reply to the answers sent to sentTo asked for: the SSL
    // road from the host of the attempt's URL, the agent told of that host when the
    // attempt moved to it because sentTo could not be reached. A request that could
    // not reach a gateway's first address goes again as it was, to its second one
    // (whatever host the attempt stands on), and its answers go once it is sent
    // (Answers::forgetSentAnswers); after an empty reply the new connection's
    // request carries none.
    StepOutcome reconnectForAnswers(const std::string& sentTo);
    // The answer road of a prompt (tokenPage: the automatic answer of a token page).
    void answer(ConnectPromptInfo& prompt, bool tokenPage);
    // The next IPsec backup host: queued with the event model, otherwise at once.
    StepOutcome nextIkev2Backup();
    StepOutcome connectToNextIkev2Backup();
    // A tunnel group chosen and not yet made: the group, the record of the request
    // of the attempt it was chosen on, and whether that request had stopped by then
    // or the change stopped it (the restart is then a new request).
    struct GroupChange
    {
        std::string group;
        std::shared_ptr<RequestCancel> request;
        bool stoppedWhenChosen = false;
    };
    // The change kept last, taken; none when none is kept.
    std::optional<GroupChange> takeChosenGroup();
    // Whether change's request has moved on since it was chosen: a newer request's
    // attempt took its place (AttemptContext::placeOf), it was cancelled or ended
    // since, the gateway authenticated its attempt, or the agent's state is no
    // longer DISCONNECTED or AUTHENTICATING (a tunnel came up).
    bool hasMovedOn(const GroupChange& change);
    // Without the event model: change made on this thread (restarts: it restarts
    // the request); see setNewTunnelGroup. A request the change stopped is closed
    // once its road returned, whatever became of the change.
    [[nodiscard]] long changeOnThisThread(GroupChange change, bool restarts);
    // The change made once another thread's road returned, within kRoadWaitLimit,
    // unless its request has moved on; its status (CONNECTMGR_ERROR_UNKNOWN when
    // not made).
    [[nodiscard]] long changeOnceTheRoadReturned(const GroupChange& change);
    // The change on the attempt in place, with the road held (the road a wait for
    // the user's answer ended for it is over); its status.
    [[nodiscard]] long changeTunnelGroup(const GroupChange& change);
    // The request taken again (RestartAt), with its record while it is open (a new
    // request once it has ended): done, or failed with CONNECTMGR_ERROR_UNKNOWN.
    StepOutcome restart(const StepOutcome& restartAt);
    // The cancel of the attempt's request that a step asked for.
    void cancel(const StepOutcome& cancel);
    // The road of an agent's request that one step answers: handle runs through
    // run (its status mapped to the step's outcome); when the request was cancelled
    // before it, refuse answers the agent instead. The status of whichever ran (0
    // when the request was cancelled while handle ran).
    [[nodiscard]] long answerAgent(const std::function<long()>& handle, const std::function<long()>& refuse);
    // The road, held at once when it is free or this thread holds it already, else
    // once another thread's road returns, within kRoadWaitLimit (a road returns
    // within it once its request was stopped); held() says whether. The test point
    // "AttemptDriver.roadWaitBegun" is reached once the bound is set.
    [[nodiscard]] RoadHold holdRoadWithinTheBound();
    // An attempt taken for the caller's thread runs; false when it failed.
    bool runTakenAttempt(const RequestIntake::Run& run);
    // What a road left for the caller's thread once it has ended: attempts taken
    // meanwhile (a certificate import's new connection), and the answers to send
    // again.
    void runHeldRoads();

    AttemptContext& m_context;
    ConnectRequest& m_request;
    RequestIntake& m_intake;
    ConnectEvents& m_events;
    AttemptPosture& m_posture;
    Teardown& m_teardown;
    CancelAndLogout& m_cancel;
    RequestSetup& m_requestSetup;
    SslRoad& m_sslRoad;
    IpsecRoad& m_ipsecRoad;
    ReplyLoop& m_replyLoop;
    AuthenticationOutcome& m_outcome;
    Answers& m_answers;
    LocalAnswers& m_localAnswers;
    SingleSignOn& m_sso;
    IpsecAnswers& m_ipsecAnswers;
    AgentReplies& m_replies;
    IpsecCertificates& m_ipsecCerts;
    IpsecCompletion& m_completion;
    // Guards the change kept, which is queued with its event under it (so the
    // event handled next finds the newest change); nothing else is called under it.
    std::mutex m_chosenGroupLock;
    std::optional<GroupChange> m_chosenGroup;
};

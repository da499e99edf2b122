#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Api/Surface/ClientIfc.h"
#include "Api/apiDoc/examples/CLI/CLISignalWatcher.h"
#include "Common/Foundation/Utility/SecureString.h"

// The longest a request may wait without ending, in milliseconds: the longest
// wait of a connection (three minutes for the tunnel after authentication) plus
// a margin. Test builds set a shorter bound.
#ifndef VQC_CLI_REQUEST_TIMEOUT_MS
#define VQC_CLI_REQUEST_TIMEOUT_MS 240000
#endif

// The request one run of the command-line client carries out.
enum RequestType : int
{
    REQ_CONNECT = 0,
    REQ_GROUPLIST = 1,
    REQ_STATE = 2,
    REQ_STATISTICS = 3,
    REQ_DISCONNECT = 4,
    REQ_END = 5
};

// The command-line client: issues one request through the API, prints what the
// callbacks report, and waits for queued events until a callback ends the request
// or the request has waited longer than the API ever lets it take. Callbacks run
// on the main thread inside ClientIfc::ProcessEvents; the API's threads only call
// EventAvailable, which wakes the main thread.
//
// SIGINT and SIGTERM interrupt the request (CLISignalWatcher): a connection
// attempt is cancelled through the API, once (the gateway session logged out, the
// agent told, a tunnel the agent is building taken down), a prompt of the connect
// request that comes after the signal is cancelled, never answered, and the run
// ends once the API reports the attempt's end, or kInterruptedWait after the
// signal. Once the tunnel is up, though (its CONNECTED delivered before the
// interrupt was acted on, or up when a connect request began), nothing of the
// run cancels it: no signal, and no prompt, which is left unanswered. The exit
// status of an interrupted attempt says what it left:
// - 128 plus the signal (130, 143) once the attempt has ended: the cancel was
//   asked for and its DISCONNECTED came with no request active (the API
//   reports it once the gateway and the agent heard of the cancel); a CONNECTED
//   that comes after the cancel was asked for is no end, the cancel takes that
//   tunnel down;
// - 0 when the tunnel came up before the interrupt was acted on (its CONNECTED
//   delivered before the cancel was asked for) and no DISCONNECTED followed it
//   among the states delivered with it: the interrupt came too late, no cancel is
//   asked for, and a line says so;
// - 1 when neither is known (the cancel's end did not come within its wait, or
//   the watcher's bound ended the process before it came), and when the attempt
//   failed by itself before the interrupt was acted on, or its tunnel went down
//   again (a DISCONNECTED after the CONNECTED).
// The watcher's last-resort exit uses the same status as far as it is settled
// (settle). A run interrupted before it started an attempt, or whose request
// starts none, ends with 128 plus the signal, as does a group request once the
// gateway's form came (the detach ends its attempt); but a connect made while a
// tunnel is up, which starts none and leaves that tunnel, ends with 0 when the
// tunnel goes to the host asked for and 1 otherwise, or when the interrupt came
// before that was known; and a state, statistics or disconnect request whose
// result was printed before the signal came ends with its own status (0).
class CLIClientImpl : public ClientIfc
{
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{VQC_CLI_REQUEST_TIMEOUT_MS};
    // How long an interrupted request waits for the API to report its end; the
    // watcher's bound leaves the rest for detaching.
    static constexpr std::chrono::milliseconds kInterruptedWait{1500};

    explicit CLIClientImpl(std::chrono::milliseconds requestTimeout = kRequestTimeout);
    ~CLIClientImpl() override;

    // Keeps the credentials for the prompt and starts the connection. The password
    // is taken by reference to a secure string and wiped by the caller's object; the
    // copy kept here for the gateway's forms is wiped once the request has ended.
    // While a tunnel is up no attempt is made: the request is met when the tunnel
    // goes to the host asked for, and refused with the reason otherwise.
    void connect(const std::string& host, const std::string& user, const SecureString<std::string>& password,
                 const std::string& group);
    // Asks for a connection that stops at the gateway's first form: a gateway that
    // authenticates without one has its session ended before any tunnel.
    void showGroups(const std::string& host);
    void disconnect();
    void getStats();
    void printHostList();
    void printDefaultHost();
    void SetRequestType(RequestType type);
    // Delivers events as they become available until the request has ended; false
    // when it timed out (reported). A refused connect still has its queued events
    // (the notices saying why) delivered once.
    bool ProcessEvents();
    // The connect request ended without a tunnel, or the group request without the
    // gateway's form: refused, or the attempt failed.
    bool connectFailed() const { return mb_connectFailed; }
    // From now on SIGINT and SIGTERM interrupt the request instead of ending the
    // process, and never end it afterwards: once this client is torn down, its exit
    // status decided, they are ignored (the profile listings, which change nothing,
    // keep the default).
    void watchSignals();
    // The signal that interrupted the run, 0 when none did.
    int interruptSignal() const { return m_pSignals != nullptr ? m_pSignals->signal() : 0; }
    // The status the run ends with, given its request's own (0, or 1 when it failed
    // or did not end): that status unless a signal interrupted the run, else what
    // the interrupt left (see the class). Says when the interrupt came too late.
    int exitStatus(int requestStatus);

    void StatsCB(VPNStats& stats) override;
    void StateCB(VPNState state, VPNSubState subState, std::string stateText) override;
    void BannerCB(const std::string& banner) override;
    void PreConnectReminderCB(const std::string& reminder) override;
    void NoticeCB(const std::string& notice, MessageType type, bool sensitive) override;
    void ExitNoticeCB(const std::string& notice, int exitCode) override;
    void ServiceReadyCB() override;
    void UserPromptCB(ConnectPromptInfo& prompt) override;
    void CertBlockedCB(const std::string& server) override;
    void CertWarningCB(const std::string& server, const std::list<std::string>& certErrors,
                       bool importAllowed) override;
    void EventAvailable() override;

private:
    // Fills the answers: user, password and group from the command line, the
    // certificate store's password and the proxy's credentials from standard input.
    // False when the input ended, or the run was interrupted, before an answer.
    bool setUserData(ConnectPromptInfo& prompt);
    // Whether the prompt is the one this client answered last, back again with the
    // gateway's authentication error or after an error notice: its answer was
    // refused. A prompt that only shows the state is never one.
    bool isRefusedAnswer(const ConnectPromptInfo& prompt) const;
    void printGroupList(ConnectPromptInfo& prompt);
    // Ends a connect request made while a tunnel was up: met when the tunnel goes
    // to the host asked for, failed with the reason otherwise.
    void endConnectWhileConnected(VPNStats& stats);
    // Readable once the run was interrupted; -1 while signals are not watched.
    int interruptFd() const;
    // On the watcher's thread: wakes the request's wait.
    void interrupt();
    // Ends an interrupted request: cancels the attempt; other requests just end.
    void stopRequest();
    // Cancels the attempt through the API, once.
    void requestCancel();
    // Ends a state, statistics or disconnect request once its result is printed:
    // unless a signal came before, the run ends with status 0 whatever signal comes
    // later.
    void endWithResult();
    // Tells the watcher the status the run ends with should it end the process.
    void settle(int status);
    // Says once that a signal came too late, when one came and the tunnel that came
    // up for the request is still up as far as the states delivered tell.
    void reportTooLate();

    static const std::string SEP;

    RequestType me_RequestType = REQ_END;
    std::string ms_user;
    SecureString<std::string> ms_pswd;
    std::string ms_group;
    // The entry names of the prompt answered last, and whether an error notice came
    // since (main thread only).
    std::list<std::string> ms_answeredPrompt;
    bool mb_errorSinceAnswer = false;
    // The host of a connect request made while a tunnel was up.
    std::string ms_requestedHost;
    // mtx guards mb_eventAvailable and mb_interrupted and goes with eventCondition;
    // it is never held while the API runs callbacks, so EventAvailable never waits
    // on the main thread.
    std::mutex mtx;
    std::condition_variable eventCondition;
    bool mb_eventAvailable = false;
    bool mb_interrupted = false;
    // Written and read on the main thread only.
    bool mb_exit = false;
    bool mb_ConnectingStateReceived = false;
    bool mb_connectFailed = false;
    bool mb_tunnelAlreadyUp = false;
    bool mb_proxyAnswered = false;
    bool mb_cancelRequested = false;
    // The attempt's CONNECTED came before any cancel (from then on nothing of the
    // run cancels and no prompt is answered); whether its tunnel is still up, as no
    // DISCONNECTED came after it; and whether a signal was reported too late for it.
    bool mb_tunnelCameUp = false;
    bool mb_tunnelStillUp = false;
    bool mb_tooLateReported = false;
    // "state" prints one state: the first that is reported.
    bool mb_statePrinted = false;
    std::chrono::milliseconds m_requestTimeout;
    // Last: its thread calls interrupt(), which uses the members above.
    std::unique_ptr<CLISignalWatcher> m_pSignals;
};

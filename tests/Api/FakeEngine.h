#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"

// The script of the engine test double: what it answers and how it behaves, and
// what it saw. One script for the process; tests reset it in their fixture.
struct FakeEngineScript
{
    enum class ConnectOutcome
    {
        Connected,     // CONNECTING, the prompt, and CONNECTED once the prompt is submitted
        AuthFailed,    // CONNECTING, the prompt, and DISCONNECTED once the prompt is submitted
        NoAnswer,      // nothing at all
        Untrusted,     // CONNECTING, the untrusted-certificate question, and DISCONNECTED once it is answered
        ProxyRefuses,  // CONNECTING, a proxy's credential prompt again after every answer, DISCONNECTED once cancelled
        ImportRefuses, // CONNECTING, the certificate import's password prompt, after every answer an error
                       // notice and the prompt again, DISCONNECTED once cancelled
        // The next five stop at CONNECTING; what comes next comes when the program
        // reaches kSignalPoint (its watcher has recorded a signal, and not yet woken
        // the request's wait).
        Held,                        // nothing more (the attempt waits for its cancel)
        PromptAtSignal,              // the prompt, and the point is left once it was submitted;
                                     // CONNECTED once answered
        ConnectedAtSignal,           // CONNECTED: the tunnel came up
        ConnectedWithPromptAtSignal, // CONNECTED with the state prompt of a quarantined
                                     // session, for one delivery
        ConnectedThenDownAtSignal    // CONNECTED, then DISCONNECTED, for one delivery
    };
    // What the engine's cancel does; each cancel is told as the notice "cancel asked".
    enum class CancelOutcome
    {
        Ends,          // the request ends: DISCONNECTED with no request active
        LateConnected, // CONNECTED (the tunnel came up meanwhile), then as Ends
        Silent,        // nothing
        Stuck          // never returns (within a bound far beyond any run's)
    };
    // The program's named point (CTestPoints) at which the at-signal outcomes act.
    static constexpr const char* kSignalPoint = "CLISignalWatcher.signalRecorded";

    // Behaviour.
    bool attachSucceeds = true;
    bool tunnelUp = false;
    // The statistics asked for are never delivered.
    bool statsHeld = false;
    // With the tunnel up: the state prompt of a quarantined session comes when the
    // program reaches kSignalPoint.
    bool statePromptAtSignal = false;
    VPNState initialState = DISCONNECTED;
    // How often attach reports the initial state (the engine reports the same state
    // again when a session's news refreshes it).
    int initialStateReports = 1;
    // The agent's last report as one reading answers it (getCurrentStates); the
    // separate getters answer initialState and a normal sub-state.
    STATE rawState = static_cast<STATE>(4);
    VPNCON_SUBSTATE rawSubState = VPNCON_SUBSTATE_NORMAL;
    bool connectRequestActive = false;
    ConnectOutcome connectOutcome = ConnectOutcome::Connected;
    CancelOutcome cancelOutcome = CancelOutcome::Ends;
    // detach never returns (within a bound far beyond any run's).
    bool detachStuck = false;
    // The first detach sends the process SIGINT, and goes on once the program has
    // reached kSignalPoint (its watcher recorded the signal).
    bool signalAtDetach = false;
    // Set by connect for an at-signal outcome: runs once, at kSignalPoint.
    std::function<void()> atSignalPoint;
    std::list<std::string> hosts;
    std::string defaultHost;
    std::vector<std::string> groups;
    std::string bytesSent = "1234";
    bool createEventMgr = true;
    // Runs inside the engine's destructor, while the facade holds its lock.
    std::function<void()> onDestroy;

    // Observations.
    int enginesCreated = 0;
    int enginesDestroyed = 0;
    int attachCalls = 0;
    int stateQueries = 0;
    std::string connectHost;
    std::string submittedUser;
    std::string submittedPassword;
    std::string submittedGroup;
    int disconnectReason = -1;
    // Connect prompts submitted, answered or cancelled.
    int promptsSubmitted = 0;
    std::vector<std::string> notices;

    std::mutex mutex;
    std::condition_variable changed;

    // Loads a script from the text "key=value,key=value" (used by the
    // command-line test build, which reads VQC_FAKE_ENGINE).
    void load(const std::string& text);
    void reset();
};

FakeEngineScript& fakeEngine();

// The test-point hook of the command-line test build (CTestPoints::setHook): runs
// the script's action for the point the program reached.
void fakeEngineReached(const char* name);

#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Api/Posture/IPostureHost.h"
#include "Common/Foundation/Utility/CThreadDrive.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class AggAuth;
class AttemptPosture;
class Attempt;
class ConnectIfcData;
class ConnectPromptInfo;
class ConnectEvents;
class ConnectRequest;
class IConnectMgrAgent;
class IConnectMgrClock;
class IConnectMgrHost;
class MsgWithArg;
class PreferenceAccess;
class ProxyIfc;
class ProfileMgr;
class RequestCancel;
class RequestHistory;
class RequestIntake;
class UserPreferences;
struct UserAnswer;

// The context every step of an attempt takes: the current attempt (which holds
// what the step reads of its request, see Attempt), the history, the engine
// (IConnectMgrHost), the clock; and what the steps ask of the user through it:
// notices, the hand-off of prompts, the questions with the wait for their
// answers, the operating modes. The steps and services that speak to the agent
// model are given it (IConnectMgrAgent) when they are made. The steps do not hold
// the manager's connect request: the few things they tell it or ask of it (the
// request closed, the agent's failure reason, the engine's disconnect reason) are
// narrow calls here; the request itself is not handed out.
//
// Threads: attempt() is for the manager's thread (and the caller's thread that
// runs a request without the event model); a step that may run on another thread
// (a cancel, the engine's questions) takes shareAttempt(). The request calls are
// safe on any thread.
//
// The operating modes are read once per event: a ModesScope on the thread that
// runs the event takes one reading of the engine's modes, and the context answers
// from it (with its own changes applied) until the scope ends. Outside a scope
// each question goes to the engine.
//
// It is also the host of the certificate decisions (the engine, the request, the
// agent's signing answers) and of the posture and downloader launches (the
// conversation, the signature checker, the client certificate, the downloader's
// arguments published around each run).
class AttemptContext : public ICertDecisionHost, public IPostureHost
{
public:
    AttemptContext(IConnectMgrHost& host, IConnectMgrAgent& agent, IConnectMgrClock& clock, CurrentAttempt& attempt,
                   ConnectRequest& request, ConnectEvents& events, PreferenceAccess& preferences, RequestIntake& intake,
                   AttemptPosture& posture);
    AttemptContext(const AttemptContext&) = delete;
    AttemptContext& operator=(const AttemptContext&) = delete;

    // One reading of the engine's operating modes (and of its event model) for the
    // event that runs on this thread; nested scopes keep the outer reading.
    class ModesScope
    {
    public:
        explicit ModesScope(AttemptContext& context);
        ~ModesScope();
        ModesScope(const ModesScope&) = delete;
        ModesScope& operator=(const ModesScope&) = delete;

    private:
        friend class AttemptContext;
        AttemptContext& m_context;
        ModesScope* m_pOuter;
        bool m_reading = false;
        std::uint32_t m_modes = 0;
        bool m_eventModel = false;
    };

    IConnectMgrClock& clock() { return m_clock; }
    // The current attempt, for the manager's thread (and the caller's thread that
    // runs a request without the event model).
    Attempt& attempt();
    // The current attempt for another thread: the share keeps it alive while the
    // manager's thread may replace it.
    std::shared_ptr<Attempt> shareAttempt();
    // What the attempts before this one left; any thread may reach it (its own
    // comments say which of its values any thread may read).
    RequestHistory& history();

    // What the steps tell the manager's request, or ask of it (any thread): the
    // record of the request open now (or of the last one); the request is no
    // longer open (a new one may be taken), or only when it is still the request
    // of record (a cancel's end does not close a newer request), or whether it is; the
    // agent's failure reason at the request's end and its forgetting; the reason
    // of the engine's last disconnect, taken, and its forgetting.
    std::shared_ptr<RequestCancel> currentRequest();
    void closeRequest(const RequestCancel& record);
    bool isRequestOpen();
    CONNECT_FAILURE_REASON agentFailureReason();
    void forgetAgentFailureReason();
    VPNDisconnectReason takeVpnDisconnectReason();
    void forgetVpnDisconnectReason();

    // IAttemptContext.
    void notice(const std::string& text, MessageType type) override;
    bool isOperatingMode(OperatingMode mode) override;
    void setUserPrompt(ConnectPromptInfo& prompt) override;
    [[nodiscard]] long askBanner(const std::string& banner, bool& accepted) override;
    [[nodiscard]] long askCertWarning(const std::string& host, const std::list<std::string>& reasons,
                                      bool importOffered, bool& accepted, bool& importChosen) override;
    [[nodiscard]] long askCertBlocked(const std::string& host, bool& stopBlocking) override;

    // ICertDecisionHost.
    ConnectIfcData& data() override;
    AggAuth& aggAuth() override;
    std::unique_ptr<LocalRequest>& localRequest() override;
    void setLastVpnError(unsigned error) override;
    std::string getDefaultHostName() override;
    std::string getConnectHost() override;
    bool startConnectRequest(const std::string& host) override;

    // IPostureHost.
    [[nodiscard]] std::unique_ptr<AttemptHold> holdAttempt() override;
    std::shared_ptr<ConnectIfcData> shareData() override;
    IPostureGateway* getPostureGateway() override;
    bool isWaitingForPostureToken() override;
    std::unique_ptr<IVerifyFileSignature> createFileVerifier(long& status) override;
    std::string getClientCertThumbprint() override;
    void downloaderStarting() override;
    void downloaderEnded() override;

    void notice(MsgWithArg& message, MessageType type);
    // A notice that first drops the notices still waiting to be shown.
    void noticeClearingPending(const std::string& text, MessageType type);
    // The attempt's new state for the engine, after the state it has now, with a
    // normal sub-state.
    void setState(VPNState state, bool updateStateMessage, bool onlyUpdateUI);

    // What the steps ask of the engine beside notices and questions: the states of
    // the VPN and the network, the tunnel's scope, the user's current prompt as the
    // engine keeps it, the captive portal's text, the management tunnel's host, the
    // last disconnect, the default host, the window-manager hint and the exit
    // notice. Each asks the engine at once.
    VPNState getCurrentVPNState();
    // The agent's state as its model has it now.
    STATE getAgentState();
    NETENV_STATE getCurrentNetEnvState();
    VPN_TUNNEL_SCOPE getVpnTunnelScope();
    bool suppressConnectionErrorPopups();
    void refreshOperatingModeForCurrentNetStates();
    bool isEventShutdown();
    void setStandaloneConnection(bool standalone);
    ConnectPromptInfo getConnectPromptInfo();
    void resetConnectPromptPasswordData();
    void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text);
    std::string getCaptivePortalDetectedMsg();
    std::string getMgmtTunnelHostname();
    [[nodiscard]] long getLastDisconnectTime();
    void resetLastDisconnectTime(long time);
    void setDefaultHost(std::string& host);
    void setWMHint(WMHint hint, WMHintReason reason);
    void ExitNotice(const std::string& text, int exitCode);
    // A connection error: detail (when given) as information, then text as an
    // error, or as a warning that also suppresses the connection-error pop-ups when
    // the engine says so.
    void errorNotice(const std::string& text, bool asWarning, const std::string& detail);
    void setOperatingMode(OperatingMode mode);
    void unsetOperatingMode(OperatingMode mode);
    bool isUsingEventModel();
    // "vg", "gc", "tc" or "mc" for the client kind.
    std::string getInvokedByCode();

    // The user's current answers go to the gateway again: with the event model as
    // an event for the manager's thread, otherwise once the road under way ended.
    void sendAnswersAgain();
    // Hands the prompt to the application (with the network's state under Always
    // On), marked as shown and kept as the attempt's current prompt.
    void showUserPrompt(ConnectPromptInfo& prompt);
    // The same without the network's state.
    void handOverPrompt(ConnectPromptInfo& prompt);
    // The certificate-store warning of an enrollment as a banner; the user's
    // answer, false when the wait for it fails.
    bool showLinuxCertWarning();
    // The pre-connect reminder, and the single-sign-on logout prompt of an
    // embedded browser: each waits for the application's acknowledgement.
    [[nodiscard]] long askPreConnectReminder(const std::string& reminder);
    [[nodiscard]] long askSsoLogout(ConnectPromptInfo& prompt);
    // Waits for the user's answer to the question just handed to the application;
    // 0 when answer holds it. With the event model the answer comes with its event
    // on the manager's own queue, and a cancel, a request's end, a tunnel group
    // chosen for the attempt's request before the gateway authenticated it, or the
    // stop queued meanwhile ends the wait (but the stop as a declined answer; a
    // tunnel group chosen also ends the attempt's road, see Attempt::isStopped).
    // Without it the engine holds the answer.
    [[nodiscard]] long waitForUserResponse(UserAnswer& answer);

    // The user's preference file, the profiles and the global preference file;
    // null (after an error notice) without a preference manager.
    std::shared_ptr<UserPreferences> getUserPreferences() override;
    std::shared_ptr<ProfileMgr> getProfileMgr() override;
    std::shared_ptr<UserPreferences> getGlobalPreferences();
    // The profile in use; empty (logged) without a preference manager.
    std::string getActiveProfile();
    // Drops the user preference changes not yet written; nothing without preferences.
    void clearPendingUserPreferences();
    // The agent's connection-interface request that the SSL road left due, made
    // once: the attempt's data is being cleared.
    void sendPendingAgentConnectIfcRequest();
    // The address of a profile host name, or host itself when it names no entry.
    std::string hostAddressOf(const std::string& host);
    // Whether the connect host is a gateway URL with a group path (not a profile
    // host name).
    bool isConnectHostAGroupURL();
    // The request's road: one thread at a time works on the attempt of the
    // request under way, the one that holds the road (see the table at the top of
    // ConnectMgr.h). With the event model only the manager's thread holds it.
    // Without it the thread that drives one of the request's roads (AttemptDriver)
    // holds it: a connect, an answer or a tunnel-group change waits for a road of
    // another thread at most AttemptDriver::kRoadWaitLimit (a road returns within it
    // once a cancel or the end stopped its request); what ends or answers the attempt
    // in place (a cancel at once, the clean-up of an end, an agent's message)
    // takes it at once or is left to it (holdRoadOrLeave). Re-entrant: a road may
    // cancel, and a cancel's report may start a road, on the same thread.
    CThreadDrive& road() { return m_road; }
    // Holds the road when it is free or this thread holds it already; else work
    // is left to the road's thread, which runs it as that road ends, on the
    // attempt in place then (held for it).
    [[nodiscard]] CThreadDrive::Hold holdRoadOrLeave(std::function<void()> work);
    // This thread works on the attempt in place now, held for as long as the hold
    // lives (see CurrentAttempt::Hold): taken once the road is held, so that no
    // other thread replaces it meanwhile.
    [[nodiscard]] CurrentAttempt::Hold holdAttemptInPlace();
    // Where the attempt of request stands to the attempt in place now (whatever
    // attempt this thread holds): in place;
    // not begun (an older request's attempt is in place: request ended or was
    // cancelled before its own attempt began); or replaced (a newer request's
    // attempt took its place). Every work on an attempt that another thread asked
    // for checks its record this one way, on the thread that does it: nothing of
    // it reaches a newer request's attempt.
    enum class RecordPlace
    {
        InPlace,
        NotBegun,
        Replaced
    };
    RecordPlace placeOf(const RequestCancel& request);

private:
    // This thread's reading of this context's modes, or null.
    ModesScope* reading();

    IConnectMgrHost& m_host;
    IConnectMgrAgent& m_agent;
    IConnectMgrClock& m_clock;
    CurrentAttempt& m_attempt;
    // Reached only through the narrow request calls above.
    ConnectRequest& m_request;
    ConnectEvents& m_events;
    PreferenceAccess& m_preferences;
    RequestIntake& m_intake;
    AttemptPosture& m_posture;
    CThreadDrive m_road;
};

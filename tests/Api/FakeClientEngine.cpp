// A scriptable test double of the API engine: it answers from the script of
// FakeEngine.h and posts states, prompts and statistics through the real event
// manager, from a thread of its own where the real engine would. Linked in place
// of the engine's factory, it is what CreateClientEngine makes.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "Api/Config/HostEntry.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/IClientEngine.h"
#include "Api/Engine/IEngineHost.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Model/StateTexts.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "FakeEngine.h"

namespace
{
// What belongs to one engine, while the script of fakeEngine() is shared by all engines of the
// process. The worker uses the event manager through a raw pointer, so it has to be joined before
// eventMgr is released.
struct EngineState
{
    // Not owned: the host given to the constructor, which the event manager is also built on.
    IEngineHost* owner = nullptr;
    std::unique_ptr<EventMgr> eventMgr;
    // True only while attach makes its trial call to the owner's EventAvailable; the engine's own
    // EventAvailable then returns without delivering.
    bool probing = false;
    // One thread at a time plays the engine's own thread. Operations join the last one before they
    // start the next.
    std::thread worker;
    PreferenceInfo preferences;
    // Handed to the event manager by address, so it is kept here and not as a local of getStats.
    VPNStats stats;
};

// Far beyond any run of a test: a thread waiting this long ends a broken run
// instead of hanging it.
constexpr std::chrono::seconds kFarBound{60};

// A thread cannot join itself, so a call that arrives on the worker, for instance from a callback
// it is delivering, returns without waiting.
void joinWorker(EngineState& state)
{
    if (state.worker.joinable() && state.worker.get_id() != std::this_thread::get_id())
    {
        state.worker.join();
    }
}

// An engine call that does not return: the program's own bound has to end it.
void staysStuck()
{
    // The wait gives the mutex back, so other threads can go on using the script meanwhile. The
    // predicate is constantly false, so notifications do not end it; only the bound does.
    std::unique_lock<std::mutex> lock(fakeEngine().mutex);
    static_cast<void>(fakeEngine().changed.wait_for(lock, kFarBound, [] { return false; }));
}

// The user prompt of a gateway's login form, with a group list when groups are given.
ConnectPromptInfo loginPrompt(const std::vector<std::string>& groups)
{
    ConnectPromptInfo prompt("Connect");
    prompt.setMessage("Please enter your username and password.");
    std::map<std::string, std::string> options;
    // Each group is both key and value of the options. The map sorts by key, so the script's order
    // is lost there: for the groups b and a it holds a, b.
    for (const std::string& group : groups)
    {
        options[group] = group;
    }
    if (!groups.empty())
    {
        // The first group of the script is passed separately, because the sorted options no longer
        // tell which one came first. Without groups the form has no list at all, and UserSubmit
        // then reads the group as empty.
        prompt.addPromptEntry(new PromptEntry(PromptEntry::GroupList, "Group:", Prompt_Combo, groups.front(), options));
    }
    prompt.addPromptEntry(new PromptEntry(PromptEntry::Username, "Username:", Prompt_Input, "", {}));
    prompt.addPromptEntry(new PromptEntry(PromptEntry::Password, "Password:", Prompt_Password, "", {}));
    return prompt;
}

// The state prompt that the engine adds to CONNECTED for a quarantined session:
// it only shows the state, its button would take the tunnel down.
ConnectPromptInfo quarantinePrompt()
{
    ConnectPromptInfo prompt("Connect");
    prompt.setMessage("To attempt a normal connection please reconnect.");
    // UserSubmit branches on this type: an answer to this prompt is only reported as a notice and
    // changes no state.
    prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
    prompt.setSubmitButtonName("Disconnect");
    prompt.addPromptEntry(new PromptEntry(PromptEntry::NetAccess, "Network access", Prompt_Header, "", {}));
    return prompt;
}

// Holds the event manager's queue while the events of one delivery are posted:
// the program's delivery, woken by the first, takes them all in one pass.
class OneDelivery
{
public:
    // The queue is held from here to the end of the enclosing scope. Events may be posted
    // meanwhile on the same thread, as postConnected does.
    explicit OneDelivery(EventMgr* eventMgr) : m_eventMgr(eventMgr) { m_eventMgr->activateLock(false); }
    ~OneDelivery() { m_eventMgr->deactivateLock(false); }
    // A copy would release the queue a second time in its destructor.
    OneDelivery(const OneDelivery&) = delete;
    OneDelivery& operator=(const OneDelivery&) = delete;

private:
    EventMgr* m_eventMgr;
};

// The tunnel's CONNECTED, and with it (in the same delivery) the quarantine's state
// prompt or a DISCONNECTED: the tunnel went down again.
void postConnected(EventMgr* eventMgr, FakeEngineScript::ConnectOutcome outcome)
{
    // False for one outcome only, the one in which DISCONNECTED follows CONNECTED in the same
    // delivery.
    const bool staysUp = outcome != FakeEngineScript::ConnectOutcome::ConnectedThenDownAtSignal;
    {
        // The script is brought up to date before any state is posted, so a callback that asks
        // isConnected or isConnectRequestActive sees the new values. The block ends the lock
        // before posting, because those queries take the same mutex.
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        fakeEngine().tunnelUp = staysUp;
        fakeEngine().connectRequestActive = false;
    }
    // Lives until the function returns, so CONNECTED and whatever follows it are queued before a
    // delivery can take the first of them.
    const OneDelivery delivery(eventMgr);
    static_cast<void>(eventMgr->setState(CONNECTED, VPNSS_NORMAL, "Connected", false));
    if (outcome == FakeEngineScript::ConnectOutcome::ConnectedWithPromptAtSignal)
    {
        ConnectPromptInfo prompt = quarantinePrompt();
        static_cast<void>(eventMgr->setConnectPromptInfo(prompt));
    }
    else if (!staysUp)
    {
        static_cast<void>(eventMgr->setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false));
    }
}

// What an at-signal outcome does at the point: the login prompt, left once the
// program submitted it; or the tunnel's CONNECTED (with what comes with it).
std::function<void()> atSignalPoint(EventMgr* eventMgr, FakeEngineScript::ConnectOutcome outcome,
                                    std::vector<std::string> groups)
{
    // Nothing happens here yet. The returned function is stored in the script and runs when
    // fakeEngineReached is called with the signal point's name. It copies what it needs, because
    // it outlives this call.
    if (outcome == FakeEngineScript::ConnectOutcome::PromptAtSignal)
    {
        return [eventMgr, groups]
        {
            std::unique_lock<std::mutex> lock(fakeEngine().mutex);
            // Read before the prompt is posted. An answer may arrive before the wait below begins;
            // with the count taken at 0 and raised to 1 by UserSubmit, the wait then ends at once.
            // Read later, that answer would be missed.
            const int submitted = fakeEngine().promptsSubmitted;
            // Posting can lead to callbacks that call back into the engine and take this mutex,
            // which is not recursive.
            lock.unlock();
            ConnectPromptInfo prompt = loginPrompt(groups);
            static_cast<void>(eventMgr->setConnectPromptInfo(prompt));
            lock.lock();
            // Holds the thread that reached the point until the program has answered, by
            // submitting or by cancelling, or until the bound has passed.
            static_cast<void>(fakeEngine().changed.wait_for(
                lock, kFarBound, [submitted] { return fakeEngine().promptsSubmitted > submitted; }));
        };
    }
    return [eventMgr, outcome] { postConnected(eventMgr, outcome); };
}

// A proxy's credential prompt, as the engine builds it for a basic proxy.
ConnectPromptInfo proxyPrompt()
{
    ConnectPromptInfo prompt("Proxy");
    prompt.setMessage("Please enter the requested proxy credentials.");
    prompt.setConnectPromptType(ConnectPromptType_ProxyAuthentication);
    // The names of the two entries are the ones UserSubmit looks up when it reads the answer.
    prompt.addPromptEntry(new PromptEntry("proxyuser", "Proxy User:", Prompt_Input, "", {}));
    prompt.addPromptEntry(new PromptEntry("proxypswd", "Proxy Password:", Prompt_Password, "", {}));
    return prompt;
}

// The password prompt of a certificate import, as the engine builds it.
ConnectPromptInfo importPrompt()
{
    ConnectPromptInfo prompt("Connect");
    prompt.setMessage("Please enter the password for certificate import.");
    // This type sends the answer to answerImportPrompt, which treats a cancel differently from the
    // login prompt.
    prompt.setConnectPromptType(ConnectPromptType_CancelKeepsAuthentication);
    prompt.setSubmitButtonName("Import");
    prompt.addPromptEntry(new PromptEntry("password", "Password", Prompt_Password, "", {}));
    return prompt;
}

// "a;b" gives a and b, and "a;;b" keeps an empty part in the middle. An empty text gives an empty
// list, and a separator at the very end adds no part.
std::list<std::string> split(const std::string& text, char separator)
{
    std::list<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
    {
        parts.push_back(part);
    }
    return parts;
}
} // namespace

// The engine double: the facade holds it through IClientEngine, so every
// operation here is checked against the engine's interface.
class FakeClientEngine final : public IClientEngine
{
public:
    explicit FakeClientEngine(IEngineHost& host);
    ~FakeClientEngine() override;
    FakeClientEngine(const FakeClientEngine&) = delete;
    FakeClientEngine& operator=(const FakeClientEngine&) = delete;

    // One-time start-up; failures are logged, not returned.
    void Init() override;

    // The event manager created by Init, or null before that or when it failed.
    EventMgr* getEventMgr() const override;

    // Lifecycle and service.
    bool attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect,
                bool suppressEventAvailableCheck) override;
    void detach() override;
    bool hasFullCapabilities() override;
    void setStandaloneConnection(bool standalone) override;
    bool isStandaloneConnection() override;
    bool isEventShutdown() override;
    bool isVPNServiceReady() override;
    bool isUsingEventModel() override;
    bool isAvailable() override;
    void EventAvailable() override;
    void ProcessEvents() override;
    bool handleIpcMessage(CIpcMessage* message) override;
    void signalDisconnectedToEventNtfctnThread() override;
    bool requestImportLocalization(std::string name, const std::vector<unsigned char>& data) override;

    // Connection, answers and notices.
    bool connect(std::string host) override;
    bool connect(std::string host, unsigned int initiator) override;
    void disconnect(VPNDisconnectReason reason) override;
    void cancel() override;
    bool setNewTunnelGroup(const std::string& group) override;
    void UserSubmit() override;
    void setUserPrompt(ConnectPromptInfo& prompt) override;
    void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) override;
    ConnectPromptInfo getConnectPromptInfo() override;
    void resetConnectPromptPasswordData() override;
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt) override;
    void setBanner(const std::string& banner) override;
    void setPreConnectReminder(const std::string& reminder) override;
    void setBannerResponse(bool accepted) override;
    void setPreConnectReminderResponse() override;
    void setCertBlocked(const std::string& text) override;
    void setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed) override;
    void setCertBlockedResponse(bool accepted) override;
    void setCertWarningResponse(bool accepted, bool import) override;
    bool getUserResponse() override;
    bool isUserResponseSet() override;
    bool getCertImportResponse() override;
    void linuxCertImportWarnUser() override;
    void linuxCertImportWarnUserResponse(bool accepted) override;
    void notice(CUserNoticeData& notice) override;
    void ExitNotice(const std::string& text, int exitCode) override;
    void ExitNoticeCB(const std::string& text, int exitCode) override;
    void setWMHint(WMHint hint, WMHintReason reason) override;
    void processMinimize() override;
    void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag) override;
    void resetQuarantinedReconnect() override;
    bool isConnectRequestActive() override;
    bool isConnectRequestCleanup() override;
    bool isLastConnectType(ConnectPromptType type) override;
    std::string getConnectHost() override;
    void activateConnectMgrTunnelInitiationCompletionEvent() override;
    std::unique_ptr<RequestEndReport> agentReportComing() override;
    void setExternalSSOLogoutUrlFromAgent(const std::string& url) override;
    bool IsNimbrelTokenVerified() const override;
    void setEnrollClientCert(CertObj* cert) override;
    void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text) override;
    void setLastVpnError(VPNError error) override;
    VPNError getLastVpnError() override;
    void resetLastDisconnectTime(long time) override;
    [[nodiscard]] long getLastDisconnectTime() override;
    bool suppressConnectionErrorPopups() override;

    // State and network m_state.
    bool isConnected(bool quiet) override;
    void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                  bool onlyUpdateUI, bool initialState) override;
    void getState() override;
    VPNState getCurrentVPNState() override;
    VPNSubState getCurrentVPNSubState() override;
    AgentTunnelState getCurrentStates() override;
    VPNSubState getPreviousVPNSubState() override;
    STATE getCurrentState() override;
    std::string getStateText() override;
    std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                     NETCTRL_STATE netCtrlState) override;
    std::string getCaptivePortalDetectedMsg() override;
    void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType, bool flag1,
                          bool flag2) override;
    void refreshOperatingModeForCurrentNetStates() override;
    NETENV_STATE getCurrentNetEnvState() override;
    NETENV_STATE getPreviousNetEnvState() override;
    NETCTRL_STATE getCurrentNetCtrlState() override;
    NETWORK_TYPE getCurrentNetType() override;
    bool isKLBrowserForCPRemediation() override;
    bool CanRemediateCaptivePortal() override;
    bool policyAllowsCaptivePortalRemediation() override;
    bool isOperatingMode(OperatingMode mode) override;
    void setOperatingMode(OperatingMode mode) override;
    void unsetOperatingMode(OperatingMode mode) override;
    VPN_TUNNEL_SCOPE getVpnTunnelScope() override;

    // Hosts, statistics, preferences and headend selection.
    std::string getDefaultHostName() override;
    std::string getMgmtTunnelHostname() override;
    std::list<std::string> getHostNames() override;
    std::list<HostEntry> getHostEntries() override;
    void setDefaultHost(std::string& host) override;
    void startStats() override;
    void stopStats() override;
    void resetStats() override;
    void getStats() override;
    void setStats(VPNStats& stats) override;
    void exportStats(const std::string& path) override;
    PreferenceInfo& getPreferences() override;
    bool savePreferences() override;
    bool syncProfileChange(const std::string& profile) override;
    void startAHS(unsigned int requestType, const ProxyIfc& proxy) override;
    void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                         const std::string& text) override;
    std::vector<std::string> getAHSHostList() override;
    int getAHSState() override;
    bool IsAHSCachingRestricted() override;
    bool isAHSHasRun() override;

private:
    // The answer to a proxy's credential prompt of the ProxyRefuses script.
    void answerProxyPrompt(bool canceled, const std::string& user, bool withPassword);
    // The answer to the import's password prompt of the ImportRefuses script.
    void answerImportPrompt(bool canceled, bool withPassword);

    // Kept in one struct so that helpers outside the class, such as joinWorker, can work on it.
    EngineState m_state;
};

// The engine keeps only the address of the host, so the host has to outlive the engine returned
// here. The access lock is part of the factory's signature and is not used.
std::unique_ptr<IClientEngine> CreateClientEngine(IEngineHost& host, std::shared_ptr<CSharedAccessLock>)
{
    return std::make_unique<FakeClientEngine>(host);
}

// The script is built on the first call and then shared by the tests, the engine and
// fakeEngineReached. Its mutex guards the fields that several threads touch, and changed is
// notified when counters or records move.
FakeEngineScript& fakeEngine()
{
    static FakeEngineScript script;
    return script;
}

// Call this between tests, when no engine thread is running: it changes the script under the mutex
// but does not wait for an engine that is still using it.
void FakeEngineScript::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    attachSucceeds = true;
    tunnelUp = false;
    statePromptAtSignal = false;
    initialState = DISCONNECTED;
    initialStateReports = 1;
    rawState = static_cast<STATE>(4);
    rawSubState = VPNCON_SUBSTATE_NORMAL;
    connectRequestActive = false;
    connectOutcome = ConnectOutcome::Connected;
    cancelOutcome = CancelOutcome::Ends;
    detachStuck = false;
    signalAtDetach = false;
    // An action left armed would otherwise run in the next test, with a pointer to an event
    // manager that has gone.
    atSignalPoint = nullptr;
    hosts.clear();
    defaultHost.clear();
    groups.clear();
    bytesSent = "1234";
    createEventMgr = true;
    onDestroy = nullptr;
    enginesCreated = 0;
    enginesDestroyed = 0;
    attachCalls = 0;
    stateQueries = 0;
    connectHost.clear();
    submittedUser.clear();
    submittedPassword.clear();
    submittedGroup.clear();
    // Stays at -1 until disconnect stores a reason, so a test can tell that no disconnect was
    // asked for.
    disconnectReason = -1;
    promptsSubmitted = 0;
    notices.clear();
}

// Called with the name of a point in the program; every name but the signal point is ignored.
void fakeEngineReached(const char* name)
{
    if (std::string_view(name) != FakeEngineScript::kSignalPoint)
    {
        return;
    }
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        // Taking the action out under the mutex makes it run at most once, even if the point is
        // reached again or by two threads.
        action = std::exchange(fakeEngine().atSignalPoint, nullptr);
    }
    if (action)
    {
        // Run without the mutex, since the actions lock it themselves; with the lock still held
        // the thread would block on its own mutex.
        action();
    }
}

// Reads items of the form key=value separated by commas, such as
// "tunnel=up,hosts=a;b,cancel=silent". Keys that are not known are skipped, and fields that are
// not named keep their values. The fields are written without the mutex, so load the script before
// an engine or another thread uses it.
void FakeEngineScript::load(const std::string& text)
{
    for (const std::string& item : split(text, ','))
    {
        const std::size_t equals = item.find('=');
        // For an item without an equals sign find gives npos: the whole item becomes the key and
        // the value is empty.
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        if (key == "attach")
        {
            // Any value other than "ok" makes attach fail.
            attachSucceeds = value == "ok";
        }
        else if (key == "tunnel")
        {
            tunnelUp = value == "up";
            // Both fields are set together so that the state reported at attach agrees with what
            // isConnected answers.
            initialState = tunnelUp ? CONNECTED : DISCONNECTED;
        }
        else if (key == "stats")
        {
            statsHeld = value == "held";
        }
        else if (key == "stateprompt")
        {
            statePromptAtSignal = value == "at-signal";
        }
        else if (key == "statereports")
        {
            // The value must be a number, as std::stoi throws otherwise. With 0 the attach reports
            // no state at all.
            initialStateReports = std::stoi(value);
        }
        else if (key == "hosts")
        {
            // Lists inside a value use the semicolon, because the comma already separates the
            // items.
            hosts = split(value, ';');
        }
        else if (key == "default")
        {
            defaultHost = value;
        }
        else if (key == "groups")
        {
            const std::list<std::string> list = split(value, ';');
            groups.assign(list.begin(), list.end());
        }
        else if (key == "connect")
        {
            // A value that matches none of the names falls through to Connected, the outcome in
            // which a submitted login succeeds.
            connectOutcome = value == "fail"                         ? ConnectOutcome::AuthFailed
                             : value == "silent"                     ? ConnectOutcome::NoAnswer
                             : value == "untrusted"                  ? ConnectOutcome::Untrusted
                             : value == "proxy"                      ? ConnectOutcome::ProxyRefuses
                             : value == "import"                     ? ConnectOutcome::ImportRefuses
                             : value == "held"                       ? ConnectOutcome::Held
                             : value == "prompt-at-signal"           ? ConnectOutcome::PromptAtSignal
                             : value == "connected-at-signal"        ? ConnectOutcome::ConnectedAtSignal
                             : value == "connected-prompt-at-signal" ? ConnectOutcome::ConnectedWithPromptAtSignal
                             : value == "connected-down-at-signal"   ? ConnectOutcome::ConnectedThenDownAtSignal
                                                                     : ConnectOutcome::Connected;
        }
        else if (key == "cancel")
        {
            // As with connect, a value that is not known gives the default, here Ends.
            cancelOutcome = value == "late-connected" ? CancelOutcome::LateConnected
                            : value == "silent"       ? CancelOutcome::Silent
                            : value == "stuck"        ? CancelOutcome::Stuck
                                                      : CancelOutcome::Ends;
        }
        else if (key == "detach")
        {
            // Each detach item sets both flags, so "detach=signal" also clears an earlier
            // "detach=stuck".
            detachStuck = value == "stuck";
            signalAtDetach = value == "signal";
        }
        else if (key == "destroy" && value == "signal")
        {
            // The process sends itself SIGINT as the client tears the engine down.
            onDestroy = [] { ::kill(::getpid(), SIGINT); };
        }
    }
}

// Only keeps the host and counts the engine. The event manager comes with Init, so the operations
// that post need Init to have run.
FakeClientEngine::FakeClientEngine(IEngineHost& host)
{
    m_state.owner = &host;
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    ++fakeEngine().enginesCreated;
    // Notified with the mutex held, after the count has changed, so a test waiting for the engine
    // finds the new count when it wakes.
    fakeEngine().changed.notify_all();
}

// The order matters: stop deliveries, join the worker, run the hook, and only then release the
// event manager. The worker posts through a raw pointer, so releasing the manager before the join
// would leave it with a dangling one.
FakeClientEngine::~FakeClientEngine()
{
    if (m_state.eventMgr != nullptr)
    {
        m_state.eventMgr->setShutdown();
    }
    joinWorker(m_state);
    std::function<void()> onDestroy;
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        // Copied under the mutex and called after it is given back, so the hook is free to use the
        // script.
        onDestroy = fakeEngine().onDestroy;
    }
    if (onDestroy)
    {
        // Runs while the event manager still exists, in the middle of the teardown, which is the
        // moment the "destroy=signal" script aims at.
        onDestroy();
    }
    m_state.eventMgr.reset();
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    // Counted last: whoever waits for this count knows that the worker has ended and the event
    // manager is gone.
    ++fakeEngine().enginesDestroyed;
    fakeEngine().changed.notify_all();
}

// When the script asks for no event manager the pointer stays null and nothing is reported here.
// The caller sees it through getEventMgr or through the attach that fails.
void FakeClientEngine::Init()
{
    if (fakeEngine().createEventMgr)
    {
        m_state.eventMgr = std::make_unique<EventMgr>(m_state.owner);
    }
}

EventMgr* FakeClientEngine::getEventMgr() const
{
    // The engine keeps ownership, and the pointer is valid until the engine is destroyed.
    return m_state.eventMgr.get();
}

// Reports the outcome twice over: through the return value, and through attachCalls, which is
// raised on failure too so that a waiting test wakes either way.
bool FakeClientEngine::attach(ClientType, bool, bool, bool suppressEventAvailableCheck)
{
    {
        // The lock covers only this check. The steps after it can run application callbacks, which
        // may ask the engine something that needs the mutex.
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        if (!fakeEngine().attachSucceeds || m_state.eventMgr == nullptr)
        {
            ++fakeEngine().attachCalls;
            fakeEngine().changed.notify_all();
            return false;
        }
    }
    if (!suppressEventAvailableCheck)
    {
        // The announcement may be passed back to this engine's EventAvailable. With the flag set
        // that call returns at once, so the trial delivers nothing before the manager is attached.
        m_state.probing = true;
        m_state.owner->EventAvailable();
        m_state.probing = false;
    }
    // Queued before attaching: the manager announces nothing until it is attached, and setAttached
    // then announces what is waiting.
    m_state.eventMgr->setServiceReady();
    m_state.eventMgr->setAttached();
    // As in the engine: the only refusal keeps a pending logout prompt in place.
    for (int report = 0; report < fakeEngine().initialStateReports; ++report)
    {
        // The last argument forces the report. The manager does not queue a state that has not
        // changed, so with two reports the first goes out normally and the second only because
        // report > 0 is true.
        static_cast<void>(m_state.eventMgr->setState(
            fakeEngine().initialState, VPNSS_NORMAL,
            StateTexts::getStateText(fakeEngine().initialState, VPNSS_NORMAL, NETENV_NETWORK_ACCESSIBLE, ""),
            report > 0));
    }
    // Counted once the attach has done everything, callbacks included.
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    // Armed under the same lock as the count below, so a test that wakes on attachCalls finds the
    // action already in place.
    if (fakeEngine().statePromptAtSignal)
    {
        EventMgr* eventMgr = m_state.eventMgr.get();
        // Holds a raw pointer to the event manager, so the signal point has to be reached while
        // this engine still exists.
        fakeEngine().atSignalPoint = [eventMgr]
        {
            ConnectPromptInfo prompt = quarantinePrompt();
            static_cast<void>(eventMgr->setConnectPromptInfo(prompt));
        };
    }
    ++fakeEngine().attachCalls;
    fakeEngine().changed.notify_all();
    return true;
}

void FakeClientEngine::detach()
{
    std::unique_lock<std::mutex> lock(fakeEngine().mutex);
    // The exchange clears the flag, so only the first detach sends the signal.
    if (std::exchange(fakeEngine().signalAtDetach, false))
    {
        bool recorded = false;
        // The action refers to a local of this function, so detach must not return before it has
        // run; the wait below sees to that.
        fakeEngine().atSignalPoint = [&recorded]
        {
            const std::lock_guard<std::mutex> reached(fakeEngine().mutex);
            recorded = true;
            fakeEngine().changed.notify_all();
        };
        // The action takes this mutex when the program reaches the signal point, so it has to be
        // free before the signal is sent.
        lock.unlock();
        ::kill(::getpid(), SIGINT);
        lock.lock();
        // If the action ran between the signal and the relocking, recorded is already true and the
        // wait ends at once. There is no time limit: a program that never reaches the signal point
        // stays here.
        fakeEngine().changed.wait(lock, [&recorded] { return recorded; });
    }
    // Both staysStuck and a worker that is still running may need the mutex, and the join below
    // would wait for that worker forever.
    lock.unlock();
    if (fakeEngine().detachStuck)
    {
        // Its thread is over: a process the program's bound ends leaves none unjoined.
        joinWorker(m_state);
        // Blocks up to the bound; only if the program is still alive after that does the ordinary
        // detach follow.
        staysStuck();
    }
    if (m_state.eventMgr != nullptr)
    {
        // Comes before the join. The shutdown waits for callbacks still running on other threads,
        // and what the worker posts afterwards is no longer delivered.
        m_state.eventMgr->setShutdown();
    }
    joinWorker(m_state);
}

// Delivers at once on the thread that announced, which can be the worker. It does nothing during
// the trial call of attach, before Init, or after the shutdown.
void FakeClientEngine::EventAvailable()
{
    if (m_state.probing)
    {
        return;
    }
    if (m_state.eventMgr != nullptr && !m_state.eventMgr->isShutdown())
    {
        m_state.eventMgr->ProcessEvents();
    }
}

// Delivers on the caller's thread; before Init there is no manager and the call does nothing.
void FakeClientEngine::ProcessEvents()
{
    if (m_state.eventMgr != nullptr)
    {
        m_state.eventMgr->ProcessEvents();
    }
}

bool FakeClientEngine::connect(std::string host)
{
    // The overload called here does not read the initiator, so both forms act alike.
    return connect(host, 2);
}

// Returns true on every path: the outcome of the attempt arrives as events. Except for the silent
// outcome, the worker first posts CONNECTING and then what the script asks for.
bool FakeClientEngine::connect(std::string host, unsigned int)
{
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        // Recorded before any event is posted, so a callback for CONNECTING already finds the host
        // and the active request.
        fakeEngine().connectHost = host;
        // As in the engine: an accepted request is active until its outcome.
        fakeEngine().connectRequestActive = true;
        // Nothing is posted and no worker is started, so the request stays active until something
        // else, such as cancel, ends it.
        if (fakeEngine().connectOutcome == FakeEngineScript::ConnectOutcome::NoAnswer)
        {
            return true;
        }
    }
    // Done without the mutex, because the previous worker may need it to finish, as the one
    // started by cancel does.
    joinWorker(m_state);
    EventMgr* eventMgr = m_state.eventMgr.get();
    if (fakeEngine().connectOutcome == FakeEngineScript::ConnectOutcome::Untrusted)
    {
        // The attempt then rests on the certificate question; setCertWarningResponse is what ends
        // it.
        m_state.worker = std::thread(
            [eventMgr, host]
            {
                static_cast<void>(eventMgr->setState(CONNECTING, VPNSS_NORMAL, "Contacting host.", false));
                eventMgr->setCertWarning(
                    host, {"Certificate does not match the server name.", "Certificate is from an untrusted source."},
                    false);
            });
        return true;
    }
    if (fakeEngine().connectOutcome == FakeEngineScript::ConnectOutcome::ProxyRefuses ||
        fakeEngine().connectOutcome == FakeEngineScript::ConnectOutcome::ImportRefuses)
    {
        // Decided here and copied into the thread, so a script changed later does not alter an
        // attempt under way.
        const bool proxy = fakeEngine().connectOutcome == FakeEngineScript::ConnectOutcome::ProxyRefuses;
        m_state.worker = std::thread(
            [eventMgr, proxy]
            {
                static_cast<void>(eventMgr->setState(CONNECTING, VPNSS_NORMAL, "Contacting host.", false));
                ConnectPromptInfo prompt = proxy ? proxyPrompt() : importPrompt();
                // From here the answer comes through UserSubmit, which picks the follow-up by the
                // type of the prompt.
                static_cast<void>(eventMgr->setConnectPromptInfo(prompt));
            });
        return true;
    }
    // Outcome and groups are copied once, so the thread and the armed action do not read the
    // script while a test changes it.
    const FakeEngineScript::ConnectOutcome outcome = fakeEngine().connectOutcome;
    std::vector<std::string> groups = fakeEngine().groups;
    if (outcome == FakeEngineScript::ConnectOutcome::Held ||
        outcome == FakeEngineScript::ConnectOutcome::PromptAtSignal ||
        outcome == FakeEngineScript::ConnectOutcome::ConnectedAtSignal ||
        outcome == FakeEngineScript::ConnectOutcome::ConnectedWithPromptAtSignal ||
        outcome == FakeEngineScript::ConnectOutcome::ConnectedThenDownAtSignal)
    {
        // Held gets no action: the attempt stays at CONNECTING until the program cancels or
        // disconnects.
        if (outcome != FakeEngineScript::ConnectOutcome::Held)
        {
            std::lock_guard<std::mutex> lock(fakeEngine().mutex);
            // Armed before the worker is started. The program may reach the signal point as soon
            // as it sees CONNECTING, and an action armed later would be missed.
            fakeEngine().atSignalPoint = atSignalPoint(eventMgr, outcome, groups);
        }
        m_state.worker = std::thread(
            [eventMgr] { static_cast<void>(eventMgr->setState(CONNECTING, VPNSS_NORMAL, "Contacting host.", false)); });
        return true;
    }
    // The remaining outcomes, Connected and AuthFailed, look the same up to the login prompt;
    // which of them it is shows only when UserSubmit reads the answer.
    m_state.worker = std::thread(
        [eventMgr, groups]
        {
            // As in the engine: the only refusal keeps a pending logout prompt in place.
            static_cast<void>(eventMgr->setState(CONNECTING, VPNSS_NORMAL, "Contacting host.", false));
            ConnectPromptInfo prompt = loginPrompt(groups);
            // As in the engine: the only refusal keeps a pending logout prompt in place.
            static_cast<void>(eventMgr->setConnectPromptInfo(prompt));
        });
    return true;
}

// Answers the prompt that is pending in the event manager, whose entries the program has filled
// in. The special prompt types come first because each deals with a cancel in its own way; only a
// login prompt gets past them.
void FakeClientEngine::UserSubmit()
{
    ConnectPromptInfo* prompt = m_state.eventMgr->getPendingConnectPromptInfo();
    if (prompt == nullptr)
    {
        // Nothing is pending, for example because the prompt was already cleared, so there is
        // nothing to answer.
        return;
    }
    // An entry that the prompt lacks reads as empty, so a login form without a group list submits
    // an empty group.
    auto valueOf = [prompt](const std::string& name)
    {
        PromptEntry* entry = prompt->getPromptEntry(name);
        return entry != nullptr ? entry->getValue() : std::string();
    };
    if (prompt->getConnectPromptType() == ConnectPromptType_ProxyAuthentication)
    {
        // The password itself is not passed on, only whether one was entered, since the answer is
        // echoed in a notice.
        answerProxyPrompt(prompt->isCanceled(), valueOf("proxyuser"), !valueOf("proxypswd").empty());
        return;
    }
    if (prompt->getConnectPromptType() == ConnectPromptType_CancelKeepsAuthentication)
    {
        // Import prompts carry no user name, so only the cancel and the presence of a password
        // matter.
        answerImportPrompt(prompt->isCanceled(), !valueOf(PromptEntry::Password).empty());
        return;
    }
    if (prompt->getConnectPromptType() == ConnectPromptType_StateAndHost)
    {
        // Tells that the state prompt was answered, and how.
        CUserNoticeData answered(std::string("state prompt answered cancelled=") +
                                     (prompt->isCanceled() ? "yes" : "no") + " user=" + valueOf(PromptEntry::Username),
                                 MsgType_Info, false, false, false, false);
        m_state.eventMgr->addMessage(answered);
        return;
    }
    // A cancelled login posts no state and leaves the request active; the program is expected to
    // call cancel next, which ends it.
    if (prompt->isCanceled())
    {
        // Nothing reaches the gateway; the attempt ends through the engine's cancel.
        CUserNoticeData cancelled("prompt cancelled", MsgType_Info, false, false, false, false);
        m_state.eventMgr->addMessage(cancelled);
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        // A cancel counts as an answer too, otherwise the action waiting at the signal point would
        // sit there until its bound.
        ++fakeEngine().promptsSubmitted;
        fakeEngine().changed.notify_all();
        return;
    }
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        fakeEngine().submittedUser = valueOf(PromptEntry::Username);
        fakeEngine().submittedPassword = valueOf(PromptEntry::Password);
        fakeEngine().submittedGroup = valueOf(PromptEntry::GroupList);
        // The at-signal login succeeds like the ordinary one. For the other outcomes, such as a
        // scripted "connect=fail", the submit ends in DISCONNECTED.
        connected = fakeEngine().connectOutcome == FakeEngineScript::ConnectOutcome::Connected ||
                    fakeEngine().connectOutcome == FakeEngineScript::ConnectOutcome::PromptAtSignal;
        fakeEngine().connectRequestActive = false;
        // Raised after the submitted values are stored and under the same lock, so a waiting
        // thread that sees the new count also sees the values.
        ++fakeEngine().promptsSubmitted;
        fakeEngine().changed.notify_all();
    }
    // Tells what arrived (the password only as present or not).
    CUserNoticeData answer("submitted user=" + valueOf(PromptEntry::Username) +
                               " group=" + valueOf(PromptEntry::GroupList) +
                               " password=" + (valueOf(PromptEntry::Password).empty() ? "no" : "yes"),
                           MsgType_Info, false, false, false, false);
    // Posted after the lock has ended, since the delivery may call back into the engine.
    m_state.eventMgr->addMessage(answer);
    // As in the engine: the only refusal keeps a pending logout prompt in place.
    static_cast<void>(m_state.eventMgr->setState(connected ? CONNECTED : DISCONNECTED, VPNSS_NORMAL,
                                                 connected ? "Connected" : "Disconnected", false));
}

// Without a cancel the proxy never accepts: each answer is echoed and brings a new prompt, so the
// exchange goes on until the program cancels.
void FakeClientEngine::answerProxyPrompt(bool canceled, const std::string& user, bool withPassword)
{
    EventMgr* eventMgr = m_state.eventMgr.get();
    if (canceled)
    {
        {
            // Cleared before DISCONNECTED is posted, so a callback for that state no longer finds
            // an active request.
            std::lock_guard<std::mutex> lock(fakeEngine().mutex);
            fakeEngine().connectRequestActive = false;
        }
        static_cast<void>(eventMgr->setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false));
        return;
    }
    CUserNoticeData answer("submitted proxy user=" + user + " password=" + (withPassword ? "yes" : "no"), MsgType_Info,
                           false, false, false, false);
    eventMgr->addMessage(answer);
    // The proxy refuses the credentials and asks again, from the engine's thread.
    joinWorker(m_state);
    // The new prompt comes from another thread than the answer, so the program must be ready for
    // it before or after its own submit call returns.
    m_state.worker = std::thread(
        [eventMgr]
        {
            ConnectPromptInfo prompt = proxyPrompt();
            static_cast<void>(eventMgr->setConnectPromptInfo(prompt));
        });
}

// Works like the proxy answer, with an error notice ahead of each new prompt. A cancel ends the
// whole attempt with DISCONNECTED.
void FakeClientEngine::answerImportPrompt(bool canceled, bool withPassword)
{
    EventMgr* eventMgr = m_state.eventMgr.get();
    if (canceled)
    {
        {
            std::lock_guard<std::mutex> lock(fakeEngine().mutex);
            fakeEngine().connectRequestActive = false;
        }
        static_cast<void>(eventMgr->setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false));
        return;
    }
    CUserNoticeData answer(std::string("submitted import password=") + (withPassword ? "yes" : "no"), MsgType_Info,
                           false, false, false, false);
    eventMgr->addMessage(answer);
    // The import refuses the password: the engine tells why and asks again.
    joinWorker(m_state);
    m_state.worker = std::thread(
        [eventMgr]
        {
            CUserNoticeData refused("The password for the certificate import is not correct.", MsgType_Error, false,
                                    false, false, false);
            // Notices have a higher priority than prompts, so when both are waiting the reason is
            // delivered before the question is asked again.
            eventMgr->addMessage(refused);
            ConnectPromptInfo prompt = importPrompt();
            static_cast<void>(eventMgr->setConnectPromptInfo(prompt));
        });
}

// Returns as soon as the worker has started; the caller learns of the end through the DISCONNECTED
// event.
void FakeClientEngine::disconnect(VPNDisconnectReason reason)
{
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        // Stored before the worker starts, so a test woken by either state can already read the
        // reason.
        fakeEngine().disconnectReason = reason;
    }
    joinWorker(m_state);
    EventMgr* eventMgr = m_state.eventMgr.get();
    // Both states are posted in order from one thread, and states that are queued keep that order.
    m_state.worker = std::thread(
        [eventMgr]
        {
            // As in the engine: the only refusal keeps a pending logout prompt in place.
            static_cast<void>(eventMgr->setState(DISCONNECTING, VPNSS_NORMAL, "Disconnect in progress", false));
            static_cast<void>(eventMgr->setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false));
        });
}

// The notice is posted for every outcome, so a test can see that cancel was called even when the
// engine then stays silent or stuck.
void FakeClientEngine::cancel()
{
    CUserNoticeData asked("cancel asked", MsgType_Info, false, false, false, false);
    m_state.eventMgr->addMessage(asked);
    const FakeEngineScript::CancelOutcome outcome = fakeEngine().cancelOutcome;
    // No state follows and the request stays active, which leaves it to the program's own time
    // limit to give up.
    if (outcome == FakeEngineScript::CancelOutcome::Silent)
    {
        return;
    }
    if (outcome == FakeEngineScript::CancelOutcome::Stuck)
    {
        // Joined first, so that no engine thread is still running if the process ends while this
        // call is blocked.
        joinWorker(m_state);
        staysStuck();
        return;
    }
    joinWorker(m_state);
    EventMgr* eventMgr = m_state.eventMgr.get();
    // Plays a tunnel that came up just as the user cancelled: CONNECTED arrives after the cancel
    // and DISCONNECTED follows it.
    const bool lateConnected = outcome == FakeEngineScript::CancelOutcome::LateConnected;
    m_state.worker = std::thread(
        [eventMgr, lateConnected]
        {
            if (lateConnected)
            {
                static_cast<void>(eventMgr->setState(CONNECTED, VPNSS_NORMAL, "Connected", false));
            }
            {
                // The request ends after a late CONNECTED but before DISCONNECTED, so a callback
                // for the final state finds none active.
                std::lock_guard<std::mutex> lock(fakeEngine().mutex);
                fakeEngine().connectRequestActive = false;
            }
            static_cast<void>(eventMgr->setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false));
        });
}

bool FakeClientEngine::isConnected(bool)
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    // Read from the script and not from the states posted, so it can differ from the last state
    // event when a script wants that.
    return fakeEngine().tunnelUp;
}

void FakeClientEngine::getStats()
{
    // The lock declared in the condition lasts to the end of the if statement, so it is free again
    // before anything is posted. Held statistics post nothing and the caller gets no event.
    if (std::lock_guard<std::mutex> lock(fakeEngine().mutex); fakeEngine().statsHeld)
    {
        return;
    }
    std::string label = VPNStats::BytesSent;
    m_state.stats.setStatValue(label, fakeEngine().bytesSent);
    // The manager gets the address of the engine's own object, which the next call changes in
    // place.
    m_state.eventMgr->setStats(&m_state.stats);
}

// Has the manager post its current state again, even though it has not changed; the answer arrives
// as an event.
void FakeClientEngine::getState()
{
    m_state.eventMgr->notifyState();
}

// Works without an event manager as well: the text is still recorded in the script, but nothing is
// delivered.
void FakeClientEngine::notice(CUserNoticeData& notice)
{
    if (m_state.eventMgr != nullptr)
    {
        m_state.eventMgr->addMessage(notice);
    }
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    // Recorded after posting, so a test that waits for the text knows that the event has already
    // been queued.
    fakeEngine().notices.push_back(notice.m_text);
    fakeEngine().changed.notify_all();
}

void FakeClientEngine::ExitNoticeCB(const std::string&, int exitCode)
{
    // Ends the process at once, without destructors or exit handlers, so threads that are still
    // running are not joined first.
    std::_Exit(exitCode);
}

// Returns a copy made under the lock, so the caller can walk the list while the script changes.
std::list<std::string> FakeClientEngine::getHostNames()
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    return fakeEngine().hosts;
}

std::string FakeClientEngine::getDefaultHostName()
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    return fakeEngine().defaultHost;
}

STATE FakeClientEngine::getCurrentState()
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    // Counting the queries lets a test wait until the program has asked for the state, or check
    // how often it did; no notification is sent here.
    ++fakeEngine().stateQueries;
    return fakeEngine().rawState;
}

bool FakeClientEngine::isConnectRequestActive()
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    // True from connect until an outcome, an answer or a cancel clears it. Callbacks may ask this
    // during a delivery, which is why the engine does not post with the mutex held.
    return fakeEngine().connectRequestActive;
}

VPNState FakeClientEngine::getCurrentVPNState()
{
    // Gives the scripted state at attach and does not follow the states posted since then.
    return fakeEngine().initialState;
}

AgentTunnelState FakeClientEngine::getCurrentStates()
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    // Both values are read under one lock, so a test that changes them together never shows a
    // mixed pair.
    return AgentTunnelState{fakeEngine().rawState, fakeEngine().rawSubState};
}

PreferenceInfo& FakeClientEngine::getPreferences()
{
    // Refers to a member of the engine, so the reference must not be used after the engine is
    // destroyed.
    return m_state.preferences;
}

// Everything below answers with a fixed value: the tests do not script it.
void FakeClientEngine::setExternalSSOLogoutUrlFromAgent(const std::string&) {}
bool FakeClientEngine::hasFullCapabilities()
{
    return true;
}
void FakeClientEngine::setStandaloneConnection(bool) {}
bool FakeClientEngine::isStandaloneConnection()
{
    return false;
}
bool FakeClientEngine::isEventShutdown()
{
    // Stays false even after detach; the manager's own isShutdown is what follows the real
    // shutdown.
    return false;
}
bool FakeClientEngine::isVPNServiceReady()
{
    return true;
}
bool FakeClientEngine::isUsingEventModel()
{
    // The engine's EventAvailable does not look at this answer and delivers at once when the
    // announcement reaches it.
    return true;
}
bool FakeClientEngine::isAvailable()
{
    return true;
}
bool FakeClientEngine::handleIpcMessage(CIpcMessage*)
{
    return true;
}
void FakeClientEngine::signalDisconnectedToEventNtfctnThread() {}
bool FakeClientEngine::requestImportLocalization(std::string, const std::vector<unsigned char>&)
{
    return false;
}
bool FakeClientEngine::setNewTunnelGroup(const std::string&)
{
    return true;
}
void FakeClientEngine::setUserPrompt(ConnectPromptInfo&) {}
void FakeClientEngine::sendSSoLogoutPrompt(ConnectPromptInfo&) {}
ConnectPromptInfo FakeClientEngine::getConnectPromptInfo()
{
    // A fresh, empty prompt on each call, not the one that is pending in the event manager.
    return ConnectPromptInfo("Connect");
}
void FakeClientEngine::resetConnectPromptPasswordData() {}
void FakeClientEngine::insertStateToConnectPrompt(ConnectPromptInfo&) {}
void FakeClientEngine::setBanner(const std::string&) {}
void FakeClientEngine::setPreConnectReminder(const std::string&) {}
void FakeClientEngine::setBannerResponse(bool) {}
void FakeClientEngine::setPreConnectReminderResponse() {}
void FakeClientEngine::setCertBlocked(const std::string&) {}
void FakeClientEngine::setCertWarning(const std::string&, const std::list<std::string>&, bool) {}
void FakeClientEngine::setCertBlockedResponse(bool) {}
// The answer to the warning of the untrusted outcome. Whether accepted or not, the attempt ends in
// DISCONNECTED, and the notice carries what the program answered.
void FakeClientEngine::setCertWarningResponse(bool accepted, bool import)
{
    {
        // As with the other endings, the request is cleared before the state is posted and the
        // lock is released in between.
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        fakeEngine().connectRequestActive = false;
    }
    CUserNoticeData answer(std::string("certificate answer accepted=") + (accepted ? "yes" : "no") +
                               " import=" + (import ? "yes" : "no"),
                           MsgType_Info, false, false, false, false);
    m_state.eventMgr->addMessage(answer);
    static_cast<void>(m_state.eventMgr->setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false));
}
bool FakeClientEngine::getUserResponse()
{
    return true;
}
bool FakeClientEngine::isUserResponseSet()
{
    return true;
}
bool FakeClientEngine::getCertImportResponse()
{
    return true;
}
void FakeClientEngine::linuxCertImportWarnUser() {}
void FakeClientEngine::linuxCertImportWarnUserResponse(bool) {}
void FakeClientEngine::ExitNotice(const std::string&, int) {}
void FakeClientEngine::setWMHint(WMHint, WMHintReason) {}

void FakeClientEngine::processMinimize() {}
void FakeClientEngine::deliverActiveHost(const std::string&, ConnectProtocolType, bool) {}
void FakeClientEngine::resetQuarantinedReconnect() {}
bool FakeClientEngine::isConnectRequestCleanup()
{
    return false;
}
bool FakeClientEngine::isLastConnectType(ConnectPromptType)
{
    return true;
}
std::string FakeClientEngine::getConnectHost()
{
    return "host";
}
void FakeClientEngine::activateConnectMgrTunnelInitiationCompletionEvent() {}

std::unique_ptr<RequestEndReport> FakeClientEngine::agentReportComing()
{
    // Callers get no report object and have to cope with null.
    return nullptr;
}
bool FakeClientEngine::IsNimbrelTokenVerified() const
{
    return true;
}
void FakeClientEngine::setEnrollClientCert(CertObj*) {}
void FakeClientEngine::setProxyAuthPrompts(ProxyIfc*, const std::string&) {}
void FakeClientEngine::setLastVpnError(VPNError) {}
VPNError FakeClientEngine::getLastVpnError()
{
    return VPNError_None;
}
void FakeClientEngine::resetLastDisconnectTime(long) {}
long FakeClientEngine::getLastDisconnectTime()
{
    return 7;
}
bool FakeClientEngine::suppressConnectionErrorPopups()
{
    return true;
}
// States handed in here are dropped. The ones a test sees come from the engine's own calls to the
// event manager.
void FakeClientEngine::setState(VPNState, VPNState, VPNSubState, bool, bool, bool) {}
VPNSubState FakeClientEngine::getCurrentVPNSubState()
{
    return VPNSS_NORMAL;
}
VPNSubState FakeClientEngine::getPreviousVPNSubState()
{
    return VPNSS_NORMAL;
}
std::string FakeClientEngine::getStateText()
{
    // The text is fixed and does not change with the tunnel or with the states that were posted.
    return "Disconnected";
}
std::string FakeClientEngine::getNetworkStatusText(VPNState, VPNSubState, NETENV_STATE, NETCTRL_STATE)
{
    return "up";
}
std::string FakeClientEngine::getCaptivePortalDetectedMsg()
{
    return "portal";
}
void FakeClientEngine::setNetworkStates(NETENV_STATE, NETCTRL_STATE, NETWORK_TYPE, bool, bool) {}
void FakeClientEngine::refreshOperatingModeForCurrentNetStates() {}
NETENV_STATE FakeClientEngine::getCurrentNetEnvState()
{
    return NETENV_NETWORK_ACCESSIBLE;
}
NETENV_STATE FakeClientEngine::getPreviousNetEnvState()
{
    return NETENV_NETWORK_ACCESSIBLE;
}
NETCTRL_STATE FakeClientEngine::getCurrentNetCtrlState()
{
    return NETCTRL_RESTRICTED;
}
NETWORK_TYPE FakeClientEngine::getCurrentNetType()
{
    return NETWORK_TRUSTED;
}
bool FakeClientEngine::isKLBrowserForCPRemediation()
{
    return true;
}
bool FakeClientEngine::CanRemediateCaptivePortal()
{
    return true;
}
bool FakeClientEngine::policyAllowsCaptivePortalRemediation()
{
    return true;
}
bool FakeClientEngine::isOperatingMode(OperatingMode)
{
    return true;
}
void FakeClientEngine::setOperatingMode(OperatingMode) {}
void FakeClientEngine::unsetOperatingMode(OperatingMode) {}
VPN_TUNNEL_SCOPE FakeClientEngine::getVpnTunnelScope()
{
    return VPN_TUNNEL_SCOPE_USER;
}
std::string FakeClientEngine::getMgmtTunnelHostname()
{
    return "mgmt";
}
std::list<HostEntry> FakeClientEngine::getHostEntries()
{
    // Empty even when the script names hosts; those are given out by getHostNames only.
    return {};
}
void FakeClientEngine::setDefaultHost(std::string&) {}
void FakeClientEngine::startStats() {}
void FakeClientEngine::stopStats() {}
void FakeClientEngine::resetStats() {}
// Does not touch the statistics that getStats sends.
void FakeClientEngine::setStats(VPNStats&) {}
void FakeClientEngine::exportStats(const std::string&) {}
bool FakeClientEngine::savePreferences()
{
    // Reports success without storing anything; changes live only in the object that
    // getPreferences returns.
    return true;
}
bool FakeClientEngine::syncProfileChange(const std::string&)
{
    return true;
}
void FakeClientEngine::startAHS(unsigned int, const ProxyIfc&) {}
void FakeClientEngine::AHSSelectedHost(unsigned int, const std::vector<std::string>&, long, const std::string&) {}
std::vector<std::string> FakeClientEngine::getAHSHostList()
{
    return {"a"};
}
int FakeClientEngine::getAHSState()
{
    return 2;
}
bool FakeClientEngine::IsAHSCachingRestricted()
{
    return true;
}
bool FakeClientEngine::isAHSHasRun()
{
    return true;
}

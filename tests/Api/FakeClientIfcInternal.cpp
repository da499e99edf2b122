// A scriptable test double of the API engine: it answers from the script of
// FakeEngine.h and posts states, prompts and statistics through the real event
// manager, from a thread of its own where the real engine would.
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "Api/Config/HostEntry.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Model/StateTexts.h"
#include "Api/Model/VPNStats.h"
#include "Api/Surface/CUserNoticeData.h"
#include "Api/Surface/ClientIfcBase.h"
#include "Api/Surface/EventMgr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "FakeEngine.h"

namespace
{
// Each engine object is a thin shell: its working state sits in a process-wide map keyed by the
// object's address, while its scripted answers come from the one script that fakeEngine() returns.
// Init must run before attach, which refuses without an event manager. A login runs from connect
// to the prompt posted by a worker thread, then through UserSubmit to CONNECTED or DISCONNECTED as
// the script says. The worker uses a bare pointer to the event manager, so it is joined before a
// new one starts and before the event manager is deleted. Creation, destruction and attach are
// counted as their last step, with a notification on the script's condition variable, so a waiting
// test sees finished work.
struct EngineState
{
    // The facade given to the constructor; it is not deleted here. Init builds the event manager
    // on it and attach calls back into it.
    ClientIfcBase* owner = nullptr;
    // Created by Init and deleted by the engine's destructor. It stays null before Init, and also
    // after it when the script turns createEventMgr off.
    EventMgr* eventMgr = nullptr;
    // True only while attach makes its trial call to the owner, so that EventAvailable records the
    // call instead of processing events.
    bool probing = false;
    // Set when the trial call came through to the engine's own EventAvailable; attach derives the
    // lock use from it.
    bool defaultEventAvailable = false;
    // Holds one thread at a time. Assigning to a std::thread that is still joinable terminates the
    // process, hence the join before each start.
    std::thread worker;
    // getPreferences hands out a reference to this member, which is valid only as long as the
    // engine lives.
    PreferenceInfo preferences;
    // getStats passes its address to the event manager, so it lives as long as the engine and not
    // just for one call.
    VPNStats stats;
};

// One engine lives at a time behind a facade; its state is kept here so the
// engine class keeps the declaration it has in the product.
std::map<const ClientIfcInternal*, EngineState*>& engines()
{
    // Built on first use, so it does not depend on the order in which static objects of different
    // files are initialised.
    static std::map<const ClientIfcInternal*, EngineState*> map;
    return map;
}

// Guards the map alone: lookup, insertion and removal. The fields of an EngineState are not
// covered by it.
std::mutex& enginesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Works only between the constructor's insertion and the destructor's removal; outside that span
// at() throws std::out_of_range. The reference outlives the lock because the map holds pointers,
// and only the destructor frees the state.
EngineState& stateOf(const ClientIfcInternal* engine)
{
    std::lock_guard<std::mutex> lock(enginesMutex());
    return *engines().at(engine);
}

// After a join the thread is no longer joinable, so calling this again, as detach followed by the
// destructor does, has no effect.
void joinWorker(EngineState& state)
{
    // A thread cannot join itself: the attempt would fail with std::system_error. A call arriving
    // on the worker's own thread therefore returns without waiting.
    if (state.worker.joinable() && state.worker.get_id() != std::this_thread::get_id())
    {
        state.worker.join();
    }
}

// Follows std::getline: an empty text gives an empty list, inner empty parts are kept and a
// trailing separator adds nothing. For example "a;;b;" split at ';' gives "a", "" and "b".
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

// The script is built on the first call, which may come before main, when the environment loader
// fills it during static initialisation.
FakeEngineScript& fakeEngine()
{
    static FakeEngineScript script;
    return script;
}

// Assigns field by field under the lock, because the mutex and the condition variable make the
// struct impossible to assign as a whole.
void FakeEngineScript::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    attachSucceeds = true;
    tunnelUp = false;
    initialState = DISCONNECTED;
    // Kept apart from initialState: getCurrentState answers this value, getCurrentVPNState answers
    // the other.
    rawState = static_cast<STATE>(4);
    connectRequestActive = false;
    connectOutcome = ConnectOutcome::Connected;
    hosts.clear();
    defaultHost.clear();
    groups.clear();
    bytesSent = "1234";
    createEventMgr = true;
    // Drops the previous test's hook, so that a later engine's destructor does not call into
    // objects that test had captured.
    onDestroy = nullptr;
    enginesCreated = 0;
    enginesDestroyed = 0;
    attachCalls = 0;
    stateQueries = 0;
    connectHost.clear();
    submittedUser.clear();
    submittedPassword.clear();
    submittedGroup.clear();
    // Stands until a disconnect stores its reason here.
    disconnectReason = -1;
    notices.clear();
}

// Applies the items from left to right onto the present values, so a repeated key ends with its
// last value, an absent key changes nothing and an unknown key is ignored. For example
// "tunnel=up,hosts=a;b" sets tunnelUp, makes the initial state CONNECTED and lists the hosts a and
// b.
void FakeEngineScript::load(const std::string& text)
{
    for (const std::string& item : split(text, ','))
    {
        const std::size_t equals = item.find('=');
        // Without a '=' the position is npos, so substr takes the whole item as the key and the
        // value below becomes empty.
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        if (key == "attach")
        {
            // Only the exact word "ok" lets attach succeed; another word, or a bare "attach",
            // makes it fail.
            attachSucceeds = value == "ok";
        }
        else if (key == "tunnel")
        {
            tunnelUp = value == "up";
            // Moves together with tunnelUp, so that isConnected and the state reported at attach
            // agree.
            initialState = tunnelUp ? CONNECTED : DISCONNECTED;
        }
        else if (key == "hosts")
        {
            hosts = split(value, ';');
        }
        else if (key == "default")
        {
            defaultHost = value;
        }
        else if (key == "groups")
        {
            // The order of the text is kept; it matters because connect preselects the first
            // group.
            const std::list<std::string> list = split(value, ';');
            groups.assign(list.begin(), list.end());
        }
        else if (key == "connect")
        {
            // A word other than "fail" or "silent" selects Connected, so a misspelt outcome is not
            // reported.
            connectOutcome = value == "fail"     ? ConnectOutcome::AuthFailed
                             : value == "silent" ? ConnectOutcome::NoAnswer
                                                 : ConnectOutcome::Connected;
        }
    }
}

// Registers the state first and counts the engine afterwards, so a test woken by the count can
// already use the engine.
ClientIfcInternal::ClientIfcInternal(ClientIfcBase* clientIfcBase) : m_pClientIfcBase(clientIfcBase)
{
    auto* state = new EngineState;
    state->owner = clientIfcBase;
    {
        std::lock_guard<std::mutex> lock(enginesMutex());
        engines()[this] = state;
    }
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    ++fakeEngine().enginesCreated;
    fakeEngine().changed.notify_all();
}

// The order matters: stop the event manager, wait for the worker, run the script's hook, then free
// what they used.
ClientIfcInternal::~ClientIfcInternal()
{
    EngineState& state = stateOf(this);
    if (state.eventMgr != nullptr)
    {
        state.eventMgr->setShutdown();
    }
    // Must come before the delete below, since the worker's lambda may still be posting through
    // the same event manager.
    joinWorker(state);
    std::function<void()> onDestroy;
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        // The hook is copied under the lock but called without it. The mutex is not recursive, so
        // a hook that locks the script would otherwise deadlock.
        onDestroy = fakeEngine().onDestroy;
    }
    if (onDestroy)
    {
        // Runs while the event manager and the map entry still exist, so calls on this engine from
        // the hook still find their state.
        onDestroy();
    }
    delete state.eventMgr;
    {
        std::lock_guard<std::mutex> lock(enginesMutex());
        // The entry goes before the state is deleted, so that no lookup can return a pointer to
        // freed memory.
        engines().erase(this);
    }
    delete &state;
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    ++fakeEngine().enginesDestroyed;
    fakeEngine().changed.notify_all();
}

// With createEventMgr off the pointer stays null, which is how a test reaches attach's failure
// path.
void ClientIfcInternal::Init()
{
    EngineState& state = stateOf(this);
    if (fakeEngine().createEventMgr)
    {
        state.eventMgr = new EventMgr(state.owner);
    }
}

EventMgr* ClientIfcInternal::getEventMgr() const
{
    return stateOf(this).eventMgr;
}

// Refuses at once, or probes the owner, marks the event manager ready and attached, and reports
// the initial state. Each call adds one to attachCalls on either path, so the count tells attempts
// and not successes.
bool ClientIfcInternal::attach(ClientType, bool, bool, bool suppressEventAvailableCheck)
{
    EngineState& state = stateOf(this);
    {
        // Held for the decision alone. The calls further down can run callbacks, and a callback
        // that locks the script would deadlock if the mutex were still held.
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        if (!fakeEngine().attachSucceeds || state.eventMgr == nullptr)
        {
            ++fakeEngine().attachCalls;
            fakeEngine().changed.notify_all();
            return false;
        }
    }
    // Finds out whether the owner handles event notices itself. If its EventAvailable ends in the
    // engine's, defaultEventAvailable becomes true and setLockUse receives false; if the owner
    // keeps the notice to itself, the flag stays false and setLockUse receives true.
    if (!suppressEventAvailableCheck)
    {
        state.probing = true;
        state.owner->EventAvailable();
        state.probing = false;
        state.eventMgr->setLockUse(!state.defaultEventAvailable);
    }
    state.eventMgr->setServiceReady();
    state.eventMgr->setAttached();
    // As in the engine: the only refusal keeps a pending logout prompt in place.
    static_cast<void>(state.eventMgr->setState(
        fakeEngine().initialState, VPNSS_NORMAL,
        getStateText(fakeEngine().initialState, VPNSS_NORMAL, NETENV_NETWORK_ACCESSIBLE, ""), false));
    // Counted once the attach has done everything, callbacks included.
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    ++fakeEngine().attachCalls;
    fakeEngine().changed.notify_all();
    return true;
}

// Leaves the event manager allocated, so pointers from getEventMgr remain valid until the
// destructor, which repeats both steps.
void ClientIfcInternal::detach()
{
    EngineState& state = stateOf(this);
    if (state.eventMgr != nullptr)
    {
        state.eventMgr->setShutdown();
    }
    joinWorker(state);
}

// During attach's probe this only notes that the call arrived. Otherwise it processes events on
// the calling thread, unless the event manager is absent or shut down.
void ClientIfcInternal::EventAvailable()
{
    EngineState& state = stateOf(this);
    if (state.probing)
    {
        state.defaultEventAvailable = true;
        return;
    }
    if (state.eventMgr != nullptr && !state.eventMgr->isShutdown())
    {
        state.eventMgr->ProcessEvents();
    }
}

// Unlike EventAvailable, this asks neither about the probe nor about shutdown.
void ClientIfcInternal::ProcessEvents()
{
    EngineState& state = stateOf(this);
    if (state.eventMgr != nullptr)
    {
        state.eventMgr->ProcessEvents();
    }
}

bool ClientIfcInternal::connect(std::string host)
{
    // The overload ignores its second argument, so the number has no effect here.
    return connect(host, 2);
}

// True means that the request was taken, not that a tunnel exists. The result arrives later as
// states from the worker, and the login stays open until UserSubmit.
bool ClientIfcInternal::connect(std::string host, unsigned int)
{
    EngineState& state = stateOf(this);
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        fakeEngine().connectHost = host;
        // Leaves before a worker is started, so the caller gets true and then hears no state and
        // no prompt.
        if (fakeEngine().connectOutcome == FakeEngineScript::ConnectOutcome::NoAnswer)
        {
            return true;
        }
    }
    // Done after the script's lock is released: the old worker may be in a callback that needs
    // that lock, and waiting with it held would deadlock.
    joinWorker(state);
    EventMgr* eventMgr = state.eventMgr;
    // Copied before the thread starts and captured by value, so the worker does not read the
    // script while a test changes it.
    std::vector<std::string> groups = fakeEngine().groups;
    state.worker = std::thread(
        [eventMgr, groups]
        {
            // As in the engine: the only refusal keeps a pending logout prompt in place.
            static_cast<void>(eventMgr->setState(CONNECTING, VPNSS_NORMAL, "Contacting host.", false));
            ConnectPromptInfo prompt("Connect");
            prompt.setMessage("Please enter your username and password.");
            std::map<std::string, std::string> options;
            for (const std::string& group : groups)
            {
                // The map sorts the groups by name and merges duplicates, while the preselected
                // one follows the script's order: "sales;eng" offers eng and sales, with sales
                // selected.
                options[group] = group;
            }
            // Also guards front(), which is undefined on an empty vector. Without groups the
            // prompt has just the username and the password.
            if (!groups.empty())
            {
                prompt.addPromptEntry(
                    new PromptEntry(PromptEntry::GroupList, "Group:", Prompt_Combo, groups.front(), options));
            }
            prompt.addPromptEntry(new PromptEntry(PromptEntry::Username, "Username:", Prompt_Input, "", {}));
            prompt.addPromptEntry(new PromptEntry(PromptEntry::Password, "Password:", Prompt_Password, "", {}));
            // As in the engine: the only refusal keeps a pending logout prompt in place.
            static_cast<void>(eventMgr->setConnectPromptInfo(prompt));
        });
    return true;
}

// Second half of the login begun by connect: reads the answers from the pending prompt, records
// them, then posts a notice and the final state on the caller's thread.
void ClientIfcInternal::UserSubmit()
{
    EngineState& state = stateOf(this);
    ConnectPromptInfo* prompt = state.eventMgr->getPendingConnectPromptInfo();
    // With no prompt pending nothing is recorded and no state is posted.
    if (prompt == nullptr)
    {
        return;
    }
    // A missing entry reads as an empty string, which is the normal case for the group when the
    // script names none.
    auto valueOf = [prompt](const std::string& name)
    {
        PromptEntry* entry = prompt->getPromptEntry(name);
        return entry != nullptr ? entry->getValue() : std::string();
    };
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        fakeEngine().submittedUser = valueOf(PromptEntry::Username);
        fakeEngine().submittedPassword = valueOf(PromptEntry::Password);
        fakeEngine().submittedGroup = valueOf(PromptEntry::GroupList);
        // Compared with Connected alone, so an outcome other than that ends in DISCONNECTED.
        connected = fakeEngine().connectOutcome == FakeEngineScript::ConnectOutcome::Connected;
    }
    // Tells what arrived (the password only as present or not).
    CUserNoticeData answer("submitted user=" + valueOf(PromptEntry::Username) +
                               " group=" + valueOf(PromptEntry::GroupList) +
                               " password=" + (valueOf(PromptEntry::Password).empty() ? "no" : "yes"),
                           MsgType_Info, false, false, false, false);
    // Posted after the script's lock is released and ahead of the final state. User "u" without a
    // group but with a password gives "submitted user=u group= password=yes".
    state.eventMgr->addMessage(answer);
    // As in the engine: the only refusal keeps a pending logout prompt in place.
    static_cast<void>(state.eventMgr->setState(connected ? CONNECTED : DISCONNECTED, VPNSS_NORMAL,
                                               connected ? "Connected" : "Disconnected", false));
}

// Records the reason at once and returns before the states are posted. Both states come from one
// worker, which keeps DISCONNECTING ahead of DISCONNECTED.
void ClientIfcInternal::disconnect(VPNDisconnectReason reason)
{
    EngineState& state = stateOf(this);
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        fakeEngine().disconnectReason = reason;
    }
    // Waits for a worker of an earlier connect, so that its CONNECTING cannot arrive after the
    // states posted below.
    joinWorker(state);
    EventMgr* eventMgr = state.eventMgr;
    state.worker = std::thread(
        [eventMgr]
        {
            // As in the engine: the only refusal keeps a pending logout prompt in place.
            static_cast<void>(eventMgr->setState(DISCONNECTING, VPNSS_NORMAL, "Disconnect in progress", false));
            static_cast<void>(eventMgr->setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false));
        });
}

// Answers the scripted flag; neither connect, UserSubmit nor disconnect changes it.
bool ClientIfcInternal::isConnected(bool)
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    return fakeEngine().tunnelUp;
}

// Refreshes the one scripted value on each call and delivers through the event manager at once, on
// the calling thread.
void ClientIfcInternal::getStats()
{
    EngineState& state = stateOf(this);
    std::string label = VPNStats::BytesSent;
    state.stats.setStatValue(label, fakeEngine().bytesSent);
    state.eventMgr->setStats(&state.stats);
}

// Returns nothing itself: the event manager is asked to announce the state again.
void ClientIfcInternal::getState()
{
    stateOf(this).eventMgr->notifyState();
}

// Posts first and records afterwards, so a test woken by changed knows the message has been handed
// over. Without an event manager the text is still recorded.
void ClientIfcInternal::notice(CUserNoticeData& notice)
{
    EngineState& state = stateOf(this);
    if (state.eventMgr != nullptr)
    {
        state.eventMgr->addMessage(notice);
    }
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    fakeEngine().notices.push_back(notice.m_text);
    fakeEngine().changed.notify_all();
}

void ClientIfcInternal::ExitNoticeCB(const std::string&, int exitCode)
{
    // Ends the process at once, without running destructors or atexit handlers, so the caller does
    // not get control back.
    std::_Exit(exitCode);
}

std::list<std::string> ClientIfcInternal::getHostNames()
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    return fakeEngine().hosts;
}

std::string ClientIfcInternal::getDefaultHostName()
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    return fakeEngine().defaultHost;
}

// Counts the query under the same lock as the answer, so that a test can check whether the state
// was asked for at all.
STATE ClientIfcInternal::getCurrentState()
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    ++fakeEngine().stateQueries;
    return fakeEngine().rawState;
}

bool ClientIfcInternal::isConnectRequestActive()
{
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    return fakeEngine().connectRequestActive;
}

// Stays at the state the script set, even after connect or disconnect has posted others.
VPNState ClientIfcInternal::getCurrentVPNState()
{
    return fakeEngine().initialState;
}

PreferenceInfo& ClientIfcInternal::getPreferences()
{
    return stateOf(this).preferences;
}

std::string ClientIfcInternal::getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                            const std::string& detail)
{
    return StateTexts::getStateText(state, subState, netEnvState, detail);
}

// Everything below answers with a fixed value: the tests do not script it.
void ClientIfcInternal::setExternalSSOLogoutUrlFromAgent(const std::string&) {}
bool ClientIfcInternal::hasFullCapabilities()
{
    return true;
}
void ClientIfcInternal::setStandaloneConnection(bool) {}
bool ClientIfcInternal::isStandaloneConnection()
{
    return false;
}
// Fixed even after detach; the event manager's own flag is the one EventAvailable looks at.
bool ClientIfcInternal::isEventShutdown()
{
    return false;
}
bool ClientIfcInternal::isVPNServiceReady()
{
    return true;
}
bool ClientIfcInternal::isUsingEventModel()
{
    return true;
}
bool ClientIfcInternal::isAvailable()
{
    return true;
}
bool ClientIfcInternal::handleIpcMessage(CIpcMessage*)
{
    return true;
}
void ClientIfcInternal::signalDisconnectedToEventNtfctnThread() {}
bool ClientIfcInternal::requestImportLocalization(std::string, const std::vector<unsigned char>&)
{
    return false;
}
void ClientIfcInternal::cancel() {}
bool ClientIfcInternal::setNewTunnelGroup(const std::string&)
{
    return true;
}
void ClientIfcInternal::setUserPrompt(ConnectPromptInfo&) {}
void ClientIfcInternal::sendSSoLogoutPrompt(ConnectPromptInfo&) {}
ConnectPromptInfo ClientIfcInternal::getConnectPromptInfo()
{
    // A new prompt without entries, unrelated to the one pending in the event manager.
    return ConnectPromptInfo("Connect");
}
void ClientIfcInternal::resetConnectPromptPasswordData() {}
void ClientIfcInternal::insertStateToConnectPrompt(ConnectPromptInfo&) {}
void ClientIfcInternal::setBanner(const std::string&) {}
void ClientIfcInternal::setPreConnectReminder(const std::string&) {}
void ClientIfcInternal::setBannerResponse(bool) {}
void ClientIfcInternal::setPreConnectReminderResponse() {}
void ClientIfcInternal::setCertBlocked(const std::string&) {}
void ClientIfcInternal::setCertWarning(const std::string&, const std::list<std::string>&, bool) {}
void ClientIfcInternal::setCertBlockedResponse(bool) {}
void ClientIfcInternal::setCertWarningResponse(bool, bool) {}
bool ClientIfcInternal::getUserResponse()
{
    return true;
}
bool ClientIfcInternal::isUserResponseSet()
{
    return true;
}
bool ClientIfcInternal::getCertImportResponse()
{
    return true;
}
void ClientIfcInternal::linuxCertImportWarnUser() {}
void ClientIfcInternal::linuxCertImportWarnUserResponse(bool) {}
void ClientIfcInternal::ExitNotice(const std::string&, int) {}
void ClientIfcInternal::setWMHint(WMHint, WMHintReason) {}

void ClientIfcInternal::OnLoadPreferencesComplete() {}

bool ClientIfcInternal::IsPreferenceOverridable(PreferenceId)
{
    return false;
}

void ClientIfcInternal::OverridePreferenceValue(PreferenceId, std::string&, bool& overridden)
{
    // Tells the caller that the value was not replaced; the string is left as it came.
    overridden = false;
}
void ClientIfcInternal::processMinimize() {}
void ClientIfcInternal::deliverActiveHost(const std::string&, ConnectProtocolType, bool) {}
void ClientIfcInternal::resetQuarantinedReconnect() {}
bool ClientIfcInternal::isConnectRequestCleanup()
{
    return false;
}
bool ClientIfcInternal::isLastConnectType(ConnectPromptType)
{
    return true;
}
std::string ClientIfcInternal::getConnectHost()
{
    // Fixed text, not the host recorded in the script's connectHost.
    return "host";
}
void ClientIfcInternal::activateConnectMgrTunnelInitiationCompletionEvent() {}
bool ClientIfcInternal::IsNimbrelTokenVerified() const
{
    return true;
}
void ClientIfcInternal::setEnrollClientCert(CertObj*) {}
void ClientIfcInternal::setProxyAuthPrompts(ProxyIfc*, const std::string&) {}
void ClientIfcInternal::setLastVpnError(VPNError) {}
VPNError ClientIfcInternal::getLastVpnError()
{
    return VPNError_None;
}
void ClientIfcInternal::resetLastDisconnectTime(long) {}
long ClientIfcInternal::getLastDisconnectTime()
{
    return 7;
}
bool ClientIfcInternal::suppressConnectionErrorPopups()
{
    return true;
}
void ClientIfcInternal::setState(VPNState, VPNState, VPNSubState, bool, bool, bool) {}
VPNSubState ClientIfcInternal::getCurrentVPNSubState()
{
    return VPNSS_NORMAL;
}
VPNSubState ClientIfcInternal::getPreviousVPNSubState()
{
    return VPNSS_NORMAL;
}
std::string ClientIfcInternal::getStateText()
{
    // Fixed text whatever the state; the overload with arguments is the one that computes a text.
    return "Disconnected";
}
std::string ClientIfcInternal::getNetworkStatusText(VPNState, VPNSubState, NETENV_STATE, NETCTRL_STATE)
{
    return "up";
}
std::string ClientIfcInternal::getCaptivePortalDetectedMsg()
{
    return "portal";
}
void ClientIfcInternal::setNetworkStates(NETENV_STATE, NETCTRL_STATE, NETWORK_TYPE, bool, bool) {}
void ClientIfcInternal::refreshOperatingModeForCurrentNetStates() {}
NETENV_STATE ClientIfcInternal::getCurrentNetEnvState()
{
    return NETENV_NETWORK_ACCESSIBLE;
}
NETENV_STATE ClientIfcInternal::getPreviousNetEnvState()
{
    return NETENV_NETWORK_ACCESSIBLE;
}
NETCTRL_STATE ClientIfcInternal::getCurrentNetCtrlState()
{
    return NETCTRL_RESTRICTED;
}
NETWORK_TYPE ClientIfcInternal::getCurrentNetType()
{
    return NETWORK_TRUSTED;
}
bool ClientIfcInternal::isKLBrowserForCPRemediation()
{
    return true;
}
bool ClientIfcInternal::CanRemediateCaptivePortal()
{
    return true;
}
bool ClientIfcInternal::policyAllowsCaptivePortalRemediation()
{
    return true;
}
bool ClientIfcInternal::isOperatingMode(OperatingMode)
{
    return true;
}
void ClientIfcInternal::setOperatingMode(OperatingMode) {}
void ClientIfcInternal::unsetOperatingMode(OperatingMode) {}
VPN_TUNNEL_SCOPE ClientIfcInternal::getVpnTunnelScope()
{
    return VPN_TUNNEL_SCOPE_USER;
}
std::string ClientIfcInternal::getMgmtTunnelHostname()
{
    return "mgmt";
}
std::list<HostEntry> ClientIfcInternal::getHostEntries()
{
    // Empty even when the script lists hosts, which getHostNames alone reports.
    return {};
}
void ClientIfcInternal::setDefaultHost(std::string&) {}
void ClientIfcInternal::startStats() {}
void ClientIfcInternal::stopStats() {}
void ClientIfcInternal::resetStats() {}
void ClientIfcInternal::setStats(VPNStats&) {}
void ClientIfcInternal::exportStats(const std::string&) {}
bool ClientIfcInternal::savePreferences()
{
    return true;
}
bool ClientIfcInternal::syncProfileChange(const std::string&)
{
    return true;
}
void ClientIfcInternal::startAHS(unsigned int, const ProxyIfc&) {}
void ClientIfcInternal::AHSSelectedHost(unsigned int, const std::vector<std::string>&, long, const std::string&) {}
std::vector<std::string> ClientIfcInternal::getAHSHostList()
{
    return {"a"};
}
int ClientIfcInternal::getAHSState()
{
    return 2;
}
bool ClientIfcInternal::IsAHSCachingRestricted()
{
    return true;
}
bool ClientIfcInternal::isAHSHasRun()
{
    return true;
}

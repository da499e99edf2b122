/*
 * Stands in for the engine, the agent and the clock behind the interfaces the connection manager
 * is built with. A test sets public fields to choose the answers, lets the manager call the
 * overrides, then reads the logs and counters back. The engine and agent logs sit behind a mutex
 * and their switches are mostly atomic, because the manager may run on a thread of its own while
 * the test looks on. Time stands apart: a sleep is logged and returns at once, and the clock keeps
 * its value until the test changes it.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The engine as the connection manager sees it: records what it is told.
class FakeConnectMgrHost : public IConnectMgrHost
{
public:
    void notice(const std::string& text, MessageType /*type*/) override { record("notice: " + text); }
    void notice(MsgWithArg& message, MessageType /*type*/) override
    {
        record(std::string("notice: ") + message.getMessage());
    }
    // Leaves two entries, the clearing first, so a test can tell this call from a plain notice
    // with the same text.
    void noticeClearingPending(const std::string& text, MessageType /*type*/) override
    {
        record("notices cleared");
        record("notice: " + text);
    }
    // The log keeps the new state as a number and drops the other arguments. A DISCONNECTED also
    // adds one item to endsReported, null included, so the items stay in step with the
    // DISCONNECTED calls.
    void setState(VPNState state, VPNState, VPNSubState, bool, bool) override
    {
        record("state: " + std::to_string(static_cast<int>(state)));
        if (state == DISCONNECTED)
        {
            // The request the manager reports this end of, as the engine would ask.
            const RequestEndReport* report = RequestEndReport::current();
            // Taken after record() has let go of the same mutex. It is not recursive, so logging
            // inside this scope would deadlock.
            const std::lock_guard<std::mutex> guard(m_mutex);
            // A bare address, which does not keep the request alive: compare it with a request the
            // test still holds.
            endsReported.push_back(report != nullptr ? report->request().get() : nullptr);
        }
    }
    // Stays DISCONNECTED whatever setState was told; the fake does not feed the manager's own
    // states back.
    VPNState getCurrentVPNState() override { return DISCONNECTED; }
    NETENV_STATE getCurrentNetEnvState() override { return NETENV_STATE{}; }
    std::uint32_t getOperatingModes() override { return modes; }
    // A helper for tests, not part of the interface. With several bits in mode, one common bit is
    // enough for true.
    bool isOperatingMode(OperatingMode mode) const { return (modes & mode) != 0; }
    void setOperatingMode(OperatingMode mode) override { modes |= mode; }
    // The cast makes the complement an unsigned mask. With modes at 5, unsetting 4 leaves 1, and
    // the other bits survive.
    void unsetOperatingMode(OperatingMode mode) override { modes &= ~static_cast<unsigned>(mode); }
    bool isUsingEventModel() override { return eventModel; }
    bool isEventShutdown() override { return eventShutdown; }
    void setStandaloneConnection(bool) override {}
    bool suppressConnectionErrorPopups() override { return suppressPopups; }
    VPN_TUNNEL_SCOPE getVpnTunnelScope() override { return VPN_TUNNEL_SCOPE_USER; }
    ConnectPromptInfo getConnectPromptInfo() override { return ConnectPromptInfo(""); }
    void resetConnectPromptPasswordData() override { record("prompt answered"); }
    void linuxCertImportWarnUserResponse(bool) override {}
    std::string getCaptivePortalDetectedMsg() override { return ""; }
    void setUserPrompt(ConnectPromptInfo&) override {}
    void setBanner(const std::string&) override {}
    bool isUserResponseSet() override { return false; }
    bool getUserResponse() override { return false; }
    long getLastDisconnectTime() override { return lastDisconnectTime; }
    void resetLastDisconnectTime(long time) override { lastDisconnectTime = time; }
    std::string getMgmtTunnelHostname() override { return mgmtHost; }
    void setDefaultHost(std::string& host) override { record("default host: " + host); }
    std::vector<std::string> getAHSHostList() override { return {}; }
    void ExitNotice(const std::string& text, int exitCode) override
    {
        record("exit notice: " + text + " (" + std::to_string(exitCode) + ")");
    }
    void setWMHint(WMHint hint, WMHintReason reason) override
    {
        record("hint: " + std::to_string(static_cast<int>(hint)) + " " + std::to_string(static_cast<int>(reason)));
    }
    void setProxyAuthPrompts(ProxyIfc*, const std::string& text) override { record("proxy prompt: " + text); }

    // Hands out a copy made under the lock, so the caller can walk it while the manager's thread
    // goes on logging.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    // Compares whole entries, prefix included: "notice: Hello" is counted for exactly that text,
    // not for "Hello".
    int count(const std::string& call)
    {
        int n = 0;
        for (const std::string& c : calls())
        {
            n += c == call ? 1 : 0;
        }
        return n;
    }

    std::atomic<unsigned> modes{0};
    std::atomic<bool> eventModel{true};
    std::atomic<bool> eventShutdown{false};
    std::atomic<long> lastDisconnectTime{0};
    std::atomic<bool> suppressPopups{false};
    std::string mgmtHost;
    // For each DISCONNECTED, the record of the request whose end the manager
    // reported with it (null: no report).
    std::vector<const RequestCancel*> endsReported;

private:
    // Takes m_mutex itself, so a caller must not hold it.
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back(call);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The agent model: its state and link are set by the test, and what a disconnect
// answers; disconnects and notices are recorded.
class FakeConnectMgrAgent : public IConnectMgrAgent
{
public:
    STATE getCurrentState() override { return state; }
    AgentTunnelState getCurrentStates() override
    {
        return AgentTunnelState{state, VPNCON_SUBSTATE_NORMAL, VPNCON_SUBSTATE_NORMAL};
    }
    std::string getStateText(STATE s, VPNCON_SUBSTATE, NETENV_STATE) override { return std::to_string(s); }
    bool isConnectedToAgent() override { return connected; }
    bool IsIpcThreadRunning() override { return ipcRunning; }
    // A call is counted before its answer is given, so failed disconnects count too.
    AgentDisconnect disconnect() override
    {
        ++disconnects;
        return disconnectAnswer;
    }
    // Shares the counter with disconnect(), but narrows the answer: Failed stays Failed and any
    // other setting becomes Sent.
    AgentDisconnect disconnectHandedOverTunnel() override
    {
        ++disconnects;
        return disconnectAnswer == AgentDisconnect::Failed ? AgentDisconnect::Failed : AgentDisconnect::Sent;
    }
    long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Just the message id is kept; the rest of the notice is not recorded.
        m_notices.push_back(static_cast<int>(notification.getMessageId()));
        return 0;
    }
    // The connect-host notice goes unanswered, or with letsAttemptsGoAhead the agent
    // lets the attempt go on; a cancelled request's notice is not sent, as the
    // agent model does it.
    long notifyAgentOfConnectHost(const std::string&, const std::string&, const std::string&, bool,
                                  const std::shared_ptr<const CAbortToken>& abort) override
    {
        // Comes before the go-ahead switch, so an aborted token gives an error even when attempts
        // may go on. A null token counts as not aborted.
        if (abort != nullptr && abort->isAborted())
        {
            return GLOBAL_ERROR_UNEXPECTED;
        }
        return letsAttemptsGoAhead ? 0 : EVENT_ERROR_WAIT_TIMEOUT;
    }
    // Follows the same switch as the notice, so the two agree: after a 0 the response is valid and
    // says continue, after a timeout it is neither.
    AgentNotifyConnectResponse getConnectNotifyResponse() override
    {
        AgentNotifyConnectResponse response;
        response.valid = letsAttemptsGoAhead;
        response.connectContinue = letsAttemptsGoAhead;
        return response;
    }
    bool letsAttemptsGoAhead = false;
    long SendStartParams(const StartParams&) override { return 0; }
    void setProxy(const ProxyIfc&) override {}
    long sendAgentConnectIfcRequest(AgentConnectRequestType type) override
    {
        // Counts clean-up requests alone, though the answer below is -1 for other types too.
        cleanupRequests += type == AGENT_CONNECT_REQUEST_CLEANUP ? 1 : 0;
        return -1;
    }

    std::vector<int> notices()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_notices;
    }

    std::atomic<STATE> state{STATE_DISCONNECTED};
    std::atomic<bool> connected{true};
    std::atomic<bool> ipcRunning{true};
    std::atomic<int> disconnects{0};
    std::atomic<AgentDisconnect> disconnectAnswer{AgentDisconnect::Sent};
    std::atomic<int> cleanupRequests{0};

private:
    std::mutex m_mutex;
    std::vector<int> m_notices;
};

// Time that moves only when the test moves it; sleeps are recorded, not slept.
class FakeConnectMgrClock : public IConnectMgrClock
{
public:
    std::time_t nowSeconds() override { return now; }
    // Does not add ms to now: after two sleeps of 500 the clock still reads the same second, so a
    // wait measured by the clock needs the test to move it. The request is ignored, so a cancelled
    // one's sleep is recorded as well.
    void sleepMs(unsigned ms, RequestCancel&) override { sleeps.push_back(ms); }

    std::time_t now = 1000000;
    std::vector<unsigned> sleeps;
};

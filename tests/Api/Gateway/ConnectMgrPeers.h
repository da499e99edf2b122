#pragma once

// The engine and agent-model sides of the connection manager for its tests: a
// host that records notices and states, and an agent that answers the connect
// notice with a prepared answer and records the pre-tunnel notices.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"

namespace gateway_test
{

class RecordingHost : public IConnectMgrHost
{
public:
    void notice(const std::string& text, MessageType type) override { record(text, type); }
    void notice(MsgWithArg& message, MessageType type) override { record(message.getMessage(), type); }
    void setState(VPNState state, VPNState, VPNSubState, bool, bool) override { states.push_back(state); }
    VPNState getCurrentVPNState() override { return DISCONNECTED; }
    NETENV_STATE getCurrentNetEnvState() override { return static_cast<NETENV_STATE>(0); }
    std::uint32_t getOperatingModes() override { return modes; }
    bool isOperatingMode(OperatingMode mode) const { return (modes & mode) != 0; }
    void setOperatingMode(OperatingMode mode) override { modes |= mode; }
    void unsetOperatingMode(OperatingMode mode) override { modes &= ~static_cast<unsigned>(mode); }
    bool isUsingEventModel() override { return eventModel; }
    void setStandaloneConnection(bool) override {}
    bool suppressConnectionErrorPopups() override { return false; }
    VPN_TUNNEL_SCOPE getVpnTunnelScope() override { return VPN_TUNNEL_SCOPE_USER; }
    // The prompt shown last, as the engine keeps the prompt the user submitted.
    ConnectPromptInfo getConnectPromptInfo() override { return shownPrompt; }
    void resetConnectPromptPasswordData() override {}
    void linuxCertImportWarnUserResponse(bool accepted) override
    {
        if (onCertWarningAnswer)
        {
            onCertWarningAnswer(accepted);
        }
    }
    std::string getCaptivePortalDetectedMsg() override { return "Log on to the portal."; }
    // A prompt goes to onPrompt (none: it stays unanswered); the banner's answer is
    // bannerAnswer.
    void setUserPrompt(ConnectPromptInfo& prompt) override
    {
        ++prompts;
        shownPrompt = prompt;
        if (onPrompt)
        {
            onPrompt(prompt);
        }
    }
    void setBanner(const std::string& banner) override { banners.push_back(banner); }
    bool isUserResponseSet() override { return true; }
    bool getUserResponse() override { return bannerAnswer; }
    std::function<void(ConnectPromptInfo&)> onPrompt;
    // The answer the certificate-store warning of an enrollment got.
    std::function<void(bool)> onCertWarningAnswer;
    int prompts = 0;
    ConnectPromptInfo shownPrompt{""};
    std::vector<std::string> banners;
    bool bannerAnswer = true;
    long getLastDisconnectTime() override { return 0; }
    void resetLastDisconnectTime(long) override {}
    std::string getMgmtTunnelHostname() override { return ""; }
    void setDefaultHost(std::string&) override {}
    std::vector<std::string> getAHSHostList() override { return {}; }
    void ExitNotice(const std::string& text, int exitCode) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_notices.push_back("exit " + std::to_string(exitCode) + " " + text);
    }

    // "TYPE text" per notice, "exit CODE text" per exit notice.
    std::vector<std::string> notices() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_notices;
    }
    std::vector<VPNState> states;
    unsigned modes = 0;
    // The application uses the event model: the manager's thread runs the attempts.
    bool eventModel = false;

private:
    void record(const std::string& text, MessageType type)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_notices.push_back(std::to_string(static_cast<int>(type)) + " " + text);
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_notices;
};

class AnsweringAgent : public IConnectMgrAgent
{
public:
    // The agent's state: DISCONNECTED unless a test moves it (a tunnel that came up).
    STATE getCurrentState() override { return state; }
    AgentTunnelState getCurrentStates() override
    {
        return AgentTunnelState{STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, VPNCON_SUBSTATE_NORMAL};
    }
    std::string getStateText(STATE, VPNCON_SUBSTATE, NETENV_STATE) override { return "Disconnected"; }
    bool isConnectedToAgent() override { return true; }
    bool IsIpcThreadRunning() override { return true; }
    AgentDisconnect disconnect() override
    {
        ++disconnects;
        return AgentDisconnect::Sent;
    }
    AgentDisconnect disconnectHandedOverTunnel() override
    {
        ++disconnects;
        ++handedOverDisconnects;
        return AgentDisconnect::Sent;
    }
    long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification) override
    {
        notifications.push_back(notification.getMessageId());
        return 0;
    }
    // A cancelled request's notice is not sent, as the agent model does it.
    long notifyAgentOfConnectHost(const std::string& host, const std::string&, const std::string&, bool,
                                  const std::shared_ptr<const CAbortToken>& abort) override
    {
        if (abort != nullptr && abort->isAborted())
        {
            return GLOBAL_ERROR_UNEXPECTED;
        }
        hosts.push_back(host);
        answer.hostAddress = host;
        if (const auto found = addresses.find(host); found != addresses.end())
        {
            answer.primaryHostIPAddress = found->second;
        }
        if (const auto found = secondAddresses.find(host); found != secondAddresses.end())
        {
            answer.secondaryHostIPAddress = found->second;
        }
        return 0;
    }
    AgentNotifyConnectResponse getConnectNotifyResponse() override { return answer; }
    void setProxy(const ProxyIfc&) override {}
    // Keeps what the agent would be told, then runs onStartParams (the agent's
    // tunnel report).
    long SendStartParams(const StartParams& params) override
    {
        started.push_back({params.gatewayUrl, params.sessionCookie, params.serverCertHash, params.invokedByCode});
        if (onStartParams)
        {
            onStartParams();
        }
        return 0;
    }
    std::atomic<STATE> state{STATE_DISCONNECTED};
    // gateway URL, session cookie, server-certificate hash, invoked-by code.
    std::vector<std::vector<std::string>> started;
    std::function<void()> onStartParams;

    AgentNotifyConnectResponse answer;
    // The primary and the secondary address answered for a host, where they are not
    // the answer's own.
    std::map<std::string, std::string> addresses;
    std::map<std::string, std::string> secondAddresses;
    std::vector<std::string> hosts;
    std::vector<IPC_MESSAGE_ID> notifications;
    // Every disconnect, and those of a tunnel handed over (the disconnect command).
    int disconnects = 0;
    int handedOverDisconnects = 0;
};

// Sleeps are not waited for.
class InstantClock : public IConnectMgrClock
{
public:
    std::time_t nowSeconds() override { return std::time(nullptr); }
    void sleepMs(unsigned, RequestCancel&) override {}
};

} // namespace gateway_test

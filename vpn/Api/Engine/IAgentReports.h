#pragma once

#include <memory>
#include <string>

#include "Api/ConnectMgr/RequestEndReport.h"

class CIpcMessage;
class VPNStats;
enum ConnectPromptType : int;

// What the agent model alone reports to the engine beyond states, notices and
// prompts: the agent messages for the engine's collaborators, the statistics,
// the tunnel's start for the connection manager's wait, the request a state it
// reports is about, the single-sign-on
// logout address, and the kind of the last connect prompt it decides by. The
// agent model reaches it through the engine's gate (GuardedEngine).
class IAgentReports
{
public:
    virtual ~IAgentReports() = default;

    // An agent message for the engine's collaborators; true when it was taken.
    virtual bool handleIpcMessage(CIpcMessage* message) = 0;
    virtual void signalDisconnectedToEventNtfctnThread() = 0;
    virtual void setStats(VPNStats& stats) = 0;
    virtual void activateConnectMgrTunnelInitiationCompletionEvent() = 0;
    // The agent reports a state (IConnectMgr::agentReportComing): null without a
    // connection manager.
    [[nodiscard]] virtual std::unique_ptr<RequestEndReport> agentReportComing() = 0;
    virtual void setExternalSSOLogoutUrlFromAgent(const std::string& url) = 0;
    virtual bool isLastConnectType(ConnectPromptType type) = 0;
};

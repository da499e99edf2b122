#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"

class AgentIfc;
class CUserNoticeData;
class EventMgr;
class IEngineService;

// The engine's notices, exit notices and window hints on their way to the event
// manager: a notice is translated, logged (a sensitive one masked) and, while the
// connection errors are suppressed, lowered to a warning or held back unless it
// follows a state message; the notice that the VPN service cannot be contacted is
// shown once per process. The exit notice's text starts as the token by which the
// facade proves that it is the interface in use ("Unknown"), until that proof
// consumes it.
class EngineNotices
{
public:
    // eventMgr and agentIfc are the engine's slots, filled by its Init.
    EngineNotices(IEngineService& service, const std::unique_ptr<EventMgr>& eventMgr,
                  const std::unique_ptr<AgentIfc>& agentIfc);
    EngineNotices(const EngineNotices&) = delete;
    EngineNotices& operator=(const EngineNotices&) = delete;

    void notice(CUserNoticeData& data);
    void ExitNotice(const std::string& text, int exitCode);
    // Ends the process with the exit code.
    [[noreturn]] static void ExitNoticeCB(int exitCode);
    void setWMHint(WMHint hint, WMHintReason reason);
    // The notice that the VPN service cannot be contacted, once per process, while
    // the agent link is down.
    void displayAgentAttachMessage();

    // Whether the last notice that carried text was a state message.
    bool prevNoticeWasStateMsg() const { return m_bPrevNoticeWasStateMsg; }
    void setPrevNoticeWasStateMsg(bool stateMessage) { m_bPrevNoticeWasStateMsg = stateMessage; }

    // Consumes the interface token while the facade proves the interface (a
    // standalone connection); true when it did.
    bool consumeInterfaceToken(bool standalone);
    // Whether the token (or an exit notice's text) is still there: attach refuses then.
    bool isInterfaceTokenLeft() const { return !m_exitNoticeText.empty(); }

private:
    IEngineService& m_service;
    const std::unique_ptr<EventMgr>& m_pEventMgr;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
    // Notices and state changes come from the application's thread and the IPC thread.
    std::atomic<bool> m_bPrevNoticeWasStateMsg{false};
    std::string m_exitNoticeText = "Unknown";
};

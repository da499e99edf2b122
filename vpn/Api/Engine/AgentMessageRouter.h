#pragma once

#include <memory>

class CIpcMessage;
class IConnectMgr;
class IEngineHost;
class IEngineService;
class SCEPIfc;

// The agent's messages that the agent link hands to the engine rather than
// handling them itself: the connection manager's (user authentication, downloader
// arguments, redirects, certificate-expiry warnings), certificate enrollment's,
// and the event notifications that go straight to the application object, with
// the engine's own "disconnected" notification. On the IPC thread.
class AgentMessageRouter
{
public:
    // The unique_ptr references are the engine's slots, filled by its Init.
    AgentMessageRouter(IEngineService& service, IEngineHost& host, const std::unique_ptr<IConnectMgr>& connectMgr,
                       const std::unique_ptr<SCEPIfc>& scepIfc);
    AgentMessageRouter(const AgentMessageRouter&) = delete;
    AgentMessageRouter& operator=(const AgentMessageRouter&) = delete;

    // True when the message was taken.
    bool handleIpcMessage(CIpcMessage* message);
    bool processSCEPIpcMessage(CIpcMessage* message);
    // Hands a parsed event notification straight to the application object.
    void processEventNotification(CIpcMessage* message);
    void signalDisconnectedToEventNtfctnThread();

private:
    // A copy of the message is queued for the connection manager's thread.
    bool holdForConnectMgr(const CIpcMessage& message);

    IEngineService& m_service;
    IEngineHost& m_host;
    const std::unique_ptr<IConnectMgr>& m_pConnectMgr;
    const std::unique_ptr<SCEPIfc>& m_pScepIfc;
};

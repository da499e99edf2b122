#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Engine/AgentCommands.h"
#include "Api/Engine/AgentConnector.h"
#include "Api/Engine/AgentMessageReader.h"
#include "Api/Engine/AgentRequests.h"
#include "Api/Engine/AgentSendQueue.h"
#include "Api/Engine/IAgentConnectorCB.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Utility/ApiRunnable.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "Common/Foundation/Utility/ITimerCB.h"
#include "Common/IPC/CIpcTransport.h"
#include "Common/IPC/IIpcTransportCB.h"
#include "Common/IPC/IpcMessagePtr.h"

class ApiThread;
class CIpcMessage;
class CNotifyAgentPreTunnelTlv;
class IAgentLinkCB;

// The API's end of the local IPC with the agent daemon. It owns the IPC thread and
// the transport: the thread (run) has the connector attach (connect, register the
// subscription, exchange keys, wait for the agent's first state) and then steps
// execution context 0 until detach. Every socket read and write happens on that
// thread: other threads queue messages with sendIpcMessage; what arrives is the
// link's own business (key exchange, termination, the answers to the agent
// model's requests), one of the agent's requests, or a message the reader turns
// into events of the agent model. A lost or failed connection is re-attached
// after a back-off; the agent's termination requests end the thread, after a
// notice when asked. It reports to the agent model through the model's interface.
class ApiIpc : private IIpcTransportCB, public ApiRunnable, private ITimerCB, private IAgentConnectorCB
{
public:
    // Work that a callback leaves for the IPC thread's loop.
    enum DeferredIpcCallbackAction
    {
        NO_DEFERRED_ACTION = 0,
        RESTART_INIT_IPC_TIMER = 1,
        TERMINATE_IPC = 2
    };

    static constexpr unsigned NESTED_WAIT_MS = 1000;

    // Builds the endpoint on execution context 0; result is 0 or the first failure.
    ApiIpc(long& result, IAgentLinkCB& agent, bool fipsMode);
    // Ends and joins the IPC thread first.
    ~ApiIpc() override;
    ApiIpc(const ApiIpc&) = delete;
    ApiIpc& operator=(const ApiIpc&) = delete;

    // Chooses the subscription (full, else management, else UI only) before the thread starts.
    void initialize(const std::string& applicationName, bool full, bool management, unsigned appOperatingMode);
    // Starts the IPC thread (after joining the thread of an earlier start that
    // ended on its own); false when it could not be started.
    bool start();
    // Ends the IPC thread and waits for it (also one that already returned).
    void stop();
    bool isThreadRunning() const;

    // The IPC thread's body.
    void run() override;

    bool IsIpcConnected() const { return m_connector.isConnected(); }
    void setTerminating(bool terminating) override;
    bool isTerminating() override;

    // Queues a message for the IPC thread; false (message released) when it cannot.
    bool sendIpcMessage(IpcMessagePtr message);

    // The agent requests and commands (AgentCommands).
    bool requestCurrentState() override;
    bool requestSessionInfo();
    bool sendCommand(IPC_MESSAGE_ID id);
    bool requestPreferenceUpdate();
    // Queues a pre-tunnel notification built by the caller (also while disconnected:
    // the IPC thread then drops it with its warning); APIIPC_ERROR_UNEXPECTED when
    // it cannot be queued.
    [[nodiscard]] long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification);
    // Queues a copy of a ready-made message; the caller keeps its own.
    [[nodiscard]] long SendIpcMessageToAgent(const CIpcMessage& message);

    // A copy of the statistics filled from the agent's messages.
    VPNStats getStats();
    bool exportStats(const std::string& path);

    [[nodiscard]] long sendTerminationNotice(unsigned long delayMs, const std::string& text, MessageType type,
                                             int exitCode) override;
    [[nodiscard]] long checkService(bool flag);

    // The plain callback of the send and wake events.
    static void eventCallbackHandler(void* user, int context);

    void setDeferredIpcCallbackAction(DeferredIpcCallbackAction action);
    // Steps the execution context once (bounded wait) and runs deferred work.
    [[nodiscard]] long nestedEventWaitAndTimerCheck() override;
    // Closes the connection: transport, re-attach timer, the last session's gateway.
    void terminateIpc() override;

    // The agent's requests that the API answers.
    AgentRequests& requests() { return m_requests; }
    // Wakes the IPC thread's loop (which offers a held proxy prompt again).
    void wakeThread();

private:
    // IIpcTransportCB
    void OnIpcMessageReceived(long result, CIpcMessage* message, void* user) override;
    void OnNegotiateMessageTypesComplete(long result, unsigned grantedBitmap, std::string& applicationName,
                                         unsigned activeClientPolicy, unsigned sameAppRegistrations,
                                         void* user) override;
    void OnOtherApplicationNegotiation(unsigned bitmap, std::string& applicationName, void* user) override;
    // ITimerCB
    void OnTimerExpired(void* user, unsigned long timerData) override;
    // IAgentConnectorCB
    void dropLink(bool retry) override;

    // The messages of the link itself and the agent's requests; false for the
    // messages the reader takes.
    bool dispatchLinkMessage(CIpcMessage* message);
    void processTerminate(CIpcMessage* message);
    // The dispatcher's handler of the agent's connect-host answer (id 23).
    void processNotifyConnectHost(CIpcMessage* message);
    // The dispatcher's handler of the agent's decoded single-sign-on token (id 43):
    // an answer without a readable token is handed over empty, so the waiter fails
    // at once.
    void processDecodeSSOTokenResponse(CIpcMessage* message);
    DeferredIpcCallbackAction getAndResetDeferredIpcCallbackAction();
    [[nodiscard]] long processDeferredIpcCallbackAction();
    // Writes the oldest queued agent-bound frame (or drops it, logged, when the
    // link is down); false when none was queued.
    bool sendNextQueuedMessage();

    // Declared first: the timers and events below live on its lists.
    CInstanceSmartPtr<CExecutionContext> m_context;
    IAgentLinkCB& m_agent;
    AgentSendQueue m_sendQueue;
    AgentMessageReader m_reader;
    AgentRequests m_requests;
    // The connection to the agent; null while not connected. The connector opens
    // and closes it.
    std::unique_ptr<CIpcTransport> m_pTransport;
    AgentConnector m_connector;
    AgentCommands m_commands;
    std::unique_ptr<CCEvent> m_pWakeEvent;
    std::unique_ptr<CTimer> m_pTerminateTimer;
    std::unique_ptr<ApiThread> m_pIpcThread;
    // Set by the thread that stops the link, read on the IPC thread.
    std::atomic<bool> m_bTerminating{false};
    bool m_bTerminationNoticePending = false;
    std::string m_terminationText;
    MessageType m_terminationNoticeType = MsgType_Info;
    unsigned long m_terminationDelayLimit = 0;
    int m_terminationExitCode = 0;
    // Set where the link fails, taken (and reset) by the IPC thread's callback.
    std::atomic<DeferredIpcCallbackAction> m_deferredAction{NO_DEFERRED_ACTION};
};

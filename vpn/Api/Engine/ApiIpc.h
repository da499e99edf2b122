#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Engine/AgentConnector.h"
#include "Api/Engine/AgentMessageReader.h"
#include "Api/Engine/AgentRequests.h"
#include "Api/Engine/AgentSendQueue.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Utility/ApiRunnable.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "Common/Foundation/Utility/ITimerCB.h"
#include "Common/IPC/IIpcTransportCB.h"

class AgentIfc;
class CIpcMessage;
class CNotifyAgentPreTunnelTlv;

// The API's end of the local IPC with the agent daemon. Its thread (run) has the
// connector attach (connect, register the subscription, exchange keys, wait for
// the agent's first state) and then steps execution context 0 until detach.
// Every socket read and write happens on that thread: other threads queue
// messages with sendIpcMessage, and the reader turns what arrives into calls of
// the agent model. A lost or failed connection is re-attached after a back-off;
// the agent's termination requests end the thread, after a notice when asked.
class ApiIpc : private IIpcTransportCB, public ApiRunnable, private ITimerCB
{
public:
    // Work that a callback leaves for the IPC thread's loop.
    enum DeferredIpcCallbackAction
    {
        NO_DEFERRED_ACTION = 0,
        RESTART_INIT_IPC_TIMER = 1,
        TERMINATE_IPC = 2
    };

    // Subscription bitmaps of the registration.
    static constexpr unsigned FULL_BITMAP = 0x151D;
    static constexpr unsigned MGMT_BITMAP = 0x1D19;
    static constexpr unsigned UI_ONLY_BITMAP = 0x519;

    // Re-attach delays after the 1st, 2nd ... failed attempt, then the last one for good.
    static constexpr unsigned uiInitIpcBackoffTimeoutsMs[] = {2000, 2000, 2000, 5000, 10000, 20000, 40000, 60000};

    static constexpr unsigned NEGOTIATION_WAIT_MS = 120000;
    static constexpr unsigned FIRST_STATE_WAIT_MS = 10000;
    static constexpr unsigned NESTED_WAIT_MS = 1000;
    static constexpr unsigned CLOSE_WAIT_MS = 5000;
    static constexpr unsigned FIPS_CONFLICT_EXIT_DELAY_MS = 10000;
    static constexpr unsigned short AGENT_PORT = 29754;

    // Builds the endpoint on execution context 0; result is 0 or the first failure.
    ApiIpc(long& result, AgentIfc* owner, bool fipsMode);
    ~ApiIpc() override;
    ApiIpc(const ApiIpc&) = delete;
    ApiIpc& operator=(const ApiIpc&) = delete;

    // Chooses the subscription (full, else management, else UI only) before the thread starts.
    void initialize(const std::string& applicationName, bool full, bool management, unsigned appOperatingMode);

    // The IPC thread's body.
    void run() override;

    bool IsIpcConnected() const { return m_connector.isConnected(); }
    void setTerminating(bool terminating);
    bool isTerminating();

    // Queues an owned message for the IPC thread; false (message destroyed) when it cannot.
    bool sendIpcMessage(CIpcMessage* message);

    bool requestCurrentState();
    bool requestSessionInfo();
    bool sendCommand(IPC_MESSAGE_ID id);
    // Sends the agent the user-controllable preferences of both files, the current
    // profile's name and the headend-selection cache of the global file, for the
    // agent to write the global file; the agent acknowledges with
    // ACK_AGENT_PREFUPDT_RESULT.
    bool requestPreferenceUpdate();
    // Queues a pre-tunnel notification built by the caller (also while disconnected:
    // the IPC thread then drops it with its warning); APIIPC_ERROR_UNEXPECTED when
    // it cannot be queued.
    [[nodiscard]] long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification);
    // The dispatcher's handler of the agent's connect-host answer (id 23).
    void processNotifyConnectHost(CIpcMessage* message);
    // The dispatcher's handler of the agent's decoded single-sign-on token (id 43):
    // an answer without a readable token is handed over empty, so the waiter fails
    // at once.
    void processDecodeSSOTokenResponse(CIpcMessage* message);
    // Queues a copy of a ready-made message; the caller keeps its own.
    [[nodiscard]] long SendIpcMessageToAgent(const CIpcMessage& message);

    // A copy of the statistics filled from the agent's messages.
    VPNStats getStats();
    bool exportStats(const std::string& path);

    [[nodiscard]] long sendTerminationNotice(unsigned long delayMs, const std::string& text, MessageType type,
                                             int exitCode);
    [[nodiscard]] long checkService(bool flag);

    // The plain callback of the send and wake events.
    static void eventCallbackHandler(void* user, int context);

    // For the endpoint's connector and reader, on the IPC thread.
    void setDeferredIpcCallbackAction(DeferredIpcCallbackAction action);
    // Steps the execution context once (bounded wait) and runs deferred work.
    [[nodiscard]] long nestedEventWaitAndTimerCheck();
    // Closes the connection: transport, re-attach timer, the last session's gateway.
    void terminateIpc();
    void processTerminate(CIpcMessage* message);
    void processKeyExchange(CIpcMessage* message);
    // A message of no known kind arrived (see AgentConnector::noteUnexpectedMessage).
    void noteUnexpectedMessage();

    // The agent's requests that the API answers.
    AgentRequests& requests() { return m_requests; }
    // Wakes the IPC thread's loop (which offers a held proxy prompt again).
    void wakeThread();
    // Makes domain the active gateway domain; true when it was another one.
    bool noteActiveGatewayDomain(const std::string& domain) { return m_reader.noteActiveGateway(domain); }

private:
    // IIpcTransportCB
    void OnIpcMessageReceived(long result, CIpcMessage* message, void* user) override;
    void OnNegotiateMessageTypesComplete(long result, unsigned grantedBitmap, std::string& applicationName,
                                         unsigned activeClientPolicy, unsigned sameAppRegistrations,
                                         void* user) override;
    void OnOtherApplicationNegotiation(unsigned bitmap, std::string& applicationName, void* user) override;
    // ITimerCB
    void OnTimerExpired(void* user, unsigned long timerData) override;

    DeferredIpcCallbackAction getAndResetDeferredIpcCallbackAction();
    [[nodiscard]] long processDeferredIpcCallbackAction();
    // Writes the oldest queued agent-bound frame (or drops it, logged, when the
    // link is down); false when none was queued.
    bool sendNextQueuedMessage();

    // Declared first: the timers and events below live on its lists.
    CInstanceSmartPtr<CExecutionContext> m_context;
    AgentIfc* m_pOwner;
    AgentMessageReader m_reader;
    AgentRequests m_requests;
    AgentConnector m_connector;
    AgentSendQueue m_sendQueue;
    std::unique_ptr<CCEvent> m_pWakeEvent;
    std::unique_ptr<CTimer> m_pTerminateTimer;
    bool m_bTerminating = false;
    bool m_bTerminationNoticePending = false;
    std::string m_terminationText;
    MessageType m_terminationNoticeType = MsgType_Info;
    unsigned long m_terminationDelayLimit = 0;
    int m_terminationExitCode = 0;
    CManualLock m_lock{500};
    DeferredIpcCallbackAction m_deferredAction = NO_DEFERRED_ACTION;
};

#pragma once

#include <ctime>
#include <deque>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Utility/ApiRunnable.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/ITimerCB.h"
#include "Common/IPC/IIpcTransportCB.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"

class AgentIfc;
class CCEvent;
class CIpcMessage;
class CIpcTransport;
class CStateTlv;
class CTimer;

// The API's end of the local IPC with the agent daemon. Its thread (run) connects,
// registers the message types the client subscribes to, answers the key exchange,
// waits for the agent's first state and then steps execution context 0 until
// detach. Every socket read and write happens on that thread: other threads queue
// messages with sendIpcMessage. A lost or failed connection is re-attached after a
// fixed back-off.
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

    bool IsIpcConnected() const { return m_bConnected; }
    void setTerminating(bool terminating);
    bool isTerminating();

    // Queues an owned message for the IPC thread; false (message destroyed) when it cannot.
    bool sendIpcMessage(CIpcMessage* message);

    bool requestCurrentState();
    bool requestSessionInfo();
    bool sendCommand(IPC_MESSAGE_ID id);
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

private:
    // IIpcTransportCB
    void OnIpcMessageReceived(long result, CIpcMessage* message, void* user) override;
    void OnNegotiateMessageTypesComplete(long result, unsigned grantedBitmap, std::string& applicationName,
                                         unsigned activeClientPolicy, unsigned sameAppRegistrations,
                                         void* user) override;
    void OnOtherApplicationNegotiation(unsigned bitmap, std::string& applicationName, void* user) override;
    // ITimerCB
    void OnTimerExpired(void* user, unsigned long timerData) override;

    [[nodiscard]] long initiateAgentConnection(bool firstAttempt);
    [[nodiscard]] long connectToAgent();
    [[nodiscard]] long initIpc();
    [[nodiscard]] long startInitIpcTimer(bool useFirstStep);
    void terminateIpc();
    [[nodiscard]] long nestedEventWaitAndTimerCheck();
    void setDeferredIpcCallbackAction(DeferredIpcCallbackAction action);
    DeferredIpcCallbackAction getAndResetDeferredIpcCallbackAction();
    [[nodiscard]] long processDeferredIpcCallbackAction();
    void sendIpcCallbackHandler();
    const char* connectionLostWording(bool reattaching) const;

    // Message handlers.
    void processKeyExchange(CIpcMessage* message);
    void processStateTlv(std::shared_ptr<CStateTlv>& state);
    bool isValidStateTransition(STATE current, STATE next, VPNCON_SUBSTATE currentSub, VPNCON_SUBSTATE nextSub,
                                NETENV_STATE netEnv);
    void processSessionInfo(CIpcMessage* message);
    void processVpnStatus(CIpcMessage* message);
    void processUserMessage(CIpcMessage* message);
    void processTerminate(CIpcMessage* message);
    void processConnectFailure(CIpcMessage* message);
    void processAcknowledge(CIpcMessage* message, IPC_MESSAGE_ID id);
    [[nodiscard]] long forwardIPCMessage(CIpcMessage* message);
    void deliverStats();

    CInstanceSmartPtr<CExecutionContext> m_context;
    CIpcTransport* m_pTransport = nullptr;
    std::deque<CIpcMessage*> m_sendQueue;
    volatile bool m_bConnected = false;
    bool m_bNegotiated = false;
    bool m_bKeysExchanged = false;
    bool m_bInitialStateReceived = false;
    bool m_bSessionInfoRequested = false;
    bool m_bApiFipsMode;
    bool m_bTerminating = false;
    bool m_bTerminationNoticePending = false;
    bool m_bServiceStopped = false;
    bool m_bEverAttached = false;
    std::string m_terminationText;
    MessageType m_terminationNoticeType = MsgType_Info;
    unsigned long m_terminationDelayLimit = 0;
    int m_terminationExitCode = 0;
    std::time_t m_outageStart = 0;
    unsigned m_attachAttemptCount = 0;
    unsigned m_appOperatingMode = 0;
    unsigned m_subscriptionBitmap = UI_ONLY_BITMAP;
    AgentIfc* m_pOwner;
    VPNStats m_stats;
    std::string m_activeGatewayDomain;
    std::string m_applicationName;
    CCEvent* m_pSendEvent = nullptr;
    CCEvent* m_pWakeEvent = nullptr;
    CTimer* m_pTerminateTimer = nullptr;
    CTimer* m_pInitIpcTimer = nullptr;
    CInstanceSmartPtr<CSingletonObfuscationMgr> m_obfuscationMgr;
    CSingletonObfuscationMgr* m_pCreatedObfuscationMgr = nullptr;
    CManualLock m_lock{500};
    DeferredIpcCallbackAction m_deferredAction = NO_DEFERRED_ACTION;
};

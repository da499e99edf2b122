#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/AcquiredInstancePtr.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "Common/IPC/CIpcTransport.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"

class AgentMessageReader;
class AgentSendQueue;
class CIpcMessage;
class CKeyExchangeTLV;
class CTimerList;
class IAgentConnectorCB;
class IAgentLinkCB;
class IIpcTransportCB;
class ITimerCB;

// The connection of the endpoint to the agent, on the IPC thread: connects the
// endpoint's IPC transport, checks who listens on the agent's port, registers the
// subscription and waits for the registration and the key exchange, then for
// the agent's first state; after a lost or failed connection it re-attaches
// after a back-off that grows with the attempts. It owns the re-attach timer and
// reports to the endpoint through its observer and to the agent model through
// the model's interface.
class AgentConnector
{
public:
    // Subscription bitmaps of the registration.
    static constexpr unsigned FULL_BITMAP = 0x151D;
    static constexpr unsigned MGMT_BITMAP = 0x1D19;
    static constexpr unsigned UI_ONLY_BITMAP = 0x519;

    // Re-attach delays after the 1st, 2nd ... failed attempt, then the last one for good.
    static constexpr unsigned uiInitIpcBackoffTimeoutsMs[] = {2000, 2000, 2000, 5000, 10000, 20000, 40000, 60000};

    static constexpr unsigned NEGOTIATION_WAIT_MS = 120000;
    static constexpr unsigned FIRST_STATE_WAIT_MS = 10000;
    static constexpr unsigned CLOSE_WAIT_MS = 5000;
    static constexpr unsigned FIPS_CONFLICT_EXIT_DELAY_MS = 10000;
    static constexpr unsigned short AGENT_PORT = 29754;

    // transport is the endpoint's, which the connector opens and closes; the
    // transport's callbacks are the endpoint's too; reader and sendQueue are the
    // endpoint's reader and send queue.
    AgentConnector(IAgentConnectorCB& observer, IAgentLinkCB& agent, IIpcTransportCB& transportCallbacks,
                   std::unique_ptr<CIpcTransport>& transport, AgentMessageReader& reader, AgentSendQueue& sendQueue,
                   bool fipsMode);
    ~AgentConnector();
    AgentConnector(const AgentConnector&) = delete;
    AgentConnector& operator=(const AgentConnector&) = delete;

    // Makes the re-attach timer; its expiry goes to callback with timerData.
    [[nodiscard]] long openInitIpcTimer(CTimerList* timers, ITimerCB* callback, unsigned long timerData);
    // Chooses the subscription (full, else management, else UI only) before the thread starts.
    void initialize(const std::string& applicationName, bool full, bool management, unsigned appOperatingMode);

    // One attempt at attaching, with the notices the user sees about it.
    [[nodiscard]] long initiateAgentConnection(bool firstAttempt);
    // Starts the re-attach timer after closing the connection.
    [[nodiscard]] long startInitIpcTimer(bool useFirstStep);
    // Closes the connection and stops the re-attach timer.
    void terminateIpc();

    bool isConnected() const { return m_bConnected; }
    // The agent reported that its service stopped: the next attempt shows no
    // connection-lost notice.
    void noteServiceStopped();

    // The transport's registration callbacks and the agent's key exchange.
    void OnNegotiateMessageTypesComplete(long result, unsigned grantedBitmap, unsigned activeClientPolicy,
                                         unsigned sameAppRegistrations);
    void OnOtherApplicationNegotiation(unsigned bitmap, std::string& applicationName);
    void processKeyExchange(CIpcMessage* message);

private:
    [[nodiscard]] long connectToAgent();
    [[nodiscard]] long initIpc();
    // initIpc's steps: the obfuscation manager, the transport connected to a
    // trusted listener, and the registration with its key exchange.
    [[nodiscard]] long ensureObfuscationMgr();
    [[nodiscard]] long openTransport();
    [[nodiscard]] long registerSubscription();
    // Requests the agent's state and waits for it; a lost connection fails.
    [[nodiscard]] long waitForInitialState();
    // Closes the connection after a failed attempt and starts the re-attach timer
    // (not for a management registration): APIIPC_ERROR_INIT_IPC_TIMER_INITIATED,
    // or result when no re-attach follows.
    [[nodiscard]] long scheduleReattach(long result);
    const char* connectionLostWording(bool reattaching) const;
    // The connection kind the agent granted; false when the registration is
    // retried instead.
    bool applyGrantedBitmap(unsigned grantedBitmap, unsigned sameAppRegistrations, bool& full, bool& management);
    // The agent's policy bits as operating modes, and the FIPS agreement.
    void applyAgentPolicy(unsigned activeClientPolicy, bool full);
    // The agent's public key and the session key enciphered with it.
    bool readPublicKey(CKeyExchangeTLV& request, std::vector<unsigned char>& publicKey);
    bool encryptSessionKey(const std::vector<unsigned char>& publicKey, std::vector<unsigned char>& encrypted);

    IAgentConnectorCB& m_observer;
    IAgentLinkCB& m_agent;
    IIpcTransportCB& m_transportCallbacks;
    std::unique_ptr<CIpcTransport>& m_pTransport;
    AgentMessageReader& m_reader;
    AgentSendQueue& m_sendQueue;
    CTimerList* m_pTimers = nullptr;
    std::unique_ptr<CTimer> m_pInitIpcTimer;
    std::atomic<bool> m_bConnected{false};
    bool m_bNegotiated = false;
    bool m_bKeysExchanged = false;
    bool m_bServiceStopped = false;
    bool m_bEverAttached = false;
    bool m_bApiFipsMode;
    std::time_t m_outageStart = 0;
    unsigned m_attachAttemptCount = 0;
    // Guards the subscription below: set by attach on the application's thread (and
    // diminished on negotiation), read on the IPC thread.
    CManualLock m_lock{500};
    unsigned m_subscriptionBitmap;
    std::string m_applicationName;
    unsigned m_appOperatingMode = 0;
    // The process's obfuscation manager, taken at construction or made by the first attach.
    AcquiredInstancePtr<CSingletonObfuscationMgr> m_pObfuscationMgr{CSingletonObfuscationMgr::acquireInstance()};
};

#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "Common/IPC/CIpcTransport.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"

class AgentIfc;
class AgentMessageReader;
class ApiIpc;
class CIpcMessage;
class CTimerList;
class IIpcTransportCB;
class ITimerCB;

// The connection of the endpoint to the agent, on the IPC thread: connects the
// IPC transport, checks who listens on the agent's port, registers the
// subscription and waits for the registration and the key exchange, then for
// the agent's first state; after a lost or failed connection it re-attaches
// after a back-off that grows with the attempts. It owns the transport and the
// re-attach timer.
class AgentConnector
{
public:
    AgentConnector(ApiIpc& endpoint, IIpcTransportCB& transportCallbacks, AgentMessageReader& reader, AgentIfc* owner,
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
    // The open transport, or null while there is no connection.
    CIpcTransport* transport() const { return m_pTransport.get(); }
    // The agent reported that its service stopped: the next attempt shows no
    // connection-lost notice.
    void noteServiceStopped();
    // A message of no known kind arrived: while attaching it ends the attempt.
    void noteUnexpectedMessage();

    // The transport's registration callbacks and the agent's key exchange.
    void OnNegotiateMessageTypesComplete(long result, unsigned grantedBitmap, unsigned activeClientPolicy,
                                         unsigned sameAppRegistrations);
    void OnOtherApplicationNegotiation(unsigned bitmap, std::string& applicationName);
    void processKeyExchange(CIpcMessage* message);

private:
    [[nodiscard]] long connectToAgent();
    [[nodiscard]] long initIpc();
    // Requests the agent's state and waits for it; a lost connection fails.
    [[nodiscard]] long waitForInitialState();
    // Closes the connection after a failed attempt and starts the re-attach timer
    // (not for a management registration): APIIPC_ERROR_INIT_IPC_TIMER_INITIATED,
    // or result when no re-attach follows.
    [[nodiscard]] long scheduleReattach(long result);
    const char* connectionLostWording(bool reattaching) const;

    ApiIpc& m_endpoint;
    IIpcTransportCB& m_transportCallbacks;
    AgentMessageReader& m_reader;
    AgentIfc* m_pOwner;
    CTimerList* m_pTimers = nullptr;
    std::unique_ptr<CIpcTransport> m_pTransport;
    std::unique_ptr<CTimer> m_pInitIpcTimer;
    std::atomic<bool> m_bConnected{false};
    bool m_bNegotiated = false;
    bool m_bKeysExchanged = false;
    bool m_bServiceStopped = false;
    bool m_bEverAttached = false;
    // From connecting until the first state (or the attempt's end).
    bool m_bAttaching = false;
    bool m_bUnexpectedMessage = false;
    bool m_bApiFipsMode;
    std::time_t m_outageStart = 0;
    unsigned m_attachAttemptCount = 0;
    CManualLock m_lock{500};
    unsigned m_subscriptionBitmap;
    std::string m_applicationName;
    unsigned m_appOperatingMode = 0;
    CInstanceSmartPtr<CSingletonObfuscationMgr> m_obfuscationMgr;
    CSingletonObfuscationMgr* m_pCreatedObfuscationMgr = nullptr;
};

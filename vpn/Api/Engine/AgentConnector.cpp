/*
 * Attaches the API to the agent over IPC and, when an attempt fails, schedules another with
 * growing patience through a timer. An attempt opens the transport, registers a subscription,
 * exchanges keys where the connection kind needs them, and waits for the first VPN state. The
 * waits run nested event loops, and the callbacks handled there report back through m_bConnected,
 * m_bNegotiated and m_bKeysExchanged. openInitIpcTimer must run before the first attempt, since it
 * supplies the timer list and the retry timer. m_lock guards the subscription settings, which are
 * copied out so that it is not held during a wait.
 */
#include "Api/Engine/AgentConnector.h"

#include <vector>

#include "Api/Engine/AgentListenerCheck.h"
#include "Api/Engine/AgentMessageReader.h"
#include "Api/Engine/AgentSendQueue.h"
#include "Api/Engine/IAgentConnectorCB.h"
#include "Api/Engine/IAgentLinkCB.h"
#include "Api/Engine/ScriptingNotifier.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CKeyExchangeTLV.h"
#include "StatusCodes.h"

namespace
{

// Both GetEncrKeyData calls in encryptSessionKey pass this value, so the size and the data are
// asked for the same selection of keys.
constexpr unsigned kAllKeys = 0xFFFFFFFF;
// The agent's policy bits in its answer to the registration.
constexpr unsigned kPolicyTrustedNetworkDetection = 0x1;
constexpr unsigned kPolicyFips = 0x2;
constexpr unsigned kPolicyAlwaysOn = 0x4;
} // namespace

AgentConnector::AgentConnector(IAgentConnectorCB& observer, IAgentLinkCB& agent, IIpcTransportCB& transportCallbacks,
                               std::unique_ptr<CIpcTransport>& transport, AgentMessageReader& reader,
                               AgentSendQueue& sendQueue, bool fipsMode)
    : m_observer(observer), m_agent(agent), m_transportCallbacks(transportCallbacks), m_pTransport(transport),
      m_reader(reader), m_sendQueue(sendQueue), m_bApiFipsMode(fipsMode), m_subscriptionBitmap(UI_ONLY_BITMAP)
{
}

AgentConnector::~AgentConnector() = default;

// Creates the retry timer without starting it and keeps the list, on which the later waits place
// their own short-lived timers. The timer's constructor reports its status through result.
long AgentConnector::openInitIpcTimer(CTimerList* timers, ITimerCB* callback, unsigned long timerData)
{
    long result = 0;
    m_pTimers = timers;
    m_pInitIpcTimer = std::make_unique<CTimer>(result, timers, callback, nullptr, timerData);
    return result;
}

void AgentConnector::initialize(const std::string& applicationName, bool full, bool management,
                                unsigned appOperatingMode)
{
    CAutoLock guard(m_lock);
    // full wins if both flags are set. The new settings are read at the next registration; a link
    // that is already up keeps what it negotiated.
    m_subscriptionBitmap = full ? FULL_BITMAP : (management ? MGMT_BITMAP : UI_ONLY_BITMAP);
    m_appOperatingMode = appOperatingMode;
    m_applicationName = applicationName;
}

void AgentConnector::noteServiceStopped()
{
    // Silences the connection-lost warnings in initiateAgentConnection until initIpc opens a
    // transport again and clears the flag.
    m_bServiceStopped = true;
}

const char* AgentConnector::connectionLostWording(bool reattaching) const
{
    // The wording depends on two facts: whether an attach has ever got through initIpc, and
    // whether a retry is starting or has just failed. Never attached and not reattaching gives "No
    // connection to VPN service. Reattach failed."
    if (reattaching)
    {
        return m_bEverAttached ? "Lost connection to VPN service. Reattaching..."
                               : "No connection to VPN service. Reattaching...";
    }
    return m_bEverAttached ? "Lost connection to VPN service. Reattach failed."
                           : "No connection to VPN service. Reattach failed.";
}

long AgentConnector::initiateAgentConnection(bool firstAttempt)
{
    if (!firstAttempt && !m_bServiceStopped)
    {
        m_agent.sendNotice(connectionLostWording(true), MsgType_Warn, false);
    }
    long result = connectToAgent();
    if (result == 0)
    {
        return 0;
    }
    // The timer status means that another attempt is scheduled, so the user gets a warning at
    // most. Any other failure is final: termination is flagged before the failure notice goes out.
    if (result != APIIPC_ERROR_INIT_IPC_TIMER_INITIATED)
    {
        m_observer.setTerminating(true);
        m_agent.sendFailureNotice("Unable to contact the VPN service.", WMHintReason_AgentUnreachable);
    }
    else if (!m_bServiceStopped)
    {
        m_agent.sendNotice(connectionLostWording(false), MsgType_Warn, false);
    }
    return result;
}

long AgentConnector::connectToAgent()
{
    // Counted before the attempt, because a failure picks its delay from this number. A success
    // resets it to 1, so the first failed re-attach raises it to 2 and uses the second backoff
    // step.
    ++m_attachAttemptCount;
    long result = initIpc();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ApiIpc::initIpc", result, nullptr, nullptr);
    }
    else
    {
        m_bEverAttached = true;
        // The agent side is told of the connection before the wait for the state, and the report
        // is taken back below if that wait fails. m_bEverAttached stays set even then.
        m_agent.setConnectedToAgent(true);
        result = waitForInitialState();
    }
    if (result != 0)
    {
        m_agent.setConnectedToAgent(false);
        return scheduleReattach(result);
    }
    // The start time is non-zero only if startInitIpcTimer has run since the last successful
    // attach, which tells a re-attach from a plain first one.
    if (m_outageStart != 0)
    {
        VQC_LOG_DEBUG('I', "Re-attached to Agent IPC in '%d' attempt(s), Total IPC outage was '%d' seconds",
                      static_cast<int>(m_attachAttemptCount), static_cast<int>(std::time(nullptr) - m_outageStart));
    }
    else
    {
        VQC_LOG_DEBUG('I', "Attached to Agent IPC");
    }
    m_attachAttemptCount = 1;
    m_outageStart = 0;
    return 0;
}

// Closes the failed link and turns the error into the timer status if a retry could be scheduled.
// The original error comes back when no retry will follow, which initiateAgentConnection treats as
// final.
long AgentConnector::scheduleReattach(long result)
{
    m_observer.terminateIpc();
    unsigned bitmap;
    {
        CAutoLock guard(m_lock);
        bitmap = m_subscriptionBitmap;
    }
    // A management subscription is not retried here; its caller gets the error itself.
    if (bitmap == MGMT_BITMAP)
    {
        return result;
    }
    long timerResult = startInitIpcTimer(false);
    if (timerResult != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ApiIpc::startInitIpcTimer", timerResult, nullptr, nullptr);
        return result;
    }
    return APIIPC_ERROR_INIT_IPC_TIMER_INITIATED;
}

long AgentConnector::waitForInitialState()
{
    long result = 0;
    // The timer has an empty expiry callback because it serves purely as a deadline: the loop
    // below polls IsRunning.
    CTimer stateTimer(result, m_pTimers, &CTimer::EmptyOnTimerExpired, nullptr, 0);
    if (result == 0)
    {
        result = stateTimer.StartTimer(FIRST_STATE_WAIT_MS);
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer", result, nullptr, "Wait for VPN state timer");
        return result;
    }
    if (!m_observer.requestCurrentState())
    {
        VQC_LOG_DEBUG('E', "Failed to request initial VPN state from Agent");
        return APIIPC_ERROR_STATE_REQUEST_FAILED;
    }
    // A connection lost while waiting ends this attempt here: the re-attach it
    // scheduled runs from the IPC thread's own loop, never nested in this wait.
    while (!m_reader.isInitialStateReceived() && m_bConnected && !m_observer.isTerminating() && stateTimer.IsRunning())
    {
        // Each round lets pending events and timers run, which is how the state message can reach
        // the reader while this method is still on the stack.
        result = m_observer.nestedEventWaitAndTimerCheck();
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ApiIpc::nestedEventWaitAndTimerCheck", result, nullptr,
                                "Waiting for initial VPN state");
            return result;
        }
    }
    if (m_reader.isInitialStateReceived())
    {
        return 0;
    }
    // The loop can also end through lost connection, termination or timeout. Only a loss without
    // termination is an error here, and it leads to a scheduled retry.
    if (!m_bConnected && !m_observer.isTerminating())
    {
        VQC_LOG_DEBUG('E', "Lost the Agent IPC connection while waiting for the initial VPN state");
        return APIIPC_ERROR_UNEXPECTED;
    }
    // A timeout or a termination in progress still returns 0, so the attach counts as successful
    // without a state and the link stays up.
    VQC_LOG_DEBUG('W', "Initial VPN state not received from Agent as expected.");
    return 0;
}

long AgentConnector::initIpc()
{
    // The flags of the previous link are cleared first, so that the waits of this attempt cannot
    // be satisfied by an old negotiation or key exchange.
    m_bConnected = false;
    m_bNegotiated = false;
    m_bKeysExchanged = false;
    long result = ensureObfuscationMgr();
    if (result != 0)
    {
        return result;
    }
    m_reader.resetInitialState();
    m_observer.terminateIpc();
    VQC_LOG_DEBUG('I', "Attaching to Agent IPC");
    if (result = openTransport(); result != 0)
    {
        return result;
    }
    // Set after the transport is open and before registration, because the registration loop runs
    // on only while this flag is true.
    m_bConnected = true;
    m_bServiceStopped = false;
    return registerSubscription();
}

long AgentConnector::ensureObfuscationMgr()
{
    // The manager is created once and kept across re-attaches; each key exchange then sets a new
    // public key on it.
    if (m_pObfuscationMgr != nullptr)
    {
        return 0;
    }
    if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
    {
        VQC_LOG_VERBOSE_AS("initIpc", 'I', component, 2, "Initializing the obfuscation manager");
    }
    CSingletonObfuscationMgr* created = nullptr;
    if (long result = CSingletonObfuscationMgr::createSingletonInstance(created, nullptr, 0, false); result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("initIpc", 'E', "CSingletonObfuscationMgr::createSingletonInstance", result, nullptr,
                               nullptr);
        return result;
    }
    m_pObfuscationMgr.reset(created);
    return 0;
}

long AgentConnector::openTransport()
{
    long result = 0;
    m_pTransport = std::make_unique<CIpcTransport>(result, &m_transportCallbacks, nullptr);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("initIpc", 'E', "CIpcTransport::CIpcTransport", result, nullptr, nullptr);
        // A transport whose constructor failed is discarded at once. After a failed connect it
        // stays in the slot, and terminateIpc closes and resets it.
        m_pTransport.reset();
        return result;
    }
    result = m_pTransport->connectIpc(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, 0);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("initIpc", 'E', "CIpcTransport::connectIpc", result, nullptr, nullptr);
        return result;
    }
    // The agent receives the session key: make sure no other local user holds its port.
    result = AgentListenerCheck::VerifyListenerOwner(AGENT_PORT);
    // The check sits between connecting and registering: on failure initIpc returns before
    // m_bConnected is set, so nothing is negotiated and no key is sent.
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("initIpc", 'E', "AgentListenerCheck::VerifyListenerOwner", result, nullptr,
                               "Refusing to attach to an untrusted Agent IPC listener");
    }
    return result;
}

long AgentConnector::registerSubscription()
{
    unsigned bitmap;
    std::string name;
    unsigned mode;
    {
        // The settings are copied in this small scope because OnNegotiateMessageTypesComplete
        // takes the same lock, and the wait below must not hold it.
        CAutoLock guard(m_lock);
        bitmap = m_subscriptionBitmap;
        name = m_applicationName;
        mode = m_appOperatingMode;
    }
    // A zero status means just that the request was made. Its outcome arrives in
    // OnNegotiateMessageTypesComplete, which sets m_bNegotiated.
    long result = m_pTransport->negotiateMessageTypes(bitmap, name, mode);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("initIpc", 'E', "CIpcTransport::negotiateMessageTypes", result, nullptr, nullptr);
        return result;
    }
    CTimer negotiationTimer(result, m_pTimers, &CTimer::EmptyOnTimerExpired, nullptr, 0);
    if (result == 0)
    {
        result = negotiationTimer.StartTimer(NEGOTIATION_WAIT_MS);
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("initIpc", 'E', "CTimer", result, nullptr, "Wait for IPC negotiation timer");
        return result;
    }
    // This is a lambda so that it is evaluated anew in each round: the connection kind is set by
    // the negotiation callback during the wait. With a UI-only grant the loop ends once
    // negotiated; with a full or management grant it runs on until m_bKeysExchanged is set as
    // well.
    auto keysNeeded = [this] { return m_agent.isFullAgentConnection() || m_agent.isMgmtAgentConnection(); };
    do
    {
        result = m_observer.nestedEventWaitAndTimerCheck();
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE_AS("initIpc", 'E', "ApiIpc::nestedEventWaitAndTimerCheck", result, nullptr,
                                   "Waiting for IPC negotation");
            return result;
        }
    } while ((!m_bNegotiated || (keysNeeded() && !m_bKeysExchanged)) && m_bConnected && negotiationTimer.IsRunning());

    // The flags decide, not the timer, so an answer handled in the last round still counts.
    // m_bConnected is tested too because a grant with an unexpected bitmap sets m_bNegotiated and
    // then clears the connection.
    if (!m_bNegotiated || !m_bConnected)
    {
        VQC_LOG_DEBUG_AS("initIpc", 'E', "Failed to attach to Agent IPC");
        return APIIPC_ERROR_UNEXPECTED;
    }
    if (!m_bKeysExchanged && keysNeeded())
    {
        VQC_LOG_DEBUG_AS("initIpc", 'E', "Failed to exchange keys for obfuscating IPC");
        return APIIPC_ERROR_UNEXPECTED;
    }
    return 0;
}

long AgentConnector::startInitIpcTimer(bool useFirstStep)
{
    // The old link goes down before the timer is started, since terminateIpc in this class also
    // stops that same timer.
    m_observer.terminateIpc();
    // Failed retries keep the first start time, so the logged outage covers the whole gap and not
    // just the last delay.
    if (m_outageStart == 0)
    {
        m_outageStart = std::time(nullptr);
    }
    constexpr unsigned steps = sizeof(uiInitIpcBackoffTimeoutsMs) / sizeof(uiInitIpcBackoffTimeoutsMs[0]);
    // The last step is the default and serves counts of 0 or beyond the table. Otherwise the count
    // is turned into an index, so a count of 3 picks index 2, the third delay, if the table is
    // that long.
    unsigned index = steps - 1;
    if (useFirstStep)
    {
        index = 0;
    }
    else if (m_attachAttemptCount >= 1 && m_attachAttemptCount <= steps)
    {
        index = m_attachAttemptCount - 1;
    }
    unsigned delay = uiInitIpcBackoffTimeoutsMs[index];
    long result = m_pInitIpcTimer->StartTimer(delay);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", result, nullptr, "InitIpcTimer for '%d' seconds",
                            static_cast<int>(delay / 1000));
        return result;
    }
    VQC_LOG_DEBUG('I', "Re-attaching to Agent IPC in '%d' seconds", static_cast<int>(delay / 1000));
    return 0;
}

// Can be called repeatedly: the pointers are tested, and a second call finds no transport to
// close. The transport is released even if its orderly close fails. m_bNegotiated and
// m_bKeysExchanged keep their values until the next initIpc.
void AgentConnector::terminateIpc()
{
    // Cleared before the close, so that a wait loop further up the stack sees the loss and ends.
    m_bConnected = false;
    if (m_pTransport != nullptr)
    {
        VQC_LOG_DEBUG('I', "Detaching from Agent IPC");
        long result = m_pTransport->terminateIpcConnection(true, CLOSE_WAIT_MS);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CIpcTransport::terminateIpcConnection", result, nullptr, nullptr);
        }
        m_pTransport.reset();
    }
    if (m_pInitIpcTimer != nullptr)
    {
        long result = m_pInitIpcTimer->StopTimer();
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimer::StopTimer", result, nullptr, "InitIpc Timer");
        }
    }
}

void AgentConnector::OnNegotiateMessageTypesComplete(long result, unsigned grantedBitmap, unsigned activeClientPolicy,
                                                     unsigned sameAppRegistrations)
{
    unsigned bitmap;
    {
        CAutoLock guard(m_lock);
        bitmap = m_subscriptionBitmap;
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcTransport::negotiateMessageTypes", result, nullptr, nullptr);
        // The argument is false for a management subscription, the same kind for which
        // scheduleReattach starts no timer.
        m_observer.dropLink(bitmap != MGMT_BITMAP);
        return;
    }
    m_bNegotiated = true;
    bool full = false;
    bool management = false;
    // On false the link has been dropped for another try. The recorded connection kind is left
    // alone, so the next grant can still be compared with the full connection held before.
    if (!applyGrantedBitmap(grantedBitmap, sameAppRegistrations, full, management))
    {
        return;
    }
    // registerSubscription reads these two through keysNeeded, so they decide whether it goes on
    // waiting for the key exchange.
    m_agent.setFullAgentConnection(full);
    m_agent.setMgmtAgentConnection(management);
    applyAgentPolicy(activeClientPolicy, full);
}

bool AgentConnector::applyGrantedBitmap(unsigned grantedBitmap, unsigned sameAppRegistrations, bool& full,
                                        bool& management)
{
    if (grantedBitmap == FULL_BITMAP)
    {
        VQC_LOG_DEBUG_AS("OnNegotiateMessageTypesComplete", 'I', "Principal Application Agent IPC connection created");
        full = true;
    }
    else if (grantedBitmap == MGMT_BITMAP)
    {
        VQC_LOG_DEBUG_AS("OnNegotiateMessageTypesComplete", 'I',
                         "Diminished Application Agent IPC connection (management) created.");
        management = true;
    }
    else if (grantedBitmap == UI_ONLY_BITMAP)
    {
        // A client that had a full connection does not settle for a UI-only grant after a
        // re-attach: it drops the link and tries again.
        if (m_agent.isFullAgentConnection())
        {
            VQC_LOG_DEBUG_AS("OnNegotiateMessageTypesComplete", 'W',
                             "Only recovered a Diminished Application Agent IPC connection. Retrying.");
            m_observer.dropLink(true);
            return false;
        }
        if (sameAppRegistrations != 0)
        {
            m_agent.sendDuplicateNotice();
        }
        {
            CAutoLock guard(m_lock);
            // The lesser grant is stored as the new request, so later registrations ask for UI
            // only even if initialize had asked for more.
            m_subscriptionBitmap = UI_ONLY_BITMAP;
        }
        VQC_LOG_DEBUG_AS("OnNegotiateMessageTypesComplete", 'I',
                         "Diminished Application Agent IPC connection (UI only) created.");
    }
    else
    {
        // Clearing the flag makes registerSubscription fail. The method still returns true, so the
        // caller records neither a full nor a management connection.
        m_bConnected = false;
        VQC_LOG_RETURN_CODE_AS("OnNegotiateMessageTypesComplete", 'E', "OnNegotiateMessageTypesComplete",
                               APIIPC_ERROR_BAD_PARAMETER, nullptr, "unexpected message type bitmap 0x%x",
                               grantedBitmap);
    }
    return true;
}

// Turns the policy bits into operating modes and compares the FIPS bit with the API's own mode. A
// policy of 0x5 sets trusted network detection and always-on with FIPS off, which agrees with an
// API that also has it off. On a conflict neither the reader's mode nor the scripting manager is
// updated, and a termination notice goes out instead.
void AgentConnector::applyAgentPolicy(unsigned activeClientPolicy, bool full)
{
    unsigned modes = 0;
    if ((activeClientPolicy & kPolicyTrustedNetworkDetection) != 0)
    {
        m_agent.setOperatingMode(OM_TRUSTED_NETWORK_DETECTION);
        modes |= OM_TRUSTED_NETWORK_DETECTION;
    }
    if ((activeClientPolicy & kPolicyAlwaysOn) != 0)
    {
        m_agent.setOperatingMode(OM_ALWAYS_ON);
        modes |= OM_ALWAYS_ON;
    }
    bool agentFips = (activeClientPolicy & kPolicyFips) != 0;
    if (agentFips == m_bApiFipsMode)
    {
        // The reader gets the whole set at once, with the FIPS mode added here as both sides agree
        // on it.
        m_reader.setClientOperatingMode(modes | (agentFips ? static_cast<unsigned>(OM_FIPS) : 0U));
        ScriptingNotifier::fullAgentConnection(full);
        return;
    }
    VQC_LOG_DEBUG_AS("OnNegotiateMessageTypesComplete", 'E',
                     "Agent and API have conflicting FIPS mode settings: API is '%s', Agent is '%s'",
                     m_bApiFipsMode ? "ENABLED" : "DISABLED", agentFips ? "ENABLED" : "DISABLED");
    // The notice is best effort: the conflict is logged above and the link is already refused.
    static_cast<void>(m_observer.sendTerminationNotice(
        FIPS_CONFLICT_EXIT_DELAY_MS,
        "The GUI and Agent processes are not both operating in FIPS Mode.  A restart of your "
        "device may resolve this issue.",
        MsgType_Error, 0));
}

void AgentConnector::OnOtherApplicationNegotiation(unsigned bitmap, std::string& applicationName)
{
    // Bitmaps of 0 and of all ones raise no notice. For the others one bit becomes the notice's
    // flag: 0x5 gives true, 0x3 gives false.
    if (bitmap != 0 && bitmap != 0xFFFFFFFF)
    {
        m_agent.sendOtherAppRegNotice(applicationName, (bitmap & 0x4) != 0);
    }
}

// Answers the agent's public key with a session key encrypted under it. Any failing step is logged
// and ends the method without setting m_bKeysExchanged, so a registration that needs keys runs
// into its timeout.
void AgentConnector::processKeyExchange(CIpcMessage* message)
{
    long result = 0;
    CKeyExchangeTLV request(result, *message);
    VPN_TUNNEL_SCOPE scope = VPN_TUNNEL_SCOPE_USER;
    if (result == 0)
    {
        result = request.GetVpnTunnelScope(scope);
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CKeyExchangeTLV", result, nullptr, nullptr);
        return;
    }
    // The scope must match the connection kind recorded at negotiation, so the negotiation result
    // has to be handled before this message.
    VPN_TUNNEL_SCOPE expected = m_agent.isMgmtAgentConnection() ? VPN_TUNNEL_SCOPE_MANAGEMENT : VPN_TUNNEL_SCOPE_USER;
    if (scope != expected)
    {
        VQC_LOG_DEBUG('E', "Unexpected tunnel scope received");
        return;
    }
    CKeyExchangeTLV reply(result, static_cast<const CIpcResponseInfo&>(request));
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CKeyExchangeTLV::CKeyExchangeTLV", result, nullptr, nullptr);
        return;
    }
    std::vector<unsigned char> publicKey;
    std::vector<unsigned char> encrypted;
    if (!readPublicKey(request, publicKey) || !encryptSessionKey(publicKey, encrypted))
    {
        return;
    }
    // result is carried through the steps: each runs only if the one before succeeded, and a
    // single log below covers them all.
    result = reply.SetEncryptedKey(encrypted.data(), static_cast<unsigned>(encrypted.size()));
    if (result == 0)
    {
        result = reply.SetVpnTunnelScope(scope);
    }
    CIpcMessage* frame = nullptr;
    if (result == 0)
    {
        result = reply.getIpcMessage(frame);
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CKeyExchangeTLV", result, nullptr, "building the key exchange reply");
        return;
    }
    if (!m_sendQueue.push(IpcMessagePtr(frame)))
    {
        VQC_LOG_DEBUG('E', "ApiIpc::sendIpcMessage failed, unable to send encrypted symmetric key for obfuscation");
        return;
    }
    // Set after the reply is queued, not when the agent has read it. This is what releases the
    // wait in registerSubscription.
    m_bKeysExchanged = true;
}

bool AgentConnector::readPublicKey(CKeyExchangeTLV& request, std::vector<unsigned char>& publicKey)
{
    unsigned char* noBuffer = nullptr;
    unsigned keyLength = 0;
    // The first call has no buffer and is meant to fail with the needed length. If it reports 256,
    // the vector gets 256 zero bytes and the second call fills them.
    long result = request.GetPublicKey(noBuffer, keyLength);
    publicKey.assign(keyLength, 0);
    unsigned char* keyBuffer = publicKey.data();
    if (result == TLV_ERROR_INSUFFICIENT_BUFFER && keyLength != 0)
    {
        result = request.GetPublicKey(keyBuffer, keyLength);
    }
    else if (result == 0)
    {
        // Success without a buffer means that there was no key to copy, so it is turned into an
        // error. An insufficient-buffer status with length 0 also falls through to the failure
        // below.
        result = APIIPC_ERROR_BAD_PARAMETER;
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("processKeyExchange", 'E', "CKeyExchangeTLV::GetPublicKey", result, nullptr, nullptr);
        return false;
    }
    return true;
}

bool AgentConnector::encryptSessionKey(const std::vector<unsigned char>& publicKey,
                                       std::vector<unsigned char>& encrypted)
{
    CSingletonObfuscationMgr* obfuscation = m_pObfuscationMgr.get();
    if (obfuscation == nullptr)
    {
        VQC_LOG_RETURN_CODE_AS("processKeyExchange", 'E', "CSingletonObfuscationMgr", APIIPC_ERROR_NULL_POINTER,
                               nullptr, nullptr);
        return false;
    }
    unsigned keyRef = 0;
    // The order matters: the public key is set first, then the symmetric key is generated, and
    // then its encrypted form is fetched.
    long result = obfuscation->SetPublicKey(publicKey.data(), static_cast<unsigned>(publicKey.size()));
    if (result == 0)
    {
        result = obfuscation->GenerateSymmetricKey(keyRef);
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("processKeyExchange", 'E', "CSingletonObfuscationMgr", result, nullptr,
                               "SetPublicKey/GenerateSymmetricKey");
        return false;
    }
    unsigned length = 0;
    // This call asks for the size alone, so the insufficient-buffer status is the expected answer.
    // Anything else, even 0, ends the exchange.
    result = obfuscation->GetEncrKeyData(nullptr, length, kAllKeys);
    if (result != OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER)
    {
        VQC_LOG_RETURN_CODE_AS("processKeyExchange", 'E', "CSingletonObfuscationMgr::GetEncrKeyData", result, nullptr,
                               nullptr);
        return false;
    }
    encrypted.assign(length, 0);
    result = obfuscation->GetEncrKeyData(encrypted.data(), length, kAllKeys);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("processKeyExchange", 'E', "CKeyExchangeTLV", result, nullptr,
                               "building the key exchange reply");
        return false;
    }
    // The second call may change length, so the vector is cut to it and the reply, which sends
    // encrypted.size() bytes, matches what was reported.
    encrypted.resize(length);
    return true;
}

/*
 * Runs the engine's life cycle and routes calls between the application, the agent link and the
 * connection manager. The constructor wires helper objects to pointers that are still empty, and
 * Init fills them; attach then connects to the agent, starts the connection manager's thread in
 * the event model and publishes a state. detach shuts down events, the agent link and that thread,
 * in this order, and the destructor repeats it before freeing the objects. The operating mode bits
 * steer many of these steps. UserSubmit passes a submitted prompt to the one consumer that fits.
 */
#include "Api/Engine/ClientIfcInternal.h"

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/HostEntry.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/ConnectMgrAgentLink.h"
#include "Api/Engine/ConnectMgrHost.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/IEngineHost.h"
#include "Api/Engine/SCEPIfc.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiThread.h"
#include "Common/Foundation/Utility/ApiUtil.h"
#include "Common/Http/Loader/CHttpModule.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/i18n/UITranslator.h"
#include "CommonCrypt/CFipsVerifier.h"
#include "ProductVersion.h"
#include "StatusCodes.h"

// Construction, start-up and teardown of the engine, attach and detach, the
// operating modes, the answer to a submitted prompt, and the entry points whose
// work is the connection manager's.

namespace
{
const char* const kLibraryName = "mirvakapi";
const char* const kBuildType = "release";

std::unique_ptr<CAppLog> makeAppLog()
{
    // The log front end's construction status is not examined: it logs what it can.
    long status = 0;
    return std::make_unique<CAppLog>(status, "vqc_mirvakapi");
}
} // namespace

// One value for the whole process, shared by all engines; it is atomic so that it can be changed
// while another thread reads it to start a connection thread.
std::atomic<unsigned> ClientIfcInternal::sm_connectThreadStartWaitMs{ConnectMgr::kThreadStartWaitMs};

void ClientIfcInternal::setConnectThreadStartWaitMs(unsigned waitMs)
{
    sm_connectThreadStartWaitMs = waitMs;
}

// The helpers get references to the pointer members, which are null until Init, so they must not
// use them during construction. Members are initialised in declaration order, and m_gate must come
// before m_pConnectMgrHost, whose initialiser moves accessLock away.
ClientIfcInternal::ClientIfcInternal(IEngineHost& host, std::shared_ptr<CSharedAccessLock> accessLock)
    : m_pHost(&host), m_gate(accessLock, *this), m_pAppLog(makeAppLog()),
      m_pConnectMgrHost(std::make_unique<ConnectMgrHost>(std::move(accessLock), *this)),
      m_preferences(*this, m_pConnectMgr, m_pScepIfc), m_notices(*this, m_pEventMgr, m_pAgentIfc),
      m_hosts(*this, m_preferences), m_stateMessages(*this, m_notices, m_preferences, m_pAgentIfc, m_pConnectMgr),
      m_prompts(*this, m_hosts, m_pEventMgr, m_pAgentIfc, m_pConnectMgr, m_pScepIfc, m_pConnectPrompt, m_promptLock,
                m_responseLock, m_bUsingEventModel),
      m_headendSelection(*this, m_headendSelectionClient, m_hosts, m_preferences, m_pEventMgr, m_pAgentIfc),
      m_connectRequests(*this, m_notices, m_hosts, m_headendSelection, m_pEventMgr, m_pAgentIfc, m_pConnectMgr,
                        m_responseLock, m_bUsingEventModel),
      m_activeHost(*this, m_notices, m_hosts, m_preferences, m_stateMessages, m_connectRequests, m_pEventMgr,
                   m_pAgentIfc, m_pConnectMgr),
      m_applicationPreferences(*this, m_notices, m_preferences, m_headendSelection, m_pAgentIfc),
      m_statePrompts(*this, m_notices, m_preferences, m_stateMessages, m_prompts, m_networkStates, m_pAgentIfc,
                     m_pConnectMgr),
      m_states(*this, m_preferences, m_statePrompts, m_networkStates, m_pEventMgr, m_pAgentIfc, m_pConnectMgr,
               m_bUsingEventModel),
      m_agentMessages(*this, host, m_pConnectMgr, m_pScepIfc), m_statistics(*this, m_notices, m_pEventMgr, m_pAgentIfc)
{
}

// Must run before attach. The order matters: the link object wraps *m_pAgentIfc, the connection
// manager takes that link, and SCEPIfc takes the agent, so creating one of them earlier would
// dereference an empty pointer.
void ClientIfcInternal::Init()
{
    CAppLog::LogMessage(MID_QVXAPI_I_INITIALIZING_API_INTERNALS, kLibraryName, kProductVersion, kBuildType);
    // libcurl's process-wide set-up runs when the HTTP module is loaded, with the
    // connection manager's certificate stores below; libcrypto's when it is first
    // called (CLibCrypto).
    m_singletons.create();
    m_pConnectPrompt = std::make_unique<ConnectPromptInfo>(UITranslator::Translate(UITranslator::Connect));
    m_pEventMgr = std::make_unique<EventMgr>(m_pHost);
    m_preferences.initPreferences(*this);
    m_preferences.recordLocalPolicyModes();
    m_pAgentIfc = std::make_unique<AgentIfc>(m_gate);
    m_pConnectMgrAgent = std::make_unique<ConnectMgrAgentLink>(*m_pAgentIfc);
    m_pConnectMgr = std::make_unique<ConnectMgr>(*m_pConnectMgrHost, *m_pConnectMgrAgent);
    m_pScepIfc = std::make_unique<SCEPIfc>(*this, *m_pAgentIfc);
    m_preferences.consumeUntrustedServersMarker(m_singletons.storagePath());
    validateCurrentDefaultHost();
}

// The gate and the connection manager's host are closed first, while the agent link and the
// manager that were given them still exist. detach then ends the manager's thread, so that the
// manager can be freed ahead of the agent link it calls.
ClientIfcInternal::~ClientIfcInternal()
{
    m_gate.close();
    m_pConnectMgrHost->close();
    detach();
    // Joined before the agent link and the event manager are released, because the headend
    // selection refers to both.
    static_cast<void>(m_headendSelection.joinHeadendSelection());
    m_pConnectMgr.reset();
    m_pScepIfc.reset();
    // In this order: the agent model's thread may still post to the event manager.
    m_pAgentIfc.reset();
    m_pEventMgr.reset();
    m_pConnectPrompt.reset();
    m_singletons.releaseContexts();
    CHttpModule::Shutdown();
    m_preferences.unregister(*this);
    m_singletons.releaseLocalPolicy();
    // The preference manager's acquisition goes with m_preferences, after this line.
    CAppLog::LogMessage(MID_QVXAPI_I_DISMANTLED_API_INTERNALS, kLibraryName, kProductVersion, kBuildType);
}

// A GUI client goes on even when the agent can't be reached, so true doesn't prove a live link; a
// command-line client fails instead. Refusals by mayAttach and a disabled service come before the
// agent is contacted.
bool ClientIfcInternal::attach(ClientType clientType, bool fullCapabilities, bool suppressAutoConnect,
                               bool skipEventProbe)
{
    m_connectRequests.setFullCapabilitiesRequested(fullCapabilities);
    if (!mayAttach(clientType, skipEventProbe))
    {
        return false;
    }
    // Has to follow mayAttach, which sets the start-before-logon mode from the client type.
    m_singletons.createScriptingMgr(isOperatingMode(OM_START_BEFORE_LOGON));
    if (!isAvailable())
    {
        return false;
    }
    // Cleared first, so that a repeated attach doesn't keep the mode after the preference was
    // turned off or can't be read.
    unsetOperatingMode(OM_MANUAL_HOST_INPUT);
    if (std::string manual; m_preferences.readPreference(AllowManualHostInput, "AllowManualHostInput", 'E', manual) &&
                            manual == PreferenceBase::PreferenceEnabled)
    {
        setOperatingMode(OM_MANUAL_HOST_INPUT);
    }

    bool attached = m_pAgentIfc->AgentAttach(fullCapabilities, false);
    VQC_LOG_DEBUG('I', "'%s' IPC attachment to Agent '%s'.", ApiUtil::getClientTypeStr(clientType).c_str(),
                  attached ? "succeeded" : "failed");
    if (!attached && clientType == ClientType_CLI)
    {
        // A one-shot command cannot wait for the background re-attach: report the
        // failure and stop the agent link.
        m_pAgentIfc->AgentDetach();
        return false;
    }
    // Outside the event model no thread is started. The flag is read after mayAttach, because the
    // probe made there can change it.
    if (m_bUsingEventModel && !startConnectMgrThread())
    {
        return false;
    }
    return completeAttach(suppressAutoConnect);
}

// Checks the preconditions but also has effects: it sets the client's mode bits, probes the host
// and loads the management tunnel's profile. The mode bits stay set when a later check refuses.
bool ClientIfcInternal::mayAttach(ClientType clientType, bool skipEventProbe)
{
    if (m_singletons.apiContext() == nullptr)
    {
        VQC_LOG_DEBUG_AS("attach", 'E', "API does not have an execution context instance");
        return false;
    }
    if (m_singletons.storagePath() == nullptr)
    {
        VQC_LOG_DEBUG_AS("attach", 'E', "API could not create a StoragePath instance");
        return false;
    }
    switch (clientType)
    {
    case ClientType_CLI:
        setOperatingMode(OM_CLI_CLIENT);
        break;
    case ClientType_GUI_SBL:
        // Both bits are set, so the test for a GUI client and the one for start before logon each
        // hold. Combining two enumerators with OR gives an integer, hence the cast.
        setOperatingMode(static_cast<OperatingMode>(OM_GUI_CLIENT | OM_START_BEFORE_LOGON));
        break;
    case ClientType_GUI:
        setOperatingMode(OM_GUI_CLIENT);
        break;
    default:
        VQC_LOG_DEBUG_AS("attach", 'E', "Unsupported client type - %u", static_cast<unsigned>(clientType));
        return false;
    }
    if (m_pEventMgr == nullptr || m_pEventMgr->isShutdown())
    {
        VQC_LOG_DEBUG_AS("attach", 'E', "Improper use of API. Attach may not be called after detach.");
        return false;
    }
    if (m_notices.isInterfaceTokenLeft())
    {
        VQC_LOG_DEBUG_AS("attach", 'E', "Improper use of API. ClientIfc is the intended interface to the API.");
        return false;
    }
    if (m_pAgentIfc->isConnectedToAgent())
    {
        VQC_LOG_DEBUG_AS("attach", 'W', "Programming error: Attach already called.");
    }
    else if (!skipEventProbe)
    {
        // A host that responds by calling EventAvailable on the engine takes it out of the event
        // model before attach decides whether to start a thread.
        m_pHost->EventAvailable();
    }
    PreferenceMgr* preferences = m_preferences.manager();
    if (preferences == nullptr)
    {
        CUserNoticeData data(std::string("Failed to load preferences."), MsgType_Error, false, false, false, false);
        notice(data);
        return false;
    }
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        long status = preferences->loadPreferences("", "VpnMgmtTunProfile.xml", false, VPN_TUNNEL_SCOPE_MANAGEMENT,
                                                   ProfileMgr::NONE);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE_AS("attach", 'E', "PreferenceMgr::loadPreferences", status, nullptr,
                                   "VpnMgmtTunProfile.xml");
            return false;
        }
    }
    return true;
}

// Finishes the attach in an order that matters: FIPS and certificate strictness are settled first,
// then a state is published and the engine marked attached, and only then may a connection start
// by itself.
bool ClientIfcInternal::completeAttach(bool suppressAutoConnect)
{
    if (isOperatingMode(OM_FIPS))
    {
        CFipsVerifier verifier;
        long status = verifier.EnableFips();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE_AS("attach", 'E', "CFipsVerifier::EnableFips", status, nullptr, nullptr);
            std::string text = StateMessages::translate(CFipsVerifier::MapStatusToString(status));
            m_pHost->NoticeCB(text, MsgType_Error, false);
            m_pHost->ExitNoticeCB(text, 0);
            return false;
        }
    }
    // Passed in both cases, so that an attach without strict trust also switches off a strictness
    // set before.
    CFipsVerifier::SetStrict(isOperatingMode(OM_STRICT_CERT_TRUST));
    m_pEventMgr->setServiceReady();
    // An agent state that converts to UNKNOWN is published as DISCONNECTED.
    if (m_pEventMgr->getState() == UNKNOWN)
    {
        // No state reached the application while attaching (no answer, or one the
        // application is not told): publish the agent's state as it stands.
        VPNState current = AgentIfc::convertToVPNState(m_pAgentIfc->getCurrentState());
        // The only refusal keeps a pending single-sign-on logout prompt in place, as it should.
        static_cast<void>(
            m_pEventMgr->setState(current == UNKNOWN ? DISCONNECTED : current, VPNSS_NORMAL,
                                  StateTexts::getStateText(current, VPNSS_NORMAL, getCurrentNetEnvState(), ""), true));
    }
    // From here isVPNServiceReady holds, and UserSubmit, getState and isConnected stop refusing.
    // It therefore precedes the held requests and the auto-connect, which can lead to such calls.
    m_pEventMgr->setAttached();
    m_pAgentIfc->offerHeldRequests();
    m_headendSelection.handleAHSPreferences(CHeadendSelection::REASON_PROCESS_LAUNCH);
    // A failed auto-connect fails the attach only for the management tunnel; other clients stay
    // attached. With automatic headend selection on, auto-connect is not tried here.
    if (!isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION) &&
        !m_headendSelection.autoConnectIfEnabled(suppressAutoConnect))
    {
        VQC_LOG_DEBUG_AS("attach", 'E', "autoConnectIfEnabled() failed");
        if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
        {
            return false;
        }
    }
    return true;
}

// Can run more than once, as the destructor calls it too, and the null tests let it run when Init
// never did. Shutdown is flagged first, so that entry points testing isEventShutdown refuse new
// work while the rest is being stopped.
void ClientIfcInternal::detach()
{
    VQC_LOG_DEBUG('I', "Performing detach from Agent IPC");
    if (m_pEventMgr != nullptr)
    {
        m_pEventMgr->setShutdown();
    }
    if (m_pConnectMgr != nullptr)
    {
        // The clean-up of a request's end may still log the gateway out (on the
        // manager's thread or the agent link's): a bound of its own, before the
        // agent link goes.
        m_pConnectMgr->applicationLeaving();
    }
    if (m_pAgentIfc != nullptr)
    {
        m_pAgentIfc->AgentDetach();
    }
    stopConnectMgrThread();
}

// A thread that is already there counts as success. A failure leaves m_pConnectThread empty, so
// that a later attach can try again.
bool ClientIfcInternal::startConnectMgrThread()
{
    if (m_pConnectThread != nullptr)
    {
        return true;
    }
    // Each start has a handshake of its own: the wait of a start that failed used
    // up the manager's event.
    if (m_pConnectMgr == nullptr || m_pConnectMgr->createThreadStartEvent() != 0)
    {
        VQC_LOG_DEBUG('E', "Failed to start the ConnectMgr thread");
        return false;
    }
    // The thread gets a plain pointer to the manager, so the manager must outlive it; the
    // destructor ensures this by joining in detach before it resets the manager.
    m_pConnectThread = std::make_unique<ApiThread>(m_pConnectMgr.get());
    if (!m_pConnectThread->StartThread())
    {
        VQC_LOG_DEBUG('E', "Failed to start the ConnectMgr thread");
        m_pConnectThread.reset();
        return false;
    }
    if (long status = m_pConnectMgr->WaitForConnectThreadToStart(sm_connectThreadStartWaitMs); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::WaitForConnectThreadToStart", status, nullptr, nullptr);
        // The thread has ended, or ends as soon as it finds the wait given up: it is
        // joined, so that a later attach starts a new one.
        m_pConnectThread->JoinThread();
        m_pConnectThread.reset();
        return false;
    }
    return true;
}

void ClientIfcInternal::stopConnectMgrThread()
{
    if (m_pConnectThread == nullptr)
    {
        return;
    }
    // The thread also ends by itself once the IPC thread has stopped; a wait for the
    // agent's connect-host answer would hold it up to a minute.
    m_pAgentIfc->abortConnectNotifyWait();
    // The wait has to be aborted and the loop told to stop before the join, which blocks until the
    // thread has returned.
    static_cast<void>(m_pConnectMgr->stopEventLoop());
    m_pConnectThread->JoinThread();
    m_pConnectThread.reset();
}

void ClientIfcInternal::setStandaloneConnection(bool standalone)
{
    m_bStandaloneConnection = standalone;
}

bool ClientIfcInternal::isStandaloneConnection()
{
    return m_bStandaloneConnection;
}

// A missing event manager counts as shut down, so calls made before Init are refused as well.
bool ClientIfcInternal::isEventShutdown()
{
    return m_pEventMgr == nullptr || m_pEventMgr->isShutdown();
}

bool ClientIfcInternal::isVPNServiceReady()
{
    return m_pEventMgr != nullptr && m_pEventMgr->isAttached();
}

// The mode is worked out anew on each call. The service is disabled only if the preference is
// valid, can be read and equals the enabled value; a failed read therefore means available.
bool ClientIfcInternal::isAvailable()
{
    unsetOperatingMode(OM_SERVICE_DISABLED);
    std::string disabled;
    if (!PreferenceBase::isValidPreference(ServiceDisable) ||
        !m_preferences.readPreference(ServiceDisable, "ServiceDisable", 'E', disabled) ||
        disabled != PreferenceBase::PreferenceEnabled)
    {
        return true;
    }
    setOperatingMode(OM_SERVICE_DISABLED);
    VQC_LOG_DEBUG('I', "VPN has been set to disabled");
    return false;
}

// The first call switches the event model off; the events are then processed within the caller's
// own call.
void ClientIfcInternal::EventAvailable()
{
    if (isEventShutdown())
    {
        return;
    }
    if (m_bUsingEventModel)
    {
        VQC_LOG_DEBUG('I', "The API is operating in non event model mode.");
        m_bUsingEventModel = false;
    }
    ProcessEvents();
}

void ClientIfcInternal::ProcessEvents()
{
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return;
    }
    m_pEventMgr->ProcessEvents();
}

// True if at least one of the requested bits is set: with 0101 stored, asking for 0110 leaves 0100
// and gives true. To require a combination, test its bits one by one.
bool ClientIfcInternal::isOperatingMode(OperatingMode mode)
{
    return (m_operatingMode.load() & mode) != 0;
}

void ClientIfcInternal::setOperatingMode(OperatingMode mode)
{
    // A single atomic read-modify-write, so threads changing different bits don't overwrite each
    // other's change.
    m_operatingMode |= mode;
}

void ClientIfcInternal::unsetOperatingMode(OperatingMode mode)
{
    // The cast makes the complement a full 32-bit unsigned mask: with 0111 stored, clearing 0010
    // keeps 0101.
    m_operatingMode &= ~static_cast<std::uint32_t>(mode);
}

VPN_TUNNEL_SCOPE ClientIfcInternal::getVpnTunnelScope()
{
    return isOperatingMode(OM_MANAGEMENT_TUNNEL) ? VPN_TUNNEL_SCOPE_MANAGEMENT : VPN_TUNNEL_SCOPE_USER;
}

// The engine keeps ownership, and the result is null until Init has created the agent link. A
// quiet call skips the attach message.
AgentIfc* ClientIfcInternal::getAgentIfc(bool quiet)
{
    if (!quiet)
    {
        displayAgentAttachMessage();
    }
    return m_pAgentIfc.get();
}

bool ClientIfcInternal::isConnected(bool quiet)
{
    if (!isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return false;
    }
    return getAgentIfc(quiet)->isTunnelActive();
}

ConnectPromptInfo ClientIfcInternal::getConnectPromptInfo()
{
    return m_prompts.getConnectPromptInfo();
}

bool ClientIfcInternal::requestImportLocalization(std::string /*name*/, const std::vector<unsigned char>& /*data*/)
{
    VQC_LOG_DEBUG('I', "Import API not supported");
    return false;
}

// The management tunnel's host wins, then the first automatically selected host, then the stored
// default. A selection of a and b gives a; an empty one falls back to the default.
std::string ClientIfcInternal::getDefaultHostName()
{
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return getMgmtTunnelHostname();
    }
    if (isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
    {
        if (std::vector<std::string> chosen = getAHSHostList(); !chosen.empty())
        {
            return chosen.front();
        }
    }
    return m_hosts.getDefaultHostName();
}

// Ignored for the management tunnel, whose default host doesn't come from m_hosts.
void ClientIfcInternal::setDefaultHost(std::string& host)
{
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    m_hosts.setDefaultHost(host);
}

void ClientIfcInternal::validateCurrentDefaultHost()
{
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    m_hosts.validateCurrentDefaultHost();
}

void ClientIfcInternal::getState()
{
    if (isVPNServiceReady())
    {
        m_pEventMgr->notifyState();
    }
    else
    {
        VQC_LOG_DEBUG('W', "API service not ready.");
    }
}

void ClientIfcInternal::resetQuarantinedReconnect()
{
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->SetQuarantinedReconnect(false);
    }
}

bool ClientIfcInternal::isConnectRequestActive()
{
    // The null test serves calls that arrive before Init or after the manager is released; no
    // manager means no active request.
    return m_pConnectMgr != nullptr && m_pConnectMgr->isConnectRequestActive();
}

bool ClientIfcInternal::isConnectRequestCleanup()
{
    return m_pConnectMgr != nullptr && m_pConnectMgr->isConnectRequestCleanup();
}

bool ClientIfcInternal::isLastConnectType(ConnectPromptType type)
{
    return m_pConnectMgr != nullptr && m_pConnectMgr->isLastConnectType(type);
}

std::string ClientIfcInternal::getConnectHost()
{
    return m_pConnectMgr != nullptr ? m_pConnectMgr->GetConnectHostCurrent() : std::string();
}

void ClientIfcInternal::activateConnectMgrTunnelInitiationCompletionEvent()
{
    if (m_pConnectMgr == nullptr)
    {
        return;
    }
    if (long status = m_pConnectMgr->activateTunnelInitiationCompletionEvent(); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::activateTunnelInitiationCompletionEvent", status, nullptr, nullptr);
    }
}

std::unique_ptr<RequestEndReport> ClientIfcInternal::agentReportComing()
{
    return m_pConnectMgr != nullptr ? m_pConnectMgr->agentReportComing() : nullptr;
}

void ClientIfcInternal::setExternalSSOLogoutUrlFromAgent(const std::string& url)
{
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->setExternalSSOLogoutUrlFromAgent(url);
    }
}

void ClientIfcInternal::setEnrollClientCert(CertObj* cert)
{
    // The engine takes the enrolled certificate: the connection manager owns it
    // from here (without one it is released at once).
    std::unique_ptr<CertObj> enrolled(cert);
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->setEnrollClientCert(std::move(enrolled));
    }
}

bool ClientIfcInternal::IsNimbrelTokenVerified() const
{
    return m_pConnectMgr != nullptr && m_pConnectMgr->isNimbrelTokenVerified();
}

// Routes one submitted prompt. The tests run in a fixed order and the first that fits ends the
// call: logout, cancel, host choice, proxy for the headend selection, SCEP redirect, agent
// request, and last the connection manager. m_responseLock is held throughout and m_promptLock is
// taken inside it; taking them the other way round elsewhere could deadlock.
void ClientIfcInternal::UserSubmit()
{
    CAutoLock guard(m_responseLock);
    if (!isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return;
    }
    ConnectPromptInfo* pending = m_pEventMgr->getPendingConnectPromptInfo();
    if (pending == nullptr)
    {
        VQC_LOG_DEBUG('E', "UserSubmit failed: NULL ConnectPromptInfo");
        return;
    }
    {
        CAutoLock promptGuard(m_promptLock);
        *m_pConnectPrompt = *pending;
    }
    const ConnectPromptType type = m_pConnectPrompt->getConnectPromptType();
    // Clearing makes a second submit of the same prompt stop at the null test above. An
    // auto-submitted external-browser prompt is left pending.
    if (!(m_pConnectPrompt->isAutoSubmit() && type == ConnectPromptType_SsoExternalBrowser))
    {
        m_pEventMgr->clearPendingConnectPromptInfo();
    }
    if (m_pConnectMgr == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr", CONNECTMGR_ERROR_NOT_INITIALIZED, nullptr, nullptr);
        return;
    }
    m_pConnectMgr->cancelAuthIdleTimer();
    // Handled before the cancel test, so cancelling a logout prompt doesn't cancel the
    // authentication.
    if (type == ConnectPromptType_SsoLogout)
    {
        m_pConnectMgr->activateUserResponseEvent(true, false);
        return;
    }
    const bool cancelled = m_pConnectPrompt->isCanceled();
    // A token that can't be decoded is logged, and the answer still goes on to the steps below.
    if (type == ConnectPromptType_SsoEmbeddedBrowser && !cancelled && !decodeSSOToken())
    {
        VQC_LOG_DEBUG('E', "decodeSSOToken");
    }
    // A cancelled prompt of the exempt type is not turned into a cancelled authentication but goes
    // on like an ordinary answer.
    if (cancelled && type != ConnectPromptType_CancelKeepsAuthentication)
    {
        if (long status = m_pConnectMgr->cancelUserAuth(m_bUsingEventModel); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
        return;
    }
    if (type == ConnectPromptType_StateAndHost)
    {
        submitConnectPrompt();
        return;
    }
    // Applies only while the selection has produced no host. With a host in the list, the proxy
    // answer falls through to the agent or the connection manager below.
    if (type == ConnectPromptType_ProxyAuthentication && isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION) &&
        getAHSHostList().empty())
    {
        // The credentials of the proxy that stopped the headend selection: it runs again with them.
        ProxyIfc proxy(PROXY_TYPE_BASIC, false);
        {
            CAutoLock promptGuard(m_promptLock);
            ConnectPromptInfo answers = *m_pConnectPrompt;
            proxy.transferFromConnectPromptInfo(answers);
            // Both copies lose their secrets once the proxy object has taken the credentials. The
            // prompt lock ends with this block, before the selection is started.
            answers.clearPasswordData();
            m_pConnectPrompt->clearPasswordData();
        }
        startAHS(CHeadendSelection::REASON_PROXY_AUTHENTICATION, proxy);
        m_pConnectMgr->setProxyCredentials(proxy);
        return;
    }
    // A proxy answer is kept out of the SCEP path even while a redirect is pending.
    if (type != ConnectPromptType_ProxyAuthentication && isSCEPRedirect())
    {
        processSCEPRedirect();
        return;
    }
    if (m_pConnectPrompt->isAgentRequest())
    {
        // The agent's own requests are answered with the agent-request replies; the
        // answer's secrets go either way.
        displayAgentAttachMessage();
        // Held across the sending and the clearing, so that the answer can't be replaced between
        // the two.
        CAutoLock promptGuard(m_promptLock);
        m_pAgentIfc->sendResponse(*m_pConnectPrompt);
        m_pConnectPrompt->clearPasswordData();
        return;
    }
    // The answers go down with the event; the engine keeps its copy without secrets.
    std::unique_ptr<ConnectPromptInfo> answers;
    {
        CAutoLock promptGuard(m_promptLock);
        answers = std::make_unique<ConnectPromptInfo>(*m_pConnectPrompt);
        m_pConnectPrompt->clearPasswordData();
    }
    // Ownership of the full answers, secrets included, moves to the connection manager. By now
    // m_promptLock is released, while m_responseLock is still held.
    m_pConnectMgr->userResponse(std::move(answers), m_bUsingEventModel);
}

#include "Api/Engine/ClientIfcInternal.h"

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/xml/XmlLocalKLPolMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/ConnectMgrAgentLink.h"
#include "Api/Engine/ConnectMgrHost.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/HeadendSelectionClient.h"
#include "Api/Engine/IEngineHost.h"
#include "Api/Engine/SCEPIfc.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/StateTexts.h"
#include "Api/Scripting/ScriptingMgr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiThread.h"
#include "Common/Foundation/Utility/ApiUtil.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Http/Loader/CHttpModule.h"
#include "Common/i18n/UITranslator.h"
#include "CommonCrypt/CFipsVerifier.h"
#include "ProductVersion.h"
#include "StatusCodes.h"

// Construction, start-up and teardown of the engine, attach and detach, the
// operating modes and the capabilities of the agent link.

namespace
{
const char* const kLibraryName = "mirvakapi";
const char* const kBuildType = "release";

// The attach-failure notice is shown once per process.
bool sm_agentAttachMessageShown = false;
} // namespace

ClientIfcInternal::ClientIfcInternal(IEngineHost& host, std::shared_ptr<CSharedAccessLock> accessLock)
    : m_pHost(&host), m_gate(accessLock, *this), m_pPreferenceMgr(PreferenceMgr::acquireInstance()),
      m_pConnectMgrHost(std::make_unique<ConnectMgrHost>(std::move(accessLock), *this)),
      m_hosts(*this, m_pPreferenceMgr), m_stateMessages(*this)
{
    long status = 0;
    m_pAppLog = std::make_unique<CAppLog>(status, "vqc_mirvakapi");
}

void ClientIfcInternal::Init()
{
    CAppLog::LogMessage(MID_QVXAPI_I_INITIALIZING_API_INTERNALS, kLibraryName, kProductVersion, kBuildType);
    // libcurl's process-wide set-up runs when the HTTP module is loaded, with the first transport;
    // libcrypto's when it is first called (CLibCrypto).
    long status = CExecutionContext::CreateMultitonInstance(m_pConnectContext, CExecutionContext::CONNECT_MGR);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CExecutionContext::CreateMultitonInstance", status, nullptr, "Connection Manager");
        m_pConnectContext = nullptr;
    }
    status = CExecutionContext::CreateMultitonInstance(m_pApiContext, CExecutionContext::API_IPC);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CExecutionContext::CreateMultitonInstance", status, nullptr, "API");
        m_pApiContext = nullptr;
    }
    status = CStoragePath::CreateSingletonInstance(m_pStoragePath);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStoragePath::CreateSingletonInstance", status, nullptr, nullptr);
        m_pStoragePath = nullptr;
    }
    m_pLocalPolicyMgr = XmlLocalKLPolMgr::acquireInstance();
    if (m_pLocalPolicyMgr == nullptr)
    {
        status = XmlLocalKLPolMgr::createSingletonInstance(m_pLocalPolicyMgr);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "XmlLocalKLPolMgr::createSingletonInstance", status, nullptr, nullptr);
            m_pLocalPolicyMgr = nullptr;
        }
    }
    if (m_pLocalPolicyMgr != nullptr)
    {
        if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_KL_LOCAL_POLICY, 3); !c.empty())
        {
            VQC_LOG_VERBOSE('I', c, 3, "Loading local policy settings");
        }
        status = m_pLocalPolicyMgr->LoadLocalKestrelinkPolicy();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "XmlLocalKLPolMgr::LoadLocalKestrelinkPolicy", status, nullptr, nullptr);
        }
    }
    m_pConnectPrompt = std::make_unique<ConnectPromptInfo>(UITranslator::Translate(UITranslator::Connect));
    m_pEventMgr = std::make_unique<EventMgr>(m_pHost);
    initPreferences();
    recordLocalPolicyModes();
    m_pAgentIfc = std::make_unique<AgentIfc>(m_gate);
    m_pConnectMgrAgent = std::make_unique<ConnectMgrAgentLink>(*m_pAgentIfc);
    m_pConnectMgr = std::make_unique<ConnectMgr>(*m_pConnectMgrHost, *m_pConnectMgrAgent);
    m_pScepIfc = std::make_unique<SCEPIfc>(*this, *m_pAgentIfc);
    consumeUntrustedServersMarker();
    validateCurrentDefaultHost();
}

void ClientIfcInternal::initPreferences()
{
    if (m_pPreferenceMgr != nullptr)
    {
        // Another engine or the application created the manager and loaded the
        // preferences: register for its callbacks and pick up the local policy.
        const char* failed = "PreferenceMgr::AddPreferenceUpdateCB";
        long status = m_pPreferenceMgr->AddPreferenceUpdateCB(this);
        if (status == 0)
        {
            failed = "PreferenceMgr::reloadLocalPolicy";
            status = m_pPreferenceMgr->reloadLocalPolicy();
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', failed, status, nullptr, nullptr);
            // Undoing a registration during a failed start: the start failure is what is reported.
            static_cast<void>(m_pPreferenceMgr->RemovePreferenceUpdateCB(this));
            m_pPreferenceMgr->releaseInstance();
            m_pPreferenceMgr = nullptr;
        }
        return;
    }
    long status = PreferenceMgr::createSingletonInstance(m_pPreferenceMgr, false, this, VPN_TUNNEL_SCOPE_USER, true,
                                                         std::weak_ptr<IProfilesCB>());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::createSingletonInstance", status, nullptr, nullptr);
        m_pPreferenceMgr = nullptr;
        return;
    }
    status = m_pPreferenceMgr->loadPreferences("", "", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferences", status, nullptr, nullptr);
        // Teardown: an engine that was never registered has nothing to remove.
        static_cast<void>(m_pPreferenceMgr->RemovePreferenceUpdateCB(this));
        m_pPreferenceMgr->releaseInstance();
        m_pPreferenceMgr = nullptr;
    }
}

void ClientIfcInternal::consumeUntrustedServersMarker()
{
    if (m_pPreferenceMgr == nullptr || m_pStoragePath == nullptr)
    {
        return;
    }
    const std::string directory = m_pStoragePath->GetPreferencePath(true, PREFERENCE_SUBPATH_VPN, "", false);
    if (directory.empty())
    {
        return;
    }
    const std::string marker = directory + "AllowUntrustedServers";
    if (!fileExists(marker))
    {
        return;
    }
    // The marker turns the blocking off only while the user has not chosen a value.
    if (!m_pPreferenceMgr->IsPrefStoredControllablePref(BlockUntrustedServers))
    {
        long status =
            m_pPreferenceMgr->updatePreference(BlockUntrustedServers, PreferenceBase::PreferenceDisabled, false);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::updatePreference", status, nullptr, nullptr);
        }
        else if (status = m_pPreferenceMgr->savePreferences(PreferenceScopeUser); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::savePreferences", status, nullptr, nullptr);
        }
    }
    if (int error = unlink_file(marker.c_str()); error != 0)
    {
        VQC_LOG_RETURN_CODE('E', "unlink_file", error, nullptr, "%s", marker.c_str());
    }
}

void ClientIfcInternal::recordLocalPolicyModes()
{
    if (m_pPreferenceMgr == nullptr)
    {
        return;
    }
    LocalKLPolicyInfo policy;
    long status = m_pPreferenceMgr->getLocalPolicyInfo(policy);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
        policy.Reset();
    }
    if (policy.UseFIPSMode())
    {
        setOperatingMode(OM_FIPS);
    }
    if (policy.StrictCertTrustMode())
    {
        setOperatingMode(OM_STRICT_CERT_TRUST);
    }
}

ClientIfcInternal::~ClientIfcInternal()
{
    m_gate.close();
    m_pConnectMgrHost->close();
    detach();
    static_cast<void>(joinHeadendSelection());
    m_pConnectMgr.reset();
    m_pScepIfc.reset();
    // In this order: the agent model's thread may still post to the event manager.
    m_pAgentIfc.reset();
    m_pEventMgr.reset();
    m_pConnectPrompt.reset();
    m_pPreferenceInfo.reset();
    // Its signal belongs to the API IPC thread's context, released below.
    if (m_pScriptingMgr != nullptr)
    {
        m_pScriptingMgr->releaseInstance();
    }
    if (m_pApiContext != nullptr)
    {
        m_pApiContext->releaseInstance();
        if (std::uint32_t left = CExecutionContext::GetAcquisitionCount(CExecutionContext::API_IPC); left != 0)
        {
            CAppLog::LogMessage(MID_QVXAPI_E_EXECUTION_CONTEXT_LEAK, "API", left);
        }
    }
    if (m_pConnectContext != nullptr)
    {
        m_pConnectContext->releaseInstance();
        if (std::uint32_t left = CExecutionContext::GetAcquisitionCount(CExecutionContext::CONNECT_MGR); left != 0)
        {
            CAppLog::LogMessage(MID_QVXAPI_E_EXECUTION_CONTEXT_LEAK, "Connection Manager", left);
        }
    }
    if (m_pStoragePath != nullptr)
    {
        m_pStoragePath->releaseInstance();
    }
    CHttpModule::Shutdown();
    if (m_pPreferenceMgr != nullptr)
    {
        long status = m_pPreferenceMgr->RemovePreferenceUpdateCB(this);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::RemovePreferenceUpdateCB", status, nullptr, nullptr);
        }
    }
    if (m_pLocalPolicyMgr != nullptr)
    {
        m_pLocalPolicyMgr->releaseInstance();
    }
    CAppLog::LogMessage(MID_QVXAPI_I_DISMANTLED_API_INTERNALS, kLibraryName, kProductVersion, kBuildType);
    if (m_pPreferenceMgr != nullptr)
    {
        m_pPreferenceMgr->releaseInstance();
    }
}

EventMgr* ClientIfcInternal::getEventMgr() const
{
    return m_pEventMgr.get();
}

// ---------------------------------------------------------------------------
// Attach, detach, operating modes and capabilities

bool ClientIfcInternal::attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect,
                               bool suppressEventAvailableCheck)
{
    m_bFullCapabilitiesRequested = requestFullCapabilities;
    if (m_pApiContext == nullptr)
    {
        VQC_LOG_DEBUG('E', "API does not have an execution context instance");
        return false;
    }
    if (m_pStoragePath == nullptr)
    {
        VQC_LOG_DEBUG('E', "API could not create a StoragePath instance");
        return false;
    }
    switch (clientType)
    {
    case ClientType_CLI:
        setOperatingMode(OM_CLI_CLIENT);
        break;
    case ClientType_GUI_SBL:
        setOperatingMode(static_cast<OperatingMode>(OM_GUI_CLIENT | OM_START_BEFORE_LOGON));
        break;
    case ClientType_GUI:
        setOperatingMode(OM_GUI_CLIENT);
        break;
    default:
        VQC_LOG_DEBUG('E', "Unsupported client type - %u", static_cast<unsigned>(clientType));
        return false;
    }
    if (m_pEventMgr == nullptr || m_pEventMgr->isShutdown())
    {
        VQC_LOG_DEBUG('E', "Improper use of API. Attach may not be called after detach.");
        return false;
    }
    if (!m_exitNoticeText.empty())
    {
        VQC_LOG_DEBUG('E', "Improper use of API. ClientIfc is the intended interface to the API.");
        return false;
    }
    if (m_pAgentIfc->isConnectedToAgent())
    {
        VQC_LOG_DEBUG('W', "Programming error: Attach already called.");
    }
    else if (!suppressEventAvailableCheck)
    {
        m_pHost->EventAvailable();
    }
    if (m_pPreferenceMgr == nullptr)
    {
        CUserNoticeData data(std::string("Failed to load preferences."), MsgType_Error, false, false, false, false);
        notice(data);
        return false;
    }
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        long status = m_pPreferenceMgr->loadPreferences("", "VpnMgmtTunProfile.xml", false, VPN_TUNNEL_SCOPE_MANAGEMENT,
                                                        ProfileMgr::NONE);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferences", status, nullptr, "VpnMgmtTunProfile.xml");
            return false;
        }
    }
    if (m_pScriptingMgr == nullptr)
    {
        if (long status =
                CScriptingMgr::createSingletonInstance(m_pScriptingMgr, isOperatingMode(OM_START_BEFORE_LOGON));
            status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CScriptingMgr::createSingletonInstance", status, nullptr, nullptr);
        }
    }
    if (!isAvailable())
    {
        return false;
    }
    unsetOperatingMode(OM_MANUAL_HOST_INPUT);
    if (std::string manual; readPreference(AllowManualHostInput, "AllowManualHostInput", 'E', manual) &&
                            manual == PreferenceBase::PreferenceEnabled)
    {
        setOperatingMode(OM_MANUAL_HOST_INPUT);
    }

    bool attached = m_pAgentIfc->AgentAttach(requestFullCapabilities, false);
    VQC_LOG_DEBUG('I', "'%s' IPC attachment to Agent '%s'.", ApiUtil::getClientTypeStr(clientType).c_str(),
                  attached ? "succeeded" : "failed");
    if (!attached && clientType == ClientType_CLI)
    {
        // A one-shot command cannot wait for the background re-attach: report the
        // failure and stop the agent link.
        m_pAgentIfc->AgentDetach();
        return false;
    }
    if (m_bUsingEventModel)
    {
        startConnectMgrThread();
    }

    if (isOperatingMode(OM_FIPS))
    {
        CFipsVerifier verifier;
        long status = verifier.EnableFips();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CFipsVerifier::EnableFips", status, nullptr, nullptr);
            std::string text = translate(CFipsVerifier::MapStatusToString(status));
            m_pHost->NoticeCB(text, MsgType_Error, false);
            m_pHost->ExitNoticeCB(text, 0);
            return false;
        }
    }
    CFipsVerifier::SetStrict(isOperatingMode(OM_STRICT_CERT_TRUST));
    m_pEventMgr->setServiceReady();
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
    m_pEventMgr->setAttached();
    m_pAgentIfc->offerHeldRequests();
    handleAHSPreferences(CHeadendSelection::REASON_PROCESS_LAUNCH);
    if (!isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION) && !autoConnectIfEnabled(suppressAutoConnect))
    {
        VQC_LOG_DEBUG('E', "autoConnectIfEnabled() failed");
        if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
        {
            return false;
        }
    }
    return true;
}

void ClientIfcInternal::detach()
{
    VQC_LOG_DEBUG('I', "Performing detach from Agent IPC");
    if (m_pEventMgr != nullptr)
    {
        m_pEventMgr->setShutdown();
    }
    if (m_pAgentIfc != nullptr)
    {
        m_pAgentIfc->AgentDetach();
    }
    stopConnectMgrThread();
}

void ClientIfcInternal::startConnectMgrThread()
{
    if (m_pConnectMgr == nullptr || m_pConnectThread != nullptr)
    {
        return;
    }
    m_pConnectThread = std::make_unique<ApiThread>(m_pConnectMgr.get());
    if (!m_pConnectThread->StartThread())
    {
        VQC_LOG_DEBUG('E', "Failed to start the ConnectMgr thread");
        m_pConnectThread.reset();
        return;
    }
    if (long status = m_pConnectMgr->WaitForConnectThreadToStart(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::WaitForConnectThreadToStart", status, nullptr, nullptr);
    }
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
    static_cast<void>(m_pConnectMgr->stopEventLoop());
    m_pConnectThread->JoinThread();
    m_pConnectThread.reset();
}

bool ClientIfcInternal::consumeInterfaceToken()
{
    if (m_exitNoticeText == "Unknown" && isStandaloneConnection())
    {
        m_exitNoticeText.clear();
        return true;
    }
    return false;
}

bool ClientIfcInternal::hasFullCapabilities()
{
    if (consumeInterfaceToken())
    {
        return true;
    }
    return m_pAgentIfc != nullptr && m_pAgentIfc->isFullAgentConnection();
}

bool ClientIfcInternal::hasConnectCapabilities()
{
    if (consumeInterfaceToken())
    {
        return true;
    }
    return m_pAgentIfc != nullptr && (m_pAgentIfc->isFullAgentConnection() || m_pAgentIfc->isMgmtAgentConnection());
}

bool ClientIfcInternal::hasMgmtCapabilities()
{
    return m_pAgentIfc != nullptr && m_pAgentIfc->isMgmtAgentConnection();
}

void ClientIfcInternal::setStandaloneConnection(bool standalone)
{
    CAutoLock guard(m_standaloneLock);
    m_bStandaloneConnection = standalone;
}

bool ClientIfcInternal::isStandaloneConnection()
{
    CAutoLock guard(m_standaloneLock);
    return m_bStandaloneConnection;
}

bool ClientIfcInternal::isEventShutdown()
{
    return m_pEventMgr == nullptr || m_pEventMgr->isShutdown();
}

bool ClientIfcInternal::isVPNServiceReady()
{
    return m_pEventMgr != nullptr && m_pEventMgr->isAttached();
}

bool ClientIfcInternal::isUsingEventModel()
{
    return m_bUsingEventModel;
}

bool ClientIfcInternal::isAvailable()
{
    unsetOperatingMode(OM_SERVICE_DISABLED);
    std::string disabled;
    if (!PreferenceBase::isValidPreference(ServiceDisable) ||
        !readPreference(ServiceDisable, "ServiceDisable", 'E', disabled) ||
        disabled != PreferenceBase::PreferenceEnabled)
    {
        return true;
    }
    setOperatingMode(OM_SERVICE_DISABLED);
    VQC_LOG_DEBUG('I', "VPN has been set to disabled");
    return false;
}

bool ClientIfcInternal::readPreference(PreferenceId id, const char* name, char importance, std::string& value)
{
    value.clear();
    long status = m_pPreferenceMgr != nullptr ? m_pPreferenceMgr->getPreferenceValue(id, value)
                                              : PREFERENCEMGR_ERROR_NOT_INITIALIZED;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE(importance, "PreferenceMgr::getPreferenceValue", status, nullptr, "%s", name);
        value.clear();
        return false;
    }
    return true;
}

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

bool ClientIfcInternal::isOperatingMode(OperatingMode mode)
{
    CAutoLock guard(m_modeLock);
    return (m_operatingMode & mode) != 0;
}

void ClientIfcInternal::setOperatingMode(OperatingMode mode)
{
    CAutoLock guard(m_modeLock);
    m_operatingMode |= mode;
}

void ClientIfcInternal::unsetOperatingMode(OperatingMode mode)
{
    CAutoLock guard(m_modeLock);
    m_operatingMode &= ~static_cast<std::uint32_t>(mode);
}

VPN_TUNNEL_SCOPE ClientIfcInternal::getVpnTunnelScope()
{
    return isOperatingMode(OM_MANAGEMENT_TUNNEL) ? VPN_TUNNEL_SCOPE_MANAGEMENT : VPN_TUNNEL_SCOPE_USER;
}

void ClientIfcInternal::displayAgentAttachMessage()
{
    if (m_pAgentIfc == nullptr || m_pAgentIfc->isConnectedToAgent() || sm_agentAttachMessageShown)
    {
        return;
    }
    sm_agentAttachMessageShown = true;
    CUserNoticeData data(std::string("Unable to proceed.\nCannot contact the VPN service."), MsgType_Error, true, false,
                         false, false);
    notice(data);
}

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

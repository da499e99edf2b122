/*
 * Links a client application to the VPN agent: states, network conditions and notices from the
 * agent become translated texts, window hints and prompts, which go to the application through the
 * event manager. Init builds the helper objects, attach picks the operating mode and opens the
 * agent link, and detach shuts down events before the link; an attach after that is refused. State
 * changes enter through setState, and setNetworkStates replays the current state there so that the
 * texts follow the network. Mode bits, network states, user answers and the connect prompt are
 * shared data, held under separate locks. Requests of the connection engine, preferences and
 * headend selection mostly get neutral answers.
 */
#include "Api/ClientIfcInternal.h"

#include <curl/curl.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Api/AgentIfc.h"
#include "Api/ApiUtil.h"
#include "Api/CUserNoticeData.h"
#include "Api/ClientIfcBase.h"
#include "Api/ConnectPromptInfo.h"
#include "Api/EventMgr.h"
#include "Api/HostEntry.h"
#include "Api/PreferenceInfo.h"
#include "Api/ProfileMgr.h"
#include "Api/PromptEntry.h"
#include "Api/VPNStats.h"
#include "Api/xml/XmlLocalKLPolMgr.h"
#include "Common/Logging/CAppLog.h"
#include "Common/Logging/CLoggingMessages.h"
#include "Common/Utility/CExecutionContext.h"
#include "Common/Utility/CStoragePath.h"
#include "Common/Utility/CStringUtils.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "Common/i18n/UITranslator.h"
#include "CommonCrypt/CFipsVerifier.h"
#include "CommonCrypt/COpensslUtility.h"
#include "StatusCodes.h"

namespace
{
const char* const kFile = "../../vpn/Api/ClientIfcInternal.cpp";
const char* const kLibraryName = "mirvakapi";
const char* const kLibraryVersion = "1.0.0.0";
const char* const kBuildType = "release";
const char* const kNotReady = "Called when API service not ready.";

// libcurl's free: the block is wiped before it goes back to the allocator.
void freeCallback(void* block)
{
    // free accepts a null pointer, but memset must not be given one, so null is filtered out
    // first.
    if (block != nullptr)
    {
        // malloc_usable_size reports the real size of the block, which can exceed the size asked
        // for, so the slack bytes are covered too. It works on blocks of the malloc family, which
        // is why Init registers this callback together with malloc, calloc, realloc and strdup.
        std::memset(block, 0, malloc_usable_size(block));
        std::free(block);
    }
}

// The catalog writes its result through an out parameter; returning it by value lets callers join
// several translated pieces in one expression. The English text serves as the lookup key, so a
// changed literal needs a changed catalog entry.
std::string translate(const char* text)
{
    std::string out;
    MsgCatalog::getMessage(text, out);
    return out;
}

// The attach-failure notice is shown once per process.
bool sm_agentAttachMessageShown = false;
} // namespace

// Just the log is created here, because Init already reports through it. Init has to follow before
// attach, which uses the agent link and the event manager that Init creates.
ClientIfcInternal::ClientIfcInternal(ClientIfcBase* clientIfcBase) : m_pClientIfcBase(clientIfcBase)
{
    long status = 0;
    m_pAppLog = std::make_unique<CAppLog>(status, "vqc_mirvakapi");
}

// Failures are logged and not returned. A helper that could not be had is left null, and later
// code tests for that: attach refuses to work without the API context or the storage path, and the
// destructor skips the release.
void ClientIfcInternal::Init()
{
    CAppLog::LogMessage(MID_QVXAPI_I_INITIALIZING_API_INTERNALS, kLibraryName, kLibraryVersion, kBuildType);
    // This must come before other use of libcurl in the process and is paired with
    // curl_global_cleanup in the destructor. The five functions have to work on the same heap,
    // since freeCallback ends in the C library's free.
    CURLcode curlResult =
        curl_global_init_mem(CURL_GLOBAL_ALL, std::malloc, freeCallback, std::realloc, strdup, std::calloc);
    if (curlResult != CURLE_OK)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "curl_global_init_mem", curlResult,
                               curl_easy_strerror(curlResult), nullptr);
    }
    COpensslUtility::InitOpenSSL(true);
    long status = CExecutionContext::CreateMultitonInstance(m_pConnectContext, CExecutionContext::CONNECT_MGR);
    if (status != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CExecutionContext::CreateMultitonInstance", status,
                               nullptr, "Connection Manager");
        // Null records that no reference is held, so the destructor neither releases this context
        // nor checks it for a leak.
        m_pConnectContext = nullptr;
    }
    status = CExecutionContext::CreateMultitonInstance(m_pApiContext, CExecutionContext::API_IPC);
    if (status != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CExecutionContext::CreateMultitonInstance", status,
                               nullptr, "API");
        // attach returns false for as long as this is null.
        m_pApiContext = nullptr;
    }
    status = CStoragePath::CreateSingletonInstance(m_pStoragePath);
    if (status != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CStoragePath::CreateSingletonInstance", status, nullptr,
                               nullptr);
        m_pStoragePath = nullptr;
    }
    // An instance that already exists in the process is shared, and one is created just when there
    // is none. Either way the reference is given back with releaseInstance in the destructor.
    m_pLocalPolicyMgr = XmlLocalKLPolMgr::acquireInstance();
    if (m_pLocalPolicyMgr == nullptr)
    {
        status = XmlLocalKLPolMgr::createSingletonInstance(m_pLocalPolicyMgr);
        if (status != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "XmlLocalKLPolMgr::createSingletonInstance", status,
                                   nullptr, nullptr);
            m_pLocalPolicyMgr = nullptr;
        }
    }
    if (m_pLocalPolicyMgr != nullptr)
    {
        // A non-empty result means that the component logs at this level, and the same string is
        // handed on to the message call. The arguments are not built otherwise.
        if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_KL_LOCAL_POLICY, 3); !c.empty())
        {
            CAppLog::LogVerboseMessage(__func__, kFile, __LINE__, 'I', c, 3, "Loading local policy settings");
        }
        status = m_pLocalPolicyMgr->LoadLocalKestrelinkPolicy();
        // A failed policy load is not fatal: it is logged, the manager is kept and Init carries on
        // with the remaining helpers.
        if (status != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "XmlLocalKLPolMgr::LoadLocalKestrelinkPolicy",
                                   status, nullptr, nullptr);
        }
    }
    m_pConnectPrompt = new ConnectPromptInfo(UITranslator::Translate(UITranslator::Connect));
    m_pEventMgr = new EventMgr(m_pClientIfcBase);
    // Without a storage path no profile manager is built. getHostNames and getHostEntries then
    // return empty lists, and attach refuses to proceed.
    if (m_pStoragePath != nullptr)
    {
        m_pProfileMgr =
            std::make_unique<ProfileMgr>(std::weak_ptr<IProfilesCB>(), VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
    }
    // The link is created last and deleted before the event manager, so the event manager that
    // setState and notice pass their results to exists for as long as the link does.
    m_pAgentIfc = new AgentIfc(m_pClientIfcBase);
}

// Teardown order matters. detach first marks events as shut down and stops the link, so late
// callbacks are dropped; then the link goes, then the event manager, and the shared instances are
// released once their users in this object are gone.
ClientIfcInternal::~ClientIfcInternal()
{
    detach();
    delete m_pAgentIfc;
    // Cleared because the state getters and the capability queries test this pointer, and a
    // callback during the rest of the teardown must not find a dangling one.
    m_pAgentIfc = nullptr;
    delete m_pEventMgr;
    m_pEventMgr = nullptr;
    delete m_pConnectPrompt;
    delete m_pPreferenceInfo;
    m_pProfileMgr.reset();
    if (m_pApiContext != nullptr)
    {
        // The count is read after this object's own reference is returned, so a remainder belongs
        // to some other holder. With two acquisitions and one release here, left is 1 and the leak
        // message reports 1.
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
    curl_global_cleanup();
    if (m_pLocalPolicyMgr != nullptr)
    {
        m_pLocalPolicyMgr->releaseInstance();
    }
    CAppLog::LogMessage(MID_QVXAPI_I_DISMANTLED_API_INTERNALS, kLibraryName, kLibraryVersion, kBuildType);
}

EventMgr* ClientIfcInternal::getEventMgr() const
{
    return m_pEventMgr;
}

// ---------------------------------------------------------------------------
// Attach, detach, operating modes and capabilities

bool ClientIfcInternal::attach(ClientType clientType, bool requestFullCapabilities, bool /*suppressAutoConnect*/,
                               bool suppressEventAvailableCheck)
{
    // attach checks its preconditions, sets the mode bits, opens the link and then marks the
    // service ready, in that order. The capability request is recorded before the checks, so it is
    // kept even when attach returns false.
    m_bFullCapabilitiesRequested = requestFullCapabilities;
    if (m_pApiContext == nullptr)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "API does not have an execution context instance");
        return false;
    }
    if (m_pStoragePath == nullptr)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "API could not create a StoragePath instance");
        return false;
    }
    switch (clientType)
    {
    case ClientType_CLI:
        setOperatingMode(OM_CLI_CLIENT);
        break;
    case ClientType_GUI_SBL:
        // setOperatingMode adds bits to the mask, so one call can set both. The cast is needed
        // because the OR of two enumerators is an integer and not an OperatingMode.
        setOperatingMode(static_cast<OperatingMode>(OM_GUI_CLIENT | OM_START_BEFORE_LOGON));
        break;
    case ClientType_GUI:
        setOperatingMode(OM_GUI_CLIENT);
        break;
    default:
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Unsupported client type - %u",
                                 static_cast<unsigned>(clientType));
        return false;
    }
    // A shut down event manager is not brought back to life here, so detach is final for this
    // object and a new attach needs a new object.
    if (m_pEventMgr == nullptr || m_pEventMgr->isShutdown())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E',
                                 "Improper use of API. Attach may not be called after detach.");
        return false;
    }
    // The exit text doubles as a mark. It is non-empty either while consumeInterfaceToken has not
    // yet cleared the value "Unknown" or once ExitNotice has stored a text, and in both cases
    // attach must not go on.
    if (!m_exitNoticeText.empty())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E',
                                 "Improper use of API. ClientIfc is the intended interface to the API.");
        return false;
    }
    // A repeated attach is logged as a warning and not refused; it skips the EventAvailable call
    // but still runs the steps below.
    if (m_pAgentIfc->isConnectedToAgent())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "Programming error: Attach already called.");
    }
    else if (!suppressEventAvailableCheck)
    {
        // When this call leads back to ClientIfcInternal::EventAvailable, m_bUsingEventModel
        // becomes false. It therefore has to happen before the flag is read for the lock setting
        // further down.
        m_pClientIfcBase->EventAvailable();
    }

    bool attached = m_pAgentIfc->AgentAttach(requestFullCapabilities, false);
    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "'%s' IPC attachment to Agent '%s'.",
                             ApiUtil::getClientTypeStr(clientType).c_str(), attached ? "succeeded" : "failed");
    // Other client types go on after a failed attachment and can still get true, so a true result
    // says that the API is ready for use and not that the agent has answered. isConnectedToAgent
    // tells the latter.
    if (!attached && clientType == ClientType_CLI)
    {
        // A one-shot command cannot wait for the background re-attach: report the
        // failure and stop the agent link.
        m_pAgentIfc->AgentDetach();
        return false;
    }
    // The event manager's locking is switched off just for applications that left the event model
    // by calling EventAvailable, which processes events directly in the caller's thread.
    if (!m_bUsingEventModel)
    {
        m_pEventMgr->setLockUse(false);
    }

    // FIPS mode is enabled before the service is announced as ready, so the application is not
    // told it may proceed when this fails. A failure produces an error notice and an exit notice
    // with code 0, and attach returns false.
    if (isOperatingMode(OM_FIPS))
    {
        CFipsVerifier verifier;
        long status = verifier.EnableFips();
        if (status != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CFipsVerifier::EnableFips", status, nullptr,
                                   nullptr);
            std::string text = translate(CFipsVerifier::MapStatusToString(status));
            m_pClientIfcBase->NoticeCB(text, MsgType_Error, false);
            m_pClientIfcBase->ExitNoticeCB(text, 0);
            return false;
        }
    }
    // Set in both directions, so a verifier setting from an earlier object in the process does not
    // outlast a mode without the strict bit.
    CFipsVerifier::SetStrict(isOperatingMode(OM_STRICT_CERT_TRUST));
    m_pEventMgr->setServiceReady();
    if (m_pEventMgr->getState() == UNKNOWN)
    {
        // No state reached the application while attaching (no answer, or one the
        // application is not told): publish the agent's state as it stands.
        VPNState current = AgentIfc::convertToVPNState(m_pAgentIfc->getCurrentState());
        // UNKNOWN is published as DISCONNECTED, the same mapping that setState uses, so the
        // application receives a state it can act on.
        m_pEventMgr->setState(current == UNKNOWN ? DISCONNECTED : current, VPNSS_NORMAL,
                              getStateText(current, VPNSS_NORMAL, getCurrentNetEnvState(), ""), true);
    }
    // isVPNServiceReady is true from here on. Until then isConnected, getStats and getState turn
    // callers away, and setState drops the initial UNKNOWN.
    m_pEventMgr->setAttached();
    return true;
}

// Events are shut down before the link, so whatever the link reports while it closes meets
// isEventShutdown and goes no further than the log. The null tests cover an object whose Init has
// not built these helpers.
void ClientIfcInternal::detach()
{
    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Performing detach from Agent IPC");
    if (m_pEventMgr != nullptr)
    {
        m_pEventMgr->setShutdown();
    }
    if (m_pAgentIfc != nullptr)
    {
        m_pAgentIfc->AgentDetach();
    }
}

// A one-time permission for a standalone connection. With the text at "Unknown" and the standalone
// flag set, the first call clears the text and returns true; a second call finds an empty text and
// returns false. Clearing it is also what lets attach pass its check of the exit text.
bool ClientIfcInternal::consumeInterfaceToken()
{
    if (m_exitNoticeText == "Unknown" && isStandaloneConnection())
    {
        m_exitNoticeText.clear();
        return true;
    }
    return false;
}

// This query has a side effect: for a standalone connection the first call uses up the mark and
// answers true without an agent link. Later calls depend on the kind of link that attach obtained.
bool ClientIfcInternal::hasFullCapabilities()
{
    if (consumeInterfaceToken())
    {
        return true;
    }
    return m_pAgentIfc != nullptr && m_pAgentIfc->isFullAgentConnection();
}

// Shares the mark with hasFullCapabilities, so whichever of the two is called first uses it up.
// After that either a full or a management link is enough to connect.
bool ClientIfcInternal::hasConnectCapabilities()
{
    if (consumeInterfaceToken())
    {
        return true;
    }
    return m_pAgentIfc != nullptr && (m_pAgentIfc->isFullAgentConnection() || m_pAgentIfc->isMgmtAgentConnection());
}

// Looks just at the link and leaves the standalone mark alone, so calling it first does not affect
// the other two queries.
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

// A missing event manager counts as shut down. Callbacks can therefore use this one test before
// they touch m_pEventMgr, both ahead of Init and during teardown.
bool ClientIfcInternal::isEventShutdown()
{
    return m_pEventMgr == nullptr || m_pEventMgr->isShutdown();
}

// Stricter than the negation of isEventShutdown: the event manager must also have been marked as
// attached, which is the last step of attach.
bool ClientIfcInternal::isVPNServiceReady()
{
    return m_pEventMgr != nullptr && m_pEventMgr->isAttached();
}

bool ClientIfcInternal::isUsingEventModel()
{
    return m_bUsingEventModel;
}

// Despite its form this changes state: it clears the service-disabled bit and then answers true
// whatever the mode was.
bool ClientIfcInternal::isAvailable()
{
    unsetOperatingMode(OM_SERVICE_DISABLED);
    return true;
}

// The first call takes the API out of the event model for good, since nothing here sets the flag
// again. Each call then processes the pending events in the calling thread.
void ClientIfcInternal::EventAvailable()
{
    if (isEventShutdown())
    {
        return;
    }
    if (m_bUsingEventModel)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "The API is operating in non event model mode.");
        m_bUsingEventModel = false;
    }
    ProcessEvents();
}

void ClientIfcInternal::ProcessEvents()
{
    if (isEventShutdown())
    {
        CAppLog::LogDebugMessage("ProcessEvents", kFile, __LINE__, 'W', "%s", kNotReady);
        return;
    }
    m_pEventMgr->ProcessEvents();
}

// True when at least one bit of the argument is set, not when all are. getNetworkStatusText relies
// on this: with OM_RESTRICTED_NETWORK | OM_ALWAYS_ON it asks whether either applies.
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
    // The cast makes the complement an unsigned 32-bit mask, so just the given bits are cleared
    // and the others keep their value.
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
    // Set before the notice goes out, so a nested call through getAgentIfc returns at the test
    // above and the message is not repeated. The flag belongs to the process, not to this object,
    // and is not reset after a later successful attach.
    sm_agentAttachMessageShown = true;
    CUserNoticeData data(std::string("Unable to proceed.\nCannot contact the VPN service."), MsgType_Error, true, false,
                         false, false);
    notice(data);
}

// Unless quiet is set, asking for the link also tells the user once that the service cannot be
// reached. The pointer is returned even when the link is not connected, and it stays owned by this
// object.
AgentIfc* ClientIfcInternal::getAgentIfc(bool quiet)
{
    if (!quiet)
    {
        displayAgentAttachMessage();
    }
    return m_pAgentIfc;
}

bool ClientIfcInternal::isConnected(bool quiet)
{
    // Readiness is tested first because the link is used below without a null test; attach reports
    // ready after it has worked with the link.
    if (!isVPNServiceReady())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "%s", kNotReady);
        return false;
    }
    return getAgentIfc(quiet)->isTunnelActive();
}

// ---------------------------------------------------------------------------
// Notices, exit notices and window hints

std::string ClientIfcInternal::getNoticeTypeText(MessageType type)
{
    // Indexed directly by the MessageType value, so the order must follow the enumeration from
    // MsgType_Error to MsgType_Critical, and a new type needs an entry at its own position. The
    // range test below keeps other values out of the array.
    static const char* const names[] = {"error",     "alert",        "warning",         "information", "status",
                                        "url_error", "announcement", "ephemeral_alert", "critical"};
    return type >= MsgType_Error && type <= MsgType_Critical ? names[type] : "unknown";
}

// Resolves the text, logs it, applies the suppression rules and queues what remains. The caller's
// object is changed on the way: its type can be lowered to a warning, so it should not be reused
// on the assumption that its type is as built.
void ClientIfcInternal::notice(CUserNoticeData& data)
{
    std::string text = data.m_text;
    if (data.m_pMsgWithArg != nullptr)
    {
        // A message with arguments takes precedence over the plain text of the notice.
        MsgCatalog::getMessage(*data.m_pMsgWithArg, text, true);
    }
    bool empty = text.empty();
    // Just the logged copy is masked; the application still receives the real text inside data.
    const std::string logged = data.m_bSensitive ? "****" : text;
    auto flag = [](bool value) { return value ? "TRUE" : "FALSE"; };
    if (isEventShutdown())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W',
                                 "Notice received while API service not ready, message '%s', type '%s', Clear last "
                                 "msg '%s', Force '%s', State msg '%s', Sensitive msg '%s'",
                                 logged.c_str(), getNoticeTypeText(data.m_type).c_str(), flag(data.m_bClearLastMessage),
                                 flag(data.m_bForce), flag(data.m_bStateMessage), flag(data.m_bSensitive));
        return;
    }
    CAppLog::LogMessage(MID_QVXAPI_I_NOTICE, getNoticeTypeText(data.m_type).c_str(), logged.c_str());
    bool display = true;
    bool suppressed = isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    if (suppressed)
    {
        // While error popups are suppressed, errors become warnings, and so do alerts and
        // ephemeral alerts unless they are sensitive. A sensitive alert keeps its type and has to
        // pass the next test instead.
        if (data.m_type == MsgType_Error ||
            (!data.m_bSensitive && (data.m_type == MsgType_Alert || data.m_type == MsgType_Ephemeral_Alert)))
        {
            data.m_type = MsgType_Warn;
        }
        // Warnings, critical and forced notices get through; the rest pass just as a state message
        // that follows another state message. An error lowered to a warning skips this test and is
        // shown, while an information notice with the state flag is dropped if the last delivered
        // notice was not a state message.
        if (!data.m_bForce && data.m_type != MsgType_Warn && data.m_type != MsgType_Critical)
        {
            display = m_bPrevNoticeWasStateMsg && data.m_bStateMessage;
        }
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        CAppLog::LogVerboseMessage(__func__, kFile, __LINE__, 'I', c, 3,
                                   "Notice: message '%s', type '%s', Clear last msg '%s', Force '%s', State msg '%s', "
                                   "Sensitive msg '%s', Error suppressed mode '%s', Previous msg a state msg '%s', "
                                   "Permit display of msg '%s'",
                                   logged.c_str(), getNoticeTypeText(data.m_type).c_str(),
                                   flag(data.m_bClearLastMessage), flag(data.m_bForce), flag(data.m_bStateMessage),
                                   flag(data.m_bSensitive), flag(suppressed), flag(m_bPrevNoticeWasStateMsg),
                                   flag(display));
    }
    if (!display)
    {
        return;
    }
    if (data.m_bClearLastMessage)
    {
        // Clearing waits until the notice is known to be displayed, because a suppressed notice
        // must not wipe the message that is currently shown.
        m_pEventMgr->clearMessage();
    }
    m_pEventMgr->addMessage(data);
    if (!empty)
    {
        // Empty and suppressed notices leave the flag as it was, so it describes the last
        // delivered notice that had a text. The suppression test above and getStateMessage both
        // depend on it.
        m_bPrevNoticeWasStateMsg = data.m_bStateMessage;
    }
}

void ClientIfcInternal::ExitNotice(const std::string& text, int exitCode)
{
    // The translated text is stored even when events are already shut down. A non-empty text makes
    // attach refuse, so the object cannot be attached again while it is there.
    MsgCatalog::getMessage(text.c_str(), m_exitNoticeText);
    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "%s", m_exitNoticeText.c_str());
    if (isEventShutdown())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "Exit notice received when API service not ready.\n%s",
                                 m_exitNoticeText.c_str());
        return;
    }
    m_pEventMgr->setExitNotice(m_exitNoticeText, exitCode);
}

// Ends the whole process with the given code and does not return. std::exit runs static
// destructors but does not unwind the stack, so local objects of the callers are not destroyed.
void ClientIfcInternal::ExitNoticeCB(const std::string& /*text*/, int exitCode)
{
    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Exiting application");
    std::exit(exitCode);
}

void ClientIfcInternal::setWMHint(WMHint hint, WMHintReason reason)
{
    if (isEventShutdown())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "Received when API service not ready.");
        return;
    }
    m_pEventMgr->setWMHint(hint, reason);
}

// ---------------------------------------------------------------------------
// VPN states, state prompts and network states

void ClientIfcInternal::setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                                 bool onlyUpdateUI, bool initialState)
{
    // A state passes through here in a fixed order: log its text, drop what must not be published,
    // publish it, then send the window hint, the notices and the exit of a management tunnel. The
    // state is logged even after shutdown, when nothing else is done with it.
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 1); !c.empty())
    {
        CAppLog::LogVerboseMessage(__func__, kFile, __LINE__, 'I', c, 1,
                                   "setState state=%i previousState=%i subState=%i bUpdateStateMsg=%i "
                                   "bOnlyUpdateUI=%i bProcessingInitialState=%i quarantineMode=%i "
                                   "connectRequestActive=%i currentNES=%i usingEventModel=%i",
                                   state, previousState, subState, updateStateMessage, onlyUpdateUI, initialState,
                                   isOperatingMode(OM_QUARANTINE), 0, getCurrentNetEnvState(), m_bUsingEventModel);
    }
    NETENV_STATE netEnv = getCurrentNetEnvState();
    // Quarantine replaces the text of the connected state alone; the state value passed on remains
    // CONNECTED.
    std::string stateText = state == CONNECTED && isOperatingMode(OM_QUARANTINE)
                                ? getQuarantinedStatusText()
                                : getStateText(state, subState, netEnv, "");
    CAppLog::LogMessage(MID_QVXAPI_I_STATE, stateText.c_str(), getNetEnvText(netEnv, false).c_str(),
                        getNetCtrlText(getCurrentNetCtrlState()).c_str(), getNetTypeText(getCurrentNetType()).c_str());
    if (isEventShutdown())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "Received when API service not ready.");
        return;
    }
    if (state == UNKNOWN && initialState && !isVPNServiceReady())
    {
        // The placeholder of a link that is still attaching: attach publishes it only
        // when the agent's own first state does not come.
        return;
    }
    CONNECT_FAILURE_REASON failure = CONNECT_FAILURE_REASON_NONE;
    if (state == DISCONNECTED && !onlyUpdateUI)
    {
        // Asked for on a real disconnect and not on a UI refresh. A refresh leaves the reason at
        // NONE, so setCurrentStateErrorMessage does not repeat the connection failure text each
        // time the network changes.
        failure = m_pAgentIfc->GetConnectionFailure(true);
        // Zero means that no session has been recorded. CONNECTED puts 1 here further down, and
        // the disconnect that follows replaces it with the current time. A first attempt that
        // fails before it connects finds 0 and leaves it at 0.
        if (previousState != DISCONNECTED && m_lastDisconnectTime != 0)
        {
            m_lastDisconnectTime = static_cast<long>(std::time(nullptr));
        }
    }
    else if (state == DISCONNECTING && m_pEventMgr->getState() == DISCONNECTED)
    {
        // A DISCONNECTING that arrives after DISCONNECTED was published would move the application
        // backwards, so it is ignored.
        return;
    }

    bool skipPrompts = false;
    {
        // When the event manager rejects the state, its prompts and error text are skipped too,
        // since they would describe a state the application was not given. A pending single
        // sign-on logout is an expected reason and is logged as information, not as an error.
        long status = m_pEventMgr->setState(state == UNKNOWN ? DISCONNECTED : state, subState, stateText, true);
        if (status != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, status == EVENTMGR_ERROR_SSO_LOGOUT_PENDING ? 'I' : 'E',
                                   "EventMgr::setState", status, nullptr, nullptr);
            skipPrompts = true;
        }
        // Done on the change into CONNECTED and not on a refresh, so an error set during the
        // session is not wiped by a mere network update.
        if (state == CONNECTED && previousState != CONNECTED)
        {
            m_lastDisconnectTime = 1;
            CAutoLock guard(m_responseLock);
            m_lastVpnError = VPNError_None;
        }
    }
    // The hint marks the end of a disconnect or the first known state. A change straight from
    // CONNECTING or CONNECTED to DISCONNECTED sends none.
    if (state == DISCONNECTED && (previousState == DISCONNECTING || previousState == UNKNOWN))
    {
        setWMHint(WMHint_Disconnected, WMHintReason_Disconnected);
    }
    if (!skipPrompts)
    {
        // The state notice is sent before the error text, so when one change causes both, the
        // error is the later message.
        setCurrentStatePrompts(state, previousState, subState, updateStateMessage, initialState);
        setCurrentStateErrorMessage(state, failure);
    }
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL) && !onlyUpdateUI)
    {
        // A management tunnel reports its outcome by ending the client. A previous state of
        // UNKNOWN is left out because the first DISCONNECTED after attaching does not mean that a
        // tunnel has ended.
        if (state == DISCONNECTED && previousState != UNKNOWN)
        {
            ExitNotice("The management tunnel has been terminated, exiting.", 100007);
        }
        else if (state == CONNECTED)
        {
            ExitNotice("The management tunnel has been established, exiting.", 100006);
        }
    }
}

void ClientIfcInternal::setCurrentStatePrompts(VPNState state, VPNState previousState, VPNSubState subState,
                                               bool updateStateMessage, bool initialState)
{
    bool noticeWorthy = true;
    if (!initialState && previousState == state && getCurrentNetEnvState() == getPreviousNetEnvState())
    {
        // With neither the state nor the network changed there is nothing new to tell, except when
        // a reconnect moved to another substate, such as from normal to waiting for a network. A
        // replay from setNetworkStates therefore gives a notice mainly when the network
        // environment differs from the stored previous one.
        noticeWorthy = state == RECONNECTING && getPreviousVPNSubState() != subState;
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 3); !c.empty())
    {
        CAppLog::LogVerboseMessage(__func__, kFile, __LINE__, 'I', c, 3,
                                   "VPNstate new[%d] previous[%d] netEnvState new[%d] previous[%d] notice worthy '%s'",
                                   state, previousState, getCurrentNetEnvState(), getPreviousNetEnvState(),
                                   noticeWorthy ? "YES" : "NO");
    }
    MsgWithArg message;
    bool showSecurityNotice = false;
    std::string securityText;
    if (state == CONNECTED)
    {
        VPNStats stats = getAgentIfc(false)->getStats();
        // This overrides the result above: for CONNECTED the message depends on whether session
        // data has arrived. Until it has, no connected notice is sent, even for a new state.
        noticeWorthy = stats.hasSessionInfo();
        const std::string dap = stats.getStatValue(VPNStats::DAPMessage);
        // A missing value comes back as the translated "not available" text and not as an empty
        // string, so the comparison must use the translated form as well.
        bool hasDap = dap != UITranslator::Translate(UITranslator::NotAvailable);
        m_bMinimizeSuppressed = false;
        if (!isOperatingMode(OM_QUARANTINE))
        {
            // Limited to the step from CONNECTING, so a reconnect does not show the posture text
            // again. In quarantine the text is not shown at all.
            showSecurityNotice = previousState == CONNECTING && hasDap;
            securityText = translate("Security policies were applied to your session, access to some resources may "
                                     "be blocked. Your system administrator provided the following information to "
                                     "help you understand and remedy the security conditions:") +
                           "\n\n" + dap;
        }
        // The guard lasts until the end of this block and is gone before the notices are sent, so
        // the prompt lock is not held while the event manager works.
        CAutoLock guard(m_promptLock);
        m_pConnectPrompt->reset();
    }
    bool stateMessage = updateStateMessage && noticeWorthy;
    MessageType type = MsgType_Info;
    if (stateMessage)
    {
        // The message may come back empty, for instance for an indefinite reconnect delay on a
        // reachable network. The test below then sends no notice.
        type = getStateMessage(state, previousState, subState, getCurrentNetEnvState(), message);
    }
    if (noticeWorthy && updateStateMessage && message.getMessage() != nullptr && *message.getMessage() != '\0' &&
        !(state == DISCONNECTED && isConnectRequestActive()))
    {
        CUserNoticeData data(&message, type, false, false, stateMessage, false);
        notice(data);
    }
    if (showSecurityNotice)
    {
        // Under suppression notice would lower this alert to a warning. The bit is lifted for this
        // one notice and put back just if it was set before.
        bool wasSuppressed = isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        CUserNoticeData data(securityText, MsgType_Alert, false, false, false, false);
        notice(data);
        if (wasSuppressed)
        {
            setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
    }
}

// Goes on in two cases, a generic connection failure in DISCONNECTED and a RECONNECTING state.
// Other states clear the portal flag, so the next portal is announced afresh.
void ClientIfcInternal::setCurrentStateErrorMessage(VPNState state, CONNECT_FAILURE_REASON failure)
{
    std::string text;
    if (state == DISCONNECTED && failure == CONNECT_FAILURE_REASON_GENERIC)
    {
        text = "Could not connect to server.  Please verify Internet connectivity and server address.";
    }
    else if (state != RECONNECTING)
    {
        m_bCaptivePortalErrorShown = false;
        return;
    }
    MessageType type = MsgType_Error;
    if (getCurrentNetEnvState() != NETENV_WEB_AUTH_REQUIRED)
    {
        m_bCaptivePortalErrorShown = false;
    }
    else if (!m_bCaptivePortalErrorShown || m_bSuppressConnectErrors)
    {
        // One announcement per stay behind a portal: the flag holds back repeats until the network
        // or the state changes, unless connection errors are being suppressed. The portal text
        // replaces the generic failure text and is sent as critical, a type that notice neither
        // lowers nor hides.
        m_bCaptivePortalErrorShown = true;
        setWMHint(WMHint_Show, WMHintReason_Connection);
        text = getCaptivePortalDetectedMsg();
        type = MsgType_Critical;
    }
    if (text.empty())
    {
        return;
    }
    bool wasSuppressed = isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    // m_bSuppressConnectErrors is turned into the mode bit for a single notice. A generic failure
    // then enters notice as an error and leaves it as a warning. The bit is taken back below
    // unless it was set on entry.
    if (!wasSuppressed && m_bSuppressConnectErrors)
    {
        setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
    CUserNoticeData data(text, type, false, false, true, false);
    notice(data);
    if (!wasSuppressed)
    {
        unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
}

// Stores the new network report, derives the mode bits from it and, if asked, replays the current
// VPN state so that texts and notices follow the network.
void ClientIfcInternal::setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType,
                                         bool /*ignored*/, bool refreshState)
{
    {
        // The inner block releases the lock before setState is called, because setState and its
        // helpers read these fields through getters that take the same lock. The old environment
        // is saved before it is overwritten; setCurrentStatePrompts compares the two to see a
        // change.
        CAutoLock guard(m_netStateLock);
        m_prevNetEnvState = m_netEnvState;
        m_netEnvState = netEnvState;
        m_netCtrlState = netCtrlState;
        m_netType = netType;
    }
    switch (netEnvState)
    {
    case NETENV_NO_CONNECTIVITY:
    case NETENV_NO_NETWORK_INTERFACE:
    case NETENV_DNS_FAILURE:
    case NETENV_WEB_AUTH_REQUIRED:
        setOperatingMode(OM_RESTRICTED_NETWORK);
        break;
    case NETENV_AUTH_PROXY_DETECTED:
    case NETENV_NETWORK_ACCESSIBLE:
    case NETENV_NETWORK_ACCESSIBLE_ALT:
        unsetOperatingMode(OM_RESTRICTED_NETWORK);
        break;
    default:
        // An unexpected value is logged and leaves the restricted bit as the last known report set
        // it.
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Unknown Network Environment state: %d",
                                 static_cast<int>(netEnvState));
        break;
    }
    setOperatingMode(OM_USER_MAY_DISCONNECT);
    if (netType == NETWORK_TRUSTED)
    {
        setOperatingMode(OM_TRUSTED_NETWORK);
    }
    else
    {
        unsetOperatingMode(OM_TRUSTED_NETWORK);
    }
    // The bits are up to date by now, so skipping the refresh leaves out just the replay. A
    // management tunnel does not get one.
    if (!refreshState || isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    // A DNS failure while authentication is in progress is recorded in the fields and bits but not
    // shown, so it does not put a network message over the running log-on.
    if (netEnvState == NETENV_DNS_FAILURE && getCurrentState() == STATE_AUTHENTICATING &&
        isOperatingMode(OM_RESTRICTED_NETWORK))
    {
        return;
    }
    VPNState current = getCurrentVPNState();
    // The current state is passed as both new and previous state and marked as UI only. setState
    // then records no disconnect time, asks for no failure reason and does not end a management
    // client.
    setState(current, current, getCurrentVPNSubState(), true, true, false);
}

void ClientIfcInternal::refreshOperatingModeForCurrentNetStates()
{
    // Feeding the stored values back rebuilds the mode bits and makes the previous environment
    // equal to the current one, so the replayed state does not look like a network change.
    setNetworkStates(getCurrentNetEnvState(), getCurrentNetCtrlState(), getCurrentNetType(), false, true);
}

// UNKNOWN stands for a missing link or a shut down event manager as well as for an unknown agent
// state. The substate getters answer VPNSS_NORMAL and getCurrentState answers STATE_UNDEFINED in
// the same situation.
VPNState ClientIfcInternal::getCurrentVPNState()
{
    if (isEventShutdown() || m_pAgentIfc == nullptr)
    {
        CAppLog::LogDebugMessage("getCurrentVPNState", kFile, __LINE__, 'W', "API service not ready");
        return UNKNOWN;
    }
    return AgentIfc::convertToVPNState(m_pAgentIfc->getCurrentState());
}

VPNSubState ClientIfcInternal::getCurrentVPNSubState()
{
    if (isEventShutdown() || m_pAgentIfc == nullptr)
    {
        return VPNSS_NORMAL;
    }
    return AgentIfc::convertToVPNSubState(m_pAgentIfc->getCurrentSubState());
}

VPNSubState ClientIfcInternal::getPreviousVPNSubState()
{
    if (isEventShutdown() || m_pAgentIfc == nullptr)
    {
        return VPNSS_NORMAL;
    }
    return AgentIfc::convertToVPNSubState(m_pAgentIfc->getPreviousSubState());
}

STATE ClientIfcInternal::getCurrentState()
{
    if (isEventShutdown() || m_pAgentIfc == nullptr)
    {
        return STATE_UNDEFINED;
    }
    return m_pAgentIfc->getCurrentState();
}

// Returns nothing: the state reaches the application as an event, and a call before attach has
// finished gives no event, just a log entry.
void ClientIfcInternal::getState()
{
    if (isVPNServiceReady())
    {
        m_pEventMgr->notifyState();
    }
    else
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "API service not ready.");
    }
}

NETENV_STATE ClientIfcInternal::getCurrentNetEnvState()
{
    CAutoLock guard(m_netStateLock);
    return m_netEnvState;
}

NETENV_STATE ClientIfcInternal::getPreviousNetEnvState()
{
    CAutoLock guard(m_netStateLock);
    return m_prevNetEnvState;
}

NETCTRL_STATE ClientIfcInternal::getCurrentNetCtrlState()
{
    CAutoLock guard(m_netStateLock);
    return m_netCtrlState;
}

NETWORK_TYPE ClientIfcInternal::getCurrentNetType()
{
    CAutoLock guard(m_netStateLock);
    return m_netType;
}

// A time of 0 makes setState leave the value alone on disconnects until the next CONNECTED marks
// it with 1.
void ClientIfcInternal::resetLastDisconnectTime(long time)
{
    m_lastDisconnectTime = time;
}

long ClientIfcInternal::getLastDisconnectTime()
{
    return m_lastDisconnectTime;
}

// Log-on at a portal is ruled out in one case: always-on is active and network access is
// restricted at the same time. Either condition alone still permits it.
bool ClientIfcInternal::CanRemediateCaptivePortal()
{
    return !isOperatingMode(OM_ALWAYS_ON) || getCurrentNetCtrlState() != NETCTRL_RESTRICTED;
}

bool ClientIfcInternal::isKLBrowserForCPRemediation()
{
    return m_bKLBrowserForCPRemediation;
}

// As long as this answers true, getStateMessage and getCaptivePortalDetectedMsg advise the user to
// use a browser instead of naming the protection settings as the obstacle.
bool ClientIfcInternal::policyAllowsCaptivePortalRemediation()
{
    return true;
}

// ---------------------------------------------------------------------------
// State, network and captive-portal texts

std::string ClientIfcInternal::getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                            const std::string& detail)
{
    // The switch picks an English catalog key, and the lookup happens once at the end. A state
    // without a case keeps "Unknown". The detail argument matters for CONNECTED alone.
    const char* text = "Unknown";
    switch (state)
    {
    case CONNECTING:
        text = "Connecting";
        break;
    case CONNECTED:
    {
        bool expiring = subState == VPNSS_SESSION_EXPIRING;
        if (!detail.empty())
        {
            // The pattern is translated before the detail is filled in, so each translation has to
            // keep exactly one %s. With the detail "gw" the English result is "Connected (gw)".
            return CStringUtils::formatString(
                UITranslator::Translate(expiring ? "Connected (%s - session expiring soon)" : "Connected (%s)").c_str(),
                detail.c_str());
        }
        text = expiring ? "Connected (session expiring soon)" : "Connected";
        break;
    }
    case RECONNECTING:
        if (subState == VPNSS_MTU_ADJUSTMENT_PENDING)
        {
            text = "Reconnecting (optimizing connection)";
        }
        else if (subState == VPNSS_INDEFINITE_DELAY)
        {
            if (netEnvState == NETENV_NO_NETWORK_INTERFACE)
            {
                text = "Reconnecting (waiting for a usable network interface)";
            }
            else if (netEnvState == NETENV_NO_CONNECTIVITY)
            {
                text = "Reconnecting (waiting for network connectivity)";
            }
            else
            {
                // An indefinite delay without a network cause has no text of its own, and callers
                // must expect the empty string.
                return "";
            }
        }
        else
        {
            text = "Reconnecting";
        }
        break;
    case DISCONNECTING:
        text = "Disconnecting";
        break;
    case DISCONNECTED:
        switch (subState)
        {
        case VPNSS_MT_DISCONNECTED_DISABLED:
            text = "Disconnected (disabled)";
            break;
        case VPNSS_MT_DISCONNECTED_TRUSTED_NW:
            text = "Disconnected (trusted network)";
            break;
        case VPNSS_MT_DISCONNECTED_USER_TUNNEL_ACTIVE:
            text = "Disconnected (user tunnel active)";
            break;
        case VPNSS_MT_DISCONNECTED_LAUNCH_FAILED:
            text = "Disconnected (process launch failed)";
            break;
        case VPNSS_MT_DISCONNECTED_CONNECT_FAILED:
            text = "Disconnected (connect failed)";
            break;
        case VPNSS_MT_DISCONNECTED_BAD_VPN_CONFIG:
            text = "Disconnected (invalid VPN configuration)";
            break;
        case VPNSS_MT_DISCONNECTED_SW_UP_PENDING:
            text = "Disconnected (software update pending)";
            break;
        // Substates without a special wording, VPNSS_NORMAL among them, give the plain text.
        default:
            text = "Disconnected";
            break;
        }
        break;
    case PAUSING:
        text = "Pausing";
        break;
    case PAUSED:
        text = "Paused";
        break;
    case SSOPOLLING:
        text = "Single sign-on waiting";
        break;
    default:
        break;
    }
    return translate(text);
}

std::string ClientIfcInternal::getStateText()
{
    if (isEventShutdown())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "Called when API service not ready");
        return translate("Unknown");
    }
    return getStateText(getCurrentVPNState(), getCurrentVPNSubState(), getCurrentNetEnvState(), "");
}

MessageType ClientIfcInternal::getStateMessage(VPNState state, VPNState previousState, VPNSubState subState,
                                               NETENV_STATE netEnvState, MsgWithArg& message)
{
    // Fills message with an untranslated pattern and returns its severity. A case without a
    // matching text leaves message as the caller passed it, so the caller must start with an empty
    // one and test it afterwards.
    std::string host = getConnectHost();
    switch (state)
    {
    case CONNECTING:
        message = MsgWithArg("Establishing VPN session...");
        break;
    case CONNECTED:
        // getConnectHost gives an empty name here, so the name comes from the session statistics.
        // If these have no session data either, the general gateway text is used.
        if (host.empty())
        {
            VPNStats stats = getAgentIfc(false)->getStats();
            if (stats.hasSessionInfo())
            {
                host = stats.getStatValue(VPNStats::ServerHostName);
            }
        }
        if (host.empty())
        {
            message = MsgWithArg("Connected to secure gateway.");
        }
        else
        {
            // The numbered placeholder lets a translation put the host name at another place in
            // the sentence.
            message = MsgWithArg("Connected to %1$s.");
            message.addArgument(host);
        }
        break;
    case RECONNECTING:
        if (subState == VPNSS_MTU_ADJUSTMENT_PENDING)
        {
            message = MsgWithArg("Optimizing connection...");
        }
        else if (subState == VPNSS_INDEFINITE_DELAY)
        {
            if (netEnvState == NETENV_NO_NETWORK_INTERFACE)
            {
                message = MsgWithArg("Reconnecting, waiting for a usable network interface...");
            }
            else if (netEnvState == NETENV_NO_CONNECTIVITY)
            {
                message = MsgWithArg("Reconnecting, waiting for network connectivity...");
            }
        }
        else
        {
            message = MsgWithArg("Reconnecting to %1$s...");
            message.addArgument(host);
        }
        break;
    case DISCONNECTING:
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Disconnect in progress.");
        message = MsgWithArg("Disconnect in progress, please wait...");
        break;
    case DISCONNECTED:
        // The first match wins, so a network problem hides the news that the session ended. If
        // popups are suppressed and the last delivered notice was not a state message, the empty
        // branch leaves message blank and no notice follows.
        if (netEnvState == NETENV_NO_CONNECTIVITY || netEnvState == NETENV_NO_NETWORK_INTERFACE)
        {
            message = MsgWithArg("Verify your network connection.");
        }
        else if (netEnvState == NETENV_DNS_FAILURE)
        {
            message = MsgWithArg("Network error. Unable to lookup host names.");
        }
        else if (netEnvState == NETENV_WEB_AUTH_REQUIRED)
        {
            if (policyAllowsCaptivePortalRemediation())
            {
                message = MsgWithArg("Use a browser to gain access.");
                // The single case with a severity above information, because the user has to act
                // before a connection can work.
                return MsgType_Warn;
            }
            message = MsgWithArg("Access restricted by Kestrelink protection settings.");
        }
        else if (isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS) && !m_bPrevNoticeWasStateMsg)
        {
        }
        else if (isVPNServiceReady() && previousState != UNKNOWN && previousState != DISCONNECTING &&
                 previousState != DISCONNECTED)
        {
            // Meant for a session or attempt that ended without passing through DISCONNECTING.
            // CONNECTED to DISCONNECTED gives this text, while DISCONNECTING to DISCONNECTED gives
            // "Ready to connect." or the trusted network text.
            CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "VPN session ended.");
            message = MsgWithArg("VPN session ended.");
        }
        else
        {
            message =
                MsgWithArg(getCurrentNetType() == NETWORK_TRUSTED ? "On a trusted network." : "Ready to connect.");
        }
        break;
    case PAUSING:
        message = MsgWithArg("Pausing VPN session...");
        break;
    case PAUSED:
        message = MsgWithArg(getCurrentNetType() == NETWORK_TRUSTED ? "On a trusted network - VPN session paused."
                                                                    : "VPN session paused.");
        break;
    default:
        break;
    }
    return MsgType_Info;
}

// The long form goes to the log and to the full status, the short form to
// getNetworkStatusSimpleText, where access control leaves the network open. Both accessible values
// share one text, as do the two without connectivity.
std::string ClientIfcInternal::getNetEnvText(NETENV_STATE netEnvState, bool shortForm)
{
    const char* text = nullptr;
    switch (netEnvState)
    {
    case NETENV_NO_CONNECTIVITY:
    case NETENV_NO_NETWORK_INTERFACE:
        text = shortForm ? "Unavailable" : "No Network Connectivity";
        break;
    case NETENV_DNS_FAILURE:
        text = shortForm ? "No DNS" : "Limited Access - DNS Failure";
        break;
    case NETENV_WEB_AUTH_REQUIRED:
        text = shortForm ? "Web Auth" : "Web Authentication Required";
        break;
    case NETENV_AUTH_PROXY_DETECTED:
        text = shortForm ? "Auth Proxy" : "Authenticating Proxy Detected";
        break;
    case NETENV_NETWORK_ACCESSIBLE:
    case NETENV_NETWORK_ACCESSIBLE_ALT:
        text = shortForm ? "Available" : "Network Accessible";
        break;
    default:
        text = shortForm ? "Unknown" : "Network Access: Unknown";
        break;
    }
    return translate(text);
}

namespace
{
// Trust texts by NETWORK_TYPE, then access-control texts by NETCTRL_STATE + 3.
const char* const kNetTexts[] = {"Trusted",
                                 "Untrusted",
                                 "Undefined",
                                 "Network Access: Restricted",
                                 "Network Access: Blocked",
                                 "Network Access: Available"};
} // namespace

// The access texts start at index 3, after the three trust texts. A state of value 0 thus reads
// kNetTexts[3], "Network Access: Restricted". The range test must stay in front of the lookup, and
// a new text belongs in the part of the table that matches its enumeration.
std::string ClientIfcInternal::getNetCtrlText(NETCTRL_STATE netCtrlState)
{
    return translate(netCtrlState >= NETCTRL_RESTRICTED && netCtrlState <= NETCTRL_AVAILABLE
                         ? kNetTexts[netCtrlState + 3]
                         : "Network Access: Unknown");
}

std::string ClientIfcInternal::getNetTypeText(NETWORK_TYPE netType)
{
    return translate(netType >= NETWORK_TRUSTED && netType <= NETWORK_UNDEFINED ? kNetTexts[netType] : "Unknown");
}

std::string ClientIfcInternal::getQuarantinedStatusText()
{
    return translate("Remediation Required");
}

std::string ClientIfcInternal::getNetworkStatusSimpleText(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState)
{
    // A restriction by access control outweighs what the network itself offers, so the environment
    // is named just when access is available.
    if (netCtrlState == NETCTRL_AVAILABLE)
    {
        return getNetEnvText(netEnvState, true);
    }
    return getNetCtrlText(netCtrlState);
}

std::string ClientIfcInternal::getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                                    NETCTRL_STATE netCtrlState)
{
    // Three sources of text in order of weight: quarantine while connected, then network or
    // always-on restrictions while disconnected, then the plain VPN state.
    if (state == CONNECTED && isOperatingMode(OM_QUARANTINE))
    {
        return translate("Quarantined") + translate(" - ") + getQuarantinedStatusText();
    }
    if (state == DISCONNECTED && isOperatingMode(static_cast<OperatingMode>(OM_RESTRICTED_NETWORK | OM_ALWAYS_ON)))
    {
        // A portal on a trusted network is reported as blocked access and not as web
        // authentication.
        if (netEnvState == NETENV_WEB_AUTH_REQUIRED && getCurrentNetType() == NETWORK_TRUSTED)
        {
            return translate("Network Access: Blocked");
        }
        if ((netEnvState == NETENV_NETWORK_ACCESSIBLE || netEnvState == NETENV_NETWORK_ACCESSIBLE_ALT) &&
            isOperatingMode(OM_ALWAYS_ON))
        {
            // Here the network works and always-on is what holds the user back. With access
            // restricted the answer is "VPN Connection Required", which says how to lift it;
            // otherwise the access text is used.
            return getCurrentNetCtrlState() == NETCTRL_RESTRICTED ? translate("VPN Connection Required")
                                                                  : getNetCtrlText(netCtrlState);
        }
        return isOperatingMode(OM_RESTRICTED_NETWORK) ? getNetEnvText(netEnvState, false)
                                                      : getNetCtrlText(netCtrlState);
    }
    return getStateText(state, subState, netEnvState, "");
}

std::string ClientIfcInternal::getCaptivePortalDetectedMsg()
{
    // getCurrentNetType takes the network lock while this one is held. Code that holds the network
    // lock must therefore not ask for the response lock, or two threads could block each other.
    CAutoLock guard(m_responseLock);
    // The two sentences are translated separately and joined, so the space at the end of the first
    // one is part of its catalog key and has to stay.
    std::string text =
        translate(getCurrentNetType() == NETWORK_TRUSTED
                      ? "The service provider in your current location is restricting access to the secure gateway. "
                      : "The service provider in your current location is restricting access to the Internet. ");
    if (policyAllowsCaptivePortalRemediation())
    {
        text += translate("You need to log on with the service provider before you can establish a VPN session. You "
                          "can try this by visiting any website with your browser.");
    }
    else
    {
        text += translate("The Varek Qorvel Client protection settings must be lowered for you to log on with the "
                          "service provider. Your current enterprise security policy does not allow this.");
    }
    return text;
}

void ClientIfcInternal::insertStateToConnectPrompt(ConnectPromptInfo& prompt)
{
    VPNState state = getCurrentVPNState();
    // Adds the status as a header entry without input, so the prompt shows the network condition
    // of the moment it was built; later changes do not alter it.
    prompt.insertPromptEntry(new PromptEntry(
        PromptEntry::NetAccess,
        getNetworkStatusText(state, getCurrentVPNSubState(), getCurrentNetEnvState(), getCurrentNetCtrlState()),
        Prompt_Header, "", {}));
}

// ---------------------------------------------------------------------------
// Statistics, hosts

void ClientIfcInternal::startStats()
{
    m_pAgentIfc->setDeliverStats(true);
}

void ClientIfcInternal::stopStats()
{
    m_pAgentIfc->setDeliverStats(false);
}

void ClientIfcInternal::resetStats()
{
    getAgentIfc(false)->resetStats();
}

// The result goes to the application as an event and is not returned. Before attach has finished
// the request is logged and dropped.
void ClientIfcInternal::getStats()
{
    if (!isVPNServiceReady())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "%s", kNotReady);
        return;
    }
    VPNStats stats = getAgentIfc(false)->getStats();
    m_pEventMgr->setStats(&stats);
}

void ClientIfcInternal::setStats(VPNStats& stats)
{
    if (isEventShutdown())
    {
        return;
    }
    m_pEventMgr->setStats(&stats);
}

void ClientIfcInternal::exportStats(const std::string& path)
{
    getAgentIfc(false)->exportStats(path);
}

std::list<std::string> ClientIfcInternal::getHostNames()
{
    // The profile manager is missing when Init had no storage path, and an empty list is the
    // answer then.
    if (!m_pProfileMgr)
    {
        return {};
    }
    return m_pProfileMgr->getHostNameList();
}

std::list<HostEntry> ClientIfcInternal::getHostEntries()
{
    if (!m_pProfileMgr)
    {
        return {};
    }
    return m_pProfileMgr->getHostEntryList();
}

std::string ClientIfcInternal::getDefaultHostName()
{
    std::list<std::string> hosts = getHostNames();
    // The first host of the profile list counts as the default. The empty string covers a missing
    // profile manager as well as profiles without hosts.
    return hosts.empty() ? std::string() : hosts.front();
}

// ---------------------------------------------------------------------------
// Operations of the connection engine, preferences, headend selection and
// certificates, which this client does not provide yet: each gives the neutral
// answer and, where a user asked for something, says so in the log.

namespace
{
// The name is passed in because __func__ used inside this helper would give the helper's own name
// in the log.
void notAvailable(const char* function)
{
    CAppLog::LogDebugMessage(function, kFile, __LINE__, 'W', "Not available in this client yet.");
}
} // namespace

bool ClientIfcInternal::handleIpcMessage(CIpcMessage* /*message*/)
{
    notAvailable(__func__);
    return false;
}

void ClientIfcInternal::signalDisconnectedToEventNtfctnThread() {}

bool ClientIfcInternal::requestImportLocalization(std::string /*name*/, const std::vector<unsigned char>& /*data*/)
{
    notAvailable(__func__);
    return false;
}

bool ClientIfcInternal::connect(std::string host)
{
    // The short form stands for initiator 0, so there is one place to start a connection.
    return connect(host, 0);
}

bool ClientIfcInternal::connect(std::string /*host*/, unsigned int /*initiator*/)
{
    notAvailable(__func__);
    return false;
}

void ClientIfcInternal::disconnect(VPNDisconnectReason /*reason*/)
{
    // Asking for the link may first show the notice that the service cannot be reached. The caller
    // learns of a failure from the log alone, while the progress of the disconnect arrives as
    // state changes.
    if (!getAgentIfc(false)->disconnect())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "AgentIfc::disconnect failed");
    }
}

void ClientIfcInternal::cancel() {}

bool ClientIfcInternal::setNewTunnelGroup(const std::string& /*group*/)
{
    return false;
}

void ClientIfcInternal::UserSubmit() {}

void ClientIfcInternal::setUserPrompt(ConnectPromptInfo& prompt)
{
    if (isEventShutdown())
    {
        return;
    }
    long status = m_pEventMgr->setConnectPromptInfo(prompt);
    // As in setState, a pending single sign-on logout makes the event manager turn the prompt
    // down, and this is logged as information because it is expected.
    if (status != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, status == EVENTMGR_ERROR_SSO_LOGOUT_PENDING ? 'I' : 'E',
                               "EventMgr::setConnectPromptInfo", status, nullptr, nullptr);
    }
}

void ClientIfcInternal::sendSSoLogoutPrompt(ConnectPromptInfo& prompt)
{
    setUserPrompt(prompt);
}

ConnectPromptInfo ClientIfcInternal::getConnectPromptInfo()
{
    CAutoLock guard(m_promptLock);
    // Returns a copy made under the lock, so the caller can read it freely while other threads
    // reset the shared prompt. Changes to the copy do not reach the original.
    return *m_pConnectPrompt;
}

void ClientIfcInternal::resetConnectPromptPasswordData()
{
    CAutoLock guard(m_promptLock);
    m_pConnectPrompt->clearPasswordData();
}

void ClientIfcInternal::setBanner(const std::string& banner)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setBanner(banner);
    }
}

void ClientIfcInternal::setPreConnectReminder(const std::string& reminder)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setPreConnectReminder(reminder);
    }
}

// Banner, reminder, blocked certificate and certificate warning share one answer slot, so one
// question at a time can be open. The answer and its flag are written under the same lock, and a
// reader that sees the flag also finds the answer.
void ClientIfcInternal::setBannerResponse(bool accepted)
{
    CAutoLock guard(m_responseLock);
    m_bUserResponse = accepted;
    m_bUserResponseSet = true;
}

void ClientIfcInternal::setPreConnectReminderResponse()
{
    // A reminder can just be acknowledged, so it is stored as an acceptance.
    setBannerResponse(true);
}

void ClientIfcInternal::setCertBlocked(const std::string& text)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setCertBlocked(text);
    }
}

void ClientIfcInternal::setCertWarning(const std::string& server, const std::list<std::string>& reasons,
                                       bool importAllowed)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setCertWarning(server, reasons, importAllowed);
    }
}

void ClientIfcInternal::setCertBlockedResponse(bool accepted)
{
    setBannerResponse(accepted);
}

void ClientIfcInternal::setCertWarningResponse(bool accepted, bool import)
{
    // Written out here instead of going through setBannerResponse, because the import choice must
    // be in place before the flag becomes visible. With two separate lock holds a waiting reader
    // could pick up an old import choice.
    CAutoLock guard(m_responseLock);
    m_bUserResponse = accepted;
    m_bCertImportResponse = import;
    m_bUserResponseSet = true;
}

// Meaningful once isUserResponseSet is true; before that the value is not an answer from the user.
bool ClientIfcInternal::getUserResponse()
{
    CAutoLock guard(m_responseLock);
    return m_bUserResponse;
}

bool ClientIfcInternal::isUserResponseSet()
{
    CAutoLock guard(m_responseLock);
    return m_bUserResponseSet;
}

bool ClientIfcInternal::getCertImportResponse()
{
    CAutoLock guard(m_responseLock);
    return m_bCertImportResponse;
}

void ClientIfcInternal::linuxCertImportWarnUser() {}

void ClientIfcInternal::linuxCertImportWarnUserResponse(bool accepted)
{
    // Uses the common answer slot, so the response is read through getUserResponse like that of a
    // banner.
    setBannerResponse(accepted);
}

void ClientIfcInternal::processMinimize() {}

void ClientIfcInternal::deliverActiveHost(const std::string& host, ConnectProtocolType /*protocol*/, bool /*flag*/)
{
    if (!isEventShutdown())
    {
        m_pEventMgr->setActiveHost(host);
    }
}

void ClientIfcInternal::resetQuarantinedReconnect() {}

bool ClientIfcInternal::isConnectRequestActive()
{
    // With this answer setCurrentStatePrompts does not hold back the notice for DISCONNECTED,
    // which it would do during an active request.
    return false;
}

bool ClientIfcInternal::isConnectRequestCleanup()
{
    return false;
}

bool ClientIfcInternal::isLastConnectType(ConnectPromptType /*type*/)
{
    return false;
}

std::string ClientIfcInternal::getConnectHost()
{
    // The empty name makes getStateMessage look up the gateway name in the session statistics.
    return "";
}

void ClientIfcInternal::activateConnectMgrTunnelInitiationCompletionEvent() {}

void ClientIfcInternal::setExternalSSOLogoutUrlFromAgent(const std::string& /*url*/) {}

bool ClientIfcInternal::IsNimbrelTokenVerified() const
{
    return false;
}

void ClientIfcInternal::setEnrollClientCert(CertObj* /*cert*/) {}

void ClientIfcInternal::setProxyAuthPrompts(ProxyIfc* /*proxy*/, const std::string& /*text*/)
{
    notAvailable(__func__);
}

// The error stays until it is overwritten or until setState sees a new connection and resets it to
// VPNError_None, so it can still be read after the failed attempt is over.
void ClientIfcInternal::setLastVpnError(VPNError error)
{
    CAutoLock guard(m_responseLock);
    m_lastVpnError = error;
}

VPNError ClientIfcInternal::getLastVpnError()
{
    CAutoLock guard(m_responseLock);
    return m_lastVpnError;
}

bool ClientIfcInternal::suppressConnectionErrorPopups()
{
    // This is the lasting setting and not the mode bit with a similar name.
    // setCurrentStateErrorMessage copies it into that bit for the length of one notice.
    return m_bSuppressConnectErrors;
}

std::string ClientIfcInternal::getMgmtTunnelHostname()
{
    return "";
}

void ClientIfcInternal::setDefaultHost(std::string& /*host*/)
{
    notAvailable(__func__);
}

PreferenceInfo& ClientIfcInternal::getPreferences()
{
    // Created on first use and kept, so repeated calls return the same object. The reference is
    // valid until the destructor deletes it.
    if (m_pPreferenceInfo == nullptr)
    {
        m_pPreferenceInfo = new PreferenceInfo();
    }
    return *m_pPreferenceInfo;
}

bool ClientIfcInternal::savePreferences()
{
    notAvailable(__func__);
    return false;
}

bool ClientIfcInternal::syncProfileChange(const std::string& /*profile*/)
{
    return false;
}

// Starts nothing, so the selection queries below stay consistent with each other: no hosts, state
// 0, and no run completed.
void ClientIfcInternal::startAHS(unsigned int /*requestType*/, const ProxyIfc& /*proxy*/) {}

void ClientIfcInternal::AHSSelectedHost(unsigned int /*requestType*/, const std::vector<std::string>& /*hosts*/,
                                        long /*status*/, const std::string& /*text*/)
{
}

std::vector<std::string> ClientIfcInternal::getAHSHostList()
{
    return {};
}

int ClientIfcInternal::getAHSState()
{
    return 0;
}

bool ClientIfcInternal::IsAHSCachingRestricted()
{
    return false;
}

bool ClientIfcInternal::isAHSHasRun()
{
    return false;
}

/*
 * Puts the client's pre-tunnel questions to the agent over the IPC endpoint, and queues the start
 * parameters, which await no answer here. The connect-host exchange and the token decode both
 * block: the calling thread readies an event, marks an answer as pending, sends, and waits with no
 * lock held. Another thread delivers the agent's answer; it checks the pending flag, stores the
 * result and sets the event. An abort sets the same event, so a woken waiter looks at the abort
 * flag before it reports success. The connect-host state is kept under m_flagLock, the decode
 * state under m_stateLock.
 */
#include <unistd.h>

#include <cstdlib>

#include "Api/ConnectMgr/StartParams.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/ApiIpc.h"
#include "Api/Engine/IEngineReports.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/IPC/CIpcResponseInfo.h"
#include "Common/ProxyRecord/CLinuxProxyUtility.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/TLV/CStartParameters.h"
#include "StatusCodes.h"

// The agent model's pre-tunnel notifications: the notices of the connection
// engine, the connect-host exchange, in which the client names the gateway it is
// about to contact and the agent answers with its addresses or a stop reason, and
// the decoding of a single-sign-on token by the agent.

CManualLock AgentIfc::sm_SendAgentConnectLock{500};

namespace
{
// Turns the id into text only when verbose logging yields a non-empty context. The log line
// carries the name sendPreTunnelNotification whichever exchange calls this.
void logRequestId(IPC_MESSAGE_ID id)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        VQC_LOG_VERBOSE_AS("sendPreTunnelNotification", 'I', c, 3, "CNotifyAgentPreTunnelTlv request message ID '%s'",
                           CStringUtils::IpcMessageIdToString(id, true).c_str());
    }
}
// Readies the event on which an answer of the agent is awaited: made on first use
// (most runs never wait for one), with a signal left from an answer that came too
// late dropped. A failure to make it is logged and leaves the slot empty.
long readyAnswerEvent(std::unique_ptr<CCEvent>& slot, CCEvent*& event)
{
    if (slot == nullptr)
    {
        long status = 0;
        auto made = std::make_unique<CCEvent>(status, -1, CCEvent::READ_HANDLE, nullptr);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
            return status;
        }
        // The slot is filled only after the constructor reported success, so a non-empty slot
        // holds a usable event and a failed attempt is repeated on the next call.
        slot = std::move(made);
    }
    // The raw pointer outlives the caller's lock: an event once made is not replaced by these
    // methods, so the caller can wait on it after releasing the lock that guards the slot.
    event = slot.get();
    static_cast<void>(event->ResetEvent());
    return 0;
}
} // namespace

// Can be asked before an endpoint exists: a null endpoint counts as not connected.
bool AgentIfc::isIpcConnected()
{
    return m_pApiIpc != nullptr && m_pApiIpc->IsIpcConnected();
}

// Reads the operating mode at the moment of sending and writes the matching scope into the
// caller's notification, so a request built earlier still goes out with the current scope. The
// endpoint must exist by now. Both exchanges send through here, and both already hold a lock: the
// connect-host exchange holds m_flagLock itself, so this second acquisition counts on the lock
// being re-entrant.
long AgentIfc::sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification)
{
    CAutoLock guard(m_flagLock);
    const VPN_TUNNEL_SCOPE scope =
        m_engine.isOperatingMode(OM_MANAGEMENT_TUNNEL) ? VPN_TUNNEL_SCOPE_MANAGEMENT : VPN_TUNNEL_SCOPE_USER;
    long status = notification.SetVpnTunnelScope(scope);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::SetVpnTunnelScope", status, nullptr, nullptr);
        return status;
    }
    status = m_pApiIpc->sendPreTunnelNotification(notification);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ApiIpc::sendPreTunnelNotification", status, nullptr, nullptr);
    }
    return status;
}

// Builds the request in a local object and publishes it as m_pConnectNotifyRequest only when each
// attribute was accepted. A failure on the way therefore leaves the previous request in place. The
// stored request serves twice: notifyAgentOfConnectHost sends it, and
// isNotifyAgentResponseMatchingRequest compares the answer's host with it.
long AgentIfc::buildAgentConnectNotifyRequestTLV(const std::string& host, const std::string& profile,
                                                 const std::string& protocol, bool determineProxy)
{
    long status = 0;
    auto request = std::make_unique<CNotifyAgentPreTunnelTlv>(status, IPC_MSG_NAPT_CONNECT_HOST,
                                                              CIpcResponseInfo::GenericResponseCB());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv", status, nullptr, nullptr);
        return status;
    }
    // The proxy settings come from the environment.
    CLinuxProxyUtility::sm_proxySource = 0;
    // Made after the static source selector is set, so that the selection is in force for the
    // queries below.
    CLinuxProxyUtility proxyUtility;
    std::string type = CLinuxProxyUtility::NoProxyType;
    std::string servers;
    std::string bypass;
    if (proxyUtility.IsLinuxProxySettingFixedLocal())
    {
        status = proxyUtility.GetLinuxSystemProxyStrings(servers, bypass);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CLinuxProxyUtility::GetLinuxSystemProxyStrings", status, nullptr,
                                "CLinuxProxyUtility::GetLinuxSystemProxyStrings failed to extract proxy strings");
            return status;
        }
        type = CLinuxProxyUtility::FixedLocalType;
    }
    // Names the setter tried last, so that one log statement after the chain can report whichever
    // failed. Each later step runs only while status is 0, which keeps the first error from being
    // overwritten; a new attribute has to follow the same pattern.
    const char* failed = "CNotifyAgentPreTunnelTlv::SetProxySettingType";
    status = request->SetProxySettingType(type);
    // The bypass list goes along only with a server list. With the fixed-local type but no
    // servers, just the type is sent.
    if (status == 0 && type != CLinuxProxyUtility::NoProxyType && !servers.empty())
    {
        failed = "CNotifyAgentPreTunnelTlv::SetProxyServersList";
        status = request->SetProxyServersList(servers);
        if (status == 0)
        {
            failed = "CNotifyAgentPreTunnelTlv::SetProxyBypass";
            status = request->SetProxyBypass(bypass);
        }
    }
    if (status == 0)
    {
        failed = "CNotifyAgentPreTunnelTlv::SetHostAddress";
        status = request->SetHostAddress(host);
    }
    if (status == 0)
    {
        failed = "CNotifyAgentPreTunnelTlv::SetProfileName";
        status = request->SetProfileName(profile);
    }
    if (status == 0)
    {
        failed = "CNotifyAgentPreTunnelTlv::SetHostProtocol";
        status = request->SetHostProtocol(protocol);
    }
    if (status == 0)
    {
        failed = "CNotifyAgentPreTunnelTlv::SetUIProcessPID";
        status = request->SetUIProcessPID(static_cast<int>(getpid()));
    }
    if (status == 0)
    {
        failed = "CNotifyAgentPreTunnelTlv::SetDetermineProxy";
        status = request->SetDetermineProxy(determineProxy);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', failed, status, nullptr, nullptr);
        return status;
    }
    // Locked only for the swap: an answer being matched on another thread sees either the old
    // request or the complete new one.
    CAutoLock guard(m_flagLock);
    m_pConnectNotifyRequest = std::move(request);
    return 0;
}

// Blocks for up to waitMs for the agent's answer; 0 means that the waiter was woken without an
// abort, and the answer is then read with getConnectNotifyResponse. Request, event and pending
// flag are single slots, so calls must not overlap.
long AgentIfc::notifyAgentOfConnectHost(const std::string& host, const std::string& profile,
                                        const std::string& protocol, bool determineProxy, unsigned waitMs)
{
    long status = 0;
    CCEvent* event = nullptr;
    {
        // The abort check and the event's reset share one locked section. An abort before it is
        // seen in the flag; an abort after it signals the event that was just reset, so the wait
        // below ends at once. Were the reset done later, it could wipe out the abort's signal.
        CAutoLock guard(m_flagLock);
        if (m_bConnectNotifyAborted)
        {
            VQC_LOG_DEBUG('W', "Detaching from the agent: no connect-host notice is sent.");
            return GLOBAL_ERROR_UNEXPECTED;
        }
        if (status = readyAnswerEvent(m_pConnectNotifyEvent, event); status != 0)
        {
            return status;
        }
    }
    if (status = buildAgentConnectNotifyRequestTLV(host, profile, protocol, determineProxy); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::buildAgentConnectNotifyRequestTLV", status, nullptr, nullptr);
        return status;
    }
    // Set before sending, because the answer can arrive before the send returns, and
    // activateAgentConnectNotifyResponseEvent drops an answer that finds the flag clear.
    setAgentConnectNotifyResponsePending(true);
    logRequestId(IPC_MSG_NAPT_CONNECT_HOST);
    {
        CAutoLock guard(m_flagLock);
        status = sendPreTunnelNotification(*m_pConnectNotifyRequest);
    }
    if (status != 0)
    {
        setAgentConnectNotifyResponsePending(false);
        VQC_LOG_RETURN_CODE('E', "AgentIfc::sendPreTunnelNotification", status, nullptr, nullptr);
        return status;
    }
    // Waits without m_flagLock, since both the answering thread and abortConnectNotifyWait need
    // that lock to set the event.
    status = event->WaitEvent(waitMs, false, false);
    // Cleared before the result is looked at, so an answer that arrives after a timeout is logged
    // and dropped instead of replacing the stored response.
    setAgentConnectNotifyResponsePending(false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", status, nullptr, "No connect-host answer from the agent");
        return status;
    }
    // A wait that ended with 0 may have been ended by the abort, which sets the same event. If
    // both an answer and an abort came, the abort wins.
    CAutoLock guard(m_flagLock);
    return m_bConnectNotifyAborted ? GLOBAL_ERROR_UNEXPECTED : 0;
}

// The flag stays set: these methods do not clear it, so later calls of notifyAgentOfConnectHost
// are refused as well. With no event made yet there is no waiter to wake, and the flag alone is
// enough.
void AgentIfc::abortConnectNotifyWait()
{
    CAutoLock guard(m_flagLock);
    m_bConnectNotifyAborted = true;
    if (m_pConnectNotifyEvent != nullptr)
    {
        static_cast<void>(m_pConnectNotifyEvent->SetEvent(false));
    }
}

// Sends the encoded token to the agent and blocks until the decoded one arrives, the wait times
// out or an abort ends it. The output is cleared first and filled only on success, so a failed
// call leaves it empty.
long AgentIfc::decodeSSOToken(const std::string& encoded, std::string& decoded)
{
    SecureString<std::string>::Reset(decoded);
    CCEvent* event = nullptr;
    {
        // Held until the request is queued, so a quick answer cannot be handled halfway through
        // the setup. Sending takes m_flagLock inside this lock; code that needs both has to take
        // them in this order, or two threads could block each other.
        CAutoLock guard(m_stateLock);
        long status = readyAnswerEvent(m_pSsoDecodeEvent, event);
        if (status != 0)
        {
            return status;
        }
        CNotifyAgentPreTunnelTlv request(status, IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN,
                                         CIpcResponseInfo::GenericResponseCB());
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv", status, nullptr, nullptr);
            return status;
        }
        if (status = request.SetEncodedSSOToken(encoded); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::SetEncodedSSOToken", status, nullptr, nullptr);
            return status;
        }
        logRequestId(IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN);
        m_bSsoDecodePending = true;
        // Cleared for each decode, so an abort ends just the decode under way, unlike the
        // connect-host abort, which lasts.
        m_bSsoDecodeAborted = false;
        if (status = sendPreTunnelNotification(request); status != 0)
        {
            m_bSsoDecodePending = false;
            VQC_LOG_RETURN_CODE('E', "AgentIfc::sendPreTunnelNotification", status, nullptr, nullptr);
            return status;
        }
    }
    // The lock is released for the wait, as onSSOTokenDecoded and abortSsoDecodeWait must take it
    // to end the wait.
    const long status = event->WaitEvent(kSsoDecodeWaitMs, false, false);
    CAutoLock guard(m_stateLock);
    m_bSsoDecodePending = false;
    if (status == 0 && !m_bSsoDecodeAborted)
    {
        decoded = static_cast<const std::string&>(m_decodedSsoToken);
    }
    // The stored copy is wiped on every path: an answer that came just after the
    // wait ended is not kept either.
    SecureString<std::string>::Reset(m_decodedSsoToken);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", status, nullptr,
                            "No single-sign-on token answer from the agent");
        return status;
    }
    if (m_bSsoDecodeAborted)
    {
        VQC_LOG_DEBUG('W', "Detaching from the agent: the single-sign-on token is not decoded.");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // The agent did answer, but with an empty token; that counts as a failure, so a return of 0
    // guarantees a non-empty result.
    if (decoded.empty())
    {
        VQC_LOG_DEBUG('E', "Unexpected empty token");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 3, "token decoded");
    }
    return 0;
}

// Takes the token by value and wipes that copy at the end on both branches, whether or not a
// decode was waiting for it.
void AgentIfc::onSSOTokenDecoded(std::string token)
{
    CAutoLock guard(m_stateLock);
    // A decode is pending only once its event is made.
    if (!m_bSsoDecodePending)
    {
        VQC_LOG_DEBUG('W', "Received a single-sign-on token from agent when the api is not waiting for one.");
    }
    else
    {
        m_decodedSsoToken = SecureString<std::string>(token);
        // A second answer to the same request is not taken.
        m_bSsoDecodePending = false;
        // Set while the lock is held: the waiter may wake at once, but it reads the token only
        // after this method has released the lock.
        if (long status = m_pSsoDecodeEvent->SetEvent(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr, nullptr);
        }
    }
    SecureString<std::string>::Reset(token);
}

// Does nothing when no answer is awaited. If the token has already been stored, the pending flag
// is clear, so an abort at that moment changes nothing and decodeSSOToken still returns the token.
void AgentIfc::abortSsoDecodeWait()
{
    CAutoLock guard(m_stateLock);
    if (!m_bSsoDecodePending)
    {
        return;
    }
    m_bSsoDecodePending = false;
    m_bSsoDecodeAborted = true;
    static_cast<void>(m_pSsoDecodeEvent->SetEvent(false));
}

// Unpacks an answer into response without touching the object's state, which lets the caller run
// it before taking a lock. On an error the fields read so far stay filled, but valid is not set;
// callers must go by the status or by valid.
long AgentIfc::processAgentConnectNotifyResponseTLV(const CNotifyAgentPreTunnelTlv& answer,
                                                    AGENT_NOTIFY_CONNECT_RESPONSE& response)
{
    response.Reset();
    struct Required
    {
        const char* name;
        long status;
    };
    // The getters all run while the array is built, in the order written; the loop afterwards
    // reports the first failure. connectContinue is among them because the choice between
    // addresses and stop reason below depends on it.
    const Required required[] = {
        {"CNotifyAgentPreTunnelTlv::GetHostAddress", answer.GetHostAddress(response.hostAddress)},
        {"CNotifyAgentPreTunnelTlv::GetProxyString", answer.GetProxyString(response.proxyString)},
        {"CNotifyAgentPreTunnelTlv::GetHostRequiresProxyWithAlwaysOn",
         answer.GetHostRequiresProxyWithAlwaysOn(response.hostRequiresProxyWithAlwaysOn)},
        {"CNotifyAgentPreTunnelTlv::GetHostMightRequireProxyWithAlwaysOn",
         answer.GetHostMightRequireProxyWithAlwaysOn(response.hostMightRequireProxyWithAlwaysOn)},
        {"CNotifyAgentPreTunnelTlv::GetConnectContinue", answer.GetConnectContinue(response.connectContinue)},
    };
    for (const Required& item : required)
    {
        if (item.status != 0)
        {
            VQC_LOG_RETURN_CODE('E', item.name, item.status, nullptr, nullptr);
            return item.status;
        }
    }
    const Required optional[] = {
        {"CNotifyAgentPreTunnelTlv::GetPlatformVersion", answer.GetPlatformVersion(response.platformVersion)},
        {"CNotifyAgentPreTunnelTlv::GetDeviceType", answer.GetDeviceType(response.deviceType)},
        {"CNotifyAgentPreTunnelTlv::GetDeviceUniqueID", answer.GetDeviceUniqueID(response.deviceUniqueId)},
        {"CNotifyAgentPreTunnelTlv::GetDeviceGlobalUniqueID",
         answer.GetDeviceGlobalUniqueID(response.deviceGlobalUniqueId)},
        {"CNotifyAgentPreTunnelTlv::GetDeviceName", answer.GetDeviceName(response.deviceName)},
        {"CNotifyAgentPreTunnelTlv::GetMacAddresses", answer.GetMacAddresses(response.macAddresses)},
        {"CNotifyAgentPreTunnelTlv::GetStrapPublicKey", answer.GetStrapPublicKey(response.strapPublicKey)},
        {"CNotifyAgentPreTunnelTlv::GetStrapDHPublicKey", answer.GetStrapDHPublicKey(response.strapDHPublicKey)},
    };
    for (const Required& item : optional)
    {
        // An absent attribute is logged and leaves the answer acceptable; another error, such as a
        // malformed value, rejects the whole answer.
        if (item.status == TLV_ERROR_NO_ATTRIBUTE)
        {
            VQC_LOG_DEBUG_AS("processAgentConnectNotifyResponseTLV", 'W', "%s: attribute not present", item.name);
        }
        else if (item.status != 0)
        {
            VQC_LOG_RETURN_CODE('E', item.name, item.status, nullptr, nullptr);
            return item.status;
        }
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 3, "Got new public key '%s' from VPN Agent", response.strapPublicKey.c_str());
    }
    long status = 0;
    // An answer carries one of two endings. To go on, the primary address is required; to stop,
    // the reason is.
    if (response.connectContinue)
    {
        if (status = answer.GetPrimaryHostIPAddress(response.primaryHostIPAddress); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::GetPrimaryHostIPAddress", status, nullptr,
                                "primary address not available");
            return status;
        }
        status = answer.GetSecondaryHostIPAddress(response.secondaryHostIPAddress);
        // A host may have one address only. With the secondary missing, status holds
        // TLV_ERROR_NO_ATTRIBUTE here, yet the method goes on to mark the response valid and
        // returns 0.
        if (status != 0 && status != TLV_ERROR_NO_ATTRIBUTE)
        {
            VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::GetSecondaryHostIPAddress", status, nullptr, nullptr);
            return status;
        }
    }
    else if (status = answer.GetConnectStopReason(response.connectStopReason); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::GetConnectStopReason", status, nullptr, nullptr);
        return status;
    }
    response.valid = true;
    return 0;
}

// Runs on the thread that delivers the agent's answer. An answer that cannot be unpacked wakes
// nobody, so the waiter stays until another answer, an abort or its time limit.
void AgentIfc::activateAgentConnectNotifyResponseEvent(CNotifyAgentPreTunnelTlv& answer)
{
    AGENT_NOTIFY_CONNECT_RESPONSE response;
    if (long status = processAgentConnectNotifyResponseTLV(answer, response); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::processAgentConnectNotifyResponseTLV", status, nullptr, nullptr);
        return;
    }
    CAutoLock guard(m_flagLock);
    if (!m_bConnectNotifyResponsePending)
    {
        VQC_LOG_DEBUG('W', "Received a connect response from agent when the api is not actively waiting for a "
                           "response.");
        return;
    }
    bool matches = false;
    // If the comparison itself fails, the stored response is reset and the event is still set: the
    // waiter wakes early and finds an empty response instead of an older one.
    if (long status = isNotifyAgentResponseMatchingRequest(response.hostAddress, matches); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::isNotifyAgentResponseMatchingRequest", status, nullptr, nullptr);
        m_connectNotifyResponse.Reset();
    }
    else if (!matches)
    {
        // The event is left alone, so the waiter goes on waiting for the answer to its own
        // request; this one may belong to an earlier host.
        VQC_LOG_DEBUG('W', "Ignoring connect activation as response from agent do not match the latest request.");
        return;
    }
    else
    {
        m_connectNotifyResponse = std::move(response);
    }
    if (m_pConnectNotifyEvent != nullptr)
    {
        if (long status = m_pConnectNotifyEvent->SetEvent(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr, nullptr);
        }
    }
}

// Takes m_flagLock again when called from the answer handler, which already holds it. The
// comparison is exact, so "gw1" does not match "GW1". A non-zero return means that no comparison
// took place, and matches is then false.
long AgentIfc::isNotifyAgentResponseMatchingRequest(const std::string& host, bool& matches)
{
    CAutoLock guard(m_flagLock);
    matches = false;
    if (m_pConnectNotifyRequest == nullptr)
    {
        VQC_LOG_DEBUG('E', "AgentConnectNotify request TLV unavailable.");
        return GLOBAL_ERROR_NULL_POINTER;
    }
    std::string requested;
    if (long status = m_pConnectNotifyRequest->GetHostAddress(requested); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::GetHostAddress", status, nullptr, nullptr);
        return status;
    }
    matches = requested == host;
    return 0;
}

void AgentIfc::setAgentConnectNotifyResponsePending(bool pending)
{
    CAutoLock guard(m_flagLock);
    m_bConnectNotifyResponsePending = pending;
}

// Returns a copy made under the lock. Starting an exchange does not clear the stored response, so
// it belongs to the latest request only after notifyAgentOfConnectHost returned 0.
AgentIfc::AGENT_NOTIFY_CONNECT_RESPONSE AgentIfc::getConnectNotifyResponse()
{
    CAutoLock guard(m_flagLock);
    return m_connectNotifyResponse;
}

// Fills a local message, then queues its frame. A return of 0 says that the message was queued,
// not that the agent accepted it.
long AgentIfc::SendStartParams(const StartParams& params)
{
    long status = 0;
    CStartParameters message(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStartParameters::CStartParameters", status, nullptr, nullptr);
        return status;
    }
    // Enciphered credentials travel with a 16-bit length.
    using EncipheredSetter = long (CStartParameters::*)(unsigned short, const unsigned char*);
    const auto enciphered = [&message](const std::vector<unsigned char>& bytes, EncipheredSetter setter)
    {
        if (bytes.empty())
        {
            return 0L;
        }
        // Checked before the cast, which would cut the length: 65535 bytes pass, while 65536 would
        // become 0 and is refused with TLV_ERROR_BAD_PARAMETER.
        return bytes.size() > 0xFFFF ? TLV_ERROR_BAD_PARAMETER
                                     : (message.*setter)(static_cast<unsigned short>(bytes.size()), bytes.data());
    };
    // A record without data adds nothing.
    const auto certificate = [](long status) { return status == CERTIFICATEINFO_ERROR_NO_DATA ? 0L : status; };
    // With DISPLAY set to ":0" the message carries ":0". When the variable is unset or empty, or
    // the invoking code is "tc", it carries the literal text "DISPLAY", so the desktop attribute
    // is never empty.
    const char* desktop = params.invokedByCode == "tc" ? nullptr : std::getenv("DISPLAY");
    const std::string display = desktop != nullptr && *desktop != '\0' ? desktop : "DISPLAY";
    // The setters all run while the array is built, and the loop then stops at the first error,
    // before anything is sent. An entry that yields a plain 0 leaves its attribute out of the
    // message; profile name, gateway URL, addresses and cookie are passed on even when empty.
    const std::pair<const char*, long> steps[] = {
        {"CStartParameters::SetProfileName", message.SetProfileName(params.profileName)},
        {"CStartParameters::SetVpnType", message.SetVpnType(params.vpnType)},
        {"CStartParameters::SetCfgModules", params.modules.empty() ? 0 : message.SetCfgModules(params.modules.c_str())},
        {"CStartParameters::SetCfgServerCertTp",
         params.serverCertHash.empty() ? 0 : message.SetCfgServerCertTp(params.serverCertHash.c_str())},
        {"CStartParameters::SetProxyString",
         params.proxyString.empty() ? 0 : message.SetProxyString(params.proxyString)},
        {"CStartParameters::SetProxyHost", params.proxyHost.empty() ? 0 : message.SetProxyHost(params.proxyHost)},
        {"CStartParameters::SetProxyPort", params.proxyPort.empty() ? 0 : message.SetProxyPort(params.proxyPort)},
        {"CStartParameters::SetProxyRealm", params.proxyRealm.empty() ? 0 : message.SetProxyRealm(params.proxyRealm)},
        {"CStartParameters::SetProxyType", message.SetProxyType(params.proxyType)},
        {"CStartParameters::SetProxyMessage",
         params.proxyMessage.empty() ? 0 : message.SetProxyMessage(params.proxyMessage)},
        {"CStartParameters::SetProxyEnUser", enciphered(params.encryptedProxyUser, &CStartParameters::SetProxyEnUser)},
        {"CStartParameters::SetProxyEnPswd",
         enciphered(params.encryptedProxyPassword, &CStartParameters::SetProxyEnPswd)},
        {"CStartParameters::SetProxyEnAuthority",
         enciphered(params.encryptedProxyAuthority, &CStartParameters::SetProxyEnAuthority)},
        {"CStartParameters::SetSGURL", message.SetSGURL(params.gatewayUrl.c_str())},
        {"CStartParameters::SetPrimarySGIPAddr", message.SetPrimarySGIPAddr(params.primaryAddress.c_str())},
        {"CStartParameters::SetSecondarySGIPAddr", message.SetSecondarySGIPAddr(params.secondaryAddress.c_str())},
        {"CStartParameters::SetSGCookie", message.SetSGCookie(params.sessionCookie.c_str())},
        {"CStartParameters::SetInvokedByCode", message.SetInvokedByCode(params.invokedByCode)},
        {"CStartParameters::SetInitiatorPID", message.SetInitiatorPID(static_cast<int>(getpid()))},
        {"CStartParameters::SetGUIDesktop", message.SetGUIDesktop(display.c_str())},
        {"CStartParameters::SetCertificateInfo", certificate(message.SetCertificateInfo(params.certificateInfo))},
        {"CStartParameters::SetAggAuthCertificateInfo",
         certificate(message.SetAggAuthCertificateInfo(params.aggAuthCertificateInfo))},
        {"CStartParameters::SetSGFriendlyHostName", message.SetSGFriendlyHostName(params.friendlyHostName)},
        {"CStartParameters::SetAuthMethod",
         params.userAuthMethod == 0 ? 0 : message.SetAuthMethod(static_cast<unsigned>(params.userAuthMethod))},
        {"CStartParameters::SetIkeIdentity",
         params.ikeIdentity.empty() ? 0 : message.SetIkeIdentity(params.ikeIdentity)}};
    for (const auto& [name, result] : steps)
    {
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', name, result, nullptr, nullptr);
            return result;
        }
    }
    CIpcMessage* frame = nullptr;
    if (status = message.getIpcMessage(frame); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStartParameters::getIpcMessage", status, nullptr, nullptr);
        return status;
    }
    // One hand-over at a time in the process, whichever agent model sends it.
    CAutoLock guard(sm_SendAgentConnectLock);
    // The endpoint must exist here. It reports failure as false without a code, so the caller gets
    // the general GLOBAL_ERROR_UNEXPECTED.
    if (!m_pApiIpc->sendIpcMessage(frame))
    {
        VQC_LOG_DEBUG('E', "Failed to send start parameters.");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    return 0;
}

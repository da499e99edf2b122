/*
 * Runs one question-and-answer round with the agent before a connection. notifyAgentOfConnectHost
 * builds the request, marks an answer as pending, sends the notice and sleeps on an event. The
 * agent's answer comes in through activateAgentConnectNotifyResponseEvent, which parses it, checks
 * it against the stored request, stores it and signals that event. Request, response and the two
 * flags are shared under m_lock, which is not held during the wait, so the answer or a detach can
 * get in. The stored response belongs to the current round only after the notify call has returned
 * 0.
 */
#include "Api/Engine/ConnectHostExchange.h"

#include <unistd.h>

#include <optional>

#include "Api/Engine/PreTunnelNotifier.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/IPC/CIpcResponseInfo.h"
#include "Common/ProxyRecord/CLinuxProxyUtility.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "StatusCodes.h"

// Only a reference is kept, so the notifier must outlive this object.
ConnectHostExchange::ConnectHostExchange(PreTunnelNotifier& notifier) : m_notifier(notifier) {}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the complete types.
ConnectHostExchange::~ConnectHostExchange() = default;

long ConnectHostExchange::buildAgentConnectNotifyRequestTLV(const std::string& host, const std::string& profile,
                                                            const std::string& protocol, bool determineProxy)
{
    long status = 0;
    // The constructor reports failure through status, so the object must not be used before that
    // check. It stays local until every field is set: a failure on the way leaves the previously
    // stored request untouched.
    auto request = std::make_unique<CNotifyAgentPreTunnelTlv>(status, IPC_MSG_NAPT_CONNECT_HOST,
                                                              CIpcResponseInfo::GenericResponseCB());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv", status, nullptr, nullptr);
        return status;
    }
    // The proxy settings come from the environment.
    CLinuxProxyUtility::sm_proxySource = 0;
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
    // Tracks the setter being tried. After the first failure the later steps are skipped, so the
    // name still fits the status: if SetHostAddress fails, the profile, protocol, PID and proxy
    // flag are not set and the log names SetHostAddress.
    const char* failed = "CNotifyAgentPreTunnelTlv::SetProxySettingType";
    status = request->SetProxySettingType(type);
    // The type is sent in each case, the server list and bypass only when there are servers. A
    // fixed local setting with an empty list therefore sends its type alone.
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
    // From here on, answers are compared with this request, as it replaces the one before.
    CAutoLock guard(m_lock);
    m_pConnectNotifyRequest = std::move(request);
    return 0;
}

long ConnectHostExchange::notifyAgentOfConnectHost(const std::string& host, const std::string& profile,
                                                   const std::string& protocol, bool determineProxy,
                                                   const std::shared_ptr<const CAbortToken>& abort, unsigned waitMs)
{
    long status = 0;
    CCEvent* event = nullptr;
    {
        // The detach check and the readying of the event share one hold of the lock. A detach thus
        // either is seen here or comes later and signals the event that the wait below uses.
        CAutoLock guard(m_lock);
        if (m_bConnectNotifyAborted)
        {
            VQC_LOG_DEBUG('W', "Detaching from the agent: no connect-host notice is sent.");
            return GLOBAL_ERROR_UNEXPECTED;
        }
        if (status = PreTunnelNotifier::readyAnswerEvent(m_pConnectNotifyEvent, event); status != 0)
        {
            return status;
        }
    }
    // Registered after the event was made ready: the cancel's wake is never reset
    // away. The event outlives the exchange's waits.
    std::optional<CAbortToken::Wait> cancelled;
    if (abort != nullptr)
    {
        cancelled.emplace(*abort, [event] { static_cast<void>(event->SetEvent(false)); });
        // Covers a token that was aborted before the wake was registered.
        if (cancelled->aborted())
        {
            VQC_LOG_DEBUG('I', "The connect request was cancelled: no connect-host notice is sent.");
            return GLOBAL_ERROR_UNEXPECTED;
        }
    }
    if (status = buildAgentConnectNotifyRequestTLV(host, profile, protocol, determineProxy); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::buildAgentConnectNotifyRequestTLV", status, nullptr, nullptr);
        return status;
    }
    // Must come before the send: an answer handled while the flag is still false would be dropped,
    // and the wait would run to its timeout.
    setAgentConnectNotifyResponsePending(true);
    PreTunnelNotifier::logRequestId(IPC_MSG_NAPT_CONNECT_HOST);
    {
        // Holding the lock keeps the stored request from being replaced while it is being sent,
        // and holds back the matching of an answer until the send has returned.
        CAutoLock guard(m_lock);
        status = m_notifier.sendPreTunnelNotification(*m_pConnectNotifyRequest);
    }
    if (status != 0)
    {
        setAgentConnectNotifyResponsePending(false);
        VQC_LOG_RETURN_CODE('E', "AgentIfc::sendPreTunnelNotification", status, nullptr, nullptr);
        return status;
    }
    // Waits without m_lock, since the answer handler and abortConnectNotifyWait both need it to
    // signal the event.
    status = event->WaitEvent(waitMs, false, false);
    // Cleared before the status is looked at, so an answer that arrives after a timeout is dropped
    // as well.
    setAgentConnectNotifyResponsePending(false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", status, nullptr, "No connect-host answer from the agent");
        return status;
    }
    // The event is also signalled by a cancel or a detach, so a wait that ended with 0 does not
    // prove that an answer came. Either of them wins even if the answer arrived too: the result is
    // then GLOBAL_ERROR_UNEXPECTED.
    const bool requestCancelled = abort != nullptr && abort->isAborted();
    CAutoLock guard(m_lock);
    if (requestCancelled && !m_bConnectNotifyAborted)
    {
        VQC_LOG_DEBUG('I', "The connect request was cancelled while the agent's connect-host answer was awaited.");
    }
    return m_bConnectNotifyAborted || requestCancelled ? GLOBAL_ERROR_UNEXPECTED : 0;
}

void ConnectHostExchange::abortConnectNotifyWait()
{
    CAutoLock guard(m_lock);
    // The flag is set under the same lock as the signal, so a woken waiter sees it. If no event
    // exists yet, the flag alone stops a later exchange at its first check.
    m_bConnectNotifyAborted = true;
    if (m_pConnectNotifyEvent != nullptr)
    {
        static_cast<void>(m_pConnectNotifyEvent->SetEvent(false));
    }
}

long ConnectHostExchange::processAgentConnectNotifyResponseTLV(const CNotifyAgentPreTunnelTlv& answer,
                                                               AgentNotifyConnectResponse& response)
{
    response.Reset();
    struct Required
    {
        const char* name;
        long status;
    };
    // The getters all run while the array is filled, in the order written; the loop afterwards
    // only inspects their results. If several failed, the first in the list is logged and
    // returned.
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
    // A missing attribute is only logged here, while another error rejects the whole answer.
    for (const Required& item : optional)
    {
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
    // The continue flag decides which further fields are mandatory. If it is true, the primary
    // address must be there and the secondary may be missing; if it is false, a stop reason must
    // be there.
    if (response.connectContinue)
    {
        if (status = answer.GetPrimaryHostIPAddress(response.primaryHostIPAddress); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::GetPrimaryHostIPAddress", status, nullptr,
                                "primary address not available");
            return status;
        }
        status = answer.GetSecondaryHostIPAddress(response.secondaryHostIPAddress);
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
    // Set last, so an answer that fails part way is not marked valid. The literal 0 matters,
    // because status may still hold TLV_ERROR_NO_ATTRIBUTE from the secondary address.
    response.valid = true;
    return 0;
}

void ConnectHostExchange::activateAgentConnectNotifyResponseEvent(CNotifyAgentPreTunnelTlv& answer)
{
    // Parsed into a local object before the lock is taken. An answer that cannot be read changes
    // no shared state and wakes nobody.
    AgentNotifyConnectResponse response;
    if (long status = processAgentConnectNotifyResponseTLV(answer, response); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::processAgentConnectNotifyResponseTLV", status, nullptr, nullptr);
        return;
    }
    CAutoLock guard(m_lock);
    if (!m_bConnectNotifyResponsePending)
    {
        VQC_LOG_DEBUG('W', "Received a connect response from agent when the api is not actively waiting for a "
                           "response.");
        return;
    }
    bool matches = false;
    // The called method locks m_lock again on this thread, so the lock has to admit repeated entry
    // by its holder.
    if (long status = isNotifyAgentResponseMatchingRequest(response.hostAddress, matches); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::isNotifyAgentResponseMatchingRequest", status, nullptr, nullptr);
        // Goes on to the signal below, so the waiter wakes at once and finds a reset response
        // rather than one from an earlier round.
        m_connectNotifyResponse.Reset();
    }
    else if (!matches)
    {
        VQC_LOG_DEBUG('W', "Ignoring connect activation as response from agent do not match the latest request.");
        return;
    }
    else
    {
        m_connectNotifyResponse = std::move(response);
    }
    // Signalled only after the response is in place, so the woken thread finds it complete.
    if (m_pConnectNotifyEvent != nullptr)
    {
        if (long status = m_pConnectNotifyEvent->SetEvent(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr, nullptr);
        }
    }
}

long ConnectHostExchange::isNotifyAgentResponseMatchingRequest(const std::string& host, bool& matches)
{
    CAutoLock guard(m_lock);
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
    // An exact, case-sensitive comparison with the host as it was put into the request: "GW1" does
    // not match "gw1".
    matches = requested == host;
    return 0;
}

void ConnectHostExchange::setAgentConnectNotifyResponsePending(bool pending)
{
    CAutoLock guard(m_lock);
    m_bConnectNotifyResponsePending = pending;
}

AgentNotifyConnectResponse ConnectHostExchange::getConnectNotifyResponse()
{
    CAutoLock guard(m_lock);
    // Returns a copy made under the lock, so later answers do not alter what the caller holds. A
    // new round does not clear the stored response; after a timeout it may still be that of an
    // earlier host.
    return m_connectNotifyResponse;
}

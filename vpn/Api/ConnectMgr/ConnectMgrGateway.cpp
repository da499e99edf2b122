#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Gateway/CConnectIfcFactory.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The attempt's gateway conversation: the agent's answer to the connect notice,
// the requests to the gateway, the groups of the init document, and the report of
// what the gateway's reply means for the attempt.

namespace
{
// The reply classes that say the gateway could not be reached.
bool isNetworkFailure(ConnectIfcData::ResponseType type)
{
    switch (type)
    {
    case ConnectIfcData::RT_HOST_UNREACHABLE:
    case ConnectIfcData::RT_NOT_SUPPORTED_BY_PROFILE:
    case ConnectIfcData::RT_DNS_RESOLUTION_FAILED:
    case ConnectIfcData::RT_NO_SOURCE_ADDRESS:
    case ConnectIfcData::RT_IPV6_NOT_SUPPORTED:
    case ConnectIfcData::RT_NO_NETWORK_CONNECTIVITY:
    case ConnectIfcData::RT_INTERNAL_ERROR:
    case ConnectIfcData::RT_LOCAL_PROXY_NOT_ALLOWED:
    case ConnectIfcData::RT_SSL_HANDSHAKE_FAILED:
    case ConnectIfcData::RT_NO_AGENT_RESPONSE:
        return true;
    default:
        return false;
    }
}

const char kAttemptFailed[] = "Connection attempt has failed.";
} // namespace

IConnectIfc* ConnectMgr::getConnectIfc()
{
    if (m_pConnectIfc == nullptr)
    {
        long result = 0;
        m_pConnectIfc = CConnectIfcFactory::CreateConnectIfc(result, m_connectIfcData.getProtocolType(), this);
        if (m_pConnectIfc == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc", result, nullptr, nullptr);
        }
    }
    return m_pConnectIfc.get();
}

long ConnectMgr::OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                             const std::vector<unsigned char>& /*der*/)
{
    VQC_LOG_DEBUG('W', "Untrusted server certificate of %s (confirm reasons 0x%X) refused.", host.c_str(), reasons);
    return CONNECTMGR_ERROR_UNEXPECTED;
}

long ConnectMgr::processNotifyAgentConnectResponse(bool determineProxy)
{
    if (!m_agentNotifyResponse.valid)
    {
        VQC_LOG_DEBUG('E', "Invalid agent response");
        m_connectIfcData.setResponseType(ConnectIfcData::RT_NO_AGENT_RESPONSE);
        return CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT;
    }
    const AgentNotifyConnectResponse& answer = m_agentNotifyResponse;
    m_aggAuth.SetKLIdexParameters({{"platform-version", answer.platformVersion},
                                   {"device-type", answer.deviceType},
                                   {"unique-id", answer.deviceUniqueId},
                                   {"unique-id-global", answer.deviceGlobalUniqueId},
                                   {"computer-name", answer.deviceName}},
                                  answer.macAddresses);
    // The conversation builds the public-proxy list of the first request from the
    // answer's proxy list.
    IConnectIfc* conversation = getConnectIfc();
    if (conversation == nullptr)
    {
        return CONNECTMGR_ERROR_NULL_POINTER;
    }
    const long result = conversation->processNotifyAgentConnectResponse(
        answer.connectContinue, answer.connectStopReason, answer.primaryHostIPAddress, answer.secondaryHostIPAddress,
        answer.proxyString, answer.strapPublicKey, answer.strapDHPublicKey, answer.hostRequiresProxyWithAlwaysOn,
        answer.hostMightRequireProxyWithAlwaysOn, determineProxy, m_connectIfcData);
    if (result != 0 && result != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::processNotifyAgentConnectResponse", result, nullptr, nullptr);
    }
    return result;
}

long ConnectMgr::doConnectIfcConnect(bool send)
{
    if (m_agentConnectIfcRequestPending)
    {
        return CONNECTMGR_ERROR_NOT_IMPLEMENTED;
    }
    IConnectIfc* conversation = getConnectIfc();
    if (conversation == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::getConnectIfc", CONNECTMGR_ERROR_NULL_POINTER, nullptr, nullptr);
        m_clientIfc.notice("Failed to initialize connection subsystem.", MsgType_Error);
        return CONNECTMGR_ERROR_NULL_POINTER;
    }
    // The outcome lives in the attempt's classification, which processIfcData reads.
    if (send)
    {
        if (const long status = conversation->send(m_connectIfcData); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::send", status, nullptr, nullptr);
        }
    }
    else if (const long status = conversation->connect(m_connectIfcData); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::connect", status, nullptr, nullptr);
    }
    return 0;
}

bool ConnectMgr::processIfcData()
{
    m_connectIfcData.setReconnect(false);
    if (m_connectIfcData.getContentType() == ConnectIfcData::CT_XML)
    {
        m_aggAuth.m_aggAuthMarker = m_connectIfcData.getAggAuthMarker();
    }
    const ConnectIfcData::ResponseType type = m_connectIfcData.getResponseType();
    VQC_LOG_DEBUG('I', "Response type: %s", ConnectIfcData::GetResponseTypeString(type).c_str());
    const std::string host = GetConnectHostCurrent();
    std::string errorText = m_connectIfcData.getLastErrorText();
    bool captivePortal = m_connectIfcData.getLastErrorFlag();
    int failureKind = 1;
    if (isNetworkFailure(type))
    {
        MsgWithArg unreachable("Unable to contact %1$s.");
        unreachable.addArgument(host);
        m_clientIfc.notice(unreachable, MsgType_Warn);
        // The reply text may hold the gateway's secrets: it is logged masked.
        VQC_LOG_DEBUG('E', "Unable to contact %s\n%s", host.c_str(),
                      AggAuth::Mask(m_connectIfcData.getResponseString()).c_str());
    }
    else if (type == ConnectIfcData::RT_SERVER_CERT_REJECTED)
    {
        failureKind = 2;
        errorText.clear();
    }
    else if (type == ConnectIfcData::RT_FAILED || type == ConnectIfcData::RT_CLIENT_CERT_SIGN_FAILED)
    {
        VQC_LOG_RETURN_CODE('I', "ConnectMgr::processIfcData", m_connectIfcData.getLastErrorCode(), nullptr, "%s",
                            errorText.c_str());
        captivePortal = m_connectIfcData.getLastErrorCode() == CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT &&
                        m_clientIfc.getCurrentNetEnvState() == static_cast<NETENV_STATE>(8);
        if (captivePortal)
        {
            errorText = m_clientIfc.getCaptivePortalDetectedMsg();
        }
        else if (errorText.empty() || m_connectIfcData.getLastErrorCode() == CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT)
        {
            errorText = kAttemptFailed;
        }
    }
    else if (type != ConnectIfcData::RT_NIMBREL_FAILED && type != ConnectIfcData::RT_SERVER_CERT_ERROR &&
             type != ConnectIfcData::RT_CAPTIVE_PORTAL)
    {
        // The gateway answered: its prompts and the tunnel set-up come with the
        // authentication dialogue; until then the attempt ends here.
        VQC_LOG_DEBUG('E', "The gateway's reply (%s) cannot be answered by this client.",
                      ConnectIfcData::GetResponseTypeString(type).c_str());
        errorText = kAttemptFailed;
        failureKind = 0;
    }
    {
        CAutoLock guard(m_lock);
        m_connectFailureKind = failureKind;
    }
    if (!errorText.empty())
    {
        showConnectError(errorText, captivePortal);
    }
    return false;
}

void ConnectMgr::showConnectError(const std::string& text, bool captivePortal)
{
    std::string message = text;
    MessageType type = captivePortal ? MsgType_Critical : MsgType_Error;
    if (m_clientIfc.isOperatingMode(OM_RESTRICTED_NETWORK))
    {
        VQC_LOG_DEBUG('W', "Attempt to connect failed when Agent detected a network issue.");
        const NETENV_STATE state = m_clientIfc.getCurrentNetEnvState();
        if (state == static_cast<NETENV_STATE>(8))
        {
            message = m_clientIfc.getCaptivePortalDetectedMsg();
            type = MsgType_Critical;
            captivePortal = true;
        }
        else if (state == static_cast<NETENV_STATE>(1) || state == static_cast<NETENV_STATE>(2))
        {
            message = "Could not connect to server.  Please verify Internet connectivity and server address.";
            type = MsgType_Error;
            captivePortal = false;
        }
    }
    if (!captivePortal && m_clientIfc.suppressConnectionErrorPopups())
    {
        m_clientIfc.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        type = MsgType_Warn;
    }
    m_clientIfc.notice(message, type);
}

void ConnectMgr::getGroupInfo(std::string& group, std::string& groupAccess, bool useCachedGroup)
{
    std::string converted;
    getConvertedHost(converted);
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    const HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(converted) : nullptr;
    if (useCachedGroup)
    {
        group = getAggAuthCachedConnectGroup();
    }
    else
    {
        group = getConnectGroup();
        CAutoLock guard(m_lock);
        m_aggAuthCachedConnectGroup = group;
    }
    groupAccess.clear();
    if (!group.empty())
    {
        return;
    }
    if (std::shared_ptr<UserPreferences> user = getUserPreferences(); user != nullptr)
    {
        group = user->getDefaultGroup();
    }
    if (m_connectIfcData.getProtocolType() == PROTOCOL_TYPE_SSL)
    {
        groupAccess = m_connectIfcData.getURL();
        return;
    }
    groupAccess = entry != nullptr ? entry->getUserGroup() : std::string();
    if (groupAccess.empty())
    {
        const std::string location = m_connectIfcData.getLocation();
        const std::string::size_type slash = location.rfind('/');
        if (slash != std::string::npos)
        {
            groupAccess = location.substr(slash + 1);
        }
    }
}

std::string ConnectMgr::getAggAuthCachedConnectGroup()
{
    CAutoLock guard(m_lock);
    return m_aggAuthCachedConnectGroup;
}

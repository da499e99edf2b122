#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/CertificateSteps.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Gateway/CConnectIfcFactory.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The attempt's gateway conversation: the agent's answer to the connect notice,
// the requests to the gateway, the groups of the init document, and the report of
// what the gateway's reply means for the attempt.

IConnectIfc* ConnectMgr::getConnectIfc()
{
    return m_attempt.getConnectIfc();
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
    if (m_attempt.isAgentConnectIfcRequestPending())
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
        m_request.setAggAuthCachedConnectGroup(group);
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
    return m_request.getAggAuthCachedConnectGroup();
}

bool ConnectMgr::processIfcData()
{
    return m_replyLoop.processIfcData();
}

void ConnectMgr::sendResponse(ConnectPromptInfo& prompt)
{
    m_answers.sendResponse(prompt);
}

#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/ApiIpc.h"
#include "Api/Engine/IEngineReports.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"

// The agent model's side of the agent's requests: the proxy settings held while
// the user answers a proxy prompt, the hand-over of that answer, the answer to a
// host-selection request and the agent's own connect request.

void AgentIfc::setProxy(const ProxyIfc& proxy)
{
    auto copy = std::make_unique<ProxyIfc>(proxy);
    std::lock_guard guard(m_proxyLock);
    m_pProxy = std::move(copy);
}

std::unique_ptr<ProxyIfc> AgentIfc::getProxy()
{
    std::lock_guard guard(m_proxyLock);
    return m_pProxy != nullptr ? std::make_unique<ProxyIfc>(*m_pProxy) : nullptr;
}

bool AgentIfc::sendProxyPrompts(ConnectPromptInfo& prompt)
{
    if (!m_engine.isVPNServiceReady())
    {
        setAgentRequestPending(true);
        // An attach that completed since the check above may have looked for a
        // held request before this one was marked: look once more, or the
        // prompt would wait for the next attach.
        if (!m_engine.isVPNServiceReady())
        {
            return false;
        }
    }
    setAgentRequestPending(false);
    m_engine.setUserPrompt(prompt);
    return true;
}

void AgentIfc::sendResponse(ConnectPromptInfo& prompt)
{
    if (prompt.getConnectPromptType() != ConnectPromptType_ProxyAuthentication)
    {
        return;
    }
    {
        std::lock_guard guard(m_proxyLock);
        if (m_pProxy != nullptr)
        {
            m_pProxy->transferFromConnectPromptInfo(prompt);
        }
    }
    if (m_pApiIpc != nullptr)
    {
        m_pApiIpc->requests().processProxyAuth();
    }
    std::lock_guard guard(m_proxyLock);
    m_pProxy.reset();
}

void AgentIfc::offerHeldRequests()
{
    if (isAgentRequestPending() && m_pApiIpc != nullptr)
    {
        m_pApiIpc->wakeThread();
    }
}

void AgentIfc::setHostSelection(const std::string& host)
{
    if (m_pApiIpc != nullptr)
    {
        m_pApiIpc->requests().setHostSelection(host);
    }
}

bool AgentIfc::isHostSelectionRequestPending()
{
    return m_pApiIpc != nullptr && m_pApiIpc->requests().isHostSelectionPending();
}

void AgentIfc::requestConnect()
{
    setConnectRequestPending(true);
    if (!m_engine.isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "The agent requested a connection but service isn't ready.");
        return;
    }
    if (isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION) && !m_engine.isAHSHasRun() &&
        !m_engine.IsAHSCachingRestricted())
    {
        VQC_LOG_DEBUG('I', "The agent requested a connection but optimal gateway selection (OGS) is running.");
        return;
    }
    if (getCurrentState() != STATE_DISCONNECTED)
    {
        return;
    }
    const bool connected = m_engine.connect(m_engine.getDefaultHostName(), 0);
    setConnectRequestPending(false);
    if (!connected)
    {
        VQC_LOG_DEBUG('E', "ClientIfc::connect failed");
    }
}

/*
 * Sends an attempt's request through the proxy it already has, through the public proxies in turn,
 * or directly. The choice depends on the proxy record in ConnectIfcData, and the walk writes that
 * record as it goes, so a later call with the same data takes the route this one ended on.
 * sendDirect serves both as the plain route and as the last resort after the proxies have failed.
 */
#include "Api/Gateway/Conversation/ProxyWalk.h"

#include "Api/Gateway/Conversation/ConversationTransport.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Http/CTransport.h"
#include "Common/Proxy/CPublicProxies.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
// Failures to reach or hear from the host through this proxy allow another one to be tried. Codes
// not listed, such as a cancel by the user, end the walk.
bool triesNextProxy(long code, bool proxyAuthRequest)
{
    switch (code)
    {
    case CTRANSPORT_ERROR_HOST_RESOLUTION:
    case CTRANSPORT_ERROR_CONNECT_FAILED:
    case CTRANSPORT_ERROR_RECV:
    case CTRANSPORT_ERROR_TIMEOUT:
    case CTRANSPORT_ERROR_BAD_GATEWAY:
    case CTRANSPORT_ERROR_RECEIVE_RESPONSE:
        return true;
    case CTRANSPORT_ERROR_HTTP_RETURNED_ERROR:
        return !proxyAuthRequest;
    default:
        return false;
    }
}
} // namespace

ProxyWalk::ProxyWalk(ConversationTransport& transport) : m_transport(transport) {}

long ProxyWalk::sendThroughProxies(ConnectIfcData& data, unsigned receiveTimeout)
{
    if (data.hasProxy() && data.getProxy()->m_proxyType != PROXY_TYPE_DIRECT)
    {
        long status = m_transport->SetProxy(data.getProxy());
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setProxy", status, nullptr, nullptr);
            return status;
        }
        status = m_transport.sendAttemptRequest(data, receiveTimeout);
        // A proxy's demand for credentials gets its own code, so the caller can tell it from an
        // ordinary HTTP error.
        if (status == CTRANSPORT_ERROR_HTTP_RETURNED_ERROR && m_transport->GetResponseHeader().isProxyAuthRequest())
        {
            status = CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED;
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
        }
        return status;
    }
    // What remains here is a direct record, so the public proxies are not consulted.
    if (data.hasProxy())
    {
        return sendDirect(data, receiveTimeout, false);
    }
    CInstanceSmartPtr<CPublicProxies> publicProxies;
    if (publicProxies.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<CPublicProxies>", PUBLICPROXIES_ERROR_NO_INSTANCE, nullptr,
                            nullptr);
        return PUBLICPROXIES_ERROR_NO_INSTANCE;
    }
    if (publicProxies->GetProxyState() != CProxyCommonInfo::PROXY_STATE_READY)
    {
        return sendDirect(data, receiveTimeout, false);
    }
    // One record is handed to the attempt and reused for the whole walk; each pass overwrites its
    // host and port.
    data.setProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));
    bool first = true;
    bool anyFailed = false;
    bool succeeded = false;
    long status = 0;
    while (publicProxies->NextProxyServer(first))
    {
        const CProxyServer server = publicProxies->GetCurProxyServer();
        ProxyIfc* proxy = data.getProxy();
        // The address is preferred, and the host name is used only when the address is zero.
        proxy->m_tstrProxyHost = server.m_ipAddr.isZero() ? server.GetHostName() : server.m_ipAddr.getIPAddrStr();
        proxy->m_tstrProxyPort = std::to_string(server.m_port);
        if (status = m_transport->SetProxy(proxy); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setProxy", status, nullptr, nullptr);
            break;
        }
        if (status = m_transport.sendAttemptRequest(data, receiveTimeout); status == 0)
        {
            succeeded = true;
            break;
        }
        const bool proxyAuthRequest =
            status == CTRANSPORT_ERROR_HTTP_RETURNED_ERROR && m_transport->GetResponseHeader().isProxyAuthRequest();
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, "connection via proxy [%s]:%s",
                            proxy->m_tstrProxyHost.c_str(), proxy->m_tstrProxyPort.c_str());
        // The walk stops at this proxy, and the record still names it, so a repeated call with the
        // same data goes to it again.
        if (proxyAuthRequest)
        {
            status = CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED;
            break;
        }
        if (!triesNextProxy(status, proxyAuthRequest))
        {
            break;
        }
        anyFailed = true;
        // Cleared so that after the loop a nonzero status can only mean a failure that ended the
        // walk.
        status = 0;
    }
    // Set after the loop however it ended, since the next walk starts only from this state.
    publicProxies->SetProxyState(CProxyCommonInfo::PROXY_STATE_READY);
    // A success, or a failure that ends the walk; otherwise every proxy failed.
    if (succeeded || status != 0)
    {
        return status;
    }
    // An empty proxy list also arrives here, with anyFailed still false, so the fallback message
    // is not logged.
    return sendDirect(data, receiveTimeout, anyFailed);
}

long ProxyWalk::sendDirect(ConnectIfcData& data, unsigned receiveTimeout, bool afterProxies)
{
    // The old record is dropped before the direct one is set; a pointer taken earlier from
    // getProxy must not be used after this.
    data.clearProxy();
    data.setProxy(new ProxyIfc(PROXY_TYPE_DIRECT, false));
    long status = m_transport->SetNoProxy();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setNoProxy", status, nullptr, nullptr);
        return status;
    }
    if (afterProxies)
    {
        VQC_LOG_DEBUG('I', "Falling back to direct connect to %s at IP address %s", data.getHost().c_str(),
                      data.getPrimaryHostAddr().getIPAddrStr());
    }
    if (status = m_transport.sendAttemptRequest(data, receiveTimeout); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
    }
    return status;
}

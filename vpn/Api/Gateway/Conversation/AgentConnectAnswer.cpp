/*
 * Turns the agent's verdict on a connection attempt into state on the caller's ConnectIfcData plus
 * a status code. Keys and proxy hints are stored first, because the later decision whether a stop
 * reason counts depends on the proxy state they leave behind. An allowed attempt then takes the
 * gateway addresses. A refused one passes through a chain of checks that ends in a plain error
 * code, in 0 because a proxy may still get through, or in a response type with user text looked up
 * by reason.
 */
#include "Api/Gateway/Conversation/AgentConnectAnswer.h"

#include "Api/Gateway/IConnectIfcCB.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
// Used when no callback was given to supply the captive portal text.
const char kDefaultCaptivePortalText[] =
    "You need to log on with the service provider before you can establish a VPN session. You can try this by "
    "visiting any website with your browser.";

struct StopReasonText
{
    ConnectIfcData::ResponseType type;
    // Points at a string literal, which lives as long as the program, so the struct can be copied
    // freely and frees nothing.
    const char* text;
};

// The response type and text of a stop reason that is reported; false for the
// captive portal (its text comes from the callback), the agent's silent refusal
// and invalid or unknown reasons.
bool stopReasonText(CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason, StopReasonText& out)
{
    // out is written only on the paths that return true. A new reason needs its own case here,
    // otherwise it falls to default and a direct attempt ends in CONNECTIFC_ERROR_BAD_PARAMETER
    // without a text.
    switch (reason)
    {
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_INTERNAL_ERROR:
        out = {ConnectIfcData::RT_INTERNAL_ERROR, "The VPN connection failed due to an unexpected internal error "
                                                  "encountered by the VPN client."};
        return true;
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_HOST_UNRESOLVED:
        out = {ConnectIfcData::RT_DNS_RESOLUTION_FAILED,
               "The VPN connection failed due to unsuccessful domain name resolution."};
        return true;
    // This case and the next are a mismatch between the profile and the gateway's resolved
    // addresses. Both give the same response type, so only the text tells the user which protocol
    // was required.
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_IPV4_REQUIRED_ONLY_IPV6:
        out = {ConnectIfcData::RT_NOT_SUPPORTED_BY_PROFILE,
               "The IPProtocolSupport profile setting for the specified secure gateway requires an IPv4 connection, "
               "but the secure gateway could only be resolved to an IPv6 address."};
        return true;
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_IPV6_REQUIRED_ONLY_IPV4:
        out = {ConnectIfcData::RT_NOT_SUPPORTED_BY_PROFILE,
               "The IPProtocolSupport profile setting for the specified secure gateway requires an IPv6 connection, "
               "but the secure gateway could only be resolved to an IPv4 address."};
        return true;
    // The three routable-address cases concern this machine's own adapters, not the gateway, hence
    // a different type from the profile mismatches above.
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_ROUTABLE_IPV4_REQUIRED:
        out = {ConnectIfcData::RT_NO_SOURCE_ADDRESS,
               "The VPN connection to the selected secure gateway requires a routable IPv4 physical adapter address. "
               "Please move to an IPv4 network and retry the connection or select a different secure gateway."};
        return true;
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_ROUTABLE_IPV6_REQUIRED:
        out = {ConnectIfcData::RT_NO_SOURCE_ADDRESS,
               "The VPN connection to the selected secure gateway requires a routable IPv6 physical adapter address. "
               "Please move to an IPv6 network and retry the connection or select a different secure gateway."};
        return true;
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_ROUTABLE_ADDRESS_REQUIRED:
        out = {ConnectIfcData::RT_NO_SOURCE_ADDRESS, "The VPN connection to the selected secure gateway requires a "
                                                     "routable IPv4 or IPv6 physical adapter address."};
        return true;
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_IPV6_NOT_SUPPORTED:
        out = {ConnectIfcData::RT_IPV6_NOT_SUPPORTED,
               "The IPProtocolSupport profile setting for the selected secure gateway requires an IPv6 connection, "
               "which is not supported on this operating system."};
        return true;
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_SERVER_UNREACHABLE:
        out = {ConnectIfcData::RT_NO_NETWORK_CONNECTIVITY,
               "Could not connect to server.  Please verify Internet connectivity and server address."};
        return true;
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_LOCAL_PROXY_NOT_ALLOWED:
        out = {ConnectIfcData::RT_LOCAL_PROXY_NOT_ALLOWED,
               "The VPN connection is not allowed via a local proxy. This can be changed through Varek Qorvel "
               "Client profile settings."};
        return true;
    case CNotifyAgentPreTunnelTlv::CONNECT_STOP_CONNECTION_PENDING:
        out = {ConnectIfcData::RT_CONNECT_ALREADY_PENDING,
               "Another connection is already pending, the VPN connection is not possible at this time."};
        return true;
    default:
        return false;
    }
}
} // namespace

AgentConnectAnswer::AgentConnectAnswer(IConnectIfcCB* callback) : m_pConnectIfcCB(callback) {}

// Returns 0 when the addresses were stored, but also when a refusal is passed over because of a
// proxy, so 0 alone does not mean that the agent allowed the attempt. In the second case the
// addresses passed in are not stored.
long AgentConnectAnswer::processNotifyAgentConnectResponse(
    bool connectAllowed, CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason, const std::string& primaryAddress,
    const std::string& secondaryAddress, const std::string& proxyList, const std::string& strapPubKey,
    const std::string& strapDHPubKey, bool proxyRequired, bool proxyMaybeRequired, bool proxyInfoPresent,
    ConnectIfcData& data)
{
    // Dropping the previous answer's list first means that an answer without a proxy list leaves
    // none held, and that the old instance is released before a new one is requested.
    m_pPublicProxies.reset();
    data.SetStrapPubKey(strapPubKey);
    data.SetStrapDHPubKey(strapDHPubKey);
    if (const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STRAP, 1); !component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 1, "Populating ConnectIfcData with public key: %s", strapPubKey.c_str());
    }
    // Without proxy information, the proxy and the cached string in data stay as they were, and
    // the throughProxy test below judges by those earlier values.
    if (proxyInfoPresent)
    {
        if (!proxyList.empty())
        {
            // A failure ends the whole call here: the keys are already stored, but the cached
            // string, the two always-on flags and the verdict are not processed.
            if (const long status = buildPublicProxies(proxyList); status != 0)
            {
                return status;
            }
            data.setCachedProxyString(proxyList);
        }
        else
        {
            // Information that is present but empty means a direct connection. Both values that
            // throughProxy reads are replaced, so a proxy remembered from earlier cannot make a
            // refusal look passable.
            data.clearCachedProxyString();
            data.setProxy(new ProxyIfc(PROXY_TYPE_DIRECT, false));
        }
    }
    // Set before the verdict is examined, so allowed and refused attempts both carry the flags.
    data.setProxyRefusedWithAlwaysOn(proxyRequired);
    data.setProxyPossiblyNeededWithAlwaysOn(proxyMaybeRequired);
    // The stop reason is not looked at when the attempt is allowed.
    if (connectAllowed)
    {
        const long status = data.updateHostAddresses(primaryAddress, secondaryAddress);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfcData::updateHostAddresses", status, nullptr, nullptr);
        }
        return status;
    }
    // This check and the next must come before the proxy test, which would otherwise turn both
    // reasons into 0 for an SSL attempt through a proxy.
    if (reason == CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID)
    {
        VQC_LOG_DEBUG('E', "Invalid connect stop reason");
        return CONNECTIFC_ERROR_BAD_PARAMETER;
    }
    // No response type or text is set, so the caller learns of this refusal from the return code
    // alone.
    if (reason == CNotifyAgentPreTunnelTlv::CONNECT_STOP_AGENT_REFUSED)
    {
        return CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT;
    }
    // hasProxy() guards the dereference of getProxy(). A non-empty cached string is enough by
    // itself: after an answer with a proxy list, an SSL attempt counts as proxied even if no proxy
    // object is set.
    const bool throughProxy = data.getProtocolType() == PROTOCOL_TYPE_SSL &&
                              ((data.hasProxy() && data.getProxy()->m_proxyType != PROXY_TYPE_DIRECT) ||
                               !data.getCachedProxyString().empty());
    // For example, CONNECT_STOP_HOST_UNRESOLVED on a proxied SSL attempt returns 0 and leaves the
    // response type alone, while the same reason on a direct attempt goes on to set
    // RT_DNS_RESOLUTION_FAILED and returns the denied code.
    if (throughProxy && reason != CNotifyAgentPreTunnelTlv::CONNECT_STOP_INTERNAL_ERROR &&
        reason != CNotifyAgentPreTunnelTlv::CONNECT_STOP_SERVER_UNREACHABLE &&
        reason != CNotifyAgentPreTunnelTlv::CONNECT_STOP_HOTSPOT_LOGON_REQUIRED)
    {
        // Through a proxy the gateway may well be reachable: only these reasons stop it.
        return 0;
    }
    StopReasonText stop{};
    // Handled apart from the table because its text can come from the callback at run time. The
    // local string keeps the characters alive while setLastError reads them.
    if (reason == CNotifyAgentPreTunnelTlv::CONNECT_STOP_HOTSPOT_LOGON_REQUIRED)
    {
        const std::string text =
            m_pConnectIfcCB != nullptr ? m_pConnectIfcCB->GetCaptivePortalDetectedMsg() : kDefaultCaptivePortalText;
        data.setResponseType(ConnectIfcData::RT_CAPTIVE_PORTAL);
        data.setLastError(text.c_str(), GLOBAL_ERROR_UNKNOWN, true);
    }
    else if (stopReasonText(reason, stop))
    {
        data.setResponseType(stop.type);
        data.setLastError(stop.text, GLOBAL_ERROR_UNKNOWN, false);
    }
    else
    {
        // Reached by a reason that has no entry in the table; data gets no response type or error
        // text from this call.
        return CONNECTIFC_ERROR_BAD_PARAMETER;
    }
    // Derived from the type set just above, so it has to follow both branches.
    data.setResponseString(ConnectIfcData::GetResponseTypeString(data.getResponseType()));
    return CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT;
}

// Expects the member to be empty, as the caller has just reset it; if creation fails it stays
// empty.
long AgentConnectAnswer::buildPublicProxies(const std::string& proxyList)
{
    CPublicProxies* created = nullptr;
    if (const long status = CPublicProxies::CreateSingletonInstance(created, nullptr); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CPublicProxies::createSingletonInstance", status, nullptr, nullptr);
        return status;
    }
    // The member takes the instance before it is filled, so the early return below does not lose
    // the pointer. After a failed fill the instance remains held until the next answer resets it.
    m_pPublicProxies.reset(created);
    if (const long status = m_pPublicProxies->AddProxyServersToList(proxyList, true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CPublicProxies::AddProxyServersToListFromString", status, nullptr, nullptr);
        return status;
    }
    return 0;
}

#pragma once

#include <string>

#include "Api/Gateway/ConnectIfcData.h"
#include "Common/Proxy/CPublicProxies.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"

class IConnectIfcCB;

// The agent's answer to the notice that an attempt contacts a gateway, taken into
// the attempt: the STRAP keys, the proxy hints (a proxy list builds the public-proxy
// list the first request walks, held until the next answer), and either the
// gateway's addresses or the stop reason's response type and user text
// (CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT). Through a proxy an SSL attempt stops
// only for an internal error, no connectivity or a captive portal.
class AgentConnectAnswer
{
public:
    // callback (may be null) gives the captive portal's text; it must outlive this.
    explicit AgentConnectAnswer(IConnectIfcCB* callback);

    [[nodiscard]] long processNotifyAgentConnectResponse(
        bool connectAllowed, CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason, const std::string& primaryAddress,
        const std::string& secondaryAddress, const std::string& proxyList, const std::string& strapPubKey,
        const std::string& strapDHPubKey, bool proxyRequired, bool proxyMaybeRequired, bool proxyInfoPresent,
        ConnectIfcData& data);

private:
    // Builds the public-proxy singleton from the agent's proxy list.
    [[nodiscard]] long buildPublicProxies(const std::string& proxyList);

    IConnectIfcCB* m_pConnectIfcCB;
    CPublicProxies::PrivateInstance m_pPublicProxies;
};

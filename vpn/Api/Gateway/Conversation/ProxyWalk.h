#pragma once

#include "Api/Gateway/ConnectIfcData.h"

class ConversationTransport;

// How the first request of an attempt reaches the gateway: through the attempt's
// proxy; without one through each proxy of the public-proxy list in turn (when the
// list is built), falling back to a direct connection once every proxy failed; or
// directly. A proxy's demand for credentials ends the walk with
// CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED. The attempt keeps the proxy record that
// carried the request.
class ProxyWalk
{
public:
    explicit ProxyWalk(ConversationTransport& transport);

    [[nodiscard]] long sendThroughProxies(ConnectIfcData& data, unsigned receiveTimeout);

private:
    // Without a proxy; afterProxies logs the fall-back from a failed walk.
    [[nodiscard]] long sendDirect(ConnectIfcData& data, unsigned receiveTimeout, bool afterProxies);

    ConversationTransport& m_transport;
};

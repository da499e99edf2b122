#pragma once

#include "Api/Gateway/ConnectIfcData.h"

class ConversationTransport;
class RedirectFollower;

// The logout of a gateway session: a GET of the package base URL and "/logout"
// with the configuration cookie (the cookie goes with that request only) and, when
// the gateway answers with a redirect, one more GET to its Location without the
// cookie, under the checks of every redirect. The attempt's last error says how it
// went.
class GatewayLogout
{
public:
    GatewayLogout(ConversationTransport& transport, RedirectFollower& redirects);

    [[nodiscard]] long requestLogout(ConnectIfcData& data);

private:
    ConversationTransport& m_transport;
    RedirectFollower& m_redirects;
};

#pragma once

#include <string>

#include "Api/ConnectMgr/Attempt/StepOutcome.h"

class Attempt;
class AttemptContext;
class GatewayLink;
class TokenPages;

// The SSL road of an attempt up to the gateway: the connect-host notice to the
// agent (or the digest of its last answer), the first request, whose reply is
// then examined, and the new connections the examination asks for (another
// address, another host, another document).
class SslRoad
{
public:
    SslRoad(AttemptContext& context, GatewayLink& link, TokenPages& tokenPages);
    SslRoad(const SslRoad&) = delete;
    SslRoad& operator=(const SslRoad&) = delete;

    // The reply's examination next once the first request went (or the agent's
    // refusal is to be examined); failed when the request could not be made; the
    // request again while the management tunnel ends.
    StepOutcome connect(Attempt& attempt, const std::string& host, bool notifyAgent);
    // A new connection with changed data, asked for by the examination of the
    // reply to host: another address, another host, another document; the agent
    // is told when the gateway's host changed.
    StepOutcome reconnect(Attempt& attempt, const std::string& host, int aggAuthVersion);

private:
    AttemptContext& m_context;
    GatewayLink& m_link;
    TokenPages& m_tokenPages;
};

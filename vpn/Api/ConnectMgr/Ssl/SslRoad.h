#pragma once

#include <string>

class AttemptContext;
class GatewayLink;
class ReplyLoop;
class TokenPages;

// The SSL road of an attempt up to the gateway: the connect-host notice to the
// agent (or the digest of its last answer), the first request, the reply loop,
// and the new connections the loop asks for (another address, another host,
// another document).
class SslRoad
{
public:
    SslRoad(AttemptContext& context, GatewayLink& link, ReplyLoop& replyLoop, TokenPages& tokenPages);
    SslRoad(const SslRoad&) = delete;
    SslRoad& operator=(const SslRoad&) = delete;

    // True when the attempt went on to the tunnel or ended in an orderly way.
    bool connect(const std::string& host, bool notifyAgent, int aggAuthVersion);

private:
    // A new connection with changed data: another address, another host, another
    // document; the agent is told when the gateway's host changed.
    bool reconnect(const std::string& host, int aggAuthVersion);

    AttemptContext& m_context;
    GatewayLink& m_link;
    ReplyLoop& m_replyLoop;
    TokenPages& m_tokenPages;
};

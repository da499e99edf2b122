#pragma once

#include <string>

class AttemptContext;
class ReplyLoop;
class TokenPages;

// The SSL road of an attempt up to the gateway: the connect-host notice to the
// agent and the digest of its answer, the first request, the reply loop, and the
// new connections the loop asks for (another address, another host, another
// document); the requests to the gateway; and the report of a failed attempt to
// the agent.
class SslRoad
{
public:
    // The wait before a request starts again while the management tunnel ends.
    static constexpr unsigned kMgmtTunnelTerminatingDelayMs = 1000;

    SslRoad(AttemptContext& context, ReplyLoop& replyLoop, TokenPages& tokenPages);
    SslRoad(const SslRoad&) = delete;
    SslRoad& operator=(const SslRoad&) = delete;

    // True when the attempt went on to the tunnel or ended in an orderly way.
    bool connect(const std::string& host, bool notifyAgent, int aggAuthVersion);
    // Tells the agent which gateway the attempt contacts, waits for its answer and
    // processes it; the answer's status.
    [[nodiscard]] long NotifyAgentOfConnectHostCB(const std::string& host, bool determineProxy);
    // The agent's answer to the connect-host notice: the device identity for the
    // gateway, then the conversation's digest of it. CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT
    // without a valid answer.
    [[nodiscard]] long processNotifyAgentConnectResponse(bool determineProxy);
    // The prepared request on the open connection (send) or on a new one; the
    // outcome lives in the attempt's classification. CONNECTMGR_ERROR_NOT_IMPLEMENTED
    // (nothing sent) while the agent's connect-interface request is pending.
    [[nodiscard]] long doConnectIfcConnect(bool send);
    // Reports a failed attempt to the agent by the attempt's failure kind (an
    // unreachable gateway also marks the request failed).
    [[nodiscard]] long HandleConnectFailures(const std::string& hostAddress);
    [[nodiscard]] long notifyAgentConnectFailed(const std::string& hostAddress, bool cancelled);
    void showBackupServerAttemptMsg(const std::string& failedHost, const std::string& backupHost);

private:
    // A new connection with changed data: another address, another host, another
    // document; the agent is told when the gateway's host changed.
    bool reconnect(const std::string& host, int aggAuthVersion);

    AttemptContext& m_context;
    ReplyLoop& m_replyLoop;
    TokenPages& m_tokenPages;
};

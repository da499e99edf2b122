#pragma once

#include <string>

class AttemptContext;
class IConnectMgrAgent;

// The attempt's link to the gateway and what the agent hears of it: the
// connect-host notice with the digest of the agent's answer, the requests of the
// conversation (a new connection or the open one), the report of a failed attempt
// to the agent, and the notices of connection errors and of a backup host tried. Every road uses it; it
// continues no attempt.
class GatewayLink
{
public:
    // The wait before a request starts again while the management tunnel ends.
    static constexpr unsigned kMgmtTunnelTerminatingDelayMs = 1000;

    GatewayLink(AttemptContext& context, IConnectMgrAgent& agent);
    GatewayLink(const GatewayLink&) = delete;
    GatewayLink& operator=(const GatewayLink&) = delete;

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
    // A connection error notice, adapted to the network state and the pop-up setting.
    void showConnectError(const std::string& text, bool captivePortal);
    // The pop-ups of connection errors are suppressed for one run of a browser
    // login's status poll (its failures are asked again): set for the run, shown
    // again when the run (or the login) ends, and forgotten when the run ends.
    void suppressPopupsForSsoPoll();
    void endSsoPollPopupSuppression();
    void forgetSsoPollPopupSuppression();

private:
    AttemptContext& m_context;
    IConnectMgrAgent& m_agent;
    // This run set the pop-up suppression for a browser login's status poll.
    bool m_ssoPollSuppressesPopups = false;
};

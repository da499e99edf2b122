#pragma once

#include <string>

#include "Api/ConnectMgr/Attempt/StepOutcome.h"

class AgentReplies;
class Attempt;
class AttemptCertificates;
class AttemptContext;
class AttemptTimers;
class GroupSelection;
class SsoSession;
class TokenPages;

// The set-up of an attempt for a connect request: the attempt's data from the
// host's profile entry and the preferences (protocol, gateway address,
// certificate pins and candidates, the init document with the request's groups),
// the pre-connect reminder and the delay after a recent failure, before the road
// of the profile entry; and a tunnel group chosen while the attempt runs.
class RequestSetup
{
public:
    RequestSetup(AttemptContext& context, GroupSelection& groups, SsoSession& ssoSession,
                 AttemptCertificates& certificates, TokenPages& tokenPages, AgentReplies& replies,
                 AttemptTimers& timers);
    RequestSetup(const RequestSetup&) = delete;
    RequestSetup& operator=(const RequestSetup&) = delete;

    // Sets the attempt up for host: the SSL or IPsec road of its profile entry
    // next, or failed.
    StepOutcome initiateConnect(Attempt& attempt, const std::string& host, bool newRequest);
    // The attempt's data for host. A preference failure is shown and returned.
    [[nodiscard]] long setConnectionData(const std::string& host);
    // The protocol of the host's profile entry and, for IPsec, its authentication
    // method and IKE identity.
    void setProtocolSettings(const std::string& host);
    // With the preference "ShowPreConnectMessage" "true", the first attempt of the
    // process shows the pre-connect reminder and waits until the user acknowledges it.
    void showPreConnectMessage();
    // True when the attempt must wait kConnectDelayMs first.
    bool connectNeedsDelay(const std::string& host);
    // A tunnel group chosen while the attempt runs: on the IPsec road a new init
    // document to the agent (its status), on the SSL road a new request for the
    // same host.
    StepOutcome setNewTunnelGroup(Attempt& attempt, const std::string& group);
    // Whether attempt takes a tunnel-group change: only with aggregate
    // authentication (logged when not). Any thread.
    static bool takesTunnelGroupChange(Attempt& attempt);

private:
    // The attempt's data starts afresh for host (as far as the request keeps
    // nothing of an earlier attempt); converted is the host of its URL.
    void startAttemptData(const std::string& host, std::string& converted);
    // The gateway's address, the tunnel scope, the pins and the group URL of the
    // host's profile entry.
    void setGatewayOfAttempt(const std::string& host, std::string converted);
    // The init document of the attempt with the request's groups.
    void setInitDocument();
    // The tunnel group of an IPsec attempt: the agent keeps its exchange, and the
    // gateway gets a fresh init document for the group through it.
    [[nodiscard]] long restartIpsecAuthentication(Attempt& attempt, const std::string& group);

    AttemptContext& m_context;
    GroupSelection& m_groups;
    SsoSession& m_ssoSession;
    AttemptCertificates& m_certificates;
    TokenPages& m_tokenPages;
    AgentReplies& m_replies;
    AttemptTimers& m_timers;
};

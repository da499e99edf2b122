#pragma once

#include <string>

#include "Api/Config/HostEnums.h"

class AgentReplies;
class AttemptContext;
class GatewayLink;
class GroupSelection;
class CertificateSteps;
class SsoSession;
class Teardown;
class TokenPages;

// The IPsec (IKEv2) road of an attempt: the agent runs the exchange with the
// gateway; the client tells it the host, hands it the start parameters with the
// host entry's authentication method and IKE identity, and moves on to the backup
// hosts when the agent refuses the host or reports the connection failed. A
// tunnel group chosen during the attempt restarts its authentication through
// the agent; a local enrollment leaves the road for a plain HTTPS exchange.
class IpsecRoad
{
public:
    IpsecRoad(AttemptContext& context, GatewayLink& link, GroupSelection& groups, TokenPages& tokenPages,
              CertificateSteps& certSteps, AgentReplies& replies, SsoSession& ssoSession, Teardown& teardown);
    IpsecRoad(const IpsecRoad&) = delete;
    IpsecRoad& operator=(const IpsecRoad&) = delete;

    // The authentication method of a host entry's "AuthMethodDuringIKENegotiation"
    // text: the IKE and EAP methods by name, aggregate authentication for any other.
    static USER_AUTH_METHOD userAuthMethodFor(const std::string& methodText);
    // Starts an IPsec attempt: tells the agent the host, handles its refusal (the
    // management tunnel still terminating, backup hosts) and hands it the start
    // parameters.
    [[nodiscard]] long connectIkev2(const std::string& host, bool backupHost, bool notifyAgent);
    [[nodiscard]] long connectToNextIkev2BackupHost();
    // Whether the IPsec attempt the agent runs (its start parameters went out) has
    // backup hosts left. Always false for an SSL attempt.
    bool hasIkev2BackupHosts();
    // Moves the IPsec attempt to its next backup host: with queue as an event for
    // the manager's thread (0 once queued, CONNECTMGR_ERROR_UNKNOWN when it cannot
    // be), otherwise at once, with the status of that attempt.
    // CONNECTMGR_ERROR_NO_BACKUP_HOSTS when none is left.
    [[nodiscard]] long AttemptBackupServers(bool queue);
    // A tunnel group chosen during an IPsec attempt: a new init document to the agent.
    [[nodiscard]] long restartIpsecAuthentication(const std::string& group);

private:
    // The agent refused the host or did not answer: the request starts again while
    // the management tunnel ends, a backup host is tried, or the failure is shown.
    [[nodiscard]] long handleRefusal(const std::string& host, long status);
    // The start parameters of the host's profile entry for the agent.
    [[nodiscard]] long sendStartParams(const std::string& host, bool backupHost);

    AttemptContext& m_context;
    GatewayLink& m_link;
    GroupSelection& m_groups;
    TokenPages& m_tokenPages;
    CertificateSteps& m_certSteps;
    AgentReplies& m_replies;
    SsoSession& m_ssoSession;
    Teardown& m_teardown;
};

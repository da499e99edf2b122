#pragma once

#include <string>

#include "Api/Config/HostEnums.h"
#include "Api/ConnectMgr/Attempt/StepOutcome.h"

class Attempt;
class AttemptContext;
class CertificateSteps;
class GatewayLink;
class GroupSelection;
class IConnectMgrAgent;
class TokenPages;

// The IPsec (IKEv2) road of an attempt: the agent runs the exchange with the
// gateway; the client tells it the host, hands it the start parameters with the
// host entry's authentication method and IKE identity, and moves on to the backup
// hosts when the agent refuses the host or reports the connection failed.
class IpsecRoad
{
public:
    IpsecRoad(AttemptContext& context, IConnectMgrAgent& agent, GatewayLink& link, GroupSelection& groups,
              TokenPages& tokenPages, CertificateSteps& certSteps);
    IpsecRoad(const IpsecRoad&) = delete;
    IpsecRoad& operator=(const IpsecRoad&) = delete;

    // The authentication method of a host entry's "AuthMethodDuringIKENegotiation"
    // text: the IKE and EAP methods by name, aggregate authentication for any other.
    static USER_AUTH_METHOD userAuthMethodFor(const std::string& methodText);
    // Starts an IPsec attempt: tells the agent the host and hands it the start
    // parameters (the agent's requests follow); on the agent's refusal the request
    // starts again while the management tunnel ends, the next backup host follows,
    // or it fails with the status shown.
    StepOutcome connectIkev2(Attempt& attempt, const std::string& host, bool backupHost, bool notifyAgent);
    // The attempt moves to the next backup host (there is one).
    StepOutcome connectToNextIkev2BackupHost(Attempt& attempt);
    // The backup host failed with status: reported to the agent, DISCONNECTED.
    void endFailedBackupHost(Attempt& attempt, long status);
    // Whether the IPsec attempt the agent runs (its start parameters went out) has
    // backup hosts left. Always false for an SSL attempt. Asked from the engine's
    // threads: it reads the path the history keeps, not the attempt, which the
    // manager's thread may replace meanwhile.
    bool hasIkev2BackupHosts();

private:
    // The agent refused the host or did not answer: the request starts again while
    // the management tunnel ends, a backup host is tried, or the failure is shown.
    StepOutcome handleRefusal(Attempt& attempt, const std::string& host, long status);
    // The start parameters of the host's profile entry for the agent.
    [[nodiscard]] long sendStartParams(Attempt& attempt, const std::string& host, bool backupHost);

    AttemptContext& m_context;
    IConnectMgrAgent& m_agent;
    GatewayLink& m_link;
    GroupSelection& m_groups;
    TokenPages& m_tokenPages;
    CertificateSteps& m_certSteps;
};

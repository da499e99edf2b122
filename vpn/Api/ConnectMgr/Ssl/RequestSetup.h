#pragma once

#include <string>

class AttemptCertificates;
class AttemptContext;
class GatewayLink;
class GroupSelection;
class IpsecRoad;
class SslRoad;
class SsoSession;
class Teardown;

// The set-up of an attempt for a connect request: the attempt's data from the
// host's profile entry and the preferences (protocol, gateway address,
// certificate pins and candidates, the init document with the request's groups),
// the pre-connect reminder, the delay after a recent failure, the backup hosts,
// the hand-over to the SSL or IPsec road, the report of a failed attempt, and a
// tunnel group chosen while the attempt runs.
class RequestSetup
{
public:
    RequestSetup(AttemptContext& context, GatewayLink& link, GroupSelection& groups, SslRoad& sslRoad,
                 Teardown& teardown, SsoSession& ssoSession, AttemptCertificates& certificates, IpsecRoad& ipsecRoad);
    RequestSetup(const RequestSetup&) = delete;
    RequestSetup& operator=(const RequestSetup&) = delete;

    // Sets the attempt up for host and starts it on the road of its profile entry;
    // a failure is reported (reportFailedAttempt) and gives CONNECTMGR_ERROR_UNEXPECTED.
    [[nodiscard]] long initiateConnect(const std::string& host, bool newRequest);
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
    // The backup hosts of the request: the host entry's, else the profile's, then
    // up to four hosts of the last headend selection after the chosen one.
    void setBackupHostList(const std::string& host);
    // A tunnel group chosen while the attempt runs: on the IPsec road a new init
    // document to the agent, on the SSL road a new request for the same host.
    [[nodiscard]] long setNewTunnelGroup(const std::string& group);

private:
    // The attempt's data starts afresh for host (as far as the request keeps
    // nothing of an earlier attempt); converted is the host of its URL.
    void startAttemptData(const std::string& host, std::string& converted);
    // The gateway's address, the tunnel scope, the pins and the group URL of the
    // host's profile entry.
    void setGatewayOfAttempt(const std::string& host, std::string converted);
    // The init document of the attempt with the request's groups.
    void setInitDocument();

    AttemptContext& m_context;
    GatewayLink& m_link;
    GroupSelection& m_groups;
    SslRoad& m_sslRoad;
    Teardown& m_teardown;
    SsoSession& m_ssoSession;
    AttemptCertificates& m_certificates;
    IpsecRoad& m_ipsecRoad;
};

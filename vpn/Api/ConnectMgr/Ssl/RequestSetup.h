#pragma once

#include <string>

class AttemptCertificates;
class AttemptContext;
class CancelAndLogout;
class GatewayLink;
class IpsecRoad;
class SslRoad;
class SsoSession;

// The set-up of an attempt for a connect request: the attempt's data from the
// host's profile entry and the preferences (protocol, gateway address,
// certificate pins and candidates, the init document with the request's groups),
// the pre-connect reminder, the delay after a recent failure, the backup hosts,
// the hand-over to the SSL or IPsec road, the report of a failed attempt, and a
// tunnel group chosen while the attempt runs.
class RequestSetup
{
public:
    RequestSetup(AttemptContext& context, GatewayLink& link, SslRoad& sslRoad, CancelAndLogout& cancel,
                 SsoSession& ssoSession, AttemptCertificates& certificates, IpsecRoad& ipsecRoad);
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
    // Host, port and path (unless "/") of the attempt's URL.
    void getConvertedHost(std::string& out);
    // With the preference "ShowPreConnectMessage" "true", the first attempt of the
    // process shows the pre-connect reminder and waits until the user acknowledges it.
    void showPreConnectMessage();
    // True when the attempt must wait kConnectDelayMs first.
    bool connectNeedsDelay(const std::string& host);
    // The backup hosts of the request: the host entry's, else the profile's, then
    // up to four hosts of the last headend selection after the chosen one.
    void setBackupHostList(const std::string& host);
    // The group and group-access text of the init document: the requested group
    // (remembered, or the cached one), else the user's default group with the
    // attempt's URL (SSL) or the host entry's user group as group access.
    void getGroupInfo(std::string& group, std::string& groupAccess, bool useCachedGroup);
    // A tunnel group chosen while the attempt runs: on the IPsec road a new init
    // document to the agent, on the SSL road a new request for the same host.
    [[nodiscard]] long setNewTunnelGroup(const std::string& group);
    // The end of a failed attempt: the failure recorded, the agent told, the
    // Always On proxy notices and DISCONNECTED.
    void reportFailedAttempt(const std::string& host);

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
    SslRoad& m_sslRoad;
    CancelAndLogout& m_cancel;
    SsoSession& m_ssoSession;
    AttemptCertificates& m_certificates;
    IpsecRoad& m_ipsecRoad;
};

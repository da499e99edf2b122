#pragma once

#include <string>

class CertObj;
class ConnectIfcData;
class ConnectPromptInfo;
class ICertDecisionHost;

// The connection engine's questions about the profile's certificate-enrollment
// settings: whether the host being connected needs an enrolled certificate,
// whether automatic enrollment runs for it, whether the prompt offers manual
// enrollment, and whether the user is warned that the client certificate is
// about to expire. Missing settings answer every question with false and keep
// every warning silent. A short-lived object over the attempt's state.
class CertEnrollmentDecisions
{
public:
    // clientCertAuthFailed: no usable client certificate was left in this attempt.
    CertEnrollmentDecisions(ICertDecisionHost& host, ConnectIfcData& connectIfcData, bool clientCertAuthFailed);

    // Certificate authentication failed and the connect host's settings have SCEP
    // data; never for the management tunnel.
    bool needsCertEnrollment();
    // needsCertEnrollment, and the connect host (its address, with "/" and the user
    // group when one applies) is the automatic-enrollment host; ignoring case. With
    // resetDefaultGroup a true answer empties the user's default group.
    bool ShouldAutoSCEPEnroll(bool resetDefaultGroup);
    // Offers the "get certificate" button when host's settings have SCEP data and ask for it.
    void updateConnectPromptForManualSCEP(const std::string& host, ConnectPromptInfo& prompt);
    // days: the certificate's days to expiry. True when the default host's
    // expiration threshold is at least days; false for an expired certificate.
    bool isCertExpiringWithinThreshold(CertObj* cert, long& days);
    // The gateway asked for a client certificate, the attempt holds one that did not
    // fail, and it is expiring within the threshold.
    bool displayGetCertFromExpirationThreshold();
    // "Your VPN client certificate will expire in N days." when the certificate is
    // expiring within the threshold and enrollment (SCEP) will not renew it.
    void warnClientCertExpiry(CertObj* cert);

private:
    ICertDecisionHost& m_host;
    ConnectIfcData& m_connectIfcData;
    bool m_clientCertAuthFailed;
};

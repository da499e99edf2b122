#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/ClientCertSelection.h"
#include "Api/Certificates/MultiCertAuth.h"
#include "Api/Certificates/ServerCertTrust.h"
#include "CommonCrypt/Certificates/CertTypes.h"

class AggAuth;
class CertObj;
class ConnectIfcData;
class ConnectPromptInfo;
class HostProfile;
class ICertDecisionHost;
class ICertSigningReplies;
class LocalRequest;

// The certificates of one connection manager's attempts: its access to the
// stores (ApiCert, which opens them when the manager is built and keeps them for
// the manager's life) and the decisions on them,
// run for the current attempt's data and local request, which the host gives on
// each use: the server-certificate trust, the client-certificate candidates and
// their choice, the multiple-certificate signing, the enrollment offers and
// expiry warnings. The decisions reach the engine and the user through the host.
class AttemptCertificates
{
public:
    explicit AttemptCertificates(ICertDecisionHost& host);
    AttemptCertificates(const AttemptCertificates&) = delete;
    AttemptCertificates& operator=(const AttemptCertificates&) = delete;

    ApiCert& apiCert() { return m_apiCert; }
    ClientCertSelection& selection() { return m_selection; }

    // The decision on a gateway certificate the stores do not trust: refused, or
    // put to the user; 0 accepts it for this attempt.
    long OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                     const std::vector<unsigned char>& der);

    // Lists the host's candidate client certificates for a fresh attempt and
    // forgets an earlier attempt's certificate failure.
    void resetCertRegistration(const std::string& host);
    // Chooses the client certificate the attempt offers in its first handshake.
    void preselectClientCert();
    // The host entry's certificate pins become the attempt's when enabled.
    void setConnectionDataCertificatePins(const HostProfile& hostEntry);
    // The candidates still to be tried, in order, and their replacement.
    const std::list<CertObj*>& getClientCertList();
    void setClientCertList(const std::list<CertObj*>& candidates);
    // The next candidate inside its validity period; with remove, it and the
    // expired ones before it leave the list. Null when none is left.
    CertObj* nextClientCert(bool remove);
    CertObj* getNextClientCert() { return nextClientCert(true); }
    // Whether no usable client certificate was left in this attempt.
    bool isClientCertAuthFailed();
    void setClientCertAuthFailed(bool failed);
    // The gateway asked for a TLS client certificate: the next candidate becomes
    // the attempt's and the request is repeated; with none left the failure is
    // reported and, with aggregate authentication, the client-certificate-failure
    // document becomes the next request. False ends the attempt (a second failure).
    bool getCertForSslProtocol(ConnectPromptInfo& prompt);
    // The IPsec road's client certificate: the next valid candidate becomes the
    // attempt's. False when no candidate is left.
    bool getCertForIpsecProtocol();
    // The second certificate of multiple-certificate authentication, or null.
    CertObj* getNextAggAuthClientCert();
    // No usable certificate is left (see ClientCertSelection::certAuthHasFailed);
    // true when the client-certificate-failure document is to be sent.
    bool certAuthHasFailed(ConnectPromptInfo& prompt);
    // The client-certificate-failure document becomes the next request, on a new
    // connection.
    void sendCertFailDocument();

    // The gateway's multiple-certificate request (its text is what is signed);
    // false when it offers no usable hash algorithm.
    bool setMultiClientCertRequestMessageData(const std::string& request, const std::list<std::string>& hashAlgorithms);
    // The multiple-certificate auth-reply: the TLS certificate's block and the
    // second certificate's with its signature of the request.
    [[nodiscard]] long createMultiCertAuthReplyXML(CertObj* second, std::string& out);
    // Signs the agent's pending data with the request's certificate and answers the
    // agent through replies; see MultiCertAuth::handleCertSigningRequest.
    [[nodiscard]] long handleCertSigningRequest(MultiCertAuth::SigningRequest& request, ICertSigningReplies& replies);

    // Whether automatic certificate enrollment follows this connection.
    bool ShouldAutoSCEPEnroll(bool resetDefaultGroup);
    // Warns the user when the certificate (by default the attempt's TLS
    // certificate, after a successful authentication) expires within the
    // profile's threshold.
    void warnClientCertExpiry();
    void warnClientCertExpiry(CertObj& cert);
    // The manual-enrollment offer in the prompt.
    void offerManualEnrollment(ConnectPromptInfo& prompt);
    // A form after login offers manual certificate enrollment when the attempt's
    // client certificate expires within the profile's threshold or its
    // authentication failed.
    void offerEnrollmentForExpiringOrFailedCert(ConnectPromptInfo& prompt);

private:
    ICertDecisionHost& m_host;
    ApiCert m_apiCert;
    ServerCertTrust m_trust;
    ClientCertSelection m_selection;
    MultiCertAuth m_multi;
};

#pragma once

#include <list>
#include <memory>
#include <string>

#include "Api/Certificates/CertObj.h"

class ApiCert;
class ConnectIfcData;
class ConnectPromptInfo;
class HostProfile;
class ICertDecisionHost;
class LocalRequest;
class UserPreferences;

// The client certificates of a connection attempt: the candidates that may
// authenticate the user to the gateway, in the order they are tried, handed out
// one at a time (the TLS certificate, the second certificate of
// multiple-certificate authentication, the IPsec certificate); the report when
// none is left; and the certificate-password prompts with the import of a
// PKCS#12 certificate the gateway returned after a local enrollment request.
//
// The CertObj objects belong to the ApiCert listing; the candidate list borrows
// them until the next listing. Runs on the connection manager's thread.
class ClientCertSelection
{
public:
    // The key-usage and extended-key-usage criteria without a CertificateMatch section.
    static const char* const kDefaultKeyUsage;
    static const char* const kDefaultExtKeyUsage;

    ClientCertSelection(ICertDecisionHost& host, ApiCert& apiCert);

    // Lists the candidates for host (its certificate-match criteria, the
    // "CertificateStoreLinux" stores) and replaces the list; unchanged without a
    // preference manager.
    void resetCertRegistration(const std::string& host);
    // The host entry's certificate pins, then its settings' pins, when its settings
    // enable "CertificatePinning".
    void setConnectionDataCertificatePins(const HostProfile& hostEntry);

    // Copies list and sorts it in candidate order (stable).
    void setClientCertList(const std::list<CertObj*>& list);
    const std::list<CertObj*>& getClientCertList() const { return m_clientCerts; }
    // Chooses the certificate a new attempt offers in its first handshake: the
    // remembered one unless a valid machine certificate is available, the
    // remembered second certificates from user stores as the signing certificate,
    // else the first valid candidate (remembered from now on). The choice, or none,
    // becomes the attempt's client certificate; the list keeps its entries unless
    // the first candidate had expired (see nextClientCert).
    void preselectClientCert();
    // The next candidate inside its validity period. With remove, that candidate and
    // every expired one before it leave the list. Without, a valid first candidate
    // stays; an expired first candidate leaves the list, and so does every one
    // looked at after it, the valid one found included.
    CertObj* nextClientCert(bool remove);
    CertObj* peekNextClientCert() { return nextClientCert(false); }
    // Machine-store certificates first, a software one before a smart-card one;
    // otherwise the listing's order.
    static bool clientCertOrder(CertObj* first, CertObj* second);

    // After the gateway asked for a TLS client certificate: records the last VPN
    // error, takes the next candidate as the attempt's certificate and asks the
    // response loop to repeat the request; with no candidate left, certAuthHasFailed.
    // True when the caller must send the client-certificate-failure document.
    bool getCertForSslProtocol(ConnectPromptInfo& prompt);
    // The second certificate of multiple-certificate authentication, or null.
    CertObj* getNextAggAuthClientCert();
    // The IPsec path's certificate: the next candidate, kept at the front of the list.
    void getCertForIpsecProtocol();
    // No usable certificate is left: flags, remembered thumbprints cleared, the
    // manual-enrollment offer, the notice. True when the caller must send the
    // client-certificate-failure document (aggregate authentication over SSL) and
    // repeat the request.
    bool certAuthHasFailed(ConnectPromptInfo& prompt);
    bool isClientCertAuthFailed() const { return m_clientCertAuthFailed; }
    void setClientCertAuthFailed(bool failed) { m_clientCertAuthFailed = failed; }

    // Replaces request by a certificate-password request and shows its prompt.
    void promptForCertPassword(std::unique_ptr<LocalRequest>& request);
    static void promptForCertPassword(ICertDecisionHost& host, ConnectIfcData& connectIfcData,
                                      std::unique_ptr<LocalRequest>& request);
    // The certificate-store password prompt, or with import the PKCS#12 password prompt.
    static ConnectPromptInfo getCertPasswordRequestPrompts(bool import);
    // Imports the PKCS#12 reply of request. fromManualImport: the user's own import
    // (only a request of the enrollment type); otherwise the gateway's reply, after
    // which the connection starts again with the new certificate. A wrong password
    // shows the password prompt, and after a refused answer an error notice before
    // it; the request is kept for the next answer. True when the import goes on
    // (done, or its password prompt shown); false when there was
    // nothing to import, it failed (the request is then gone) or the new connection
    // could not start.
    bool processCertImport(std::unique_ptr<LocalRequest>& request, bool fromManualImport);

private:
    // Stores the thumbprint as the user's remembered client certificate.
    void rememberThumbprint(CertObj* cert);
    // The remembered client certificate, valid and moved to the front, or null.
    CertObj* rememberedClientCert(UserPreferences& user);
    // The remembered second certificates from user stores become the signing certificate.
    void preselectAggAuthClientCert(UserPreferences& user);
    // Moves cert to position (0 the front, 1 the second place) of the list.
    void moveClientCert(CertObj* cert, std::size_t position);

    ICertDecisionHost& m_host;
    ApiCert& m_apiCert;
    std::list<CertObj*> m_clientCerts;
    // The certificate of the last successful PKCS#12 import, the attempt's client
    // certificate until the next import.
    std::unique_ptr<CertObj> m_pImportedCert;
    bool m_clientCertAuthFailed = false;
};

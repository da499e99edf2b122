#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

class CCertHelper;
class CTransport;

// The decision on the gateway's server certificate in one TLS handshake, for the
// transport's PeerCertVerifyCB. The certificate helper verifies the chain over the
// stores the local policy allows, with the transport's pins, for the host of its
// origin URL. A failure the user may still accept is refused under always-on or
// strict trust, else put to the owner's callback (ITransportCB); without one it is
// refused. The transport keeps the certificate object, the confirm reasons and the
// thumbprint. Its log lines are PeerCertVerifyCB's.
class CServerCertCheck
{
public:
    // The check's transport is only used during Run, on the handshake's thread.
    explicit CServerCertCheck(CTransport& transport) : m_transport(transport) {}

    // True when the certificate is accepted. error receives the status the
    // transport keeps for SendRequest: 0 after an acceptance, else why it was refused.
    bool Run(X509_STORE_CTX* storeContext, const std::string& userName, long& error);

private:
    // Opens the peer's certificate from its DER (der receives it) through the
    // helper and hands it to the transport.
    [[nodiscard]] long openCertificate(CCertHelper& helper, X509_STORE_CTX* storeContext,
                                       std::vector<unsigned char>& der);
    // The decision on a verification that did not accept outright.
    bool decide(long& error, unsigned reasons, const std::string& host, const std::vector<unsigned char>& der);

    CTransport& m_transport;
};

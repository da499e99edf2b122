// The certificate callbacks while the build has no certificate helper: no server
// certificate can be judged, so every one is refused, and no client certificate
// is offered.
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "Common/Http/TransportStatusCodes.h"

EVP_PKEY_METHOD* CTransportCurlStatic::sm_pPKeyMethod = nullptr;

// No certificate object is ever made here.
void CTransport::CertificateDeleter::operator()(CCertificate*) const {}

void CTransportCurlStatic::readClientSignCapabilities(std::string& clientSignatureAlgorithms)
{
    clientSignatureAlgorithms.clear();
}

int CTransportCurlStatic::PeerCertVerifyCB(X509_STORE_CTX*, void* object)
{
    auto* transport = static_cast<CTransportCurlStatic*>(object);
    VQC_LOG_DEBUG('E', "No certificate helper: server certificate refused");
    if (transport != nullptr)
    {
        transport->m_storedCertError = CTRANSPORT_ERROR_PEER_CERT;
    }
    return 0;
}

int CTransportCurlStatic::ClientCertRequestCB(SSL* ssl, X509**, EVP_PKEY**)
{
    auto* transport = static_cast<CTransportCurlStatic*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), sm_iSSLCTX_idx));
    if (transport != nullptr)
    {
        transport->SetClientAuthCertNeeded();
    }
    return 0;
}

int CTransportCurlStatic::EVPSignInitCB(EVP_PKEY_CTX*)
{
    return 0;
}

int CTransportCurlStatic::EVPSignCB(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t)
{
    return 0;
}

void CTransportCurlStatic::removeSigningMethod() {}

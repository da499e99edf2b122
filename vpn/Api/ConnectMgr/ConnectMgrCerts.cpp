#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/ConnectMgr/ConnectMgr.h"

bool ConnectMgr::ShouldAutoSCEPEnroll(bool resetDefaultGroup)
{
    return m_certificates.ShouldAutoSCEPEnroll(resetDefaultGroup);
}

long ConnectMgr::OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                             const std::vector<unsigned char>& der)
{
    return m_certificates.OnPeerCertVerificationError(host, reasons, der);
}

void ConnectMgr::setEnrollClientCert(std::unique_ptr<CertObj> cert)
{
    // This platform has no further use for the enrolled certificate: the next
    // listing finds it in its store.
    cert.reset();
}

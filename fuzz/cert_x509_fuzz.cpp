// Feeds arbitrary bytes to the certificate parser and to what a server
// verification reads from a certificate: properties, names, the hidden-NUL test,
// the usage policy, the server-name check and the profile match rules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/Certificates/CSubjectAltName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    long status = 0;
    COpenSSLCertificate cert(status);
    if (cert.Open(static_cast<unsigned int>(size), data) != 0)
    {
        return 0;
    }
    CERT_PROPERTIES* props = nullptr;
    (void)cert.GetProperties(props);
    if (props != nullptr)
    {
        (void)cert.FreeProperties(props);
    }
    CERT_ENTRY* entry = nullptr;
    if (cert.GetEntry(entry) == 0)
    {
        delete entry;
    }
    (void)cert.AnalyzeForSecurityThreat();
    (void)cert.VerifyUsagePolicy(CERT_CONTEXT_SERVER);
    (void)cert.VerifyUsagePolicy(CERT_CONTEXT_IPSEC);
    unsigned int reasons = 0;
    (void)cert.IsFIPSCompliant(reasons);
    X509* x = cert.GetX509Cert();
    (void)COpenSSLCertUtils::VerifyCertName(x, "gw.corp.example");
    (void)COpenSSLCertUtils::VerifyCertName(x, "10.1.2.3");
    (void)COpenSSLCertUtils::VerifyCertDate(x);
    (void)cert.VerifyDistName("CN=alice,ISSUER-O!*x,OU=^a");
    (void)cert.VerifyTemplateIdentifier("User=,1.3.6.1.4.1.311.21.8>");
    (void)cert.VerifyKeyUsage("8,6");
    (void)cert.VerifyExtKeyUsage("serverAuth,1.2.3");
    std::string pin;
    std::string names;
    (void)cert.VerifyCertificatePinPolicy({"00"}, pin, names);
    std::list<std::string> urls;
    (void)COpenSSLCertUtils::GetOCSPExtensions(x, urls);
    (void)cert.GetDetailStrings(0xFFF);
    return 0;
}

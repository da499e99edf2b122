#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Api/Model/CertConfirmReason.h"
#include "Common/Http/ITransportCB.h"

class ApiCert;
class ICertDecisionHost;

// The decision on a gateway certificate that the certificate stores do not
// trust, on behalf of the running connection attempt: refused outright, refused
// with the "blocked" notice, accepted because it was accepted (or imported)
// before, or put to the user with the offer to import it into the
// server-certificate store. The HTTPS transport asks it through ITransportCB; the
// agent's server-certificate question on the IPsec path asks the same operation.
//
// Runs on the thread that drives the request and blocks it while the user answers.
class ServerCertTrust : public ITransportCB
{
public:
    // Reasons that end the decision with a refusal: revoked, malformed, not FIPS
    // compliant, explicitly distrusted, pin failure and the untexted fatal bits.
    static constexpr std::uint32_t kUnrecoverableReasons = 0x3F5C0;
    // Reasons under which the import is not offered (all but "untrusted source").
    static constexpr std::uint32_t kImportBlockingReasons = 0xFFFC0A2F;

    ServerCertTrust(ICertDecisionHost& host, ApiCert& apiCert);

    // 0 accepts the certificate for this connection (and records its SHA-1
    // thumbprint in the attempt); CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED when
    // no one may accept it, CERTIFICATE_ERROR_USER_DECLINED_UNTRUSTED_CERT_ACCEPTANCE
    // when blocked or declined, else the failing call's status.
    long OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                     const std::vector<unsigned char>& der) override;
    // The blocked-server notice; a yes stores "BlockUntrustedServers" "false" in the
    // user's preference file (for the next verification).
    [[nodiscard]] long showServerCertBlockedError(const std::string& host);
    [[nodiscard]] long importServerCert(std::vector<unsigned char> der);

    // The public values of the set reason bits, in ascending bit order; bits
    // without a value are dropped.
    static std::list<CertConfirmReason> GetCertConfirmReasonEnums(unsigned int reasons);
    static const std::map<std::uint32_t, CertConfirmReason>& createCertConfirmEnumMap();

private:
    // Reason texts to the user; whether accepted and whether import was chosen.
    [[nodiscard]] long askUserVerifyCert(const std::string& host, std::uint32_t reasons, bool importOffered,
                                         bool& accepted, bool& importChosen);

    ICertDecisionHost& m_host;
    ApiCert& m_apiCert;
};

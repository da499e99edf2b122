#pragma once

#include <vector>

class CCertificateInfoTlv;

// The answers to the agent's certificate-signing request: the signature with the
// certificate's description, or the failure status.
class ICertSigningReplies
{
public:
    virtual ~ICertSigningReplies() = default;

    [[nodiscard]] virtual long sendCertSigningResponseToAgent(const std::vector<unsigned char>& signature,
                                                              const CCertificateInfoTlv& info) = 0;
    [[nodiscard]] virtual long sendCertSigningFailureResponseToAgent(long status) = 0;
};

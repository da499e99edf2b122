#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the owner of a transport is asked when the server certificate is not simply
// trusted but could be accepted (a confirmable reason, no fatal one).
class ITransportCB
{
public:
    virtual ~ITransportCB() = default;

    // host: the name the certificate was checked against; reasons: the confirm-reason
    // bits; der: the certificate. 0 accepts the certificate for this connection;
    // any other value refuses it and becomes the request's certificate error.
    virtual long OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                             const std::vector<unsigned char>& der) = 0;
};

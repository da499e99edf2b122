#pragma once

#include <string>

// One trusted HTTPS server of trusted-network detection, as the profile lists it.
struct TrustedHttpsHost
{
    std::string m_address;
    std::string m_port;
    std::string m_certificateHash;

    static const std::string Address;
    static const std::string Port;
    static const std::string CertificateHash;
    static const std::string TrustedHttpsServer;
};

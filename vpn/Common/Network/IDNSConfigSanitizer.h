#pragma once

#include <string>
#include <vector>

#include "Common/Foundation/IP/CIPAddr.h"

// Corrects a DNS configuration that CNetInterface took from the resolver for one
// interface (never one that NetworkManager gave). A non-zero status is returned
// by the query that asked.
class IDNSConfigSanitizer
{
public:
    [[nodiscard]] virtual long SanitizeInterfaceGlobalDNSConfig(const std::string& interfaceName,
                                                                std::vector<CIPAddr>& servers, std::string& domain) = 0;
    virtual ~IDNSConfigSanitizer() = default;
};

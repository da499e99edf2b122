#pragma once

#include <string>

#include "AgentEnums.h"

// What the agent needs to build the tunnel of an authenticated SSL attempt.
// The session cookie is the gateway session's secret: Clear() zero-fills it
// before the text is emptied, and the destructor clears the record.
struct StartParams
{
    std::string profileName;
    ConnectProtocolType vpnType = static_cast<ConnectProtocolType>(0);
    std::string gatewayUrl;
    std::string primaryAddress;
    std::string secondaryAddress;
    std::string invokedByCode;
    std::string sessionCookie;
    std::string modules;
    // The server-certificate thumbprint as the gateway's configuration names it.
    std::string serverCertHash;
    std::string proxyString;
    std::string friendlyHostName;

    StartParams() = default;
    StartParams(const StartParams&) = delete;
    StartParams& operator=(const StartParams&) = delete;
    ~StartParams() { Clear(); }

    // Zero-fills the session cookie, then empties every field but the friendly
    // host name.
    void Clear()
    {
        sessionCookie.replace(0, sessionCookie.size(), sessionCookie.size(), '\0');
        for (std::string* field : {&profileName, &gatewayUrl, &primaryAddress, &secondaryAddress, &invokedByCode,
                                   &sessionCookie, &modules, &serverCertHash, &proxyString})
        {
            field->clear();
        }
        vpnType = static_cast<ConnectProtocolType>(0);
    }
};

#pragma once

#include <cstdint>

// What the HTTP transport reads of the client's settings. The transport sits below
// the configuration: its owner hands it an implementation (the gateway
// conversation's reads the preference manager and the local policy), which it asks
// when the answer is needed. One thread at a time, the transport's.
class ITransportSettings
{
public:
    // The local-policy settings that judge a server certificate.
    struct ServerCertPolicy
    {
        // The server certificate is judged against the machine's file store alone.
        bool restrictServerStore = false;
        // Certificate-store bits (CertStoreTypes.h) the policy excludes.
        std::uint32_t excludedStores = 0;
        bool ocspRevocation = false;
        // Strict certificate trust, or the restriction to the machine's store.
        bool strictTrust = false;
    };

    virtual ~ITransportSettings() = default;

    // A fresh reading of the local policy; PREFERENCEMGR_ERROR_NO_INSTANCE without
    // a preference manager, the reading's failure otherwise (policy untouched).
    [[nodiscard]] virtual long GetServerCertPolicy(ServerCertPolicy& policy) = 0;
    // True only when the preferences AutomaticVPNPolicy and AlwaysOn are both enabled.
    virtual bool IsAlwaysOnEnabled() = 0;
    // Whether the preference AuthenticationTimeout is available (its attribute
    // Available); a preference that cannot be read gives a non-zero status.
    [[nodiscard]] virtual long IsAuthenticationTimeoutAvailable(bool& available) = 0;
};

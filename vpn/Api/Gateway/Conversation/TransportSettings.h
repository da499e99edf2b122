#pragma once

#include "Common/Http/ITransportSettings.h"

// The client's settings as the HTTP transport reads them: the local policy and the
// preferences, through the preference manager of the moment (each question
// acquires it anew, so a transport made before the manager sees no settings).
// Stateless; the gateway conversation hands one to each transport it makes.
class TransportSettings : public ITransportSettings
{
public:
    [[nodiscard]] long GetServerCertPolicy(ServerCertPolicy& policy) override;
    bool IsAlwaysOnEnabled() override;
    [[nodiscard]] long IsAuthenticationTimeoutAvailable(bool& available) override;
};

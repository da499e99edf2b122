#pragma once

class CStartParameters;
struct StartParams;

// The STARTPARMS message of an authenticated attempt, filled from its start
// parameters: the profile, the gateway and its addresses, the session cookie, the
// configuration modules, the server certificate's thumbprint, the proxy with its
// enciphered credentials, the certificates, the IPsec authentication, and the
// process id and desktop added here. Empty optional values add nothing.
class StartParamsMessage
{
public:
    // 0, or the status of the first attribute that could not be set (logged under
    // the operation given).
    [[nodiscard]] static long fill(CStartParameters& message, const StartParams& params, const char* function);
};

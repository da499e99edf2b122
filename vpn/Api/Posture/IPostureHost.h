#pragma once

#include <memory>
#include <string>

#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"

class IPostureGateway;
class IVerifyFileSignature;

// What the posture and downloader launches ask of the connection manager that
// owns them: notices for the user, the engine's operating modes, the attempt's
// gateway conversation, a signature checker for downloaded code and the client
// certificate's thumbprint. Called from the manager's thread, and notice() also
// from the posture library's callback thread.
class IPostureHost
{
public:
    virtual ~IPostureHost() = default;

    virtual void notice(const std::string& text, MessageType type) = 0;
    virtual bool isOperatingMode(OperatingMode mode) = 0;
    // The attempt's gateway conversation; null when there is none.
    virtual IPostureGateway* getPostureGateway() = 0;
    // A new checker of embedded code signatures (the collective verifier); null,
    // with status set, when none can be made.
    virtual std::unique_ptr<IVerifyFileSignature> createFileVerifier(long& status) = 0;
    // The SHA-1 thumbprint (hex) of the attempt's client certificate; empty when
    // the attempt uses none.
    virtual std::string getClientCertThumbprint() = 0;
};

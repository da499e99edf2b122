#pragma once

#include <string>

#include "AgentEnums.h"

class CCertificateInfoTlv;
class CertObj;
class CIpcMessage;

// What the downloader-arguments reply reads of the connection manager, the
// gateway conversation and the agent model besides the attempt's data, and how
// it reaches the agent. Called on the API IPC thread.
class IDnldrArgsSource
{
public:
    // The session of an attempt that uses aggregate authentication.
    struct AggAuthSession
    {
        std::string configXml;
        std::string sessionToken;
        std::string sessionId;
    };
    // What the agent's authentication-complete request left for an IPsec attempt.
    struct IpsecSession
    {
        std::string sessionToken;
        std::string profileUri;
        std::string profileHash;
    };
    // The configuration cookie's values ("bu", "sh", "m", "fu", "fh", "lu"); empty when absent.
    struct ConfigCookieValues
    {
        std::string baseUri;
        std::string serverCertHash;
        std::string optionalModules;
        std::string profileUri;
        std::string profileHash;
        std::string l10nUri;
    };

    virtual ~IDnldrArgsSource() = default;

    virtual AggAuthSession getAggAuthSession() = 0;
    // The base URL of the aggregate-authentication configuration.
    virtual std::string getBaseURLFromAggConfig() = 0;
    // The attempt's path: 2 SSL, 3 IPsec, anything else none.
    virtual int getConnectionType() = 0;
    virtual IpsecSession getIpsecSession() = 0;
    virtual std::string getAlternativeProfileName() = 0;
    virtual std::string getConnectHost() = 0;
    [[nodiscard]] virtual long parseConfigCookie(const std::string& cookie, ConfigCookieValues& values) = 0;
    // The agent's tunnel state as last reported.
    virtual STATE getCurrentState() = 0;
    // A certificate's information, with its PKCS#7 chain when asked.
    [[nodiscard]] virtual long getCertificateInfo(CertObj& certificate, bool withChain, CCertificateInfoTlv& info) = 0;
    [[nodiscard]] virtual long sendIpcMessageToAgent(const CIpcMessage& message) = 0;
};

#pragma once

#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Common/TLV/CCertificateInfoTlv.h"

// What the agent needs to build the tunnel of an authenticated SSL attempt.
// The session cookie is the gateway session's secret: Clear() zero-fills it
// before the text is emptied, and the destructor clears the record.
struct StartParams
{
    std::string profileName;
    ConnectProtocolType vpnType = PROTOCOL_TYPE_UNKNOWN;
    std::string gatewayUrl;
    std::string primaryAddress;
    std::string secondaryAddress;
    std::string invokedByCode;
    std::string sessionCookie;
    std::string modules;
    // The server-certificate thumbprint as the gateway's configuration names it.
    std::string serverCertHash;
    std::string proxyString;
    // The attempt's proxy: server, realm, the message of its credential prompt
    // and its ProxyType (0 without a proxy). Its credentials only as the proxy
    // record holds them, enciphered with the key shared with the agent; empty
    // when the record has none.
    std::string proxyHost;
    std::string proxyPort;
    std::string proxyRealm;
    std::string proxyMessage;
    unsigned short proxyType = 0;
    std::vector<unsigned char> encryptedProxyUser;
    std::vector<unsigned char> encryptedProxyPassword;
    std::vector<unsigned char> encryptedProxyAuthority;
    // The client-authentication certificate of the attempt and, after a
    // multiple-certificate request, the second certificate; empty records without.
    CCertificateInfoTlv certificateInfo;
    CCertificateInfoTlv aggAuthCertificateInfo;
    std::string friendlyHostName;
    // IPsec attempts: the authentication method (0 for none) and the IKE identity.
    int userAuthMethod = 0;
    std::string ikeIdentity;

    StartParams() = default;
    StartParams(const StartParams&) = delete;
    StartParams& operator=(const StartParams&) = delete;
    ~StartParams() { Clear(); }

    // Zero-fills the session cookie, then empties every field but the friendly
    // host name.
    void Clear()
    {
        for (std::string* field : {&proxyHost, &proxyPort, &proxyRealm, &proxyMessage})
        {
            field->clear();
        }
        proxyType = 0;
        for (std::vector<unsigned char>* field :
             {&encryptedProxyUser, &encryptedProxyPassword, &encryptedProxyAuthority})
        {
            field->clear();
        }
        certificateInfo.Clear();
        aggAuthCertificateInfo.Clear();
        sessionCookie.replace(0, sessionCookie.size(), sessionCookie.size(), '\0');
        for (std::string* field : {&profileName, &gatewayUrl, &primaryAddress, &secondaryAddress, &invokedByCode,
                                   &sessionCookie, &modules, &serverCertHash, &proxyString, &ikeIdentity})
        {
            field->clear();
        }
        vpnType = PROTOCOL_TYPE_UNKNOWN;
        userAuthMethod = 0;
    }
};

#pragma once

#include <string>

#include "Common/IPC/CIPCTLV.h"

// PROXYAUTH (id 6, type 12): the agent asks for the credentials of a proxy; the
// reply carries them as the ciphertext the API's proxy settings hold in memory.
class CProxyAuthentication : public CIPCTLV
{
public:
    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_SERVER_NAME = 1,
        ATTR_REALM = 2,
        ATTR_SCHEME = 3,
        ATTR_EN_PRINCIPAL = 4,
        ATTR_EN_PASSWORD = 5,
        ATTR_EN_AUTHORITY = 6,
        ATTR_ERROR_MESSAGE = 7,
        ATTR_SG_DOMAIN_NAME = 8
    };

    CProxyAuthentication(long& status, IIpcResponseCB* responseCB);
    CProxyAuthentication(long& status, const CIpcResponseInfo& info);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 6 and type 12.
    CProxyAuthentication(long& status, const CIpcMessage& message);

    [[nodiscard]] long SetServerName(const std::string& name);
    [[nodiscard]] long GetServerName(std::string& name) const;
    [[nodiscard]] long SetRealm(const std::string& realm);
    [[nodiscard]] long GetRealm(std::string& realm) const;
    [[nodiscard]] long SetScheme(const std::string& scheme);
    [[nodiscard]] long GetScheme(std::string& scheme) const;
    [[nodiscard]] long SetErrorMessage(const std::string& message);
    [[nodiscard]] long GetErrorMessage(std::string& message) const;
    [[nodiscard]] long SetSGDomainName(const std::string& name);
    [[nodiscard]] long GetSGDomainName(std::string& name) const;

    // Enciphered credentials: TLV_ERROR_BAD_PARAMETER for no data or length 0;
    // the length is taken as 16 bits. The getters copy into buffer (capacity in
    // length) and set length to the stored length, TLV_ERROR_INSUFFICIENT_BUFFER
    // with the needed length when it does not fit.
    [[nodiscard]] long SetEnPrincipal(const unsigned char* data, unsigned length);
    [[nodiscard]] long GetEnPrincipal(unsigned char* buffer, unsigned& length) const;
    [[nodiscard]] long SetEnPassword(const unsigned char* data, unsigned length);
    [[nodiscard]] long GetEnPassword(unsigned char* buffer, unsigned& length) const;
    [[nodiscard]] long SetEnAuthority(const unsigned char* data, unsigned length);
    [[nodiscard]] long GetEnAuthority(unsigned char* buffer, unsigned& length) const;

private:
    [[nodiscard]] long addEnciphered(std::uint16_t type, const unsigned char* data, unsigned length);
};

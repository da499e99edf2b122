/*
 * Builds and reads the exchange in which proxy credentials are requested and returned. The
 * descriptive fields travel as text, while principal, password and authority travel as raw bytes
 * with an explicit length, because ciphertext may contain zero bytes. Nothing is enciphered or
 * deciphered here; the bytes pass through as given.
 */
#include "Common/TLV/CProxyAuthentication.h"

#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

CProxyAuthentication::CProxyAuthentication(long& status, IIpcResponseCB* responseCB)
    : CIPCTLV(status, IPC_MSG_PROXYAUTH, IPC_MSG_TYPE_REQUEST, responseCB, nullptr)
{
}

// The reply uses the same id and type as the request and differs only in the response info handed
// to the base class. The receiving constructor therefore accepts both, and its caller must know
// from context which one it holds.
CProxyAuthentication::CProxyAuthentication(long& status, const CIpcResponseInfo& info)
    : CIPCTLV(status, IPC_MSG_PROXYAUTH, IPC_MSG_TYPE_REQUEST, info, nullptr)
{
}

CProxyAuthentication::CProxyAuthentication(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    if (status == 0 && (getMessageId() != IPC_MSG_PROXYAUTH || getMessageType() != IPC_MSG_TYPE_REQUEST))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CProxyAuthentication::SetServerName(const std::string& name)
{
    return Found(addStringValue(ATTR_SERVER_NAME, name));
}

long CProxyAuthentication::GetServerName(std::string& name) const
{
    return Found(getStringValue(ATTR_SERVER_NAME, name));
}

long CProxyAuthentication::SetRealm(const std::string& realm)
{
    return Found(addStringValue(ATTR_REALM, realm));
}

long CProxyAuthentication::GetRealm(std::string& realm) const
{
    return Found(getStringValue(ATTR_REALM, realm));
}

long CProxyAuthentication::SetScheme(const std::string& scheme)
{
    return Found(addStringValue(ATTR_SCHEME, scheme));
}

long CProxyAuthentication::GetScheme(std::string& scheme) const
{
    return Found(getStringValue(ATTR_SCHEME, scheme));
}

long CProxyAuthentication::SetErrorMessage(const std::string& message)
{
    return Found(addStringValue(ATTR_ERROR_MESSAGE, message));
}

long CProxyAuthentication::GetErrorMessage(std::string& message) const
{
    return Found(getStringValue(ATTR_ERROR_MESSAGE, message));
}

long CProxyAuthentication::SetSGDomainName(const std::string& name)
{
    return Found(addStringValue(ATTR_SG_DOMAIN_NAME, name));
}

long CProxyAuthentication::GetSGDomainName(std::string& name) const
{
    return Found(getStringValue(ATTR_SG_DOMAIN_NAME, name));
}

// Shared by the three credential setters. Missing or empty data is refused before anything is
// added, so a credential that does not exist is expressed by leaving its attribute out.
long CProxyAuthentication::addEnciphered(std::uint16_t type, const unsigned char* data, unsigned length)
{
    if (data == nullptr || length == 0)
    {
        return TLV_ERROR_BAD_PARAMETER;
    }
    return Found(AddAttribute(type, static_cast<std::uint16_t>(length), data));
}

long CProxyAuthentication::SetEnPrincipal(const unsigned char* data, unsigned length)
{
    return addEnciphered(ATTR_EN_PRINCIPAL, data, length);
}

// Here length is both input and output, so set it again before each call. If a 256-byte buffer
// receives a 32-byte principal, length is 32 afterwards and must go back to 256 before the same
// buffer is used for the password.
long CProxyAuthentication::GetEnPrincipal(unsigned char* buffer, unsigned& length) const
{
    return IpcValue::GetBytes(*this, ATTR_EN_PRINCIPAL, buffer, length);
}

long CProxyAuthentication::SetEnPassword(const unsigned char* data, unsigned length)
{
    return addEnciphered(ATTR_EN_PASSWORD, data, length);
}

long CProxyAuthentication::GetEnPassword(unsigned char* buffer, unsigned& length) const
{
    return IpcValue::GetBytes(*this, ATTR_EN_PASSWORD, buffer, length);
}

long CProxyAuthentication::SetEnAuthority(const unsigned char* data, unsigned length)
{
    return addEnciphered(ATTR_EN_AUTHORITY, data, length);
}

long CProxyAuthentication::GetEnAuthority(unsigned char* buffer, unsigned& length) const
{
    return IpcValue::GetBytes(*this, ATTR_EN_AUTHORITY, buffer, length);
}

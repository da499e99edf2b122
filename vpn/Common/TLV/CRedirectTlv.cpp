/*
 * Builds and reads the redirect message, whose three values are independent text attributes. The
 * setters do not parse or compare the addresses, and no constructor takes a response callback or
 * response info.
 */
#include "Common/TLV/CRedirectTlv.h"

#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

CRedirectTlv::CRedirectTlv(long& status) : CIPCTLV(status, IPC_MSG_REDIRECT, IPC_MSG_TYPE_REQUEST, nullptr) {}

CRedirectTlv::CRedirectTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    // An error from the base class is kept; only an accepted message is tested for being a
    // redirect.
    if (status == 0 && (getMessageId() != IPC_MSG_REDIRECT || getMessageType() != IPC_MSG_TYPE_REQUEST))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CRedirectTlv::SetRedirectAddress(const std::string& address)
{
    return Found(addStringValue(ATTR_REDIRECT_ADDRESS, address));
}

long CRedirectTlv::GetRedirectAddress(std::string& address) const
{
    return Found(getStringValue(ATTR_REDIRECT_ADDRESS, address));
}

long CRedirectTlv::SetPrimaryIPAddress(const std::string& address)
{
    return Found(addStringValue(ATTR_PRIMARY_IP_ADDRESS, address));
}

long CRedirectTlv::GetPrimaryIPAddress(std::string& address) const
{
    return Found(getStringValue(ATTR_PRIMARY_IP_ADDRESS, address));
}

long CRedirectTlv::SetSecondaryIPAddress(const std::string& address)
{
    return Found(addStringValue(ATTR_SECONDARY_IP_ADDRESS, address));
}

long CRedirectTlv::GetSecondaryIPAddress(std::string& address) const
{
    return Found(getStringValue(ATTR_SECONDARY_IP_ADDRESS, address));
}

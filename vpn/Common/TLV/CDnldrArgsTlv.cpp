/*
 * Carries the downloader's arguments as typed attributes of one message: the sender fills them in
 * with the setters, and the receiver parses the frame and reads them with the getters. How a value
 * travels depends on its kind: text, number, flag, 16-bit proxy type or nested certificate record.
 * Result codes differ by kind as well: text getters pass theirs through Found, while number
 * getters and the flag methods return the base class's code directly. Status must be checked after
 * construction, before any other call.
 */
#include "Common/TLV/CDnldrArgsTlv.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

// Starts an outgoing message with the same id and type that the receiving constructor insists on;
// change both together.
CDnldrArgsTlv::CDnldrArgsTlv(long& status) : CIPCTLV(status, IPC_MSG_DOWNLOADER_ARGS, IPC_MSG_TYPE_DOWNLOADER, nullptr)
{
}

CDnldrArgsTlv::CDnldrArgsTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    // A parse error is kept as it is, since id and type are looked at only on status 0. Either
    // mismatch alone is enough for refusal: the right id under another message type still gives
    // TLV_ERROR_BAD_PARAMETER.
    if (status == 0 && (getMessageId() != IPC_MSG_DOWNLOADER_ARGS || getMessageType() != IPC_MSG_TYPE_DOWNLOADER))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

// Stores a certificate record as one attribute of the given type. Nested that way, its own field
// numbers (1 for the thumbprint, say) cannot clash with the attribute numbers of this message.
long CDnldrArgsTlv::addRecord(std::uint16_t type, const CCertificateInfoTlv& info)
{
    const long rc = IpcValue::AddRecord(*this, type, info);
    // CERTIFICATEINFO_ERROR_NO_DATA is what an empty record gives when serialized. It is returned
    // but not logged, so a caller that may hold an empty record has to handle that code itself.
    if (rc != 0 && rc != CERTIFICATEINFO_ERROR_NO_DATA)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::Serialize", static_cast<unsigned>(rc), nullptr, "attribute %u",
                            type);
    }
    return rc;
}

// The reverse of addRecord, except that here any failure is logged as an error. Where the record
// is optional, ask the matching Has method first.
long CDnldrArgsTlv::getRecord(std::uint16_t type, CCertificateInfoTlv& info) const
{
    const long rc = IpcValue::GetRecord(*this, type, info);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTLV::GetInfoByType", static_cast<unsigned>(rc), nullptr, "attribute %u", type);
    }
    return rc;
}

// The plain text setters, from here to SetAlternativeProfileName, hand the string to
// addStringValue and filter the code with Found. A setter and its getter must name the same
// attribute type, or the value is not found again.
long CDnldrArgsTlv::SetConfigXml(const std::string& value)
{
    return Found(addStringValue(ATTR_CONFIG_XML, value));
}

long CDnldrArgsTlv::GetConfigXml(std::string& value) const
{
    return Found(getStringValue(ATTR_CONFIG_XML, value));
}

long CDnldrArgsTlv::SetSessionToken(const std::string& value)
{
    return Found(addStringValue(ATTR_SESSION_TOKEN, value));
}

long CDnldrArgsTlv::GetSessionToken(std::string& value) const
{
    return Found(getStringValue(ATTR_SESSION_TOKEN, value));
}

long CDnldrArgsTlv::SetSessionID(const std::string& value)
{
    return Found(addStringValue(ATTR_SESSION_ID, value));
}

long CDnldrArgsTlv::GetSessionID(std::string& value) const
{
    return Found(getStringValue(ATTR_SESSION_ID, value));
}

long CDnldrArgsTlv::SetGatewayURL(const std::string& value)
{
    return Found(addStringValue(ATTR_GATEWAY_URL, value));
}

long CDnldrArgsTlv::GetGatewayURL(std::string& value) const
{
    return Found(getStringValue(ATTR_GATEWAY_URL, value));
}

long CDnldrArgsTlv::SetBaseURI(const std::string& value)
{
    return Found(addStringValue(ATTR_BASE_URI, value));
}

long CDnldrArgsTlv::GetBaseURI(std::string& value) const
{
    return Found(getStringValue(ATTR_BASE_URI, value));
}

// This hash and the client one are kept as text under separate types; no length or format is
// checked here.
long CDnldrArgsTlv::SetServerCertHash(const std::string& value)
{
    return Found(addStringValue(ATTR_SERVER_CERT_HASH, value));
}

long CDnldrArgsTlv::GetServerCertHash(std::string& value) const
{
    return Found(getStringValue(ATTR_SERVER_CERT_HASH, value));
}

long CDnldrArgsTlv::SetClientCertHash(const std::string& value)
{
    return Found(addStringValue(ATTR_CLIENT_CERT_HASH, value));
}

long CDnldrArgsTlv::GetClientCertHash(std::string& value) const
{
    return Found(getStringValue(ATTR_CLIENT_CERT_HASH, value));
}

long CDnldrArgsTlv::SetOptionalModules(const std::string& value)
{
    return Found(addStringValue(ATTR_OPTIONAL_MODULES, value));
}

long CDnldrArgsTlv::GetOptionalModules(std::string& value) const
{
    return Found(getStringValue(ATTR_OPTIONAL_MODULES, value));
}

long CDnldrArgsTlv::SetProfileURI(const std::string& value)
{
    return Found(addStringValue(ATTR_PROFILE_URI, value));
}

long CDnldrArgsTlv::GetProfileURI(std::string& value) const
{
    return Found(getStringValue(ATTR_PROFILE_URI, value));
}

long CDnldrArgsTlv::SetProfileHash(const std::string& value)
{
    return Found(addStringValue(ATTR_PROFILE_HASH, value));
}

long CDnldrArgsTlv::GetProfileHash(std::string& value) const
{
    return Found(getStringValue(ATTR_PROFILE_HASH, value));
}

long CDnldrArgsTlv::SetL10nURI(const std::string& value)
{
    return Found(addStringValue(ATTR_L10N_URI, value));
}

long CDnldrArgsTlv::GetL10nURI(std::string& value) const
{
    return Found(getStringValue(ATTR_L10N_URI, value));
}

long CDnldrArgsTlv::SetCfgCookie(const std::string& value)
{
    return Found(addStringValue(ATTR_CFG_COOKIE, value));
}

long CDnldrArgsTlv::GetCfgCookie(std::string& value) const
{
    return Found(getStringValue(ATTR_CFG_COOKIE, value));
}

long CDnldrArgsTlv::SetAlternativeProfileName(const std::string& value)
{
    return Found(addStringValue(ATTR_ALTERNATIVE_PROFILE_NAME, value));
}

long CDnldrArgsTlv::GetAlternativeProfileName(std::string& value) const
{
    return Found(getStringValue(ATTR_ALTERNATIVE_PROFILE_NAME, value));
}

// From here to SetExternalSSOLogoutUrl the text setters go through AddTextToFirstNul, not
// addStringValue, and return its code without Found. The getters stay the same as for plain text.
long CDnldrArgsTlv::SetProxyString(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_STRING, value);
}

long CDnldrArgsTlv::GetProxyString(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_STRING, value));
}

long CDnldrArgsTlv::SetProxyHost(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_HOST, value);
}

long CDnldrArgsTlv::GetProxyHost(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_HOST, value));
}

long CDnldrArgsTlv::SetProxyPort(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_PORT, value);
}

long CDnldrArgsTlv::GetProxyPort(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_PORT, value));
}

long CDnldrArgsTlv::SetProxyRealm(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_REALM, value);
}

long CDnldrArgsTlv::GetProxyRealm(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_REALM, value));
}

long CDnldrArgsTlv::SetProxyMessage(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_MESSAGE, value);
}

long CDnldrArgsTlv::GetProxyMessage(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_MESSAGE, value));
}

long CDnldrArgsTlv::SetProxyUser(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_USER, value);
}

long CDnldrArgsTlv::GetProxyUser(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_USER, value));
}

long CDnldrArgsTlv::SetProxyPassword(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_PASSWORD, value);
}

long CDnldrArgsTlv::GetProxyPassword(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_PASSWORD, value));
}

long CDnldrArgsTlv::SetProxyAuthority(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_AUTHORITY, value);
}

long CDnldrArgsTlv::GetProxyAuthority(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_AUTHORITY, value));
}

// Not a proxy setting, but written by the same helper; the address, name and URL setters below do
// the same.
long CDnldrArgsTlv::SetGatewayPrimaryIPAddress(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_GATEWAY_PRIMARY_IP_ADDRESS, value);
}

long CDnldrArgsTlv::GetGatewayPrimaryIPAddress(std::string& value) const
{
    return Found(getStringValue(ATTR_GATEWAY_PRIMARY_IP_ADDRESS, value));
}

long CDnldrArgsTlv::SetGatewaySecondaryIPAddress(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_GATEWAY_SECONDARY_IP_ADDRESS, value);
}

long CDnldrArgsTlv::GetGatewaySecondaryIPAddress(std::string& value) const
{
    return Found(getStringValue(ATTR_GATEWAY_SECONDARY_IP_ADDRESS, value));
}

long CDnldrArgsTlv::SetSGFriendlyHostName(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_SG_FRIENDLY_HOST_NAME, value);
}

long CDnldrArgsTlv::GetSGFriendlyHostName(std::string& value) const
{
    return Found(getStringValue(ATTR_SG_FRIENDLY_HOST_NAME, value));
}

long CDnldrArgsTlv::SetExternalSSOLogoutUrl(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_EXTERNAL_SSO_LOGOUT_URL, value);
}

long CDnldrArgsTlv::GetExternalSSOLogoutUrl(std::string& value) const
{
    return Found(getStringValue(ATTR_EXTERNAL_SSO_LOGOUT_URL, value));
}

// The enum goes in as a number; no range check is made here.
long CDnldrArgsTlv::SetConnectionType(ConnectProtocolType value)
{
    return Found(addNumberValue(ATTR_CONNECTION_TYPE, value));
}

// Unlike the text getters, this returns the code of getNumberValue without Found, as do
// GetTunnelState and GetOperatingMode.
long CDnldrArgsTlv::GetConnectionType(ConnectProtocolType& value) const
{
    return getNumberValue(ATTR_CONNECTION_TYPE, value);
}

long CDnldrArgsTlv::SetTunnelState(STATE value)
{
    return Found(addNumberValue(ATTR_TUNNEL_STATE, value));
}

long CDnldrArgsTlv::GetTunnelState(STATE& value) const
{
    return getNumberValue(ATTR_TUNNEL_STATE, value);
}

long CDnldrArgsTlv::SetOperatingMode(DnldrOperatingMode value)
{
    return Found(addNumberValue(ATTR_OPERATING_MODE, value));
}

long CDnldrArgsTlv::GetOperatingMode(DnldrOperatingMode& value) const
{
    return getNumberValue(ATTR_OPERATING_MODE, value);
}

// Flags use addBool and getBool, whose codes are returned untouched in both directions.
long CDnldrArgsTlv::SetDetermineProxy(const bool& value)
{
    return addBool(ATTR_DETERMINE_PROXY, value);
}

long CDnldrArgsTlv::GetDetermineProxy(bool& value) const
{
    return getBool(ATTR_DETERMINE_PROXY, value);
}

long CDnldrArgsTlv::SetUsingSmartcard(bool value)
{
    return addBool(ATTR_USING_SMARTCARD, value);
}

long CDnldrArgsTlv::GetUsingSmartcard(bool& value) const
{
    return getBool(ATTR_USING_SMARTCARD, value);
}

// The cast fixes the attribute at 16 bits, the width GetProxyType reads; the two must stay in
// step.
long CDnldrArgsTlv::SetProxyType(const unsigned short& type)
{
    return Found(AddAttribute(ATTR_PROXY_TYPE, static_cast<std::uint16_t>(type)));
}

long CDnldrArgsTlv::GetProxyType(unsigned short& type) const
{
    // Read into a local first, so the caller's type keeps its old value if the lookup fails: a 2
    // in it stays 2.
    std::uint16_t value = 0;
    const long rc = Found(GetInfoByType(ATTR_PROXY_TYPE, value));
    // Found runs before the test, so a code that it turns into 0 counts as success and the value
    // is copied out.
    if (rc == 0)
    {
        type = value;
    }
    return rc;
}

long CDnldrArgsTlv::SetCertificateInfo(const CCertificateInfoTlv& info)
{
    return addRecord(ATTR_CERTIFICATE_INFO, info);
}

long CDnldrArgsTlv::GetCertificateInfo(CCertificateInfoTlv& info) const
{
    return getRecord(ATTR_CERTIFICATE_INFO, info);
}

// Tests for the attribute only and does not parse the record, so GetCertificateInfo can still fail
// after a true result.
bool CDnldrArgsTlv::HasCertificateInfo() const
{
    return HasAttribute(ATTR_CERTIFICATE_INFO);
}

// Same format as the other certificate record but under its own attribute type, so one message can
// carry both and each is read back alone.
long CDnldrArgsTlv::SetAggAuthCertificateInfo(const CCertificateInfoTlv& info)
{
    return addRecord(ATTR_AGG_AUTH_CERTIFICATE_INFO, info);
}

long CDnldrArgsTlv::GetAggAuthCertificateInfo(CCertificateInfoTlv& info) const
{
    return getRecord(ATTR_AGG_AUTH_CERTIFICATE_INFO, info);
}

bool CDnldrArgsTlv::HasAggAuthCertificateInfo() const
{
    return HasAttribute(ATTR_AGG_AUTH_CERTIFICATE_INFO);
}

/*
 * Gives typed access to the attributes of the downloader arguments message. The sender starts from
 * the first constructor and fills the message through the Set methods, while the receiver wraps an
 * incoming frame with the second constructor and reads it back through the matching Get methods.
 * Both constructors report through status, which has to be checked before other calls. Text, enum,
 * flag and number values are single attributes, and the two certificate attributes carry a whole
 * CCertificateInfoTlv record. Both sides share the ATTRIBUTE numbers, so they are part of the
 * message format.
 */
#pragma once

#include <string>

#include "AgentEnums.h"
#include "Common/IPC/CIPCTLV.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "Common/TLV/IpcMessageTypes.h"

// DOWNLOADER_ARGS (id 26, type 9): what the downloader needs for the session just
// authenticated. Nothing is enciphered, so the session token, cookie and proxy
// credentials travel in clear text as the downloader expects them; nothing here
// logs a value and every temporary copy is wiped. Setters append, getters read
// the first occurrence.
class CDnldrArgsTlv : public CIPCTLV
{
public:
    // These values identify attributes inside the frame, so sender and receiver must agree on
    // them. Keep a number once it is assigned and give a new attribute an unused one; renumbering
    // would make a peer read one value as another.
    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_CONFIG_XML = 1,
        ATTR_SESSION_TOKEN = 2,
        ATTR_SESSION_ID = 3,
        ATTR_GATEWAY_URL = 4,
        ATTR_BASE_URI = 5,
        ATTR_SERVER_CERT_HASH = 6,
        ATTR_CLIENT_CERT_HASH = 7,
        ATTR_OPTIONAL_MODULES = 8,
        ATTR_PROFILE_URI = 9,
        ATTR_PROFILE_HASH = 10,
        ATTR_L10N_URI = 11,
        ATTR_CFG_COOKIE = 12,
        ATTR_CONNECTION_TYPE = 13,
        ATTR_TUNNEL_STATE = 14,
        ATTR_OPERATING_MODE = 15,
        // The numbering steps from 15 to 17, so code must not treat the range 1 to 34 as
        // contiguous.
        ATTR_DETERMINE_PROXY = 17,
        ATTR_PROXY_STRING = 18,
        ATTR_PROXY_HOST = 19,
        ATTR_PROXY_PORT = 20,
        ATTR_PROXY_REALM = 21,
        ATTR_PROXY_TYPE = 22,
        ATTR_PROXY_MESSAGE = 23,
        ATTR_PROXY_USER = 24,
        ATTR_PROXY_PASSWORD = 25,
        ATTR_PROXY_AUTHORITY = 26,
        ATTR_USING_SMARTCARD = 27,
        ATTR_GATEWAY_PRIMARY_IP_ADDRESS = 28,
        ATTR_GATEWAY_SECONDARY_IP_ADDRESS = 29,
        ATTR_CERTIFICATE_INFO = 30,
        ATTR_AGG_AUTH_CERTIFICATE_INFO = 31,
        ATTR_SG_FRIENDLY_HOST_NAME = 32,
        ATTR_EXTERNAL_SSO_LOGOUT_URL = 33,
        ATTR_ALTERNATIVE_PROFILE_NAME = 34
    };

    // Starts a new message for sending. A constructor cannot return a code, so status carries the
    // result, and 0 means success.
    explicit CDnldrArgsTlv(long& status);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 26 and type 9.
    CDnldrArgsTlv(long& status, const CIpcMessage& message);

    // Call a setter once per message. Because values are appended and the first one is read,
    // setting "a" and then "b" leaves GetConfigXml returning "a".
    [[nodiscard]] long SetConfigXml(const std::string& value);
    [[nodiscard]] long GetConfigXml(std::string& value) const;
    [[nodiscard]] long SetSessionToken(const std::string& value);
    [[nodiscard]] long GetSessionToken(std::string& value) const;
    [[nodiscard]] long SetSessionID(const std::string& value);
    [[nodiscard]] long GetSessionID(std::string& value) const;
    [[nodiscard]] long SetGatewayURL(const std::string& value);
    [[nodiscard]] long GetGatewayURL(std::string& value) const;
    [[nodiscard]] long SetBaseURI(const std::string& value);
    [[nodiscard]] long GetBaseURI(std::string& value) const;
    // The hashes travel as plain strings. The signature fixes neither encoding nor length, so
    // sender and receiver must agree on the form before comparing them.
    [[nodiscard]] long SetServerCertHash(const std::string& value);
    [[nodiscard]] long GetServerCertHash(std::string& value) const;
    [[nodiscard]] long SetClientCertHash(const std::string& value);
    [[nodiscard]] long GetClientCertHash(std::string& value) const;
    [[nodiscard]] long SetOptionalModules(const std::string& value);
    [[nodiscard]] long GetOptionalModules(std::string& value) const;
    [[nodiscard]] long SetProfileURI(const std::string& value);
    [[nodiscard]] long GetProfileURI(std::string& value) const;
    [[nodiscard]] long SetProfileHash(const std::string& value);
    [[nodiscard]] long GetProfileHash(std::string& value) const;
    [[nodiscard]] long SetL10nURI(const std::string& value);
    [[nodiscard]] long GetL10nURI(std::string& value) const;
    [[nodiscard]] long SetCfgCookie(const std::string& value);
    [[nodiscard]] long GetCfgCookie(std::string& value) const;
    [[nodiscard]] long SetAlternativeProfileName(const std::string& value);
    [[nodiscard]] long GetAlternativeProfileName(std::string& value) const;

    // The text up to its first NUL.
    [[nodiscard]] long SetProxyString(const std::string& value);
    [[nodiscard]] long GetProxyString(std::string& value) const;
    [[nodiscard]] long SetProxyHost(const std::string& value);
    [[nodiscard]] long GetProxyHost(std::string& value) const;
    // The port is text like the other proxy fields, so a caller that needs a number converts it
    // and handles non-numeric input itself.
    [[nodiscard]] long SetProxyPort(const std::string& value);
    [[nodiscard]] long GetProxyPort(std::string& value) const;
    [[nodiscard]] long SetProxyRealm(const std::string& value);
    [[nodiscard]] long GetProxyRealm(std::string& value) const;
    [[nodiscard]] long SetProxyMessage(const std::string& value);
    [[nodiscard]] long GetProxyMessage(std::string& value) const;
    [[nodiscard]] long SetProxyUser(const std::string& value);
    [[nodiscard]] long GetProxyUser(std::string& value) const;
    [[nodiscard]] long SetProxyPassword(const std::string& value);
    // The password lands in the caller's own string, which this class cannot reach afterwards, so
    // clearing it after use falls to the caller.
    [[nodiscard]] long GetProxyPassword(std::string& value) const;
    [[nodiscard]] long SetProxyAuthority(const std::string& value);
    [[nodiscard]] long GetProxyAuthority(std::string& value) const;
    [[nodiscard]] long SetGatewayPrimaryIPAddress(const std::string& value);
    [[nodiscard]] long GetGatewayPrimaryIPAddress(std::string& value) const;
    [[nodiscard]] long SetGatewaySecondaryIPAddress(const std::string& value);
    [[nodiscard]] long GetGatewaySecondaryIPAddress(std::string& value) const;
    [[nodiscard]] long SetSGFriendlyHostName(const std::string& value);
    [[nodiscard]] long GetSGFriendlyHostName(std::string& value) const;
    [[nodiscard]] long SetExternalSSOLogoutUrl(const std::string& value);
    [[nodiscard]] long GetExternalSSOLogoutUrl(std::string& value) const;

    [[nodiscard]] long SetConnectionType(ConnectProtocolType value);
    // No default is promised for the enum getters, unlike the flag getters below. Check the return
    // code before using the value.
    [[nodiscard]] long GetConnectionType(ConnectProtocolType& value) const;
    [[nodiscard]] long SetTunnelState(STATE value);
    [[nodiscard]] long GetTunnelState(STATE& value) const;
    [[nodiscard]] long SetOperatingMode(DnldrOperatingMode value);
    [[nodiscard]] long GetOperatingMode(DnldrOperatingMode& value) const;

    // Always write their output: false when absent.
    [[nodiscard]] long SetDetermineProxy(const bool& value);
    [[nodiscard]] long GetDetermineProxy(bool& value) const;
    [[nodiscard]] long SetUsingSmartcard(bool value);
    [[nodiscard]] long GetUsingSmartcard(bool& value) const;
    // The type is a bare number and not an enum, so the compiler does not catch a value outside
    // the expected set.
    [[nodiscard]] long SetProxyType(const unsigned short& type);
    [[nodiscard]] long GetProxyType(unsigned short& type) const;

    // CERTIFICATEINFO_ERROR_NO_DATA for an empty record, nothing added.
    [[nodiscard]] long SetCertificateInfo(const CCertificateInfoTlv& info);
    // Deserializes into info without emptying it first.
    [[nodiscard]] long GetCertificateInfo(CCertificateInfoTlv& info) const;
    // Answers with a bool and not a status code, so it can stand in a condition ahead of
    // GetCertificateInfo.
    bool HasCertificateInfo() const;
    [[nodiscard]] long SetAggAuthCertificateInfo(const CCertificateInfoTlv& info);
    // Pass a fresh record here as well: reading into one that already holds another certificate
    // could mix the fields of both.
    [[nodiscard]] long GetAggAuthCertificateInfo(CCertificateInfoTlv& info) const;
    bool HasAggAuthCertificateInfo() const;

private:
    // The attribute number is a parameter, so the same code can serve attributes 30 and 31, which
    // share one record layout.
    [[nodiscard]] long addRecord(std::uint16_t type, const CCertificateInfoTlv& info);
    [[nodiscard]] long getRecord(std::uint16_t type, CCertificateInfoTlv& info) const;
};

#pragma once

#include <string>

#include "AgentEnums.h"
#include "Common/IPC/CIPCTLV.h"
#include "Common/TLV/CCertificateInfoTlv.h"

// STARTPARMS (id 1, type 1): everything the agent needs to bring the tunnel up
// after authentication: gateway, session cookie, configuration, profile,
// protocol, initiator, proxy and client certificates. Nothing is enciphered by
// the message; the proxy credentials normally travel as the ciphertext of the
// proxy settings (attributes 30 to 32). Setters append, getters read the first
// occurrence. The session cookie and clear-text proxy credentials are secrets:
// nothing here logs values, and every temporary copy is wiped.
class CStartParameters : public CIPCTLV
{
public:
    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_SG_URL = 1,
        ATTR_SG_COOKIE = 2,
        ATTR_INITIATOR_PID = 3,
        ATTR_GUI_FILE_PATH = 4,
        ATTR_GUI_CMD_LINE = 5,
        ATTR_GUI_DESKTOP = 6,
        ATTR_PRIMARY_SG_IP_ADDR = 7,
        ATTR_CFG_PROTOCOL = 8,
        ATTR_CFG_MODULES = 9,
        ATTR_CFG_CLIENT_CERT_TP = 10,
        ATTR_CFG_SERVER_CERT_TP = 11,
        ATTR_INVOKED_BY_NUMBER = 12,
        ATTR_PROFILE_NAME = 13,
        ATTR_WAIT_FOR_GUI = 14,
        ATTR_INVOKED_BY_CODE = 15,
        ATTR_GUI_ENV = 16,
        ATTR_VPN_TYPE = 17,
        ATTR_AUTH_METHOD = 18,
        ATTR_IKE_IDENTITY = 19,
        ATTR_DETERMINE_PROXY = 20,
        ATTR_PROXY_STRING = 21,
        ATTR_PROXY_HOST = 22,
        ATTR_PROXY_PORT = 23,
        ATTR_PROXY_TYPE = 24,
        ATTR_PROXY_REALM = 25,
        ATTR_PROXY_MESSAGE = 26,
        ATTR_PROXY_USER = 27,
        ATTR_PROXY_PSWD = 28,
        ATTR_PROXY_AUTHORITY = 29,
        ATTR_PROXY_EN_USER = 30,
        ATTR_PROXY_EN_PSWD = 31,
        ATTR_PROXY_EN_AUTHORITY = 32,
        ATTR_USING_SMARTCARD = 33,
        ATTR_SECONDARY_SG_IP_ADDR = 34,
        ATTR_CERTIFICATE_INFO = 35,
        ATTR_AGG_AUTH_CERTIFICATE_INFO = 36,
        ATTR_SG_FRIENDLY_HOST_NAME = 37,
        ATTR_EXTERNAL_SSO_LOGOUT_URL = 38
    };

    // A request with the generic response handle.
    explicit CStartParameters(long& status);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 1 and type 1.
    CStartParameters(long& status, const CIpcMessage& message);

    // C-string setters: TLV_ERROR_BAD_PARAMETER for null. Those of the
    // configuration (8 to 11) add nothing for an empty text.
    [[nodiscard]] long SetSGURL(const char* value);
    [[nodiscard]] long GetSGURL(std::string& value) const;
    [[nodiscard]] long SetSGCookie(const char* value);
    [[nodiscard]] long GetSGCookie(std::string& value) const;
    [[nodiscard]] long SetPrimarySGIPAddr(const char* value);
    [[nodiscard]] long GetPrimarySGIPAddr(std::string& value) const;
    [[nodiscard]] long SetSecondarySGIPAddr(const char* value);
    [[nodiscard]] long GetSecondarySGIPAddr(std::string& value) const;

    // Buffer getters copy the stored text and its NUL (capacity in length) and set
    // length to the stored length; TLV_ERROR_INSUFFICIENT_BUFFER with the needed
    // length when it does not fit. The buffer's last byte is always set to NUL.
    [[nodiscard]] long SetGUIFilePath(const char* value);
    [[nodiscard]] long GetGUIFilePath(char* buffer, unsigned& length) const;
    [[nodiscard]] long SetGUICmdLine(const char* value);
    [[nodiscard]] long GetGUICmdLine(char* buffer, unsigned& length) const;
    [[nodiscard]] long SetGUIDesktop(const char* value);
    [[nodiscard]] long GetGUIDesktop(char* buffer, unsigned& length) const;
    [[nodiscard]] long SetCfgProtocol(const char* value);
    [[nodiscard]] long GetCfgProtocol(char* buffer, unsigned& length) const;
    [[nodiscard]] long SetCfgModules(const char* value);
    [[nodiscard]] long GetCfgModules(char* buffer, unsigned& length) const;
    [[nodiscard]] long SetCfgClientCertTp(const char* value);
    [[nodiscard]] long GetCfgClientCertTp(char* buffer, unsigned& length) const;
    [[nodiscard]] long SetCfgServerCertTp(const char* value);
    [[nodiscard]] long GetCfgServerCertTp(char* buffer, unsigned& length) const;
    [[nodiscard]] long SetGUIEnv(const char* value);
    [[nodiscard]] long GetGUIEnv(char* buffer, unsigned& length) const;

    [[nodiscard]] long SetProfileName(const std::string& value);
    [[nodiscard]] long GetProfileName(std::string& value) const;
    [[nodiscard]] long SetIkeIdentity(const std::string& value);
    [[nodiscard]] long GetIkeIdentity(std::string& value) const;
    // Appends the code (attribute 15) and then its number (attribute 12):
    // "ie" 1, "ff" 2, "sa" 3, "gc" 4, "tc" 5, "vg" 6, anything else 0.
    [[nodiscard]] long SetInvokedByCode(const std::string& code);
    [[nodiscard]] long GetInvokedByCode(std::string& code) const;
    [[nodiscard]] long SetInitiatorPID(const int& pid);
    [[nodiscard]] long GetInitiatorPID(int& pid) const;
    [[nodiscard]] long SetVpnType(ConnectProtocolType type);
    // 0 when absent.
    [[nodiscard]] long GetVpnType(ConnectProtocolType& type) const;
    [[nodiscard]] long SetAuthMethod(unsigned method);
    // 0 when absent.
    [[nodiscard]] long GetAuthMethod(unsigned& method) const;
    [[nodiscard]] long SetProxyType(const unsigned short& type);
    [[nodiscard]] long GetProxyType(unsigned short& type) const;

    // Flags: false when absent.
    [[nodiscard]] long SetWaitForGUI(bool value);
    [[nodiscard]] long GetWaitForGUI(bool& value) const;
    [[nodiscard]] long SetDetermineProxy(bool value);
    [[nodiscard]] long GetDetermineProxy(bool& value) const;
    [[nodiscard]] long SetUsingSmartcard(bool value);
    [[nodiscard]] long GetUsingSmartcard(bool& value) const;

    // The text up to its first NUL.
    [[nodiscard]] long SetProxyString(const std::string& value);
    [[nodiscard]] long GetProxyString(std::string& value) const;
    [[nodiscard]] long SetProxyHost(const std::string& value);
    [[nodiscard]] long GetProxyHost(std::string& value) const;
    [[nodiscard]] long SetProxyPort(const std::string& value);
    [[nodiscard]] long GetProxyPort(std::string& value) const;
    [[nodiscard]] long SetProxyRealm(const std::string& value);
    [[nodiscard]] long GetProxyRealm(std::string& value) const;
    [[nodiscard]] long SetProxyMessage(const std::string& value);
    [[nodiscard]] long GetProxyMessage(std::string& value) const;
    [[nodiscard]] long SetProxyUser(const std::string& value);
    [[nodiscard]] long GetProxyUser(std::string& value) const;
    [[nodiscard]] long SetProxyPswd(const std::string& value);
    [[nodiscard]] long GetProxyPswd(std::string& value) const;
    [[nodiscard]] long SetProxyAuthority(const std::string& value);
    [[nodiscard]] long GetProxyAuthority(std::string& value) const;
    [[nodiscard]] long SetSGFriendlyHostName(const std::string& value);
    [[nodiscard]] long GetSGFriendlyHostName(std::string& value) const;
    [[nodiscard]] long SetExternalSSOLogoutUrl(const std::string& value);
    [[nodiscard]] long GetExternalSSOLogoutUrl(std::string& value) const;

    // Enciphered proxy credentials, copied as they are (capacity in length).
    [[nodiscard]] long SetProxyEnUser(unsigned short length, const unsigned char* data);
    [[nodiscard]] long GetProxyEnUser(unsigned& length, unsigned char* buffer) const;
    [[nodiscard]] long SetProxyEnPswd(unsigned short length, const unsigned char* data);
    [[nodiscard]] long GetProxyEnPswd(unsigned& length, unsigned char* buffer) const;
    [[nodiscard]] long SetProxyEnAuthority(unsigned short length, const unsigned char* data);
    [[nodiscard]] long GetProxyEnAuthority(unsigned& length, unsigned char* buffer) const;

    // An empty record adds nothing and gives 0.
    [[nodiscard]] long SetCertificateInfo(const CCertificateInfoTlv& info);
    [[nodiscard]] long GetCertificateInfo(CCertificateInfoTlv& info) const;
    [[nodiscard]] long SetAggAuthCertificateInfo(const CCertificateInfoTlv& info);
    [[nodiscard]] long GetAggAuthCertificateInfo(CCertificateInfoTlv& info) const;

private:
    [[nodiscard]] long addConfigText(std::uint16_t type, const char* value);
    [[nodiscard]] long addRecord(std::uint16_t type, const CCertificateInfoTlv& info);
    [[nodiscard]] long getRecord(std::uint16_t type, CCertificateInfoTlv& info) const;
};

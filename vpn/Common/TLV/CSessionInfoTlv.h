#pragma once

#include <string>

#include "AgentEnums.h"
#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/IPC/CIPCTLV.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "Common/TLV/SessionInfoRecords.h"

// SESSION_INFO (id 16, type 8): an established session as the agent sees it:
// addresses, gateway and proxy, tunneling modes, routes (one attribute per
// route), firewall rules, operating mode, scripts and protocol. Attributes that
// exist per address family take the IPv6 id for ADDR_FAMILY_IPV6 and the IPv4 id
// for every other value.
class CSessionInfoTlv : public CIPCTLV
{
public:
    // What the message carries: 1 only the trusted-network data (attributes 24
    // and 27); any other value, or none, the full session information.
    enum SESSION_INFO_SCOPE : int
    {
        SESSION_INFO_SCOPE_FULL = 0,
        SESSION_INFO_SCOPE_TND_ONLY = 1
    };

    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_CLIENT_IPV4_ADDR = 1,
        ATTR_CLIENT_IPV6_ADDR = 2,
        ATTR_SG_ADDR = 3,
        ATTR_SG_HOST_NAME = 4,
        ATTR_PROXY_IP_ADDR = 5,
        ATTR_PROXY_HOST_NAME = 6,
        ATTR_PROXY_PORT = 7,
        ATTR_TUNNELING_MODE_V4 = 8,
        ATTR_TUNNELING_MODE_V6 = 9,
        ATTR_SECURE_ROUTE_V4 = 10,
        ATTR_SECURE_ROUTE_V6 = 11,
        ATTR_DYN_SECURE_ROUTE_V4 = 12,
        ATTR_DYN_SECURE_ROUTE_V6 = 13,
        ATTR_DYN_SPLIT_INCLUDE_DOMAINS = 14,
        ATTR_APPLIED_SECURE_ROUTES_V4 = 15,
        ATTR_APPLIED_SECURE_ROUTES_V6 = 16,
        ATTR_NONSECURE_ROUTE_V4 = 17,
        ATTR_NONSECURE_ROUTE_V6 = 18,
        ATTR_DYN_NONSECURE_ROUTE_V4 = 19,
        ATTR_DYN_NONSECURE_ROUTE_V6 = 20,
        ATTR_DYN_SPLIT_EXCLUDE_DOMAINS = 21,
        ATTR_APPLIED_NONSECURE_ROUTES_V4 = 22,
        ATTR_APPLIED_NONSECURE_ROUTES_V6 = 23,
        ATTR_CLIENT_OPERATING_MODE = 24,
        ATTR_INVOKED_BY_CODE = 25,
        ATTR_QUARANTINE_STATE = 26,
        ATTR_ALWAYS_ON_VPN = 27,
        ATTR_DAP_USER_MESSAGE = 28,
        ATTR_FW_RULE = 29,
        ATTR_VPN_PROTOCOL = 30,
        ATTR_ADMINISTRATIVE_DOMAIN = 31,
        ATTR_PROFILE_NAME = 32,
        ATTR_ON_CONNECT_SCRIPT = 33,
        ATTR_ON_DISCONNECT_SCRIPT = 34,
        ATTR_SESSION_INFO_SCOPE = 35,
        ATTR_SG_FRIENDLY_HOST_NAME = 36,
        ATTR_EXTERNAL_SSO_LOGOUT_URL = 37
    };

    // Bits of the client operating mode.
    static constexpr unsigned OPERATING_MODE_FIPS = 0x1;
    static constexpr unsigned OPERATING_MODE_TRUSTED_NETWORK_DETECTION = 0x8;

    // A request that carries no attribute; the reply comes to responseCB.
    CSessionInfoTlv(long& status, IIpcResponseCB* responseCB);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 16 and type 8.
    CSessionInfoTlv(long& status, const CIpcMessage& message);

    // Strings; the const char* forms refuse null with TLV_ERROR_BAD_PARAMETER.
    [[nodiscard]] long setClientIPv4Addr(const std::string& address);
    [[nodiscard]] long setClientIPv4Addr(const char* address);
    [[nodiscard]] long getClientIPv4Addr(std::string& address) const;
    [[nodiscard]] long setClientIPv6Addr(const std::string& address);
    [[nodiscard]] long setClientIPv6Addr(const char* address);
    [[nodiscard]] long getClientIPv6Addr(std::string& address) const;
    [[nodiscard]] long setSGAddr(const std::string& address);
    [[nodiscard]] long setSGAddr(const char* address);
    [[nodiscard]] long getSGAddr(std::string& address) const;
    [[nodiscard]] long setSGHostName(const std::string& hostName);
    [[nodiscard]] long setSGHostName(const char* hostName);
    [[nodiscard]] long getSGHostName(std::string& hostName) const;
    [[nodiscard]] long setProxyIPAddr(const std::string& address);
    [[nodiscard]] long setProxyIPAddr(const char* address);
    [[nodiscard]] long getProxyIPAddr(std::string& address) const;
    [[nodiscard]] long setProxyHostName(const std::string& hostName);
    [[nodiscard]] long setProxyHostName(const char* hostName);
    [[nodiscard]] long getProxyHostName(std::string& hostName) const;
    [[nodiscard]] long setProxyPort(unsigned short port);
    // A message without a proxy port gives 0, so no earlier port survives.
    [[nodiscard]] long getProxyPort(unsigned short& port) const;

    [[nodiscard]] long SetTunnelingMode(ADDR_FAMILY family, TUNNELING_MODE mode);
    // 0 when absent.
    [[nodiscard]] long GetTunnelingMode(ADDR_FAMILY family, TUNNELING_MODE& mode) const;

    // Route adders: with checkFrameSize a route that would no longer fit into one
    // frame is refused with TLV_ERROR_IPC_MSG_MAX_SIZE_EXCEEDED.
    [[nodiscard]] long AddSecureRoute(ADDR_FAMILY family, const ROUTE& route, bool checkFrameSize);
    [[nodiscard]] long AddDynamicSecureRoute(ADDR_FAMILY family, const DYN_ROUTE& route, bool checkFrameSize);
    [[nodiscard]] long AddNonsecureRoute(ADDR_FAMILY family, const ROUTE& route, bool checkFrameSize);
    [[nodiscard]] long AddDynamicNonsecureRoute(ADDR_FAMILY family, const DYN_ROUTE& route, bool checkFrameSize);
    [[nodiscard]] long AddFwRule(const FW_RULE& rule);

    // Record readers. size is the status buffer's size in bytes. The needed size
    // is the offset of the first record plus one record per attribute; when size
    // is smaller the result is TLV_ERROR_INSUFFICIENT_BUFFER with size set to it
    // (ask first with no buffer and size 0), else the count and records are
    // stored in message order. Text fields are NUL-terminated within their width.
    [[nodiscard]] long GetSecureRoutes(ADDR_FAMILY family, ROUTES_STATUS* routes, unsigned& size) const;
    [[nodiscard]] long GetDynamicSecureRoutes(ADDR_FAMILY family, DYN_ROUTES_STATUS* routes, unsigned& size) const;
    [[nodiscard]] long GetNonsecureRoutes(ADDR_FAMILY family, ROUTES_STATUS* routes, unsigned& size) const;
    [[nodiscard]] long GetDynamicNonsecureRoutes(ADDR_FAMILY family, DYN_ROUTES_STATUS* routes, unsigned& size) const;
    [[nodiscard]] long GetFwRules(FW_RULES_STATUS* rules, unsigned& size) const;

    [[nodiscard]] long SetDynamicSplitTunDomains(DYN_SPLIT_TUN_TYPE type, const std::string& domains);
    [[nodiscard]] long GetDynamicSplitTunDomains(DYN_SPLIT_TUN_TYPE type, std::string& domains) const;
    [[nodiscard]] long SetAppliedSecureRouteCount(ADDR_FAMILY family, unsigned short count);
    // Store 0 first.
    [[nodiscard]] long GetAppliedSecureRouteCount(ADDR_FAMILY family, unsigned short& count) const;
    [[nodiscard]] long SetAppliedNonsecureRouteCount(ADDR_FAMILY family, unsigned short count);
    [[nodiscard]] long GetAppliedNonsecureRouteCount(ADDR_FAMILY family, unsigned short& count) const;
    [[nodiscard]] long SetClientOperatingMode(unsigned mode);
    [[nodiscard]] long GetClientOperatingMode(unsigned& mode) const;
    [[nodiscard]] long SetInvokedByCode(const std::string& code);
    [[nodiscard]] long GetInvokedByCode(std::string& code) const;
    [[nodiscard]] long SetQuarantineState(QUARANTINE_STATE state);
    [[nodiscard]] long GetQuarantineState(QUARANTINE_STATE& state) const;
    [[nodiscard]] long SetAlwaysOnVPN(ALWAYS_ON_VPN alwaysOn);
    [[nodiscard]] long GetAlwaysOnVPN(ALWAYS_ON_VPN& alwaysOn) const;
    [[nodiscard]] long SetVpnProtocol(ConnectProtocolType protocol);
    [[nodiscard]] long GetVpnProtocol(ConnectProtocolType& protocol) const;
    [[nodiscard]] long SetSessionInfoScope(SESSION_INFO_SCOPE scope);
    [[nodiscard]] long GetSessionInfoScope(SESSION_INFO_SCOPE& scope) const;

    // These refuse an empty text with TLV_ERROR_BAD_PARAMETER.
    [[nodiscard]] long SetDAPUserMessage(const std::string& message);
    [[nodiscard]] long GetDAPUserMessage(std::string& message) const;
    [[nodiscard]] long SetAdministrativeDomain(const std::string& domain);
    [[nodiscard]] long GetAdministrativeDomain(std::string& domain) const;
    [[nodiscard]] long SetProfileName(const std::string& name);
    [[nodiscard]] long GetProfileName(std::string& name) const;
    [[nodiscard]] long SetOnConnectScriptName(const std::string& name);
    [[nodiscard]] long GetOnConnectScriptName(std::string& name) const;
    [[nodiscard]] long SetOnDisconnectScriptName(const std::string& name);
    [[nodiscard]] long GetOnDisconnectScriptName(std::string& name) const;

    // Text up to its first NUL.
    [[nodiscard]] long SetSGFriendlyHostName(const std::string& hostName);
    [[nodiscard]] long GetSGFriendlyHostName(std::string& hostName) const;
    [[nodiscard]] long SetExternalSSOLogoutUrl(const std::string& url);
    [[nodiscard]] long GetExternalSSOLogoutUrl(std::string& url) const;

private:
    [[nodiscard]] long addText(std::uint16_t type, const std::string& text);
    [[nodiscard]] long addNonEmptyText(std::uint16_t type, const std::string& text);
    [[nodiscard]] long getText(std::uint16_t type, std::string& text) const;
    [[nodiscard]] long addBasic(std::uint16_t type, std::uint16_t value);
    // The basic value, or 0 when it cannot be read.
    [[nodiscard]] long readRecords(std::uint16_t type, std::size_t recordSize, std::size_t headerSize,
                                   unsigned char* buffer, unsigned& size) const;
};

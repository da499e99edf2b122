#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Network/IHostLocatorCB.h"
#include "Common/Proxy/CProxyCredentialCache.h"
#include "Common/Proxy/CProxyServerList.h"

class CHostLocator;
class CIPAddr;
class CIPAddrList;

// Proxy discovery for one connection attempt: decides whether the attempt uses
// proxies and which, fills the proxy list from a proxy text, resolves names,
// classifies entries as local or remote, applies the bypass list to the secure
// gateway (CProxyBypassRule) and caches the enciphered credentials of the
// current proxy (CProxyCredentialCache, which it owns).
//
// A proxy text is a list of entries separated by ";": "host", "host:port",
// "[IPv6]:port", any of them behind "scheme://" or "https=", with or without a
// trailing path. User name and password written before an "@" are dropped before
// anything is parsed or logged.
//
// Which address families are accepted, whether a connection to a proxy address is
// feasible and the DNS servers for names are asked through the virtual
// operations, which a subclass answers (here: IPv4 and IPv6 unknown, so no proxy
// text can be added; always feasible; no DNS servers of its own).
//
// No lock: the object is filled and walked on one thread.
class CProxyCommonInfo : public CProxyServerList, public IHostLocatorCB
{
public:
    enum PROXY_SETTINGS_TYPE : std::int32_t
    {
        PROXY_SETTINGS_NOT_DETERMINED = 0,
        PROXY_SETTINGS_NO_PROXY = 1,
        PROXY_SETTINGS_FIXED = 2,
    };

    // The ProxySettings preference: "Native", "IgnoreProxy", "Override".
    enum PROXY_PREFERENCE : std::int32_t
    {
        PROXY_PREFERENCE_NATIVE = 0,
        PROXY_PREFERENCE_IGNORE = 1,
        PROXY_PREFERENCE_OVERRIDE = 2,
    };

    // The state of the list. The connection code walks the list only in state
    // PROXY_STATE_READY, and sets that state again after a walk.
    enum PROXY_STATE : std::uint32_t
    {
        PROXY_STATE_CONSTRUCTED = 0,
        // List emptied, no proxies determined.
        PROXY_STATE_RESET = 1,
        // At least one usable entry; ready to be walked from its start.
        PROXY_STATE_READY = 2,
        // The secure gateway matches the bypass list: connect direct.
        PROXY_STATE_BYPASS = 3,
        // The cursor stands on an entry.
        PROXY_STATE_CURRENT = 4,
        // The walk is over (or was never started).
        PROXY_STATE_EXHAUSTED = 5,
    };

    // Time limit of one proxy name's resolution.
    static constexpr unsigned long RESOLVE_TIME_LIMIT_MS = 5000;
    // The port of an entry that names none (or port 0).
    static constexpr std::uint16_t DEFAULT_PROXY_PORT = 80;

    // Empty list, settings not determined, no override text, preference ignore,
    // state 0, no cached credentials, no local or remote entries.
    CProxyCommonInfo() = default;
    // Clears the cached credentials, then the list.
    ~CProxyCommonInfo() override;
    CProxyCommonInfo(const CProxyCommonInfo&) = delete;
    CProxyCommonInfo& operator=(const CProxyCommonInfo&) = delete;

    // Always true here.
    virtual bool IsProxyConnectionFeasible(const CIPAddr& address);
    // The families proxy entries may have; PROXYCOMMON_ERROR_NOT_IMPLEMENTED here.
    [[nodiscard]] virtual long GetProxySupportedIPProtocols(ADDR_FAMILY& primary, ADDR_FAMILY& secondary);
    // PROXYCOMMON_ERROR_NOT_IMPLEMENTED here.
    [[nodiscard]] long GetDnsServersForNameResolution(CIPAddrList& servers) override;

    // --- The list ---

    // The cursor step of the list, which also sets the state: PROXY_STATE_CURRENT
    // when the cursor stands on an entry, else PROXY_STATE_EXHAUSTED.
    bool NextProxyServer(bool& first) override;

    // Appends the entries of a proxy text in order. An entry that is an address
    // is kept when its family is accepted and a connection to it is feasible; a
    // name is kept as it is without resolve, else replaced by one entry per
    // address it resolves to (IPv4 first, the host name kept). Each entry is
    // marked local or remote; adding one sets the state PROXY_STATE_READY.
    // Refused and failing entries are logged and skipped. 0, or the failure of
    // GetProxySupportedIPProtocols (nothing added).
    [[nodiscard]] long AddProxyServersToList(const std::string& proxyText, bool resolve);
    // Splits one entry into host and port (80 when it names none or 0); both are
    // cleared first. PROXYCOMMON_ERROR_BAD_PARAMETER for an empty entry,
    // PROXYCOMMON_ERROR_PROXY_NO_HTTPS_PROTOCOL for an entry with "=" but no
    // "https=", PROXYCOMMON_ERROR_NO_PROXY_SERVER_NAME for an empty host, or the
    // URL parser's failure (logged without the entry's credentials).
    [[nodiscard]] static long getProxyNamePort(const std::string& entry, std::string& host, std::uint16_t& port);
    // Whether the proxy host is this machine: "localhost" in any letter case, a
    // loopback address, or an address of one of this machine's interfaces. A
    // name other than "localhost" is resolved (IPv4) only when resolve is set.
    static bool IsLocalProxy(const std::string& host, bool resolve);
    // The list as text: each entry as address (IPv6 in square brackets) or, when
    // it has none, host name, then ":", the port and ";". Empty for an empty list.
    std::string GetProxyServerList() const;
    // Remove the local (remote) entries and clear the has-local (has-remote) flag.
    void ClearLocalProxyServers();
    void ClearRemoteProxyServers();

    // Whether the server names an entry of the list: its host (a name, letter
    // case ignored, or an address) equals the entry's host name or address and,
    // when the text names a port, the port is the entry's. The text may carry a
    // scheme, credentials and a path, which are ignored. For answering a proxy's
    // request for credentials only when it is a proxy the user configured (the
    // list of a private CPublicProxies built from the preferences and the
    // environment).
    bool IsConfiguredProxyServer(const std::string& server) const;

    // --- Settings and discovery ---

    // Records the settings: everything reset first, then the override text and
    // the preference. Ignore: nothing more. Override with a text: settings type
    // PROXY_SETTINGS_FIXED. Native, or Override without a text: FIXED when the
    // environment names a fixed proxy, else PROXY_SETTINGS_NO_PROXY. 0, or
    // PROXYCOMMON_ERROR_BAD_PARAMETER for a preference above 2. The flag has no
    // effect.
    [[nodiscard]] long ObtainProxySettings(const std::string& overrideText, PROXY_PREFERENCE preference, bool flag);
    // FIXED when the environment names a fixed proxy, else NO_PROXY; returns 0.
    [[nodiscard]] long getNativeProxySetting(PROXY_SETTINGS_TYPE& type, bool flag);
    // Builds the list from the recorded settings (the override text, else the
    // environment's texts) and, with a gateway and a bypass text, applies the
    // bypass. 0 (also with the preference ignore, the list then empty); the
    // bypass failure; or, when there is no proxy text, the environment's failure
    // or PROXYCOMMON_ERROR_NO_PROXY_SERVER. A failure to add the entries is only
    // logged.
    [[nodiscard]] long DetermineProxyServers(const CHostLocator* gateway, bool resolve);
    // The environment's proxy and bypass texts when the settings type is FIXED
    // (both empty otherwise), logged, lower-cased, whitespace turned into ";",
    // the bypass text's "," into ";" (",." into ";*."). 0 or the environment's
    // failure.
    [[nodiscard]] long getProxyStrings(std::string& proxies, std::string& bypass);
    // Sets PROXY_STATE_BYPASS when the gateway matches the bypass text
    // (CProxyBypassRule: patterns separated by ";", "*" for any run of characters,
    // an optional ":port", a last "<local>" for host names without a dot). 0 also when nothing matches;
    // PROXYCOMMON_ERROR_BAD_PARAMETER for an empty bypass text,
    // HOSTLOCATOR_ERROR_DOMAIN_NAME_NOT_PRESENT for a gateway without host name.
    [[nodiscard]] long determineSGProxyBypass(const CHostLocator& gateway, const std::string& bypass);
    // Every "," becomes ";", and ";*" where a "." follows the comma. Returns 0.
    [[nodiscard]] static long convertNoProxyStringFormat(std::string& bypass);

    // State PROXY_STATE_RESET, list emptied, cursor not valid, no local or remote entries.
    void ResetProxyState();
    // Settings not determined, no override text, preference ignore.
    void ClearCachedProxySettings();

    // --- Credential cache: enciphered bytes as the proxy record holds them ---

    // Replaces the cache: the current entry (the empty entry without a valid
    // cursor) and a copy of each non-empty credential. Returns 0.
    [[nodiscard]] long CacheProxyCredentials(const std::vector<unsigned char>& user,
                                             const std::vector<unsigned char>& pswd,
                                             const std::vector<unsigned char>& authority);
    // True when the cursor stands on an entry, a credential is cached and the
    // cache belongs to that entry.
    bool AreCachedCredsForCurProxy() const;
    void ClearProxyCredentials();
    const std::vector<unsigned char>& GetCachedUser() const { return m_credentials.User(); }
    const std::vector<unsigned char>& GetCachedPswd() const { return m_credentials.Pswd(); }
    const std::vector<unsigned char>& GetCachedAuthority() const { return m_credentials.Authority(); }

    PROXY_SETTINGS_TYPE GetSettingsType() const { return m_settingsType; }
    PROXY_PREFERENCE GetProxyPreference() const { return m_proxyPreference; }
    const std::string& GetOverrideProxyString() const { return m_tstrOverrideProxyString; }
    PROXY_STATE GetProxyState() const { return m_proxyState; }
    void SetProxyState(PROXY_STATE state) { m_proxyState = state; }
    bool HasLocalProxy() const { return m_bHasLocalProxy; }
    bool HasRemoteProxy() const { return m_bHasRemoteProxy; }

private:
    // The one family AddProxyServersToList resolves and accepts.
    static ADDR_FAMILY combinedFamily(ADDR_FAMILY primary, ADDR_FAMILY secondary);
    void addServer(const CProxyServer& server);
    void addAddressEntry(const CProxyServer& candidate, const CIPAddr& address, ADDR_FAMILY family);
    void addResolvedEntries(const CProxyServer& candidate, ADDR_FAMILY family);

    PROXY_SETTINGS_TYPE m_settingsType = PROXY_SETTINGS_NOT_DETERMINED;
    std::string m_tstrOverrideProxyString;
    PROXY_PREFERENCE m_proxyPreference = PROXY_PREFERENCE_IGNORE;
    PROXY_STATE m_proxyState = PROXY_STATE_CONSTRUCTED;
    CProxyCredentialCache m_credentials;
    bool m_bHasLocalProxy = false;
    bool m_bHasRemoteProxy = false;
};

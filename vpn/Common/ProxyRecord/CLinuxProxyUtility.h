#pragma once

#include <string>

// The machine's proxy settings for this process, and which kind is in force:
// a fixed proxy, automatic detection, or a local or remote proxy-auto-
// configuration file. The settings come from one of two sources, chosen by
// sm_proxySource before each use:
//   - 0, the environment: "https_proxy" (the fixed proxy), "no_proxy" (its
//     bypass list), "pac_proxy" (the PAC file's URL) and "auto_proxy"
//     (automatic detection); lower-case names only, upper-case forms are not read;
//   - 1, three texts that a holder of settings handed over by IPC stored in the
//     static members.
// Any other source is refused: the predicates answer false and
// GetLinuxSystemProxyStrings fails with LINUXPROXYUTILITY_ERROR_INCORRECT_SOURCE.
//
// The classification is all: nothing here fetches or evaluates a PAC file.
// No lock: the static members are written by their one holder right before it
// reads the settings.
class CLinuxProxyUtility
{
public:
    enum PROXY_SOURCE : int
    {
        PROXY_SOURCE_ENV = 0,
        PROXY_SOURCE_IPC = 1,
    };

    // The setting-type texts of the IPC source and of the pre-tunnel notice.
    static const std::string NoProxyType;    // "PST_NO_PROXY"
    static const std::string FixedLocalType; // "PST_FIXED_LOCAL"
    static const std::string AutoDetectType; // "PST_AUTODETECT"
    static const std::string LocalPacType;   // "PST_LOCAL_PAC"
    static const std::string RemotePacType;  // "PST_REMOTE_PAC"

    CLinuxProxyUtility() = default;
    ~CLinuxProxyUtility() = default;

    // Environment: "https_proxy" is set (an empty value counts). IPC: the type
    // text is "PST_FIXED_LOCAL".
    bool IsLinuxProxySettingFixedLocal() const;
    // Environment: "auto_proxy" is set. IPC: the type text is "PST_AUTODETECT".
    bool IsLinuxProxySettingAutoDetect() const;
    // Environment: the PAC URL begins with "file://". IPC: "PST_LOCAL_PAC".
    bool IsLinuxProxySettingLocalPacFile() const;
    // Environment: a PAC URL is given and does not begin with "file://". IPC:
    // "PST_REMOTE_PAC".
    bool IsLinuxProxySettingRemotePacFile() const;

    // The proxy text and its bypass text, both emptied first.
    // Environment: the proxy text is "https_proxy" with its credentials removed;
    // only when that is not empty, the bypass text is "no_proxy". IPC: the stored
    // texts, the proxy text's credentials removed. 0, or
    // LINUXPROXYUTILITY_ERROR_INCORRECT_SOURCE (logged) for any other source.
    // No other normalisation: lower-casing and separators are the discovery's.
    [[nodiscard]] long GetLinuxSystemProxyStrings(std::string& proxies, std::string& bypass) const;

    // Environment: the value of "pac_proxy", empty when unset. Empty for the IPC
    // source (not supported, logged) and any other source (logged).
    std::string linuxGetPacUrl() const;

    // Removes user name and password from a proxy text: when it holds "@",
    // everything up to and including its last "@" goes (scheme, user and
    // password, whatever characters the password holds), leaving host, port
    // and whatever follows them. A text without "@" is unchanged.
    static void removeCredentialsFromProxyString(std::string& text);

    // Environment: whether the variable is set; an empty name is refused (false,
    // logged). Any other source gives false (logged).
    bool isLinuxProxySettingEnvSet(const std::string& name) const;

    static int sm_proxySource;
    static std::string sm_tstrProxyStringsIPC;
    static std::string sm_tstrProxyBypassIPC;
    // "PST_NO_PROXY" until a holder stores another type.
    static std::string sm_tstrProxySettingTypeIPC;

private:
    // The variable's value; false when it is unset.
    static bool readVariable(const char* name, std::string& value);
};

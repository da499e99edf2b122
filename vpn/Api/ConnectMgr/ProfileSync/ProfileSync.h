#pragma once

#include <string>

class AttemptContext;
class HostProfile;

// What the gateway's configuration names for the client and what the attempt
// does with it: the client profile (its file name, hash and download location),
// the check of the local copy and the reload of the preferences after an
// update, the local profile the gateway may ask to keep, the server-certificate
// thumbprint and optional modules, the client-certificate hash that becomes the
// remembered thumbprint, and the client-services port of an IPsec attempt. The
// configuration is the aggregate-authentication one, else the configuration cookie.
class ProfileSync
{
public:
    explicit ProfileSync(AttemptContext& context);
    ProfileSync(const ProfileSync&) = delete;
    ProfileSync& operator=(const ProfileSync&) = delete;

    // The file name (without folders), hash and download location of the client
    // profile the gateway's configuration names; all empty when it names none.
    // CONNECTMGR_ERROR_UNEXPECTED when the configuration lacks its manifest or the
    // profile entry of this tunnel's kind.
    [[nodiscard]] long getProfileConfiguredOnSG(std::string& fileName, std::string& hash, std::string& location);
    // 0 when the local copy's SHA-1 (upper-case hex) is the hash given (or either
    // name or hash is empty); CONNECTMGR_ERROR_PROFILE_MISMATCH otherwise or when
    // the file cannot be read.
    [[nodiscard]] long verifyProfileHash(const std::string& fileName, const std::string& hash);
    [[nodiscard]] long verifyAndSync(const std::string& location, const std::string& fileName, const std::string& hash);
    // Reloads the preferences from the profile and makes the gateway (found by its
    // text, the host entry's name, or the host entry's address) the default host.
    [[nodiscard]] long reloadPreferencesAfterUpdates(const std::string& profileFileName, const std::string& gateway,
                                                     HostProfile& hostEntry);
    // Reloads the preferences from the gateway's profile after the tunnel's
    // checks, when the connect host has an entry; a failure is only logged.
    void reloadGatewayProfile(const std::string& profileName);
    // Whether the gateway, naming no profile of its own (gatewayProfile empty), asks
    // in its custom attributes to keep the local profile; that profile's name is
    // then the alternative profile name, which is emptied otherwise.
    bool useLocalProfileAsAlternative(const std::string& gatewayProfile);
    // The server-certificate thumbprint the gateway's configuration names and,
    // when modules is given, its optional modules.
    [[nodiscard]] long getServerCertHashFromSGConfig(std::string& hash, std::string* modules = nullptr);
    [[nodiscard]] long synchronizeProfile();
    // The client-certificate hash the configuration announces, or an empty text.
    std::string getClientAuthCertHash();
    // After login: remembers the announced hash as the client thumbprint, or,
    // when the gateway announces none, drops the attempt's client certificate so
    // that neither the expiry warning nor the start parameters see it; then
    // stores the remembered preferences.
    void rememberAuthenticatedClientCert();
    // The client-services port of an IPsec attempt: "0" forbids HTTP to the gateway,
    // another valid port becomes the attempt's port, 443 changes nothing.
    void handleClientServicesPort(const std::string& text);

private:
    AttemptContext& m_context;
};

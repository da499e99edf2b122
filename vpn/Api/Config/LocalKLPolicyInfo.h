/*
 * Holds one copy of the local policy as plain fields behind setters and getters, several of which
 * share one name: with an argument the call stores, without one it reads. Three settings are more
 * than a stored value: caching restrictions gather as flags, excluded certificate stores gather as
 * bits, and strict certificate trust is read from two fields. Excluded stores and authorized
 * servers only grow until Reset or an assignment replaces them.
 */
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "CertStoreTypes.h"

// What the local policy keeps off the disk. Flag 0 ("false") means no restriction.
enum RestrictPrefCachingOption : int
{
    RESTRICT_PREF_CACHING_FALSE = 0,
    RESTRICT_PREF_CACHING_CREDENTIALS = 1,
    RESTRICT_PREF_CACHING_THUMBPRINTS = 2,
    RESTRICT_PREF_CACHING_CREDENTIALS_AND_THUMBPRINTS = 3,
    RESTRICT_PREF_CACHING_AUTOMATIC_SERVER_SELECTION = 4,
    RESTRICT_PREF_CACHING_ALL = 5,
    // Must stay one above the highest option: it sizes the name table and the flag vector, and it
    // is the upper bound of the range check in RestrictPrefCaching.
    RESTRICT_PREF_CACHING_OPTION_COUNT = 6,
};

// The option words, indexed by RestrictPrefCachingOption.
extern const char* const RestrictPrefCachingOptionNames[RESTRICT_PREF_CACHING_OPTION_COUNT];

// The only tunnel protocol the local policy allows, or none.
enum RestrictTunnelProtocolOption : std::int32_t
{
    RESTRICT_TUNNEL_PROTOCOL_NONE = 0,
    RESTRICT_TUNNEL_PROTOCOL_TLS = 1,
    RESTRICT_TUNNEL_PROTOCOL_IPSEC = 2,
};

// A copy of the machine's local policy settings. A plain value: each caller works
// on its own copy, filled from the local-policy manager.
class LocalKLPolicyInfo
{
public:
    // Runs Reset, which gives the caching flag vector its six elements; the field has no
    // initialiser of its own.
    LocalKLPolicyInfo();
    LocalKLPolicyInfo(const LocalKLPolicyInfo& other) = default;
    virtual ~LocalKLPolicyInfo() = default;
    // Virtual, so assigning through a base reference runs the override of a derived class where
    // there is one. The definition in the source file is the memberwise default.
    virtual LocalKLPolicyInfo& operator=(const LocalKLPolicyInfo& other);

    // Every setting back to its default: booleans false, update permissions true,
    // caching restriction flag 0 alone, no excluded stores, no servers.
    void Reset();

    void KLVersion(const std::string& version) { m_klVersion = version; }
    // Returns a reference into this object: a later KLVersion call or Reset changes the text
    // behind it, so copy it to keep the old value.
    const std::string& GetKLVersion() const { return m_klVersion; }

    void UseFIPSMode(bool value) { m_fipsMode = value; }
    bool UseFIPSMode() const { return m_fipsMode; }
    void BypassDownloader(bool value) { m_bypassDownloader = value; }
    bool BypassDownloader() const { return m_bypassDownloader; }
    void BypassDefaultLocalization(bool value) { m_bypassDefaultLocalization = value; }
    bool BypassDefaultLocalization() const { return m_bypassDefaultLocalization; }
    void RestrictScriptWebDeploy(bool value) { m_restrictScriptWebDeploy = value; }
    bool RestrictScriptWebDeploy() const { return m_restrictScriptWebDeploy; }
    void RestrictHelpWebDeploy(bool value) { m_restrictHelpWebDeploy = value; }
    bool RestrictHelpWebDeploy() const { return m_restrictHelpWebDeploy; }
    void RestrictResourceWebDeploy(bool value) { m_restrictResourceWebDeploy = value; }
    bool RestrictResourceWebDeploy() const { return m_restrictResourceWebDeploy; }
    void RestrictLocalizationWebDeploy(bool value) { m_restrictLocalizationWebDeploy = value; }
    bool RestrictLocalizationWebDeploy() const { return m_restrictLocalizationWebDeploy; }
    void RestrictWebLaunchMode(bool value) { m_restrictWebLaunch = value; }
    bool RestrictWebLaunchMode() const { return m_restrictWebLaunch; }
    // Stores only its own flag. After passing false the getter below still returns true while the
    // server store restriction is set.
    void StrictCertTrustMode(bool value) { m_strictCertTrust = value; }
    // True with strict certificate trust or with the restriction to the server store.
    bool StrictCertTrustMode() const { return m_strictCertTrust || m_restrictServerCertStore; }
    void EnableCRLCheck(bool value) { m_crlCheck = value; }
    bool IsCRLCheckEnabled() const { return m_crlCheck; }
    void EnableOCSPRevocation(bool value) { m_ocspRevocation = value; }
    bool IsOCSPRevocationEnabled() const { return m_ocspRevocation; }

    // Option 0 clears every flag and sets flag 0; any other option adds its flag.
    void RestrictPrefCaching(RestrictPrefCachingOption option);
    // Returns a copy with one element per option, so changing the result does not change the
    // policy.
    std::vector<bool> RestrictPrefCaching() const { return m_restrictPrefCaching; }
    // The words of the set flags in option order, joined by ",".
    std::string RestrictPrefCachingStr() const;

    // Replaces the earlier choice, unlike the caching options, which add up.
    void RestrictTunnelProtocols(RestrictTunnelProtocolOption option) { m_restrictTunnelProtocols = option; }
    RestrictTunnelProtocolOption RestrictTunnelProtocols() const { return m_restrictTunnelProtocols; }

    // Adds the bits to the excluded stores.
    void ExcludeCertStores(std::uint32_t mask) { m_excludedCertStores |= mask; }
    // The raw bits gathered so far; the four tests below each look at one group of them.
    std::uint32_t ExcludeCertStores() const { return m_excludedCertStores; }
    // These tests ask for any bit of the group, not for all of them. With only
    // CERT_STORE_FILE_USER excluded, ExcludePemFileCertStores is already true although the machine
    // file store is not excluded. A caller that needs a single store has to test the mask itself.
    bool ExcludeFirefoxNSSCertStores() const { return (m_excludedCertStores & kNssStores) != 0; }
    bool ExcludePemFileCertStores() const { return (m_excludedCertStores & kPemFileStores) != 0; }
    bool ExcludeMacNativeCertStores() const { return (m_excludedCertStores & kMacNativeStores) != 0; }
    bool ExcludeWinNativeCertStores() const { return (m_excludedCertStores & kWinNativeStores) != 0; }

    // Also makes StrictCertTrustMode return true, without touching the strict trust flag, so
    // clearing this restriction brings the earlier trust setting back.
    void SetRestrictServerCertStore(bool value) { m_restrictServerCertStore = value; }
    bool IsRestrictServerCertStore() const { return m_restrictServerCertStore; }

    // The update permissions: true means updates of that kind may come from any server.
    void SetSoftwareUpdateLock(bool allowed) { m_softwareUpdate = allowed; }
    // The setters of this group say "Lock" but take the permission itself: passing true allows the
    // update, passing false blocks it. The value is stored without inversion.
    bool IsSoftwareUpdateAllowed() const { return m_softwareUpdate; }
    void SetComplianceModuleSoftwareUpdateLock(bool allowed) { m_complianceModuleUpdate = allowed; }
    bool IsComplianceModuleSoftwareUpdateAllowed() const { return m_complianceModuleUpdate; }
    void SetVPNProfileUpdateLock(bool allowed) { m_vpnProfileUpdate = allowed; }
    bool IsVPNProfileUpdateAllowed() const { return m_vpnProfileUpdate; }
    void SetMgmtVPNProfileUpdateLock(bool allowed) { m_mgmtVpnProfileUpdate = allowed; }
    bool IsMgmtVPNProfileUpdateAllowed() const { return m_mgmtVpnProfileUpdate; }
    void SetOrvidProfileUpdateLock(bool allowed) { m_orvidProfileUpdate = allowed; }
    bool IsOrvidProfileUpdateAllowed() const { return m_orvidProfileUpdate; }
    void SetServiceProfileUpdateLock(bool allowed) { m_serviceProfileUpdate = allowed; }
    bool IsServiceProfileUpdateAllowed() const { return m_serviceProfileUpdate; }
    void SetScriptUpdateLock(bool allowed) { m_scriptUpdate = allowed; }
    bool IsScriptUpdateAllowed() const { return m_scriptUpdate; }
    void SetHelpUpdateLock(bool allowed) { m_helpUpdate = allowed; }
    bool IsHelpUpdateAllowed() const { return m_helpUpdate; }
    void SetResourceUpdateLock(bool allowed) { m_resourceUpdate = allowed; }
    bool IsResourceUpdateAllowed() const { return m_resourceUpdate; }
    void SetLocalizationUpdateLock(bool allowed) { m_localizationUpdate = allowed; }
    bool IsLocalizationUpdateAllowed() const { return m_localizationUpdate; }

    // Appends in call order and keeps duplicates and empty names; nothing is checked or sorted
    // here.
    void AddToAuthorizedServerList(const std::string& server) { m_authorizedServers.push_back(server); }
    // A reference to the list itself, so it shows servers added later and is emptied by Reset.
    const std::list<std::string>& GetAuthorizedServerList() const { return m_authorizedServers; }

    // Each mask joins the store bits that one of the Exclude tests treats as a group. A new store
    // bit has to be added to its mask, or the matching test will not notice its exclusion.
    static constexpr std::uint32_t kNssStores = CERT_STORE_NSS;
    static constexpr std::uint32_t kPemFileStores = CERT_STORE_FILE_USER | CERT_STORE_FILE_MACHINE;
    static constexpr std::uint32_t kMacNativeStores = CERT_STORE_MAC | CERT_STORE_MAC_SCARD | CERT_STORE_MAC_SYSTEM;
    static constexpr std::uint32_t kWinNativeStores = CERT_STORE_MSCAPI_USER | CERT_STORE_MSCAPI_MACHINE |
                                                      CERT_STORE_MSCAPI_SCARD_USER | CERT_STORE_MSCAPI_SCARD_MACHINE;

private:
    std::string m_klVersion;
    // The initialisers here repeat what Reset assigns. Reset runs in the constructor body and has
    // the last word, so change a default there as well as here.
    bool m_fipsMode = false;
    bool m_bypassDownloader = false;
    bool m_bypassDefaultLocalization = false;
    bool m_restrictScriptWebDeploy = false;
    bool m_restrictHelpWebDeploy = false;
    bool m_restrictResourceWebDeploy = false;
    bool m_restrictLocalizationWebDeploy = false;
    bool m_restrictWebLaunch = false;
    bool m_strictCertTrust = false;
    bool m_crlCheck = false;
    bool m_ocspRevocation = false;
    // Indexed by RestrictPrefCachingOption and always RESTRICT_PREF_CACHING_OPTION_COUNT long once
    // the constructor has run; the code that reads it does not check the length.
    std::vector<bool> m_restrictPrefCaching;
    RestrictTunnelProtocolOption m_restrictTunnelProtocols = RESTRICT_TUNNEL_PROTOCOL_NONE;
    // A union of store bits; zero excludes nothing.
    std::uint32_t m_excludedCertStores = 0;
    bool m_restrictServerCertStore = false;
    // From here on the permissions start as true, so a policy that sets none of them allows every
    // kind of update.
    bool m_softwareUpdate = true;
    bool m_complianceModuleUpdate = true;
    bool m_vpnProfileUpdate = true;
    bool m_mgmtVpnProfileUpdate = true;
    bool m_orvidProfileUpdate = true;
    bool m_serviceProfileUpdate = true;
    bool m_scriptUpdate = true;
    bool m_helpUpdate = true;
    bool m_resourceUpdate = true;
    bool m_localizationUpdate = true;
    // In the order added, which a list keeps without moving earlier entries.
    std::list<std::string> m_authorizedServers;
};

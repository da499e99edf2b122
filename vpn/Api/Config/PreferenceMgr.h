#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Config/IPreferenceUpdateCB.h"
#include "Api/Config/IProfilesCB.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/LocalPolicyHold.h"
#include "Api/Config/PreferenceFiles.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/PreferenceUpdateCallbacks.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/Utility/CAcquiredInstance.h"
#include "Common/Foundation/Utility/CManualLock.h"

class CNetworkList;

// The process-wide source of effective preference values. A preference's value
// comes from the user file, else the global file, else the current profile's
// client-initialization settings (whose defaults are the catalogue's). The manager
// owns the profile manager of the current tunnel scope, both preference files
// (PreferenceFiles) and a hold on the local-policy manager (LocalPolicyHold); it
// applies user changes to the right file, saves the files and tells registered
// callbacks after every load (PreferenceUpdateCallbacks). Its collaborators run
// under its data lock; the callbacks keep a lock of their own.
//
// Objects handed out stay valid however other threads reload: preferences are
// handed out as copies, preference files and the profile manager as shared
// references (a reload replaces them, the old objects live on with their holders).
//
// Lock order: instance lock, callback lock, data lock, then the lock of a
// preference file or of the local-policy manager.
class PreferenceMgr : public CAcquiredInstance<PreferenceMgr>
{
public:
    // A singleton with a count of one; unless deferLoad, the preferences of the
    // current user are loaded at once (a failure is returned with the singleton in
    // place). PREFERENCEMGR_ERROR_ALREADY_INITIALIZED (and null) while one exists.
    [[nodiscard]] static long createSingletonInstance(PreferenceMgr*& instance, bool privileged,
                                                      IPreferenceUpdateCB* callback, VPN_TUNNEL_SCOPE scope,
                                                      bool deferLoad,
                                                      const std::weak_ptr<IProfilesCB>& profilesCallback);

    // Loads or reloads the profiles and both preference files. Without a forced
    // reload nothing is reread when the profiles, the profile and the user are
    // unchanged.
    [[nodiscard]] long loadPreferences(const std::string& userName, const std::string& profileName, bool forceReload,
                                       VPN_TUNNEL_SCOPE scope, ProfileMgr::PROFILE_MONITOR_ACTION action);
    // Loads the preferences of the profile that holds the host.
    [[nodiscard]] long loadPreferencesForHost(const std::string& host, VPN_TUNNEL_SCOPE scope);
    // Rereads the local policy file, then reloads the preferences.
    [[nodiscard]] long reloadLocalPolicy();
    std::string getCurrentProfile() const;
    void setCurrentProfile(const std::string& profile);
    static std::string getFileNameNoPath(const std::string& path);

    // A copy of the effective preference; PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND
    // when no store holds it.
    [[nodiscard]] long getPreference(PreferenceId id, std::unique_ptr<Preference>& preference);
    // The effective true value, emptied first.
    [[nodiscard]] long getPreferenceValue(PreferenceId id, std::string& value);
    // Fills an empty set with the effective values of the preferences the user may
    // control, in the profile's display order.
    [[nodiscard]] long getPreferenceInfo(PreferenceScope scope, PreferenceInfo& preferences);
    [[nodiscard]] long getParsedPreferenceFile(PreferenceScope scope, std::shared_ptr<UserPreferences>& file);
    [[nodiscard]] long getProfileMgr(std::shared_ptr<ProfileMgr>& profileMgr);
    // True when the user file or the global file holds the preference.
    bool IsPrefStoredControllablePref(PreferenceId id);
    [[nodiscard]] long getAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id, std::string& value);

    // Applies a user change to the preference files in memory (savePreferences writes them).
    [[nodiscard]] long updatePreference(PreferenceId id, const std::string& value, bool force);
    [[nodiscard]] long savePreferences(PreferenceScope scope);
    [[nodiscard]] long setAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id,
                                                   const std::string& value);

    [[nodiscard]] long AddPreferenceUpdateCB(IPreferenceUpdateCB* callback);
    [[nodiscard]] long RemovePreferenceUpdateCB(IPreferenceUpdateCB* callback);

    // A copy of the local policy; the local-policy manager is taken (and loaded when
    // this creates it) at the first call.
    [[nodiscard]] long getLocalPolicyInfo(LocalKLPolicyInfo& info);
    [[nodiscard]] long GetLocalPolicyLocation(std::string& directory, std::string& fileName);
    bool FipsModeModifiedOnDisk();
    // "Admin Defined" when the local policy lists an authorized server, else "Undefined".
    std::string GetAdministrativeDomain();

    // The IP protocols a connection uses, from IPProtocolSupport and the host's IPv6 support.
    [[nodiscard]] long GetSupportedIPProtocols(ADDR_FAMILY& primary, ADDR_FAMILY& secondary, bool& ipv6OnlyOverridden,
                                               bool& mixedOverridden);
    // The Always On settings; AllowedHosts gives host names and networks.
    void GetAlwaysOnPreferences(bool& connectFailureOpen, bool& applyLastVpnLocalResourceRules,
                                bool& allowCaptivePortalRemediation, unsigned long& captivePortalRemediationTimeout,
                                std::list<std::string>& allowedHostNames, CNetworkList& allowedNetworks);
    // The certificate pins a gateway's certificate must match.
    std::list<std::string> GetCertificatePins(const std::string& serverAddress, ConnectProtocolType protocol);

    static const std::string EmptyString;

private:
    friend class CAcquiredInstance<PreferenceMgr>;

    PreferenceMgr(const std::weak_ptr<IProfilesCB>& profilesCallback, bool privileged, IPreferenceUpdateCB* callback,
                  VPN_TUNNEL_SCOPE scope);
    ~PreferenceMgr();
    PreferenceMgr(const PreferenceMgr&) = delete;
    PreferenceMgr& operator=(const PreferenceMgr&) = delete;

    // The effective preference inside its store; only under the data lock.
    [[nodiscard]] long findPreference(PreferenceId id, Preference*& preference);
    // The current profile's preference set; null without a profile manager.
    PreferenceInfo* profileSet() const;
    // The overrides and the load-complete notice of the update callbacks; without
    // the data lock, since the callbacks' lock comes first.
    void notifyCallbacks();
    void logPreferences();

    std::weak_ptr<IProfilesCB> m_profilesCallback;
    std::shared_ptr<ProfileMgr> m_profileMgr;
    PreferenceFiles m_files;
    PreferenceUpdateCallbacks m_callbacks;
    LocalPolicyHold m_localPolicy;
    bool m_privileged;
    VPN_TUNNEL_SCOPE m_scope;
    std::string m_userName;
    std::string m_currentProfile;
    mutable CManualLock m_dataLock;
};

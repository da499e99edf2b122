/*
 * Runs the single preference manager: it loads profiles, the local policy and the two preference
 * files, then answers lookups from the files first and the profile second. loadPreferences is the
 * centre; host lookup and policy reload end in it, and it finishes by telling the callbacks and
 * logging the values. m_dataLock guards the profile manager, files, policy, profile name, user
 * name and scope. Several methods call others that take it again, so the same thread must be able
 * to lock it twice. Callbacks are told after it is released. Before a first load, lookups report
 * that preferences are not loaded.
 */
#include "Api/Config/PreferenceMgr.h"

#include "Api/Config/ApplicationPreferenceSet.h"
#include "Api/Config/ConnectionPreferences.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/Preference.h"
#include "Common/Foundation/IPv6/CIPv6Util.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/CodeSign/Manifest/CInstalledManifestInfo.h"
#include "StatusCodes.h"

const std::string PreferenceMgr::EmptyString;

namespace
{

const char kManagementTunnelProfile[] = "VpnMgmtTunProfile.xml";
// The upper end of the loop in logPreferences, itself included. An id added after it would be
// missing from the log until this constant moves.
constexpr unsigned kLastPreferenceId = CertificatePinning;

std::string nameOf(PreferenceId id)
{
    return PreferenceBase::getPreferenceNameFromId(id);
}

} // namespace

// The instance lock is held through the whole call, first load included, so two threads cannot
// both create a manager. The instance is registered before the load: after a failed load the
// caller gets the error code together with a non-null instance. When one exists already, instance
// stays null. With deferLoad the caller has to load before it looks anything up.
long PreferenceMgr::createSingletonInstance(PreferenceMgr*& instance, bool privileged, IPreferenceUpdateCB* callback,
                                            VPN_TUNNEL_SCOPE scope, bool deferLoad,
                                            const std::weak_ptr<IProfilesCB>& profilesCallback)
{
    instance = nullptr;
    CAutoLock lock(instanceLock());
    if (hasInstance())
    {
        return PREFERENCEMGR_ERROR_ALREADY_INITIALIZED;
    }
    instance = new PreferenceMgr(profilesCallback, privileged, callback, scope);
    registerInstance(instance);
    if (deferLoad)
    {
        return 0;
    }
    const std::string profile = scope == VPN_TUNNEL_SCOPE_MANAGEMENT ? kManagementTunnelProfile : "";
    const long result = instance->loadPreferences(EmptyString, profile, false, scope, ProfileMgr::NONE);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferences", result, nullptr, nullptr);
    }
    return result;
}

// The legacy copy is made here, ahead of any load, so that the first load already reads the copied
// user file.
PreferenceMgr::PreferenceMgr(const std::weak_ptr<IProfilesCB>& profilesCallback, bool privileged,
                             IPreferenceUpdateCB* callback, VPN_TUNNEL_SCOPE scope)
    : m_profilesCallback(profilesCallback), m_files(privileged), m_privileged(privileged), m_scope(scope)
{
    if (callback != nullptr)
    {
        // A new manager holds no callback yet, so registering a non-null one cannot be refused.
        static_cast<void>(AddPreferenceUpdateCB(callback));
    }
    // While the legacy product's core is still installed, its file stays its own.
    if (!CInstalledManifestInfo::IsInstalledVersionCorvaxOrEarlier())
    {
        PreferenceFiles::copyLegacyUserFile();
    }
}

// The resets drop this manager's references; a profile manager or file that someone else still
// shares lives on. The lock guard ends with the body, before the members are destroyed, so
// m_dataLock is free when its own turn comes.
PreferenceMgr::~PreferenceMgr()
{
    CAutoLock lock(m_dataLock);
    m_profileMgr.reset();
    m_files.release();
    m_localPolicy.release();
}

// Cuts after the last slash: "/opt/p/office.xml" gives "office.xml", a bare name comes back
// unchanged, and a path that ends in a slash gives an empty string.
std::string PreferenceMgr::getFileNameNoPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PreferenceMgr::getCurrentProfile() const
{
    CAutoLock lock(m_dataLock);
    return m_currentProfile;
}

// Changes just the name that profileSet looks up. The files keep what the last load left in them.
void PreferenceMgr::setCurrentProfile(const std::string& profile)
{
    CAutoLock lock(m_dataLock);
    m_currentProfile = getFileNameNoPath(profile);
}

// The caller holds m_dataLock and uses the borrowed result no longer than that, since a load may
// replace the profile manager behind it. Null means no profile manager or no settings for the
// current profile.
PreferenceInfo* PreferenceMgr::profileSet() const
{
    if (!m_profileMgr)
    {
        return nullptr;
    }
    HostInitSettings* settings = m_profileMgr->getHostInitSettings(m_currentProfile, true);
    return settings != nullptr ? settings->getPreferenceInfo() : nullptr;
}

// A value in the files wins over the profile's. Only "not found" from the files leads on to the
// profile; success and "not loaded" return at once. The caller must hold m_dataLock for as long as
// it uses the pointer.
long PreferenceMgr::findPreference(PreferenceId id, Preference*& preference)
{
    const long result = m_files.findPreference(id, preference);
    if (result != PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND)
    {
        return result;
    }
    if (!m_profileMgr)
    {
        VQC_LOG_DEBUG('E', "Profile preferences have not been loaded.");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    PreferenceInfo* profile = profileSet();
    if (profile != nullptr && profile->getPreference(id, preference))
    {
        return 0;
    }
    return PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND;
}

// Hands out a copy made under the lock, so the caller may keep it while another thread reloads. On
// failure the pointer is empty.
long PreferenceMgr::getPreference(PreferenceId id, std::unique_ptr<Preference>& preference)
{
    preference.reset();
    CAutoLock lock(m_dataLock);
    Preference* found = nullptr;
    const long result = findPreference(id, found);
    if (result != 0)
    {
        return result;
    }
    preference.reset(PreferenceBase::createPreferenceFromId(id));
    if (!preference)
    {
        return PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND;
    }
    preference->deepCopy(*found);
    return 0;
}

long PreferenceMgr::getPreferenceValue(PreferenceId id, std::string& value)
{
    value.clear();
    CAutoLock lock(m_dataLock);
    Preference* found = nullptr;
    const long result = findPreference(id, found);
    // A missing preference is an ordinary answer and goes back without a log entry; logPreferences
    // asks for every valid id and would otherwise fill the log.
    if (result == PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND)
    {
        return result;
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreference", result, nullptr, "%s", nameOf(id).c_str());
        return result;
    }
    value = found->getPreferenceValue();
    return 0;
}

// Does as little as the change calls for: it returns early when nothing relevant differs, else it
// refreshes the profiles, reads the policy and rebuilds the files in that order, because the files
// are filtered by the profile and the policy. The callbacks hear of a completed load and not of an
// early return or a failure.
long PreferenceMgr::loadPreferences(const std::string& userName, const std::string& profileName, bool forceReload,
                                    VPN_TUNNEL_SCOPE scope, ProfileMgr::PROFILE_MONITOR_ACTION action)
{
    {
        CAutoLock lock(m_dataLock);
        const std::string profileFile = getFileNameNoPath(profileName);
        if (m_profileMgr && m_scope == scope)
        {
            // No profile before and none now: the loaded state stays as it is, without rereading
            // the profiles.
            if (!forceReload && m_currentProfile.empty() && profileName.empty())
            {
                CAppLog::LogMessage(MID_QVXAPI_I_LOADING_DEFAULT_PREFERENCES);
                return 0;
            }
            bool changed = false;
            const long result = m_profileMgr->loadProfiles(changed, action);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ProfileMgr::loadProfiles", result, nullptr, nullptr);
                return result;
            }
            // The names are compared without their paths. With "office.xml" current, a request for
            // "/opt/p/office.xml" by the same user ends here if no profile changed on rereading.
            if (!forceReload && !changed && profileFile == m_currentProfile && userName == m_userName)
            {
                return 0;
            }
            if (!profileName.empty())
            {
                CAppLog::LogMessage(MID_QVXAPI_I_LOADING_PREFERENCES_FOR_USER_FROM_PROFILE,
                                    userName.empty() ? "the current user" : userName.c_str(), profileName.c_str());
            }
            else
            {
                CAppLog::LogMessage(MID_QVXAPI_I_LOADING_DEFAULT_PREFERENCES);
            }
        }
        else
        {
            // First load or a new scope: a ProfileMgr is built for one scope, so it is replaced
            // and not reloaded. The reset comes first so that the old one, unless shared
            // elsewhere, is gone before the new one is constructed.
            m_scope = scope;
            m_profileMgr.reset();
            m_profileMgr = std::make_shared<ProfileMgr>(m_profilesCallback, scope, action);
        }
        // Both names are set before profileSet runs, because it looks up the settings by
        // m_currentProfile.
        m_currentProfile = profileFile;
        m_userName = userName;
        PreferenceInfo* profile = profileSet();

        LocalKLPolicyInfo policy;
        long result = getLocalPolicyInfo(policy);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getLocalPolicyInfo", result, nullptr, nullptr);
            // An unreadable policy does not stop the load. The reset discards whatever the failed
            // call may have left in the object, and loading goes on with a blank policy.
            policy.Reset();
        }

        result = m_files.reload(profile, policy.RestrictPrefCaching(), userName);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::mergePreferences", result, nullptr, nullptr);
            return result;
        }
    }
    // The block above has ended, so the data lock is free here. Telling the callbacks while
    // holding it would take the two locks in the opposite order to notifyCallbacks and could
    // deadlock.
    notifyCallbacks();
    logPreferences();
    return 0;
}

void PreferenceMgr::notifyCallbacks()
{
    // The lookup yields pointers into the manager's own data, which hold good only under
    // m_dataLock; that is why the lock is passed along with it.
    m_callbacks.notifyCallbacks(m_dataLock, [this](PreferenceId id, Preference*& preference)
                                { return findPreference(id, preference); });
}

void PreferenceMgr::logPreferences()
{
    std::string text;
    for (unsigned index = 0; index <= kLastPreferenceId; ++index)
    {
        const auto id = static_cast<PreferenceId>(index);
        if (!PreferenceBase::isValidPreference(id))
        {
            continue;
        }
        std::string value;
        const long result = getPreferenceValue(id, value);
        // A preference that is not found is no error here. It still gets a line, with an empty
        // value after its name.
        if (result != 0 && result != PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", result, nullptr, "%s", nameOf(id).c_str());
        }
        text += nameOf(id) + ": " + value + "\n";
    }
    CAppLog::LogMessage(MID_QVXAPI_I_CURRENT_PREFERENCES, text.c_str());
}

// The host can be matched to a profile only after the profiles of the right scope are loaded, so
// that happens first under the lock. The full load then runs without it and with an empty user
// name, which becomes the current one.
long PreferenceMgr::loadPreferencesForHost(const std::string& host, VPN_TUNNEL_SCOPE scope)
{
    std::string profile;
    {
        CAutoLock lock(m_dataLock);
        if (scope != m_scope || !m_profileMgr)
        {
            m_scope = scope;
            m_profileMgr.reset();
            m_profileMgr = std::make_shared<ProfileMgr>(m_profilesCallback, scope, ProfileMgr::NONE);
        }
        bool changed = false;
        const long result = m_profileMgr->loadProfiles(changed, ProfileMgr::NONE);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ProfileMgr::loadProfiles", result, nullptr, nullptr);
            return result;
        }
        profile = m_profileMgr->getProfileNameFromHost(host);
        scope = m_scope;
    }
    const long result = loadPreferences(EmptyString, profile, false, scope, ProfileMgr::NONE);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferences", result, nullptr, nullptr);
    }
    return result;
}

// The names and scope are copied under the lock and the load is forced: profile and user are the
// same as before, so an unforced load could return early and leave the files filtered by the old
// policy. If the policy cannot be reread, the preferences stay untouched.
long PreferenceMgr::reloadLocalPolicy()
{
    std::string userName;
    std::string profile;
    VPN_TUNNEL_SCOPE scope = VPN_TUNNEL_SCOPE_USER;
    {
        CAutoLock lock(m_dataLock);
        const long reloaded = m_localPolicy.reloadLocalPolicy();
        if (reloaded != 0)
        {
            return reloaded;
        }
        userName = m_userName;
        profile = m_currentProfile;
        scope = m_scope;
    }
    // Without the data lock: the load tells the callbacks, whose lock comes first.
    const long result = loadPreferences(userName, profile, true, scope, ProfileMgr::NONE);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferences", result, nullptr, nullptr);
    }
    return result;
}

long PreferenceMgr::getParsedPreferenceFile(PreferenceScope scope, std::shared_ptr<UserPreferences>& file)
{
    CAutoLock lock(m_dataLock);
    return m_files.getParsedPreferenceFile(scope, file);
}

// The shared reference outlives the lock. After a change of scope its holder still has the earlier
// profile manager, so it should be asked for again and not kept for long.
long PreferenceMgr::getProfileMgr(std::shared_ptr<ProfileMgr>& profileMgr)
{
    CAutoLock lock(m_dataLock);
    profileMgr = m_profileMgr;
    if (!profileMgr)
    {
        VQC_LOG_DEBUG('E', "Profile preferences have not been loaded.");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    return 0;
}

// Looks in the files alone. A preference that findPreference would take from the profile gives
// false here.
bool PreferenceMgr::IsPrefStoredControllablePref(PreferenceId id)
{
    CAutoLock lock(m_dataLock);
    return m_files.IsPrefStoredControllablePref(id);
}

long PreferenceMgr::getAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id, std::string& value)
{
    CAutoLock lock(m_dataLock);
    return m_files.getAutomaticPreferenceValue(scope, id, value);
}

long PreferenceMgr::setAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id, const std::string& value)
{
    CAutoLock lock(m_dataLock);
    return m_files.setAutomaticPreferenceValue(scope, id, value);
}

// First sets the value in the files that already hold the preference. The two flags then name the
// files of its scope that lack it, and the rest of the method decides whether it may be added
// there. Writing the files out is a separate step, savePreferences.
long PreferenceMgr::updatePreference(PreferenceId id, const std::string& value, bool force)
{
    CAutoLock lock(m_dataLock);
    bool userCandidate = false;
    bool globalCandidate = false;
    const long stored = m_files.updateStoredPreference(id, value, userCandidate, globalCandidate);
    if (stored != 0)
    {
        return stored;
    }
    if (!userCandidate && !globalCandidate)
    {
        return 0;
    }
    if (!m_profileMgr)
    {
        VQC_LOG_DEBUG('E', "Profile preferences have not been loaded.");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    PreferenceInfo* profile = profileSet();
    Preference* profilePreference = nullptr;
    if (profile == nullptr || !profile->getPreference(id, profilePreference))
    {
        VQC_LOG_DEBUG('E', "Unable to get preference %s", nameOf(id).c_str());
        return PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND;
    }
    // A value equal to the profile's needs no entry in a file that lacks it, since findPreference
    // falls back to the profile. force overrides this for parents, which must be present whatever
    // their value.
    if (profilePreference->getPreferenceValue() == value && !force)
    {
        return 0;
    }
    // Storing a preference the user may not control would be pointless as well as forbidden: the
    // next load would drop it from the files.
    if (!profilePreference->getPreferenceAttribute(UserControlAllowed))
    {
        VQC_LOG_DEBUG('E', "Attempt to allow user control.");
        return PREFERENCEMGR_ERROR_NOT_ALLOWED;
    }
    if (!PreferenceBase::isParentPreference(id))
    {
        // The parent goes into the files first, so the child has a place there.
        const PreferenceId parent = PreferenceBase::getParentId(id);
        std::string parentValue;
        long result = getPreferenceValue(parent, parentValue);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", result, nullptr, "%s",
                                nameOf(parent).c_str());
            return result;
        }
        // The recursion climbs to the top-level preference and stores from there down. The parent
        // keeps its current value; force is needed because that value may equal the profile's. If
        // the parent is not yet stored and the profile denies user control of it, the child's
        // change fails with the same code.
        result = updatePreference(parent, parentValue, true);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::updatePreference", result, nullptr, "%s", nameOf(parent).c_str());
            return result;
        }
    }
    // The global file comes first, and an error there leaves the user file without the new entry.
    // The last line is reached only when the user file lacks the preference.
    if (globalCandidate)
    {
        const long result = m_files.addToFile(id, value, *profilePreference, true, m_userName);
        if (result != 0 || !userCandidate)
        {
            return result;
        }
    }
    return m_files.addToFile(id, value, *profilePreference, false, m_userName);
}

long PreferenceMgr::getPreferenceInfo(PreferenceScope scope, PreferenceInfo& preferences)
{
    CAutoLock lock(m_dataLock);
    PreferenceInfo* profile = profileSet();
    if (profile == nullptr || !m_files.hasGlobalFile())
    {
        VQC_LOG_DEBUG('E', "Profile or global preferences have not been loaded.");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    preferences.setPreferencesType(scope);
    preferences.setPreferenceHeading("Preferences");
    // A missing user file is worth a warning but no failure, because values can still come from
    // the global file or the profile. In privileged mode its absence is normal and not logged.
    if ((scope == PreferenceScopeUser || scope == PreferenceScopeBoth) && !m_files.hasUserFile() && !m_privileged)
    {
        VQC_LOG_DEBUG('W', "User preferences have not been loaded.");
    }
    // The set reads the manager's data through the lookup, so it must not outlive the lock. Being
    // declared after the guard, it is destroyed before the unlock.
    const ApplicationPreferenceSet set(*profile, [this](PreferenceId id, Preference*& preference)
                                       { return findPreference(id, preference); });
    return set.getPreferenceInfo(scope, preferences);
}

long PreferenceMgr::savePreferences(PreferenceScope scope)
{
    CAutoLock lock(m_dataLock);
    // m_userName is the one from the last load, so that load decides which user the save is for.
    return m_files.savePreferences(scope, m_userName);
}

long PreferenceMgr::AddPreferenceUpdateCB(IPreferenceUpdateCB* callback)
{
    // Taken without m_dataLock, because the callback lock comes before it in the locking order.
    return m_callbacks.AddPreferenceUpdateCB(callback);
}

long PreferenceMgr::RemovePreferenceUpdateCB(IPreferenceUpdateCB* callback)
{
    return m_callbacks.RemovePreferenceUpdateCB(callback);
}

long PreferenceMgr::getLocalPolicyInfo(LocalKLPolicyInfo& info)
{
    CAutoLock lock(m_dataLock);
    return m_localPolicy.getLocalPolicyInfo(info);
}

long PreferenceMgr::GetLocalPolicyLocation(std::string& directory, std::string& fileName)
{
    CAutoLock lock(m_dataLock);
    return m_localPolicy.GetLocalPolicyLocation(directory, fileName);
}

bool PreferenceMgr::FipsModeModifiedOnDisk()
{
    CAutoLock lock(m_dataLock);
    return m_localPolicy.FipsModeModifiedOnDisk();
}

// An unreadable policy gives the same answer as an empty server list; the log entry tells the two
// apart. One listed server is enough for "Admin Defined".
std::string PreferenceMgr::GetAdministrativeDomain()
{
    LocalKLPolicyInfo info;
    const long result = getLocalPolicyInfo(info);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getLocalPolicyInfo", result, nullptr, nullptr);
        return "Undefined";
    }
    return info.GetAuthorizedServerList().empty() ? "Undefined" : "Admin Defined";
}

long PreferenceMgr::GetSupportedIPProtocols(ADDR_FAMILY& primary, ADDR_FAMILY& secondary, bool& ipv6OnlyOverridden,
                                            bool& mixedOverridden)
{
    const bool ipv6Supported = CIPv6Util::IsIPv6VpnConnectionSupported();
    // The outputs are filled before the lookup, so a caller that meets an error still has usable
    // families: IPv4 first, then IPv6 where it is supported, else none.
    primary = ADDR_FAMILY_IPV4;
    secondary = ipv6Supported ? ADDR_FAMILY_IPV6 : ADDR_FAMILY_NONE;
    ipv6OnlyOverridden = false;
    mixedOverridden = false;

    std::string value;
    const long result = getPreferenceValue(IPProtocolSupport, value);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getPreferenceValue", result, nullptr, "IPProtocolSupport");
        return result;
    }
    return ConnectionPreferences::GetSupportedIPProtocols(value, ipv6Supported, primary, secondary, ipv6OnlyOverridden,
                                                          mixedOverridden);
}

void PreferenceMgr::GetAlwaysOnPreferences(bool& connectFailureOpen, bool& applyLastVpnLocalResourceRules,
                                           bool& allowCaptivePortalRemediation,
                                           unsigned long& captivePortalRemediationTimeout,
                                           std::list<std::string>& allowedHostNames, CNetworkList& allowedNetworks)
{
    // Each value is fetched through getPreferenceValue, which locks for that one read; no lock
    // spans the whole group.
    ConnectionPreferences::GetAlwaysOnPreferences(
        [this](PreferenceId id, std::string& value) { return getPreferenceValue(id, value); }, connectFailureOpen,
        applyLastVpnLocalResourceRules, allowCaptivePortalRemediation, captivePortalRemediationTimeout,
        allowedHostNames, allowedNetworks);
}

// The lock covers the whole call, since a load on another thread could otherwise replace the
// profile manager while it is in use. Without a profile manager the list is empty.
std::list<std::string> PreferenceMgr::GetCertificatePins(const std::string& serverAddress, ConnectProtocolType protocol)
{
    CAutoLock lock(m_dataLock);
    if (!m_profileMgr)
    {
        VQC_LOG_DEBUG('E', "Profile preferences have not been loaded.");
        return {};
    }
    return ConnectionPreferences::GetCertificatePins(*m_profileMgr, m_currentProfile, serverAddress, protocol);
}

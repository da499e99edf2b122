#include "Api/Config/PreferenceMgr.h"

#include "Api/Config/ConnectionPreferences.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/Preference.h"
#include "Common/Foundation/IPv6/CIPv6Util.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CNetworkList.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "CommonCrypt/CodeSign/Manifest/CInstalledManifestInfo.h"
#include "StatusCodes.h"

const std::string PreferenceMgr::EmptyString;

namespace
{

const char kManagementTunnelProfile[] = "VpnMgmtTunProfile.xml";
const char kUserFileName[] = ".kestrelink";
constexpr unsigned kLastPreferenceId = CertificatePinning;

std::string nameOf(PreferenceId id)
{
    return PreferenceBase::getPreferenceNameFromId(id);
}

// Looks a preference up in a file's working set; the pointer is valid while the
// caller holds the manager's data lock.
bool findInFile(UserPreferences* file, PreferenceId id, Preference*& preference)
{
    preference = nullptr;
    return file != nullptr && file->withControllablePreferences([id, &preference](PreferenceInfo& set)
                                                                { return set.getPreference(id, preference); });
}

} // namespace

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

PreferenceMgr::PreferenceMgr(const std::weak_ptr<IProfilesCB>& profilesCallback, bool privileged,
                             IPreferenceUpdateCB* callback, VPN_TUNNEL_SCOPE scope)
    : m_profilesCallback(profilesCallback), m_privileged(privileged), m_scope(scope)
{
    if (callback != nullptr)
    {
        // A new manager holds no callback yet, so registering a non-null one cannot be refused.
        static_cast<void>(AddPreferenceUpdateCB(callback));
    }
    // While the legacy product's core is still installed, its file stays its own.
    if (!CInstalledManifestInfo::IsInstalledVersionCorvaxOrEarlier())
    {
        copyLegacyUserFile();
    }
}

PreferenceMgr::~PreferenceMgr()
{
    CAutoLock lock(m_dataLock);
    m_profileMgr.reset();
    m_globalPreferences.reset();
    m_userPreferences.reset();
    m_localPolicy.release();
}

void PreferenceMgr::copyLegacyUserFile()
{
    CInstanceSmartPtr<CStoragePath> storagePath;
    if (!storagePath)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<StoragePath>", CSTORAGEPATH_ERROR_NO_INSTANCE, nullptr, nullptr);
        return;
    }
    const std::string directory = storagePath->GetPreferencePath(true, PREFERENCE_SUBPATH_VPN, EmptyString, false);
    const std::string legacyDirectory = storagePath->GetPreferencePath(true, PREFERENCE_SUBPATH_VPN, EmptyString, true);
    if (directory.empty() || legacyDirectory.empty())
    {
        return;
    }
    const std::string file = directory + kUserFileName;
    const std::string legacyFile = legacyDirectory + kUserFileName;
    if (fileExists(file) || !fileExists(legacyFile))
    {
        return;
    }
    if (!MakeSureDirectoryPathExists(directory.c_str()))
    {
        VQC_LOG_DEBUG('W', "Failed to create the directory: %s", directory.c_str());
        return;
    }
    if (!FileCopy(legacyFile, file, true))
    {
        VQC_LOG_DEBUG('W', "Failed to copy the file from %s to %s", legacyFile.c_str(), file.c_str());
    }
}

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

void PreferenceMgr::setCurrentProfile(const std::string& profile)
{
    CAutoLock lock(m_dataLock);
    m_currentProfile = getFileNameNoPath(profile);
}

PreferenceInfo* PreferenceMgr::profileSet() const
{
    if (!m_profileMgr)
    {
        return nullptr;
    }
    HostInitSettings* settings = m_profileMgr->getHostInitSettings(m_currentProfile, true);
    return settings != nullptr ? settings->getPreferenceInfo() : nullptr;
}

long PreferenceMgr::findPreference(PreferenceId id, Preference*& preference)
{
    preference = nullptr;
    if (findInFile(m_userPreferences.get(), id, preference))
    {
        return 0;
    }
    if (!m_globalPreferences)
    {
        VQC_LOG_DEBUG('E', "Global preferences have not been loaded.");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    if (findInFile(m_globalPreferences.get(), id, preference))
    {
        return 0;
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

long PreferenceMgr::loadPreferences(const std::string& userName, const std::string& profileName, bool forceReload,
                                    VPN_TUNNEL_SCOPE scope, ProfileMgr::PROFILE_MONITOR_ACTION action)
{
    {
        CAutoLock lock(m_dataLock);
        const std::string profileFile = getFileNameNoPath(profileName);
        if (m_profileMgr && m_scope == scope)
        {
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
            m_scope = scope;
            m_profileMgr.reset();
            m_profileMgr = std::make_shared<ProfileMgr>(m_profilesCallback, scope, action);
        }
        m_currentProfile = profileFile;
        m_userName = userName;
        PreferenceInfo* profile = profileSet();

        LocalKLPolicyInfo policy;
        long result = getLocalPolicyInfo(policy);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getLocalPolicyInfo", result, nullptr, nullptr);
            policy.Reset();
        }
        const std::vector<bool> restriction = policy.RestrictPrefCaching();

        m_globalPreferences.reset();
        m_globalPreferences = std::make_shared<UserPreferences>(PreferenceScopeGlobal, restriction, EmptyString);
        result = profile != nullptr ? mergePreferences(*profile, *m_globalPreferences) : 0;
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::mergePreferences", result, nullptr, nullptr);
            return result;
        }

        m_userPreferences.reset();
        if (!m_privileged || !userName.empty())
        {
            m_userPreferences = std::make_shared<UserPreferences>(PreferenceScopeUser, restriction, userName);
            result = profile != nullptr ? mergePreferences(*profile, *m_userPreferences) : 0;
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "PreferenceMgr::mergePreferences", result, nullptr, nullptr);
                return result;
            }
            m_globalPreferences->withControllablePreferences(
                [this](PreferenceInfo& global)
                {
                    for (Preference* preference : global.getAllPreferences())
                    {
                        if (preference->getPreferenceScope() != PreferenceScopeBoth)
                        {
                            continue;
                        }
                        const PreferenceId id = preference->getPreferenceId();
                        Preference* user = nullptr;
                        if (!findInFile(m_userPreferences.get(), id, user))
                        {
                            VQC_LOG_RETURN_CODE('E', "PreferenceInfo::getPreference",
                                                PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND, nullptr, "%s",
                                                nameOf(id).c_str());
                        }
                        else if (!preference->setPreferenceValue(user->getPreferenceValue()))
                        {
                            VQC_LOG_RETURN_CODE('E', "PreferenceInfo::setPreferenceValue",
                                                PREFERENCEMGR_ERROR_UNEXPECTED, nullptr, "%s", nameOf(id).c_str());
                        }
                    }
                });
        }
    }
    notifyCallbacks();
    logPreferences();
    return 0;
}

long PreferenceMgr::mergePreferences(const PreferenceInfo& profileSet, UserPreferences& file)
{
    return file.withControllablePreferences(
        [&profileSet](PreferenceInfo& set) -> long
        {
            for (const Preference* profilePreference : profileSet.getAllPreferences())
            {
                const PreferenceId id = profilePreference->getPreferenceId();
                Preference* stored = nullptr;
                if (!set.getPreference(id, stored) || profilePreference->getPreferenceAttribute(UserControllable))
                {
                    continue;
                }
                if (!set.removeAndDeletePreference(id, false))
                {
                    VQC_LOG_RETURN_CODE('E', "PreferenceInfo::removeAndDeletePreference",
                                        PREFERENCEMGR_ERROR_UNEXPECTED, nullptr, "%s", nameOf(id).c_str());
                    return PREFERENCEMGR_ERROR_UNEXPECTED;
                }
            }
            return 0;
        });
}

void PreferenceMgr::notifyCallbacks()
{
    CAutoLock callbackLock(m_callbackLock);
    if (m_callbacks.empty())
    {
        VQC_LOG_DEBUG('W', "Callback interface address set is empty.");
        return;
    }
    for (unsigned index = 0; index <= kLastPreferenceId; ++index)
    {
        const auto id = static_cast<PreferenceId>(index);
        if (!PreferenceBase::isValidPreference(id))
        {
            continue;
        }
        for (IPreferenceUpdateCB* callback : m_callbacks)
        {
            if (!callback->IsPreferenceOverridable(id))
            {
                continue;
            }
            std::string oldValue;
            {
                CAutoLock lock(m_dataLock);
                Preference* found = nullptr;
                const long result = findPreference(id, found);
                if (result != 0)
                {
                    if (result != PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND)
                    {
                        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreference", result, nullptr, "%s",
                                            nameOf(id).c_str());
                    }
                    break;
                }
                oldValue = found->getPreferenceValue();
            }
            std::string newValue = oldValue;
            bool overridden = false;
            callback->OverridePreferenceValue(id, newValue, overridden);
            if (overridden)
            {
                CAutoLock lock(m_dataLock);
                Preference* found = nullptr;
                if (findPreference(id, found) == 0 && found->setPreferenceValue(newValue))
                {
                    VQC_LOG_DEBUG('I', "Overrided value for preference %s (from %s to %s)", nameOf(id).c_str(),
                                  oldValue.c_str(), newValue.c_str());
                }
                else
                {
                    VQC_LOG_DEBUG('E', "Failed to override value for preference %s (from %s to %s)", nameOf(id).c_str(),
                                  oldValue.c_str(), newValue.c_str());
                }
            }
            break;
        }
    }
    for (IPreferenceUpdateCB* callback : m_callbacks)
    {
        callback->OnLoadPreferencesComplete();
    }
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
        if (result != 0 && result != PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", result, nullptr, "%s", nameOf(id).c_str());
        }
        text += nameOf(id) + ": " + value + "\n";
    }
    CAppLog::LogMessage(MID_QVXAPI_I_CURRENT_PREFERENCES, text.c_str());
}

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
    file.reset();
    if (scope == PreferenceScopeUser)
    {
        if (!m_userPreferences)
        {
            VQC_LOG_DEBUG('E', "User preferences have not been loaded.");
            return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
        }
        file = m_userPreferences;
        return 0;
    }
    if (scope == PreferenceScopeGlobal)
    {
        if (!m_globalPreferences)
        {
            VQC_LOG_DEBUG('E', "Global preferences have not been loaded.");
            return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
        }
        file = m_globalPreferences;
        return 0;
    }
    VQC_LOG_DEBUG('E', "Unknown preference scope.");
    return PREFERENCEMGR_ERROR_UNEXPECTED;
}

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

bool PreferenceMgr::IsPrefStoredControllablePref(PreferenceId id)
{
    CAutoLock lock(m_dataLock);
    Preference* found = nullptr;
    return findInFile(m_userPreferences.get(), id, found) || findInFile(m_globalPreferences.get(), id, found);
}

long PreferenceMgr::getAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id, std::string& value)
{
    CAutoLock lock(m_dataLock);
    if (scope != PreferenceScopeUser && scope != PreferenceScopeGlobal)
    {
        return 0;
    }
    const std::shared_ptr<UserPreferences>& file =
        scope == PreferenceScopeUser ? m_userPreferences : m_globalPreferences;
    if (!file)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getParsedPreferenceFile", PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED,
                            nullptr, nullptr);
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    value = file->getAutomaticPreferenceValue(id);
    return 0;
}

long PreferenceMgr::setAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id, const std::string& value)
{
    CAutoLock lock(m_dataLock);
    if (scope == PreferenceScopeUser && !m_userPreferences)
    {
        VQC_LOG_DEBUG('E', "User preferences have not been loaded.");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    if (scope == PreferenceScopeGlobal && !m_globalPreferences)
    {
        VQC_LOG_DEBUG('E', "Global preferences have not been loaded.");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    if (scope == PreferenceScopeUser)
    {
        return m_userPreferences->setAutomaticPreferenceValue(id, value);
    }
    if (scope == PreferenceScopeGlobal)
    {
        return m_globalPreferences->setAutomaticPreferenceValue(id, value);
    }
    return 0;
}

long PreferenceMgr::updatePreference(PreferenceId id, const std::string& value, bool force)
{
    CAutoLock lock(m_dataLock);
    const PreferenceScope scope = PreferenceBase::getPreferenceScopeFromId(id);
    const std::string name = nameOf(id);
    const auto setInFile = [&](UserPreferences* file)
    {
        Preference* stored = nullptr;
        if (!findInFile(file, id, stored))
        {
            return false;
        }
        if (!stored->setPreferenceValue(value))
        {
            VQC_LOG_RETURN_CODE('W', "Preference::setPreferenceValue", PREFERENCEMGR_ERROR_UNEXPECTED, nullptr, "%s",
                                name.c_str());
        }
        return true;
    };

    bool userCandidate = scope == PreferenceScopeUser || scope == PreferenceScopeBoth;
    if (userCandidate && setInFile(m_userPreferences.get()))
    {
        if (scope == PreferenceScopeUser)
        {
            return 0;
        }
        userCandidate = false;
    }
    if (!m_globalPreferences)
    {
        VQC_LOG_DEBUG('E', "Global preferences not loaded");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    bool globalCandidate = false;
    if (scope == PreferenceScopeGlobal || scope == PreferenceScopeBoth)
    {
        globalCandidate = !setInFile(m_globalPreferences.get());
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
        VQC_LOG_DEBUG('E', "Unable to get preference %s", name.c_str());
        return PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND;
    }
    if (profilePreference->getPreferenceValue() == value && !force)
    {
        return 0;
    }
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
        result = updatePreference(parent, parentValue, true);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::updatePreference", result, nullptr, "%s", nameOf(parent).c_str());
            return result;
        }
    }
    if (globalCandidate)
    {
        const long result = addToFile(id, value, *profilePreference, true);
        if (result != 0 || !userCandidate)
        {
            return result;
        }
    }
    return addToFile(id, value, *profilePreference, false);
}

long PreferenceMgr::addToFile(PreferenceId id, const std::string& value, const Preference& profilePreference,
                              bool global)
{
    const char* fileWord = global ? "Global" : "User";
    const std::string name = nameOf(id);
    std::shared_ptr<UserPreferences> file;
    const long result = getParsedPreferenceFile(global ? PreferenceScopeGlobal : PreferenceScopeUser, file);
    if (result != 0)
    {
        if (!global && m_privileged && m_userName.empty())
        {
            return 0;
        }
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getParsedPreferenceFile", result, nullptr, "%s preferences", fileWord);
        return result;
    }
    return file->withControllablePreferences(
        [&](PreferenceInfo& set) -> long
        {
            std::map<std::string, std::string> attributes;
            if (!set.addNewPreference(name, value, attributes, PreferenceInfoBase::EmptyString))
            {
                VQC_LOG_RETURN_CODE('E', "PreferenceInfo::addNewPreference", PREFERENCEMGR_ERROR_UNEXPECTED, nullptr,
                                    "%s to %s preferences", name.c_str(), fileWord);
                return PREFERENCEMGR_ERROR_UNEXPECTED;
            }
            Preference* added = nullptr;
            if (!set.getPreference(id, added))
            {
                VQC_LOG_RETURN_CODE('E', "PreferenceInfo::getPreference", PREFERENCEMGR_ERROR_UNEXPECTED, nullptr,
                                    "%s from %s preferences", name.c_str(), fileWord);
                return PREFERENCEMGR_ERROR_UNEXPECTED;
            }
            for (const PreferenceAttribute attribute :
                 {Available, UserControllable, UserControlAllowed, PostAuthVerification})
            {
                added->setPreferenceAttribute(attribute, profilePreference.getPreferenceAttribute(attribute));
            }
            return 0;
        });
}

long PreferenceMgr::getPreferenceInfo(PreferenceScope scope, PreferenceInfo& preferences)
{
    CAutoLock lock(m_dataLock);
    PreferenceInfo* profile = profileSet();
    if (profile == nullptr || !m_globalPreferences)
    {
        VQC_LOG_DEBUG('E', "Profile or global preferences have not been loaded.");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    preferences.setPreferencesType(scope);
    preferences.setPreferenceHeading("Preferences");
    if ((scope == PreferenceScopeUser || scope == PreferenceScopeBoth) && !m_userPreferences && !m_privileged)
    {
        VQC_LOG_DEBUG('W', "User preferences have not been loaded.");
    }
    for (const Preference* profilePreference : profile->getAllPreferences())
    {
        const PreferenceScope preferenceScope = profilePreference->getPreferenceScope();
        if (!profilePreference->getPreferenceAttribute(UserControllable) ||
            !profilePreference->getPreferenceAttribute(Available) ||
            (preferenceScope != scope && preferenceScope != PreferenceScopeBoth && scope != PreferenceScopeBoth))
        {
            continue;
        }
        const PreferenceId id = profilePreference->getPreferenceId();
        Preference* effective = nullptr;
        const long result = findPreference(id, effective);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreference", result, nullptr, "%s", nameOf(id).c_str());
            return result;
        }
        std::map<std::string, std::string> attributes;
        if (!preferences.addNewPreference(nameOf(id), effective->getPreferenceValue(), attributes,
                                          PreferenceInfoBase::EmptyString))
        {
            VQC_LOG_DEBUG('E', "Error adding preference %s", nameOf(id).c_str());
            return PREFERENCEMGR_ERROR_UNEXPECTED;
        }
    }
    unsigned position = 0;
    for (const Preference* profilePreference : profile->getListPreferences())
    {
        Preference* added = nullptr;
        if (!preferences.getPreference(profilePreference->getPreferenceId(), added))
        {
            continue;
        }
        unsigned requested = position;
        if (!preferences.movePreference(added, requested))
        {
            VQC_LOG_DEBUG('E', "Error moving preference %s", nameOf(added->getPreferenceId()).c_str());
            return PREFERENCEMGR_ERROR_UNEXPECTED;
        }
        ++position;
    }
    return 0;
}

long PreferenceMgr::savePreferences(PreferenceScope scope)
{
    CAutoLock lock(m_dataLock);
    if (scope == PreferenceScopeUser)
    {
        if (!m_userPreferences)
        {
            VQC_LOG_DEBUG('E', "User preferences have not been loaded.");
            return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
        }
        if (m_privileged && m_userName.empty())
        {
            VQC_LOG_DEBUG('I', "The user name has not been specified.");
            return 0;
        }
        m_userPreferences->hasUpdates(true);
        if (!m_userPreferences->storeControllablePreferences())
        {
            VQC_LOG_DEBUG('E', "Error storing user controllable preferences.");
            return PREFERENCEMGR_ERROR_UNEXPECTED;
        }
        return 0;
    }
    if (scope == PreferenceScopeGlobal)
    {
        if (!m_globalPreferences)
        {
            VQC_LOG_DEBUG('E', "Global preferences have not been loaded.");
            return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
        }
        if (!m_privileged)
        {
            VQC_LOG_DEBUG('E', "Attempt to write global preferences while not in privileged mode.");
            return PREFERENCEMGR_ERROR_NOT_IN_PRIVILEGED_MODE;
        }
        m_globalPreferences->hasUpdates(true);
        if (!m_globalPreferences->storeControllablePreferences())
        {
            VQC_LOG_DEBUG('E', "Error storing global controllable preferences.");
            return PREFERENCEMGR_ERROR_UNEXPECTED;
        }
    }
    return 0;
}

long PreferenceMgr::AddPreferenceUpdateCB(IPreferenceUpdateCB* callback)
{
    if (callback == nullptr)
    {
        return PREFERENCEMGR_ERROR_BAD_PARAMETER;
    }
    CAutoLock lock(m_callbackLock);
    return m_callbacks.insert(callback).second ? 0 : PREFERENCEMGR_ERROR_DUPLICATE_CB_IFC;
}

long PreferenceMgr::RemovePreferenceUpdateCB(IPreferenceUpdateCB* callback)
{
    if (callback == nullptr)
    {
        return PREFERENCEMGR_ERROR_BAD_PARAMETER;
    }
    CAutoLock lock(m_callbackLock);
    m_callbacks.erase(callback);
    return 0;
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
    connectFailureOpen = false;
    applyLastVpnLocalResourceRules = false;
    allowCaptivePortalRemediation = false;
    captivePortalRemediationTimeout = 0;
    allowedHostNames.clear();
    allowedNetworks.ResetNetworkList();

    const auto read = [this](PreferenceId id, std::string& value)
    {
        const long result = getPreferenceValue(id, value);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", result, nullptr, "%s",
                                PreferenceBase::getPreferenceNameFromId(id).c_str());
            return false;
        }
        return true;
    };

    std::string value;
    if (read(ConnectFailurePolicy, value))
    {
        connectFailureOpen = value == PreferenceBase::Open;
    }
    if (read(ApplyLastVPNLocalResourceRules, value))
    {
        applyLastVpnLocalResourceRules = value == PreferenceBase::PreferenceEnabled;
    }
    if (read(AllowCaptivePortalRemediation, value))
    {
        allowCaptivePortalRemediation = value == PreferenceBase::PreferenceEnabled;
    }
    if (read(CaptivePortalRemediationTimeout, value))
    {
        const auto timeout = static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10));
        captivePortalRemediationTimeout = static_cast<unsigned long>(static_cast<long>(timeout));
    }
    if (!read(AllowedHosts, value))
    {
        return;
    }
    ConnectionPreferences::parseAllowedHosts(value, allowedHostNames, allowedNetworks);
}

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

/*
 * Keeps two working sets of controllable preferences in memory, one for the user scope and one for
 * the global scope. reload has to run first: it builds the sets, drops what the profile does not
 * let the user control, and copies user values into the global set. A change can then go through
 * updateStoredPreference, whose flags name the sets that still lack the preference, addToFile for
 * those sets, and savePreferences for each scope. A privileged process without a user name works
 * with no user set. Look-ups prefer the user set to the global one.
 */
#include "Api/Config/PreferenceFiles.h"

#include <map>

#include "Api/Config/Preference.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "StatusCodes.h"

namespace
{

const char kUserFileName[] = ".kestrelink";

std::string nameOf(PreferenceId id)
{
    return PreferenceBase::getPreferenceNameFromId(id);
}

// Looks a preference up in a file's working set; the pointer is valid while the
// caller holds the manager's data lock.
bool findInFile(UserPreferences* file, PreferenceId id, Preference*& preference)
{
    preference = nullptr;
    // A null file gives false, so a set that is not loaded looks the same as one without the
    // preference; a caller that has to tell them apart tests the pointer itself.
    return file != nullptr && file->withControllablePreferences([id, &preference](PreferenceInfo& set)
                                                                { return set.getPreference(id, preference); });
}

} // namespace

// The mode matters in two ways: a privileged process has a user set only when it is given a user
// name, and only a privileged process may save the global set.
PreferenceFiles::PreferenceFiles(bool privileged) : m_privileged(privileged) {}

// Brings the user's file over from the legacy directory once: after a successful copy the new file
// exists, and later calls stop at that test. Nothing is returned, so a failure shows only in the
// log, or not at all when a path comes back empty.
void PreferenceFiles::copyLegacyUserFile()
{
    CInstanceSmartPtr<CStoragePath> storagePath;
    if (!storagePath)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<StoragePath>", CSTORAGEPATH_ERROR_NO_INSTANCE, nullptr, nullptr);
        return;
    }
    const std::string noUser;
    const std::string directory = storagePath->GetPreferencePath(true, PREFERENCE_SUBPATH_VPN, noUser, false);
    const std::string legacyDirectory = storagePath->GetPreferencePath(true, PREFERENCE_SUBPATH_VPN, noUser, true);
    if (directory.empty() || legacyDirectory.empty())
    {
        return;
    }
    // No separator is added between directory and name, so the directory has to end with one
    // already.
    const std::string file = directory + kUserFileName;
    const std::string legacyFile = legacyDirectory + kUserFileName;
    // A file already in the new place wins and is never replaced by the legacy one.
    if (fileExists(file) || !fileExists(legacyFile))
    {
        return;
    }
    // The new directory may not exist yet, so it has to be made before the copy.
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

// Returns 0 or the first error of a merge. A null profileSet skips both merges, so the sets keep
// all they were built with. Preference pointers found before this call must not be used after it,
// since the sets that own them are replaced.
long PreferenceFiles::reload(const PreferenceInfo* profileSet, const std::vector<bool>& cachingRestriction,
                             const std::string& userName)
{
    // Drops only this object's reference: a caller that got the old set from
    // getParsedPreferenceFile keeps it alive, but sees none of the newly loaded values.
    m_globalPreferences.reset();
    m_globalPreferences =
        std::make_shared<UserPreferences>(PreferenceScopeGlobal, cachingRestriction, PreferenceInfoBase::EmptyString);
    long result = profileSet != nullptr ? mergePreferences(*profileSet, *m_globalPreferences) : 0;
    if (result != 0)
    {
        return result;
    }

    m_userPreferences.reset();
    // With no user name there is no user to load for, which counts as success. m_userPreferences
    // then stays null, and the other methods have to cope with that.
    if (m_privileged && userName.empty())
    {
        return 0;
    }
    m_userPreferences = std::make_shared<UserPreferences>(PreferenceScopeUser, cachingRestriction, userName);
    result = profileSet != nullptr ? mergePreferences(*profileSet, *m_userPreferences) : 0;
    if (result != 0)
    {
        return result;
    }
    // Comes last because it needs both sets, each already reduced by the profile.
    copyUserValuesToGlobal();
    return 0;
}

// Removes from the file's set each preference that the profile lists without UserControllable, so
// that a stored value cannot override the profile. For example, a stored AutoReconnect goes when
// the profile's flag is false and stays when it is true. A stored preference that the profile does
// not list is left alone.
long PreferenceFiles::mergePreferences(const PreferenceInfo& profileSet, UserPreferences& file)
{
    return file.withControllablePreferences(
        [&profileSet](PreferenceInfo& set) -> long
        {
            // The loop runs over the profile's set while the removal works on the file's set, so
            // removing does not disturb the iteration.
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
                    // Stops at the first failure; preferences removed before it stay removed.
                    return PREFERENCEMGR_ERROR_UNEXPECTED;
                }
            }
            return 0;
        });
}

// Gives the global set the user's value for each preference that belongs to both scopes. It
// changes memory only; savePreferences writes the result. Values are set in place and nothing is
// added or removed, so the loop over the set stays valid.
void PreferenceFiles::copyUserValuesToGlobal()
{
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
                // A preference missing from the user set, or a value that is refused, is logged
                // and leaves the global value as it was; the loop goes on with the rest.
                if (!findInFile(m_userPreferences.get(), id, user))
                {
                    VQC_LOG_RETURN_CODE('E', "PreferenceInfo::getPreference", PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND,
                                        nullptr, "%s", nameOf(id).c_str());
                }
                else if (!preference->setPreferenceValue(user->getPreferenceValue()))
                {
                    VQC_LOG_RETURN_CODE('E', "PreferenceInfo::setPreferenceValue", PREFERENCEMGR_ERROR_UNEXPECTED,
                                        nullptr, "%s", nameOf(id).c_str());
                }
            }
        });
}

// Sets handed out by getParsedPreferenceFile live on until their holders let go of them.
// Afterwards findPreference reports that nothing is loaded, until the next reload.
void PreferenceFiles::release()
{
    m_globalPreferences.reset();
    m_userPreferences.reset();
}

// The user's value comes before the global one. A missing user set is no error in itself, and a
// hit in the user set returns 0 even when the global set is not loaded. On any error preference is
// null.
long PreferenceFiles::findPreference(PreferenceId id, Preference*& preference) const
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
    return PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND;
}

// Unlike findPreference, this logs nothing and answers false both for an unknown preference and
// for sets that are not loaded.
bool PreferenceFiles::IsPrefStoredControllablePref(PreferenceId id) const
{
    Preference* found = nullptr;
    return findInFile(m_userPreferences.get(), id, found) || findInFile(m_globalPreferences.get(), id, found);
}

long PreferenceFiles::getParsedPreferenceFile(PreferenceScope scope, std::shared_ptr<UserPreferences>& file) const
{
    // Cleared first, so the caller never keeps an earlier set when an error is returned.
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
    // PreferenceScopeBoth ends here too, since it names no single set.
    VQC_LOG_DEBUG('E', "Unknown preference scope.");
    return PREFERENCEMGR_ERROR_UNEXPECTED;
}

long PreferenceFiles::getAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id, std::string& value) const
{
    // For PreferenceScopeBoth the result is 0 and value is left as passed, so the caller has to
    // initialise it.
    if (scope != PreferenceScopeUser && scope != PreferenceScopeGlobal)
    {
        return 0;
    }
    // Both choices are members of the same type, so this binds to the member itself and copies no
    // shared pointer.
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

// Each scope is tested for a loaded set before the set is used further down. For
// PreferenceScopeBoth nothing is stored and the result is 0.
long PreferenceFiles::setAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id, const std::string& value)
{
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

// Changes the value wherever the preference is already stored; each flag then says whether that
// set still needs an addToFile. Take a preference of scope Both that is in the user set only:
// addToUser starts true and becomes false once the value is set, while the global look-up fails
// and makes addToGlobal true.
long PreferenceFiles::updateStoredPreference(PreferenceId id, const std::string& value, bool& addToUser,
                                             bool& addToGlobal)
{
    const PreferenceScope scope = PreferenceBase::getPreferenceScopeFromId(id);
    const std::string name = nameOf(id);
    // The result tells whether the preference is present, not whether the value was taken: a
    // refused value is logged and still gives true, so the caller is not told to add a preference
    // that is already there.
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

    addToGlobal = false;
    addToUser = scope == PreferenceScopeUser || scope == PreferenceScopeBoth;
    if (addToUser && setInFile(m_userPreferences.get()))
    {
        addToUser = false;
        // A preference of user scope is finished here, so it does not need the global set to be
        // loaded. When it was not found in the user set, the test for the global set below still
        // applies.
        if (scope == PreferenceScopeUser)
        {
            return 0;
        }
    }
    if (!m_globalPreferences)
    {
        VQC_LOG_DEBUG_AS("updatePreference", 'E', "Global preferences not loaded");
        return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
    }
    if (scope == PreferenceScopeGlobal || scope == PreferenceScopeBoth)
    {
        addToGlobal = !setInFile(m_globalPreferences.get());
    }
    return 0;
}

// Adds the preference to one set with the given value and the four flags of the profile's
// preference. Like updateStoredPreference it changes memory only.
long PreferenceFiles::addToFile(PreferenceId id, const std::string& value, const Preference& profilePreference,
                                bool global, const std::string& userName)
{
    const char* fileWord = global ? "Global" : "User";
    const std::string name = nameOf(id);
    std::shared_ptr<UserPreferences> file;
    const long result = getParsedPreferenceFile(global ? PreferenceScopeGlobal : PreferenceScopeUser, file);
    if (result != 0)
    {
        // This is the case in which reload makes no user set on purpose, so having nowhere to add
        // the value counts as success.
        if (!global && m_privileged && userName.empty())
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
            // addNewPreference hands back no pointer here, so the new object is looked up by its
            // id before its flags can be set.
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

// Writes one set to storage. A preference of scope Both needs two calls, one for each set, because
// PreferenceScopeBoth matches neither branch and returns 0 with nothing written.
long PreferenceFiles::savePreferences(PreferenceScope scope, const std::string& userName)
{
    if (scope == PreferenceScopeUser)
    {
        if (!m_userPreferences)
        {
            VQC_LOG_DEBUG('E', "User preferences have not been loaded.");
            return PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED;
        }
        // The test for a loaded set comes first, so this return of 0 is reached only when a user
        // set exists but the call brings no name; without a set the result is
        // PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED.
        if (m_privileged && userName.empty())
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
        // Only saving is restricted: updateStoredPreference and addToFile change the global set in
        // memory without asking for privileged mode.
        if (!m_privileged)
        {
            VQC_LOG_DEBUG('E', "Attempt to write global preferences while not in privileged mode.");
            return PREFERENCEMGR_ERROR_NOT_IN_PRIVILEGED_MODE;
        }
        // As in the user branch, the set is marked before storing, whether or not a value has
        // changed.
        m_globalPreferences->hasUpdates(true);
        if (!m_globalPreferences->storeControllablePreferences())
        {
            VQC_LOG_DEBUG('E', "Error storing global controllable preferences.");
            return PREFERENCEMGR_ERROR_UNEXPECTED;
        }
    }
    return 0;
}

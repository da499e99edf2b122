#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/UserPreferences.h"

class Preference;

// The preference manager's two preference files: the global file (scope 1) and the
// user file (scope 0, absent in privileged mode without a user name). It creates
// them on every load and keeps in them only the values the profile lets the user
// control, finds a preference in them, applies and adds user changes, keeps the
// automatic values and saves them.
//
// No lock of its own: its owner calls it under the data lock. The files are handed
// out as shared references, so a reload leaves the old ones with their holders.
class PreferenceFiles
{
public:
    explicit PreferenceFiles(bool privileged);
    PreferenceFiles(const PreferenceFiles&) = delete;
    PreferenceFiles& operator=(const PreferenceFiles&) = delete;

    // Copies the current user's file from its legacy place when only that one exists.
    static void copyLegacyUserFile();

    // Rereads both files and drops from them what the profile set does not let the
    // user control; values of both scopes go from the user file to the global one.
    // A merge that fails is returned at once: the global file is then new and the
    // user file the previous one. Without a profile set nothing is dropped.
    [[nodiscard]] long reload(const PreferenceInfo* profileSet, const std::vector<bool>& cachingRestriction,
                              const std::string& userName);
    void release();
    bool hasGlobalFile() const { return m_globalPreferences != nullptr; }
    bool hasUserFile() const { return m_userPreferences != nullptr; }

    // The preference inside the user file, else the global file;
    // PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED without a global file,
    // PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND (without a log) when neither holds it.
    // The pointer is valid while the owner holds its data lock.
    [[nodiscard]] long findPreference(PreferenceId id, Preference*& preference) const;
    // True when the user file or the global file holds the preference.
    bool IsPrefStoredControllablePref(PreferenceId id) const;
    [[nodiscard]] long getParsedPreferenceFile(PreferenceScope scope, std::shared_ptr<UserPreferences>& file) const;
    [[nodiscard]] long getAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id,
                                                   std::string& value) const;
    [[nodiscard]] long setAutomaticPreferenceValue(PreferenceScope scope, AutoPreferenceId id,
                                                   const std::string& value);

    // Sets a user change in the files of the preference's scope that hold it; the
    // flags tell which files of that scope do not hold it yet.
    // PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED without a global file.
    [[nodiscard]] long updateStoredPreference(PreferenceId id, const std::string& value, bool& addToUser,
                                              bool& addToGlobal);
    // Adds the preference to one file with the attribute flags of the profile's
    // preference. The user file's absence is no failure in privileged mode without
    // a user name.
    [[nodiscard]] long addToFile(PreferenceId id, const std::string& value, const Preference& profilePreference,
                                 bool global, const std::string& userName);
    // Writes the controllable preferences of one file; the global file only in
    // privileged mode, the user file not in privileged mode without a user name.
    [[nodiscard]] long savePreferences(PreferenceScope scope, const std::string& userName);

private:
    // Drops from a file the preferences the profile set does not let the user control.
    [[nodiscard]] static long mergePreferences(const PreferenceInfo& profileSet, UserPreferences& file);
    // The values of both scopes in the global file become the user file's.
    void copyUserValuesToGlobal();

    bool m_privileged;
    std::shared_ptr<UserPreferences> m_globalPreferences;
    std::shared_ptr<UserPreferences> m_userPreferences;
};

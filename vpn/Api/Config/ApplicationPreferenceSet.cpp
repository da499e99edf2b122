/*
 * Builds the editable preference set in two passes over the profile's set. The first filters the
 * profile's preferences and adds each one that passes, with the value found through the caller's
 * look-up function. The second walks the profile's list order and moves the added ones into place,
 * so it must run after the first.
 */
#include "Api/Config/ApplicationPreferenceSet.h"

#include <map>
#include <string>
#include <utility>

#include "Api/Config/Preference.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{

std::string nameOf(PreferenceId id)
{
    return PreferenceBase::getPreferenceNameFromId(id);
}

} // namespace

// Keeps a reference to the profile set, which must outlive this object.
ApplicationPreferenceSet::ApplicationPreferenceSet(const PreferenceInfo& profileSet, FindPreference findPreference)
    : m_profileSet(profileSet), m_findPreference(std::move(findPreference))
{
}

long ApplicationPreferenceSet::getPreferenceInfo(PreferenceScope scope, PreferenceInfo& preferences) const
{
    for (const Preference* profilePreference : m_profileSet.getAllPreferences())
    {
        const PreferenceScope preferenceScope = profilePreference->getPreferenceScope();
        // A request for PreferenceScopeBoth takes every scope; a request for one scope takes that
        // scope and the preferences marked PreferenceScopeBoth.
        if (!profilePreference->getPreferenceAttribute(UserControllable) ||
            !profilePreference->getPreferenceAttribute(Available) ||
            (preferenceScope != scope && preferenceScope != PreferenceScopeBoth && scope != PreferenceScopeBoth))
        {
            continue;
        }
        const PreferenceId id = profilePreference->getPreferenceId();
        Preference* effective = nullptr;
        // A zero result must come with effective set, as it is dereferenced below. On failure the
        // preferences added so far stay in the set.
        const long result = m_findPreference(id, effective);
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
    for (const Preference* profilePreference : m_profileSet.getListPreferences())
    {
        Preference* added = nullptr;
        // Not in the set means the first pass filtered it out, which is no error.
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
        // Counts only completed moves, so filtered preferences leave no gap: with A, B, C listed
        // and B absent, A goes to 0 and C to 1.
        ++position;
    }
    return 0;
}

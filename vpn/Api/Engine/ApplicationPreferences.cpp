/*
 * Hands the application an editable set of preferences and writes its edits back. getPreferences
 * builds a fresh, filtered set and keeps it; the application changes values in that set, and
 * savePreferences copies them into the preference manager, saves the user file, lets the agent
 * save the global one and has the headend selection take up the change. The kept set links the two
 * calls, so a get has to come before a save for edits to count. syncProfileChange runs the same
 * pair after loading a profile.
 */
#include "Api/Engine/ApplicationPreferences.h"

#include <set>

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/EngineNotices.h"
#include "Api/Engine/EnginePreferences.h"
#include "Api/Engine/HeadendSelector.h"
#include "Api/Engine/IApplicationPreferencesReports.h"
#include "Api/Engine/StateMessages.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/UITranslator.h"
#include "StatusCodes.h"

namespace
{
const char kErrorGettingPreferences[] = "Unable to proceed. Error getting preferences.";
constexpr const char* kNotReady = "Called when API service not ready.";

// The top-level preference a preference belongs to.
PreferenceId topLevelOf(PreferenceId id)
{
    // Climbs until an id has no parent: for C under B under A it returns A, and a top-level id
    // comes back unchanged.
    for (PreferenceId parent = PreferenceBase::getParentId(id); parent != UnknownPreference;
         parent = PreferenceBase::getParentId(id))
    {
        id = parent;
    }
    return id;
}

// Only the preferences the user can switch or choose reach the application: a
// preference shown any other way takes its whole top-level group out of the set.
void keepSwitchesAndChoices(PreferenceInfo& preferences)
{
    std::list<std::pair<Preference*, unsigned>> sorted;
    preferences.getAllPreferencesSorted(sorted);
    // Ids are collected first and removed in a second pass, because removal deletes preferences
    // that the sorted list still points to. As a set, it lets two offending children of one parent
    // lead to a single removal.
    std::set<PreferenceId> groups;
    for (const auto& [preference, level] : sorted)
    {
        // A preference without a prompt entry is skipped and takes no group out.
        if (preference == nullptr || preference->getPromptEntry() == nullptr)
        {
            VQC_LOG_DEBUG_AS("getPreferences", 'W', "NULL pointer.");
            continue;
        }
        const PromptType type = preference->getPromptEntry()->getPromptType();
        if (type != Prompt_Combo && type != Prompt_CheckBox)
        {
            groups.insert(topLevelOf(preference->getPreferenceId()));
        }
    }
    for (PreferenceId id : groups)
    {
        static_cast<void>(preferences.removeAndDeletePreference(id, false));
    }
}
} // namespace

// Keeps a reference to the engine's agent pointer rather than to the agent, so an agent created
// later is seen and an absent one is caught by the null test in savePreferences.
ApplicationPreferences::ApplicationPreferences(IApplicationPreferencesReports& reports, EngineNotices& notices,
                                               EnginePreferences& preferences, HeadendSelector& headendSelection,
                                               const std::unique_ptr<AgentIfc>& agentIfc)
    : m_reports(reports), m_notices(notices), m_preferences(preferences), m_headendSelection(headendSelection),
      m_pAgentIfc(agentIfc)
{
}

// Defined here because the header only forward-declares PreferenceInfo, and unique_ptr needs the
// full type to delete it.
ApplicationPreferences::~ApplicationPreferences() = default;

// Hands back a set in all cases. Shutdown and failed reads don't stop it, and without a preference
// manager the set is empty, so a caller can't tell a failure from the result.
PreferenceInfo& ApplicationPreferences::getPreferences()
{
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "API service not ready.");
    }
    // Edits made in the previous set and not yet saved are discarded here.
    m_pPreferenceInfo = std::make_unique<PreferenceInfo>();
    if (m_preferences.manager() == nullptr)
    {
        VQC_LOG_DEBUG('W', "Running without preferences.");
        return *m_pPreferenceInfo;
    }
    if (long status = m_preferences.manager()->getPreferenceInfo(PreferenceScopeBoth, *m_pPreferenceInfo); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceInfo", status, nullptr, nullptr);
        CUserNoticeData data(StateMessages::translate(kErrorGettingPreferences), MsgType_Error, false, false, false,
                             false);
        m_reports.notice(data);
    }
    keepSwitchesAndChoices(*m_pPreferenceInfo);

    LocalKLPolicyInfo policy;
    if (long status = m_preferences.manager()->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
    }
    // In these cases the application is not offered the preference. As it is missing from the set,
    // savePreferences skips it too and its stored value stays.
    if (m_reports.isOperatingMode(OM_ALWAYS_ON) || m_reports.isOperatingMode(OM_START_BEFORE_LOGON) ||
        policy.StrictCertTrustMode())
    {
        static_cast<void>(m_pPreferenceInfo->removeAndDeletePreference(BlockUntrustedServers, false));
    }
    return *m_pPreferenceInfo;
}

// Works in a fixed order: values into the manager, the user file, the agent's global file, then
// the headend selection. A failure doesn't undo earlier steps, so false can be returned with the
// user file already written.
bool ApplicationPreferences::savePreferences()
{
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "%s", kNotReady);
        return false;
    }
    if (m_preferences.manager() == nullptr)
    {
        VQC_LOG_DEBUG('W', "Running without preferences.");
        return false;
    }
    // Supplies the ids to go through; the values written come from the set handed out earlier.
    PreferenceInfo fresh;
    if (long status = m_preferences.manager()->getPreferenceInfo(PreferenceScopeBoth, fresh); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceInfo", status, nullptr, nullptr);
        CUserNoticeData data(StateMessages::translate(kErrorGettingPreferences), MsgType_Error, false, false, false,
                             false);
        m_reports.notice(data);
    }
    // Without a set handed out (never asked for, or already saved) every
    // preference counts as one the application left out: nothing is changed.
    std::list<std::pair<Preference*, unsigned>> sorted;
    fresh.getAllPreferencesSorted(sorted);
    for (const auto& [preference, level] : sorted)
    {
        const PreferenceId id = preference->getPreferenceId();
        const std::string name = PreferenceBase::getPreferenceNameFromId(id);
        Preference* edited = nullptr;
        if (m_pPreferenceInfo == nullptr || !m_pPreferenceInfo->getPreference(id, edited) || edited == nullptr)
        {
            VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getPreference", PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND, nullptr,
                                "Preference '%s'", name.c_str());
            continue;
        }
        // A failed update is logged and the remaining preferences are still written.
        if (long status = m_preferences.manager()->updatePreference(id, edited->getPreferenceValue(), false);
            status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "PreferenceMgr::updatePreference", status, nullptr, "Preference '%s'",
                                name.c_str());
        }
    }
    if (long status = m_preferences.manager()->savePreferences(PreferenceScopeUser); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::savePreferences", status, nullptr, nullptr);
        CUserNoticeData data(UITranslator::Translate(UITranslator::ErrorSavingPreferences), MsgType_Error, false, false,
                             false, false);
        m_reports.notice(data);
        return false;
    }
    m_notices.displayAgentAttachMessage();
    if (m_pAgentIfc == nullptr || !m_pAgentIfc->saveGlobalPreferences())
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::saveGlobalPreferences", GLOBAL_ERROR_UNEXPECTED, nullptr, nullptr);
        return false;
    }
    m_headendSelection.handleAHSPreferences(CHeadendSelection::REASON_PREFERENCES_CHANGE);
    // Dropped only after full success, so that after a failed save the application's edits are
    // still there for another attempt.
    m_pPreferenceInfo.reset();
    return true;
}

bool ApplicationPreferences::syncProfileChange(const std::string& profile)
{
    VQC_LOG_DEBUG('I', "Syncing profile changes");
    if (m_preferences.manager() == nullptr)
    {
        VQC_LOG_DEBUG('W', "Running without preferences.");
        return false;
    }
    if (long status = m_preferences.manager()->loadPreferences("", profile, false, m_reports.getVpnTunnelScope(),
                                                               ProfileMgr::NONE);
        status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferences", status, nullptr, nullptr);
        return false;
    }
    // Builds the set that savePreferences copies from; without it nothing would be copied. It also
    // replaces a set the application may still hold from an earlier call.
    static_cast<void>(getPreferences());
    if (!savePreferences())
    {
        VQC_LOG_DEBUG('E', "Save preferences failed.");
        return false;
    }
    return true;
}

#pragma once

#include <memory>
#include <string>

class AgentIfc;
class EngineNotices;
class EnginePreferences;
class HeadendSelector;
class IApplicationPreferencesReports;
class PreferenceInfo;

// The preferences the application edits through the engine: a fresh set of the
// preferences it may switch or choose on every getPreferences, written back by
// savePreferences (the user file here, the global file by the agent, and the
// headend selection's switch applied), and a profile change synchronised the
// same way.
class ApplicationPreferences
{
public:
    // agentIfc is the engine's slot, filled by its Init.
    ApplicationPreferences(IApplicationPreferencesReports& reports, EngineNotices& notices,
                           EnginePreferences& preferences, HeadendSelector& headendSelection,
                           const std::unique_ptr<AgentIfc>& agentIfc);
    ~ApplicationPreferences();
    ApplicationPreferences(const ApplicationPreferences&) = delete;
    ApplicationPreferences& operator=(const ApplicationPreferences&) = delete;

    // Valid until the next call or the engine's end.
    PreferenceInfo& getPreferences();
    bool savePreferences();
    bool syncProfileChange(const std::string& profile);

private:
    IApplicationPreferencesReports& m_reports;
    EngineNotices& m_notices;
    EnginePreferences& m_preferences;
    HeadendSelector& m_headendSelection;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
    // The set last handed to the application.
    std::unique_ptr<PreferenceInfo> m_pPreferenceInfo;
};

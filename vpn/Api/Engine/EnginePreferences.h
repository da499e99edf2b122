#pragma once

#include <memory>
#include <string>

#include "Api/Config/PreferenceBase.h"
#include "Common/Foundation/Utility/AcquiredInstancePtr.h"
#include "Common/Foundation/Utility/CManualLock.h"

class CStoragePath;
class IConnectMgr;
class IEnginePreferencesReports;
class IPreferenceUpdateCB;
class PreferenceMgr;
class SCEPIfc;

// The engine's hold on the process's preference manager: one acquisition, taken
// at construction (another engine or the application may have created the
// manager) and given back at destruction; none while the engine runs without
// preferences. It loads the preferences at start-up, records the modes the local
// policy asks for, consumes the user's "AllowUntrustedServers" marker, reads
// single preferences for the engine's collaborators, reloads the preferences when
// a tunnel comes up, and asks the agent once per connection for the legacy
// automatic certificate enrollment the profile names.
class EnginePreferences
{
public:
    // scepIfc and connectMgr are the engine's slots, filled by its Init.
    EnginePreferences(IEnginePreferencesReports& reports, const std::unique_ptr<IConnectMgr>& connectMgr,
                      const std::unique_ptr<SCEPIfc>& scepIfc);
    ~EnginePreferences();
    EnginePreferences(const EnginePreferences&) = delete;
    EnginePreferences& operator=(const EnginePreferences&) = delete;

    // The manager, or null while the engine runs without preferences.
    PreferenceMgr* manager() const { return m_prefMgr.get(); }

    // Start-up: registers callbacks with a manager that exists, or creates the
    // manager with them and loads the preference files. Every failure is logged and
    // leaves the engine without preferences.
    void initPreferences(IPreferenceUpdateCB& callbacks);
    // Start-up: the FIPS and strict certificate-trust modes of the local policy.
    void recordLocalPolicyModes();
    // Start-up: consumes the user's "AllowUntrustedServers" marker file.
    void consumeUntrustedServersMarker(const CStoragePath* storagePath);
    // Teardown: the callbacks leave the manager.
    void unregister(IPreferenceUpdateCB& callbacks);

    // The effective value of a preference; false, with value empty, after logging a
    // failed read at the given importance under the preference's name.
    bool readPreference(PreferenceId id, const char* name, char importance, std::string& value);
    // Rereads the preferences of the current profile once a tunnel is up.
    void RefreshPreferences();
    // The preference manager's callback after a load.
    void OnLoadPreferencesComplete();
    // The tunnel went down: the next connection asks again.
    void forgetLegacyScep();

private:
    // Gives the acquisition back after a failed start: nothing to unregister from.
    void dropManager(IPreferenceUpdateCB& callbacks);
    // Once per connection: asks the agent to enroll a certificate when the tunnel
    // is up and the connect host is the profile's automatic-enrollment host.
    void informAgentOfLegacyScep();

    IEnginePreferencesReports& m_reports;
    const std::unique_ptr<IConnectMgr>& m_pConnectMgr;
    const std::unique_ptr<SCEPIfc>& m_pScepIfc;
    AcquiredInstancePtr<PreferenceMgr> m_prefMgr;
    // Whether the agent was told to enroll for this connection; cleared when the
    // tunnel goes down.
    CManualLock m_scepLock{500};
    bool m_bLegacyScepInformed = false;
};

/*
 * Manages the engine's use of the shared preference manager, from registration at start-up to the
 * removal of its callbacks. A null manager is a normal state here: initPreferences falls back to
 * it on failure, and the other methods then return early or report a failed read. The marker and
 * the policy modes need initPreferences to have run first, since both work through the manager.
 * Later, a finished load leads to OnLoadPreferencesComplete, which tells the application and may
 * ask the agent for certificate enrollment. That request is guarded by a flag which stays set
 * until forgetLegacyScep clears it.
 */
#include "Api/Engine/EnginePreferences.h"

#include "Api/Config/IPreferenceUpdateCB.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/ConnectMgr/IConnectMgr.h"
#include "Api/Engine/IEnginePreferencesReports.h"
#include "Api/Engine/SCEPIfc.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "StatusCodes.h"

// The acquisition is null when no manager exists yet; initPreferences takes that as the sign to
// create one.
EnginePreferences::EnginePreferences(IEnginePreferencesReports& reports, const std::unique_ptr<IConnectMgr>& connectMgr,
                                     const std::unique_ptr<SCEPIfc>& scepIfc)
    : m_reports(reports), m_pConnectMgr(connectMgr), m_pScepIfc(scepIfc), m_prefMgr(PreferenceMgr::acquireInstance())
{
}

EnginePreferences::~EnginePreferences() = default;

// The callbacks must be removed before the reset, which gives up the pointer needed to reach the
// manager.
void EnginePreferences::dropManager(IPreferenceUpdateCB& callbacks)
{
    // Undoing a registration during a failed start: the start failure is what is reported.
    static_cast<void>(m_prefMgr->RemovePreferenceUpdateCB(&callbacks));
    m_prefMgr.reset();
}

void EnginePreferences::initPreferences(IPreferenceUpdateCB& callbacks)
{
    if (m_prefMgr != nullptr)
    {
        // Another engine or the application created the manager and loaded the
        // preferences: register for its callbacks and pick up the local policy.
        const char* failed = "PreferenceMgr::AddPreferenceUpdateCB";
        // The variable failed names the call that status belongs to, so the single log line below
        // fits either step. The policy is reloaded only after the registration succeeded.
        long status = m_prefMgr->AddPreferenceUpdateCB(&callbacks);
        if (status == 0)
        {
            failed = "PreferenceMgr::reloadLocalPolicy";
            status = m_prefMgr->reloadLocalPolicy();
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', failed, status, nullptr, nullptr);
            dropManager(callbacks);
        }
        return;
    }
    PreferenceMgr* created = nullptr;
    // The callbacks are handed over at creation, so they are registered before loadPreferences
    // runs below.
    long status = PreferenceMgr::createSingletonInstance(created, false, &callbacks, VPN_TUNNEL_SCOPE_USER, true,
                                                         std::weak_ptr<IProfilesCB>());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::createSingletonInstance", status, nullptr, nullptr);
        return;
    }
    // Ownership is taken before the load, so that a failed load can be undone through dropManager
    // like any other failure.
    m_prefMgr.reset(created);
    status = m_prefMgr->loadPreferences("", "", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferences", status, nullptr, nullptr);
        dropManager(callbacks);
    }
}

// Applies a one-time request left as a file: a value the user has stored wins over it, and the
// file is removed in either case.
void EnginePreferences::consumeUntrustedServersMarker(const CStoragePath* storagePath)
{
    if (m_prefMgr == nullptr || storagePath == nullptr)
    {
        return;
    }
    const std::string directory = storagePath->GetPreferencePath(true, PREFERENCE_SUBPATH_VPN, "", false);
    if (directory.empty())
    {
        return;
    }
    // No separator is added here, so the name relies on the directory ending with one.
    const std::string marker = directory + "AllowUntrustedServers";
    if (!fileExists(marker))
    {
        return;
    }
    // The marker turns the blocking off only while the user has not chosen a value.
    if (!m_prefMgr->IsPrefStoredControllablePref(BlockUntrustedServers))
    {
        // The value is saved only when the update succeeded; a failure of either step is logged
        // and does not stop the removal of the marker.
        long status = m_prefMgr->updatePreference(BlockUntrustedServers, PreferenceBase::PreferenceDisabled, false);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::updatePreference", status, nullptr, nullptr);
        }
        else if (status = m_prefMgr->savePreferences(PreferenceScopeUser); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::savePreferences", status, nullptr, nullptr);
        }
    }
    // Reached whenever the marker was found, so it does not act again at the next start unless the
    // removal itself fails.
    if (int error = unlink_file(marker.c_str()); error != 0)
    {
        VQC_LOG_RETURN_CODE('E', "unlink_file", error, nullptr, "%s", marker.c_str());
    }
}

void EnginePreferences::recordLocalPolicyModes()
{
    if (m_prefMgr == nullptr)
    {
        return;
    }
    LocalKLPolicyInfo policy;
    long status = m_prefMgr->getLocalPolicyInfo(policy);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
        // Drops whatever a failed read may have left behind, so that the tests below work on a
        // reset policy. Modes are only switched on here; none is cleared.
        policy.Reset();
    }
    if (policy.UseFIPSMode())
    {
        m_reports.setOperatingMode(OM_FIPS);
    }
    if (policy.StrictCertTrustMode())
    {
        m_reports.setOperatingMode(OM_STRICT_CERT_TRUST);
    }
}

void EnginePreferences::unregister(IPreferenceUpdateCB& callbacks)
{
    if (m_prefMgr == nullptr)
    {
        return;
    }
    if (long status = m_prefMgr->RemovePreferenceUpdateCB(&callbacks); status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("~ClientIfcInternal", 'E', "PreferenceMgr::RemovePreferenceUpdateCB", status, nullptr,
                               nullptr);
    }
}

// A missing manager takes the same path as a failed read, with a status of its own, so callers
// have one failure case to handle.
bool EnginePreferences::readPreference(PreferenceId id, const char* name, char importance, std::string& value)
{
    value.clear();
    long status = m_prefMgr != nullptr ? m_prefMgr->getPreferenceValue(id, value) : PREFERENCEMGR_ERROR_NOT_INITIALIZED;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE(importance, "PreferenceMgr::getPreferenceValue", status, nullptr, "%s", name);
        // Cleared again because the failed call may have written to value.
        value.clear();
        return false;
    }
    return true;
}

void EnginePreferences::RefreshPreferences()
{
    if (m_prefMgr == nullptr)
    {
        return;
    }
    // Unlike at start-up, a failed load is only a warning and the manager is kept.
    if (long status = m_prefMgr->loadPreferences("", m_prefMgr->getCurrentProfile(), false,
                                                 m_reports.getVpnTunnelScope(), ProfileMgr::NONE);
        status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::loadPreferences", status, nullptr, nullptr);
    }
}

void EnginePreferences::OnLoadPreferencesComplete()
{
    // A management tunnel gets neither the window hint nor the enrollment request.
    if (m_reports.isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    m_reports.setWMHint(WMHint_PreferencesLoaded, WMHintReason_Preferences);
    informAgentOfLegacyScep();
}

void EnginePreferences::informAgentOfLegacyScep()
{
    // Held across the test, the request and the setting of the flag, which form one step together
    // with forgetLegacyScep.
    CAutoLock guard(m_scepLock);
    // The null tests must stay ahead of ShouldAutoSCEPEnroll, which goes through the connection
    // manager's slot.
    if (m_bLegacyScepInformed || m_pConnectMgr == nullptr || m_pScepIfc == nullptr || m_reports.isEventShutdown() ||
        m_reports.getCurrentVPNState() != CONNECTED || !m_pConnectMgr->ShouldAutoSCEPEnroll(true))
    {
        return;
    }
    VQC_LOG_DEBUG('I', "Informing Agent legacy auto SCEP should be performed");
    std::string host = m_pConnectMgr->getConnectHost();
    if (long status = m_pScepIfc->InformAgentLegacyRequest(host); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc::InformatAgentManualRequest", status, nullptr, nullptr);
        return;
    }
    // Set only after the agent accepted the request; after a failure the next completed load tries
    // again.
    m_bLegacyScepInformed = true;
}

void EnginePreferences::forgetLegacyScep()
{
    CAutoLock guard(m_scepLock);
    m_bLegacyScepInformed = false;
}

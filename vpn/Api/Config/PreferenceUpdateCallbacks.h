#pragma once

#include <functional>
#include <set>

#include "Api/Config/IPreferenceUpdateCB.h"
#include "Common/Foundation/Utility/CManualLock.h"

class Preference;

// The callbacks the preference manager tells after every load, in the order of
// their addresses, under a lock of its own. After a load a callback may first
// replace the effective value of each preference it declares overridable; then
// every callback hears that the load is complete. The callbacks are not owned.
//
// Lock order: this lock before the manager's data lock.
class PreferenceUpdateCallbacks
{
public:
    // Finds the effective preference inside its store; called under the data lock,
    // the pointer is valid while it is held.
    using FindPreference = std::function<long(PreferenceId id, Preference*& preference)>;

    PreferenceUpdateCallbacks() = default;
    PreferenceUpdateCallbacks(const PreferenceUpdateCallbacks&) = delete;
    PreferenceUpdateCallbacks& operator=(const PreferenceUpdateCallbacks&) = delete;

    // PREFERENCEMGR_ERROR_BAD_PARAMETER for null, PREFERENCEMGR_ERROR_DUPLICATE_CB_IFC
    // for a callback already added.
    [[nodiscard]] long AddPreferenceUpdateCB(IPreferenceUpdateCB* callback);
    // PREFERENCEMGR_ERROR_BAD_PARAMETER for null; 0 also for a callback not added.
    [[nodiscard]] long RemovePreferenceUpdateCB(IPreferenceUpdateCB* callback);

    // The overrides, then OnLoadPreferencesComplete on every callback. Each look-up
    // and each change of an effective value runs under dataLock, the callbacks
    // themselves without it.
    void notifyCallbacks(CManualLock& dataLock, const FindPreference& findPreference);

private:
    // Offers the effective value of one preference to the callback that declares it
    // overridable, and sets what it returns.
    void overridePreference(PreferenceId id, IPreferenceUpdateCB& callback, CManualLock& dataLock,
                            const FindPreference& findPreference);

    std::set<IPreferenceUpdateCB*> m_callbacks;
    CManualLock m_callbackLock;
};

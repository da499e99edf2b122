/*
 * Runs the callbacks registered for preference loads in two passes. notifyCallbacks walks the
 * preference ids in ascending order and hands each valid one to overridePreference with the first
 * callback that claims it; only after the last id does it announce completion. It keeps
 * m_callbackLock for the whole run, so adding or removing from another thread waits.
 * overridePreference takes the data lock twice, once to read and once to write, and releases it in
 * between for the callback.
 */
#include "Api/Config/PreferenceUpdateCallbacks.h"

#include <string>

#include "Api/Config/Preference.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{

// The loop in notifyCallbacks stops after this id, so a preference numbered above it would not be
// offered to any callback.
constexpr unsigned kLastPreferenceId = CertificatePinning;

std::string nameOf(PreferenceId id)
{
    return PreferenceBase::getPreferenceNameFromId(id);
}

} // namespace

long PreferenceUpdateCallbacks::AddPreferenceUpdateCB(IPreferenceUpdateCB* callback)
{
    if (callback == nullptr)
    {
        return PREFERENCEMGR_ERROR_BAD_PARAMETER;
    }
    CAutoLock lock(m_callbackLock);
    return m_callbacks.insert(callback).second ? 0 : PREFERENCEMGR_ERROR_DUPLICATE_CB_IFC;
}

long PreferenceUpdateCallbacks::RemovePreferenceUpdateCB(IPreferenceUpdateCB* callback)
{
    if (callback == nullptr)
    {
        return PREFERENCEMGR_ERROR_BAD_PARAMETER;
    }
    CAutoLock lock(m_callbackLock);
    m_callbacks.erase(callback);
    return 0;
}

void PreferenceUpdateCallbacks::notifyCallbacks(CManualLock& dataLock, const FindPreference& findPreference)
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
            if (callback->IsPreferenceOverridable(id))
            {
                overridePreference(id, *callback, dataLock, findPreference);
                // The first claimant in set order settles the id: if two callbacks claim it and
                // the first then declines to override, the second is still not asked.
                break;
            }
        }
    }
    for (IPreferenceUpdateCB* callback : m_callbacks)
    {
        callback->OnLoadPreferencesComplete();
    }
}

void PreferenceUpdateCallbacks::overridePreference(PreferenceId id, IPreferenceUpdateCB& callback,
                                                   CManualLock& dataLock, const FindPreference& findPreference)
{
    std::string oldValue;
    {
        CAutoLock lock(dataLock);
        Preference* found = nullptr;
        const long result = findPreference(id, found);
        if (result != 0)
        {
            // A preference absent from the store is an ordinary case and stays silent; other
            // failures are logged. Either way the callback is not consulted.
            if (result != PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND)
            {
                VQC_LOG_RETURN_CODE_AS("notifyCallbacks", 'E', "PreferenceMgr::getPreference", result, nullptr, "%s",
                                       nameOf(id).c_str());
            }
            return;
        }
        oldValue = found->getPreferenceValue();
    }
    std::string newValue = oldValue;
    bool overridden = false;
    callback.OverridePreferenceValue(id, newValue, overridden);
    if (!overridden)
    {
        return;
    }
    // The data lock was free during the callback, so the earlier pointer may be stale and the
    // preference is looked up again.
    CAutoLock lock(dataLock);
    Preference* found = nullptr;
    if (findPreference(id, found) == 0 && found->setPreferenceValue(newValue))
    {
        VQC_LOG_DEBUG_AS("notifyCallbacks", 'I', "Overrided value for preference %s (from %s to %s)",
                         nameOf(id).c_str(), oldValue.c_str(), newValue.c_str());
    }
    else
    {
        VQC_LOG_DEBUG_AS("notifyCallbacks", 'E', "Failed to override value for preference %s (from %s to %s)",
                         nameOf(id).c_str(), oldValue.c_str(), newValue.c_str());
    }
}

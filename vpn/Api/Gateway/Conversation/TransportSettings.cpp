/*
 * Answers the HTTP transport's questions about certificate policy, always-on and the
 * authentication timeout by asking the preference manager at the time of the call. Two answers
 * come as a status with an output parameter; the always-on answer is a plain bool, so there a
 * failure can only be logged and reads as "not enabled".
 */
#include "Api/Gateway/Conversation/TransportSettings.h"

#include <memory>
#include <string>

#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "StatusCodes.h"

// The lines keep the names of the transport's operations they answer for.

long TransportSettings::GetServerCertPolicy(ServerCertPolicy& policy)
{
    CInstanceSmartPtr<PreferenceMgr> preferenceMgr;
    if (!preferenceMgr)
    {
        VQC_LOG_RETURN_CODE_AS("InitializePolicyInfo", 'E', "PreferenceMgr::acquireInstance",
                               PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    LocalKLPolicyInfo local;
    if (const long status = preferenceMgr->getLocalPolicyInfo(local); status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("InitializePolicyInfo", 'E', "PreferenceMgr::getLocalPolicyInfo", status, nullptr,
                               nullptr);
        return status;
    }
    // Filled only after both steps above succeeded; on an error the caller's policy is untouched.
    policy.restrictServerStore = local.IsRestrictServerCertStore();
    policy.excludedStores = local.ExcludeCertStores();
    policy.ocspRevocation = local.IsOCSPRevocationEnabled();
    policy.strictTrust = local.StrictCertTrustMode();
    return 0;
}

bool TransportSettings::IsAlwaysOnEnabled()
{
    // Where the preference itself is not valid, the answer is no, without a log line.
    if (!PreferenceBase::isValidPreference(AutomaticVPNPolicy))
    {
        return false;
    }
    CInstanceSmartPtr<PreferenceMgr> preferenceMgr;
    if (!preferenceMgr)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return false;
    }
    // Both preferences must be enabled. They are read in this order, so a disabled
    // AutomaticVPNPolicy ends the question before AlwaysOn is looked up.
    for (const PreferenceId id : {AutomaticVPNPolicy, AlwaysOn})
    {
        std::string value;
        if (const long status = preferenceMgr->getPreferenceValue(id, value); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", status, nullptr, "%s",
                                PreferenceBase::getPreferenceNameFromId(id).c_str());
            return false;
        }
        if (value != PreferenceBase::PreferenceEnabled)
        {
            return false;
        }
    }
    return true;
}

long TransportSettings::IsAuthenticationTimeoutAvailable(bool& available)
{
    // Set first, so that the early returns leave a defined answer.
    available = false;
    CInstanceSmartPtr<PreferenceMgr> preferenceMgr;
    if (!preferenceMgr)
    {
        VQC_LOG_RETURN_CODE_AS("SendRequest", 'W', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE,
                               nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    std::unique_ptr<Preference> preference;
    const long status = preferenceMgr->getPreference(AuthenticationTimeout, preference);
    if (status != 0 || !preference)
    {
        VQC_LOG_RETURN_CODE_AS("SendRequest", 'W', "PreferenceMgr::getPreference", status, nullptr,
                               "AuthenticationTimeout");
        // A lookup that reports 0 but delivers no object must not pass as success, so it becomes
        // the not-found code.
        return status != 0 ? status : PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND;
    }
    // The answer is the preference's Available attribute, not its value.
    available = preference->getPreferenceAttribute(Available);
    return 0;
}

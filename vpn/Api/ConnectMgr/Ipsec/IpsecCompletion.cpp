/*
 * Finishes an IPsec attempt once the agent reports that authentication is complete. The request is
 * read in one of two forms, depending on aggregate authentication, and yields the profile's name
 * and hash and the gateway addresses. Then the updates run, preferences are reloaded, scripting is
 * notified and the attempt's request is closed. The outcome of all this goes back to the agent as
 * the answer.
 */
#include "Api/ConnectMgr/Ipsec/IpsecCompletion.h"

#include <memory>
#include <utility>

#include "Api/Config/HostProfile.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/Posture/AttemptPosture.h"
#include "Api/Scripting/ScriptingMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "StatusCodes.h"

namespace
{
// Name used for the gateway's profile in management tunnel mode, whatever the gateway calls it.
const char kMgmtTunnelProfile[] = "VpnMgmtTunProfile.xml";
} // namespace

IpsecCompletion::IpsecCompletion(AttemptContext& context, ProfileSync& profileSync, AttemptPosture& posture,
                                 AgentReplies& replies, AttemptTimers& timers)
    : m_context(context), m_profileSync(profileSync), m_posture(posture), m_replies(replies), m_timers(timers)
{
}

// The agent is answered whether completion succeeded or not. The caller gets only the sending
// status: after a declined banner the agent receives CONNECTMGR_ERROR_USER_REJECTED_BANNER, while
// this returns 0 if the answer went out.
long IpsecCompletion::processAuthCompleteRequest(const UserAuthenticationTlv& request)
{
    const long result = completeAuthentication(request);
    const long status = m_replies.sendAuthCompleteResponseToAgent(result);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAuthCompleteResponseToAgent", status, nullptr, nullptr);
    }
    return status;
}

// Failures up to the address update return early, before the idle timer is stopped and the request
// closed. From there on the method runs to its end, and only the result of runUpdates decides what
// it returns.
long IpsecCompletion::completeAuthentication(const UserAuthenticationTlv& request)
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    const std::string host = m_context.attempt().hosts().getConnectHost();
    std::shared_ptr<ProfileMgr> profiles = m_context.getProfileMgr();
    HostProfile hostEntry(false);
    if (const HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(host) : nullptr; entry != nullptr)
    {
        // Copied by value before the updates, so reloadPreferencesAfterUpdates gets the entry as
        // it stood beforehand. Without a profile manager or an entry for the host, the default one
        // is passed.
        hostEntry = *entry;
    }
    const bool aggAuth = m_context.attempt().isAggAuthEnabled();
    std::string profileUri;
    std::string profileHash;
    std::string primary;
    std::string secondary;
    if (const long status = readAuthComplete(request, aggAuth, profileUri, profileHash, primary, secondary);
        status != 0)
    {
        return status;
    }
    std::string profileName = profileUri;
    if (m_context.isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        // An empty URI stays empty, so a gateway without a profile is not mistaken for one that
        // has the management profile.
        profileName = profileUri.empty() ? "" : kMgmtTunnelProfile;
    }
    if (const long status = m_context.data().updateHostAddresses(primary, secondary); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfcData::updateHostAddresses", status, nullptr, nullptr);
        return status;
    }
    LocalKLPolicyInfo policy;
    // Neither a missing PreferenceMgr nor an unreadable policy ends the attempt; the policy
    // object's initial state then decides whether the downloader is bypassed.
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('W', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
    }
    else if (const long status = preferences->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
    }
    m_context.notice("Establishing VPN session...", MsgType_Info);
    // Stopped ahead of the updates, so the time they take does not count as idle time in
    // authentication.
    m_timers.cancelAuthIdleTimer();
    // Asked before the updates, and with the gateway's own URI rather than the management tunnel
    // name. When a local profile stands in, the reload below is skipped; otherwise it happens even
    // after failed updates.
    const bool localAlternative = m_profileSync.useLocalProfileAsAlternative(profileUri);
    const long result = runUpdates(policy, aggAuth, profileName, profileHash);
    if (!localAlternative)
    {
        if (const long status = m_profileSync.reloadPreferencesAfterUpdates(profileName, host, hostEntry); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::reloadPreferencesAfterUpdates", status, nullptr, nullptr);
        }
    }
    if (CInstanceSmartPtr<CScriptingMgr> scripting; scripting)
    {
        scripting->PreferencesReloaded();
    }
    else
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<ispScriptingMgr>", SCRIPTINGMGR_ERROR_NO_INSTANCE, nullptr,
                            nullptr);
    }
    m_context.refreshOperatingModeForCurrentNetStates();
    // Closed last, because the downloader started in runUpdates uses this request's abort token.
    m_context.closeRequest(m_context.attempt().request());
    return result;
}

// Fills the profile and address values from the form that applies. With aggregate authentication
// the profile comes from ProfileSync and the request carries only the addresses; otherwise the
// request holds everything, including the connection info and the banner.
long IpsecCompletion::readAuthComplete(const UserAuthenticationTlv& request, bool aggAuth, std::string& profileUri,
                                       std::string& profileHash, std::string& primary, std::string& secondary)
{
    if (aggAuth)
    {
        std::string location;
        // Only a warning: the attempt can go on without profile details, whereas missing addresses
        // below end it.
        if (const long status = m_profileSync.getProfileConfiguredOnSG(profileUri, profileHash, location); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::getProfileConfiguredOnSG", status, nullptr, nullptr);
        }
        if (const long status = request.GetAuthCompleteRequest(primary, secondary); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::GetAuthCompleteRequest", status, nullptr, nullptr);
            return status;
        }
    }
    else
    {
        IKE_CONNECTION_INFO info;
        std::string banner;
        if (const long status =
                request.GetAuthCompleteRequest(info.authToken, info.authId, info.authData, info.profileUri,
                                               info.profileHash, primary, secondary, banner);
            status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::GetAuthCompleteRequest", status, nullptr, nullptr);
            return status;
        }
        // Both values must be copied before info is moved into the attempt, as the moved-from
        // strings can no longer be relied on.
        profileUri = info.profileUri;
        profileHash = info.profileHash;
        m_context.attempt().setIkeConnectionInfo(std::move(info));
        m_context.attempt().setAuthenticated();
        if (!banner.empty())
        {
            bool accepted = false;
            // A banner that could not be shown counts as declined, and both cases give the same
            // status. An empty banner is not asked about at all.
            if (const long status = m_context.askBanner(banner, accepted); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::bannerRequest", status, nullptr, nullptr);
                return CONNECTMGR_ERROR_USER_REJECTED_BANNER;
            }
            if (!accepted)
            {
                return CONNECTMGR_ERROR_USER_REJECTED_BANNER;
            }
        }
        // Reached only when there was no banner or the user accepted it, so a declined banner
        // stores no preferences.
        if (std::shared_ptr<UserPreferences> user = m_context.getUserPreferences(); user != nullptr)
        {
            static_cast<void>(user->storeAutomaticPreferences());
        }
    }
    return 0;
}

// Local policy is looked at first: with the bypass set, only the profile's hash is verified, even
// under aggregate authentication. Without it, aggregate authentication launches the downloader,
// and any other attempt skips the updates and returns 0. A failed check or launch becomes the
// result reported to the agent.
long IpsecCompletion::runUpdates(const LocalKLPolicyInfo& policy, bool aggAuth, const std::string& profileName,
                                 const std::string& profileHash)
{
    long result = 0;
    if (policy.BypassDownloader())
    {
        VQC_LOG_DEBUG('I', "Skipping updates due to local policy configuration.");
        if (result = m_profileSync.verifyProfileHash(profileName, profileHash); result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::verifyProfileHash", result, nullptr, nullptr);
        }
    }
    else if (aggAuth)
    {
        // The gateway accepted the user through the agent: its conversation may
        // fetch the downloader as an authenticated one.
        if (IConnectIfc* conversation = m_context.attempt().getConnectIfc(); conversation != nullptr)
        {
            conversation->setState(IConnectIfc::IFC_STATE_AUTHENTICATED);
        }
        if (result = m_posture.launchDownloader(m_context.attempt().request().abortToken()); result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::launchDownloader", result, nullptr, nullptr);
        }
    }
    else
    {
        VQC_LOG_DEBUG('I', "Skipping updates due to headend configuration.");
    }
    return result;
}

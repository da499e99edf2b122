/*
 * Carries an attempt through the gateway's posture check by moving values between the reply, the
 * host's ConnectIfcData and the Nimbrel helpers. processPostureDemand fills that data from an XML
 * reply, while runPostureStep works on values already stored there. Both start the module through
 * processNimbrelData and send a failed start to reportPostureFailure. The processed flag they set
 * in the shared data keeps runPostureStep from starting the module again.
 */
#include "Api/Posture/AttemptPosture.h"

#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Gateway/IPostureGateway.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Posture/IPostureHost.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
// The reply class of a posture launch that the gateway's policy forbids (it
// allows no HTTP access during the attempt).
constexpr auto kHttpsNotAllowedByPolicy = static_cast<ConnectIfcData::ResponseType>(16);
} // namespace

// Members are initialised in declaration order, so the launcher must stay declared before the
// acquirer, which receives a reference to it here.
AttemptPosture::AttemptPosture(IPostureHost& host, IDnldrArgsSource& live)
    : m_host(host), m_nimbrelLauncher(host), m_nimbrelAcquirer(host, m_nimbrelLauncher), m_downloaderLauncher(host),
      m_dnldrArgs(host, live)
{
}

void AttemptPosture::releaseLibrary()
{
    if (!NimbrelLauncher::isLibraryLoaded())
    {
        return;
    }
    // The library's work has to end while its code is still loaded, so this call must come before
    // the unload.
    freeNimbrelApi("Deallocating");
    VQC_LOG_DEBUG('I', "Unloading Nimbrel DLL for dealloc.");
    if (const long status = NimbrelLauncher::unloadLibrary(); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "HModuleMgr::STFreeLibrary", status, nullptr, nullptr);
    }
    else
    {
        VQC_LOG_DEBUG('I', "Done unloading Nimbrel DLL for dealloc.");
    }
}

bool AttemptPosture::processNimbrelData(const CAbortToken& abort)
{
    return m_nimbrelAcquirer.processNimbrelData(abort);
}

std::string AttemptPosture::logAndRetreiveNimbrelOrZenprobeErrorText()
{
    return m_nimbrelAcquirer.logAndRetreiveNimbrelOrZenprobeErrorText();
}

bool AttemptPosture::bypassNimbrelVerification()
{
    return m_nimbrelAcquirer.bypassNimbrelVerification();
}

long AttemptPosture::launchDownloader(const CAbortToken& abort)
{
    return m_downloaderLauncher.launchDownloader(abort);
}

// A failure to reach the preferences or to read the policy is logged and answered with false, so
// the downloader is bypassed only when the policy was read and asks for it.
bool AttemptPosture::isDownloaderBypassed()
{
    LocalKLPolicyInfo policy;
    CInstanceSmartPtr<PreferenceMgr> preferenceMgr;
    if (!preferenceMgr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return false;
    }
    if (const long status = preferenceMgr->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
        return false;
    }
    return policy.BypassDownloader();
}

bool AttemptPosture::processPostureDemand(const XmlAggAuthMgr& mgr, const CAbortToken& abort, bool& answered)
{
    // Cleared first, so that the early returns below leave a defined value for the caller.
    answered = false;
    ConnectIfcData& data = m_host.data();
    VQC_LOG_RETURN_CODE('I', "ConnectMgr::processResponseStringFromSG", 0, nullptr, "Zenprobe request detected.");
    // Without a conversation object there is no policy to ask, and the start goes ahead.
    if (IPostureGateway* conversation = m_host.getPostureGateway();
        conversation != nullptr && conversation->isHttpNotAllowed())
    {
        VQC_LOG_DEBUG('E', "HTTPS access to the gateway not allowed due to gateway policy - cannot launch Nimbrel");
        // Marked as processed although nothing ran, so that runPostureStep does not try a start
        // the policy forbids. The response type carries the reason.
        data.setProcessedNimbrelData();
        data.setResponseType(kHttpsNotAllowedByPolicy);
        return false;
    }
    const std::string base = mgr.getDescendantValue("zen-probe-base-uri");
    data.setNimbrelToken(mgr.getDescendantValue("zen-probe-token"));
    data.setNimbrelTicket(mgr.getDescendantValue("zen-probe-ticket"));
    // The base is joined as it stands: "/p" gives "/p/nimbrelkit/install/binaries/". The wait
    // address below is taken whole from the reply and does not use the base.
    data.setNimbrelStubUrl(base + "/nimbrelkit/install/binaries/");
    data.setNimbrelResultUrl(base + "/nimbrelkit/install/result.htm");
    data.setNimbrelWaitUrl(mgr.getDescendantValue("zen-probe-wait-uri"));
    if (!processNimbrelData(abort))
    {
        data.clearUseNimbrelApi();
        reportPostureFailure(abort);
        return false;
    }
    data.setProcessedNimbrelData();
    if (mgr.getDescendant("authentication-complete", "", "") != nullptr)
    {
        data.setVerifyNimbrelTokenOnly();
        answered = true;
    }
    return true;
}

bool AttemptPosture::runPostureStep(ConnectIfcData::ResponseType type, const CAbortToken& abort, bool& ok)
{
    ConnectIfcData& data = m_host.data();
    // One of these conditions is enough to skip the start and let the loop go on. After a
    // successful start both the reconnect and the processed flag are set, so a further call with
    // either still set ends here.
    if (data.getReconnect() || type == ConnectIfcData::RT_NIMBREL_FAILED || !data.hasNimbrelData() ||
        data.isNimbrelTokenVerified() || data.hasNimbrelEventFired() || data.getUseNimbrelApi() ||
        data.getProcessedNimbrelData())
    {
        return true;
    }
    if (ProxyIfc* proxy = data.getProxy(); proxy != nullptr)
    {
        const ProxyIfc::UnprotectedCredential user = proxy->getProxyQualifiedUser();
        const ProxyIfc::UnprotectedCredential password = proxy->getProxyPswd();
        // A user name or a password alone is enough to refuse. A proxy that has neither does not
        // stop the start.
        if (user.length() != 0 || password.length() != 0)
        {
            m_host.notice("Posture assessment with authenticating proxy is not implemented.", MsgType_Error);
            ok = false;
            return false;
        }
    }
    if (!processNimbrelData(abort))
    {
        data.clearUseNimbrelApi();
        reportPostureFailure(abort);
        ok = false;
        return false;
    }
    // The gateway sees the posture run's result on a new connection.
    data.setProcessedNimbrelData();
    // The false return stops the reply loop as a failure would; only ok set to true tells the
    // caller to connect again instead of giving up.
    data.setReconnect(true);
    ok = true;
    return false;
}

void AttemptPosture::reportPostureFailure(const CAbortToken& abort)
{
    if (abort.isAborted())
    {
        // The cancel ended the posture start: it is no failure to show.
        VQC_LOG_DEBUG('I', "The attempt's request was cancelled during the posture start.");
        return;
    }
    VQC_LOG_DEBUG('E', "Zenprobe Processing Failed");
    // Fetching the text also resets it, so it is fetched only when it is going to be shown.
    m_host.notice(logAndRetreiveNimbrelOrZenprobeErrorText(), MsgType_Error);
}

long AttemptPosture::freeNimbrelApi(const std::string& reason)
{
    return m_nimbrelLauncher.freeNimbrelApi(reason);
}

/*
 * Turns an authenticated attempt into a tunnel, either by running the downloader or by handing
 * start parameters to the agent and waiting. initiateTunnel settles the profile first, then
 * fillStartParams collects addresses, proxy, cookie and certificates, and sendStartParamsAndWait
 * sends them. The completion event links the waiting thread with those that end the wait: it
 * exists only around one hand-over, and its pointer is guarded by m_tunnelCompletionLock. It must
 * be created before the parameters go out and removed on each way out after that.
 */
#include "Api/ConnectMgr/Tunnel/TunnelInitiation.h"

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Api/Gateway/CConfigCookie.h"
#include "Api/Posture/AttemptPosture.h"
#include "Api/Scripting/ScriptingMgr.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CTestPoints.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
// The name a management tunnel keeps the gateway's profile under.
const char kMgmtTunnelProfile[] = "VpnMgmtTunProfile.xml";

// The proxy of the attempt into the start parameters. Its credentials go on
// in the enciphered form the record keeps: they are never deciphered here.
void fillProxy(ProxyIfc* proxy, StartParams& params)
{
    // No proxy is a normal case: the proxy fields keep the values they had in the new StartParams.
    if (proxy == nullptr)
    {
        return;
    }
    params.proxyHost = proxy->getProxyHost();
    params.proxyPort = proxy->getProxyPort();
    params.proxyRealm = proxy->m_tstrProxyRealm;
    params.proxyMessage = proxy->m_tstrPromptMessage;
    params.proxyType = static_cast<unsigned short>(proxy->m_proxyType);
    params.encryptedProxyUser = proxy->m_encryptedUser;
    params.encryptedProxyPassword = proxy->m_encryptedPswd;
    params.encryptedProxyAuthority = proxy->m_encryptedAuthority;
}

// The client certificates of the attempt into the start parameters: the one
// the gateway authenticated, and the second one of a multiple-certificate
// request. 0 or the first failure (logged).
long fillCertificates(const ConnectIfcData& data, StartParams& params)
{
    if (CertObj* cert = data.getClientAuthCert(); cert != nullptr)
    {
        if (const long status = cert->GetCertificateInfo(params.certificateInfo, true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CertObj::GetCertificateInfo", status, nullptr, nullptr);
            return status;
        }
    }
    // A second certificate is passed on only if the gateway asked for several; one left in the
    // data without such a request is ignored. A missing certificate is no error in either case.
    if (CertObj* cert = data.getAggAuthClientCert(); cert != nullptr && data.isMultiCertRequestSeen())
    {
        if (const long status = cert->GetCertificateInfo(params.aggAuthCertificateInfo, true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CertObj::GetCertificateInfo", status, nullptr, nullptr);
            return status;
        }
    }
    return 0;
}
} // namespace

TunnelInitiation::TunnelInitiation(AttemptContext& context, IConnectMgrAgent& agent, ProfileSync& profileSync,
                                   AttemptPosture& posture, AttemptCertificates& certificates)
    : m_context(context), m_agent(agent), m_profileSync(profileSync), m_posture(posture), m_certificates(certificates)
{
}

TunnelInitiation::~TunnelInitiation() = default;

long TunnelInitiation::initiateTunnel()
{
    StartParams params;
    params.friendlyHostName = m_context.attempt().hosts().getConnectHost();
    std::string fileName;
    std::string hash;
    std::string location;
    // Not fatal: the attempt goes on with what was filled in, and an empty file name means that no
    // profile is reloaded below.
    if (const long status = m_profileSync.getProfileConfiguredOnSG(fileName, hash, location); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::getProfileConfiguredOnSG", status, nullptr, nullptr);
    }
    if (m_context.isOperatingMode(OM_MANAGEMENT_TUNNEL) && !fileName.empty())
    {
        // A management tunnel keeps the gateway's profile under its own name.
        fileName = kMgmtTunnelProfile;
    }
    // Asked after the renaming above, so that the check is made with the name the profile is kept
    // under.
    const bool useLocalProfile = m_profileSync.useLocalProfileAsAlternative(fileName);
    // Without a profile named by the gateway nothing was updated: reloading would
    // only drop the profile in use.
    const bool reloadProfile = !useLocalProfile && !fileName.empty();
    if (!m_posture.isDownloaderBypassed())
    {
        // With the downloader in use this method ends here: no start parameters are filled or
        // sent, and the downloader's result is the method's result.
        return runDownloaderStep(fileName, reloadProfile);
    }
    // Must come before the reload, so that a profile whose hash does not match is not loaded and
    // no tunnel is started with it.
    if (const long status = m_profileSync.verifyProfileHash(fileName, hash); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::verifyProfileHash", status, nullptr, nullptr);
        return status;
    }
    if (reloadProfile)
    {
        m_profileSync.reloadGatewayProfile(fileName);
    }
    params.profileName = useLocalProfile ? m_context.attempt().history().alternativeProfileName() : fileName;
    if (const long status = fillStartParams(params); status != 0)
    {
        return status;
    }
    return sendStartParamsAndWait(params);
}

long TunnelInitiation::fillStartParams(StartParams& params)
{
    params.gatewayUrl = m_context.data().getURL();
    const CIPAddr& primary = m_context.data().getPrimaryHostAddr();
    const CIPAddr& secondary = m_context.data().getSecondaryHostAddr();
    // An unset address goes out as empty text and not as a written-out zero address.
    params.primaryAddress = primary.isZero() ? "" : primary.getIPAddrStr();
    params.secondaryAddress = secondary.isZero() ? "" : secondary.getIPAddrStr();
    if (!m_context.data().getUsePrimaryAddress())
    {
        // The agent gets the address in use in the primary field: with primary A, secondary B and
        // the secondary in use, it receives B as primary and A as secondary.
        params.primaryAddress.swap(params.secondaryAddress);
    }
    params.proxyString = m_context.data().getCachedProxyString();
    fillProxy(m_context.data().getProxy(), params);
    params.sessionCookie = m_context.data().getAuthCookie();
    // The cookie is unescaped in place in the parameters; if that fails, the method returns and
    // nothing goes to the agent.
    if (const long status = CConfigCookie::UnescapeCookie(params.sessionCookie); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CConfigCookie::UnescapeCookie", status, nullptr, nullptr);
        return status;
    }
    params.invokedByCode = m_context.getInvokedByCode();
    params.vpnType = m_context.data().getProtocolType();
    if (m_context.attempt().isAggAuthEnabled() || m_context.data().hasConfigCookie())
    {
        // Without the thumbprint the agent could not check the gateway it builds
        // the tunnel to: nothing is sent.
        if (const long status = m_profileSync.getServerCertHashFromSGConfig(params.serverCertHash, &params.modules);
            status != 0)
        {
            // Whatever status the lookup gave, the caller sees this one code, so a failed lookup
            // and a missing hash look the same to it.
            VQC_LOG_DEBUG('E', "No server cert hash in aggregate config xml.");
            return CONNECTMGR_ERROR_PARSING_CONFIG_XML;
        }
    }
    if (const long status = fillCertificates(m_context.data(), params); status != 0)
    {
        return status;
    }
    return 0;
}

// Returns 0 once the wait has ended normally, a send or wait failure as its status, and
// PROCESS_API_ERROR_WAIT_INTERRUPTED when the request ended before the hand-over.
long TunnelInitiation::sendStartParamsAndWait(StartParams& params)
{
    {
        CAutoLock guard(m_tunnelCompletionLock);
        // Tested under the same lock that guards the creation, so the check and the new event form
        // one step for other threads that take this lock.
        if (m_context.isEventShutdown())
        {
            VQC_LOG_DEBUG('E', "Unexpected: API events are shutdown.");
            VQC_LOG_RETURN_CODE('E', "createTunnelInitiationCompletionEvent()", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                nullptr);
            return GLOBAL_ERROR_UNEXPECTED;
        }
        long status = 0;
        auto event = std::make_unique<CCEvent>(status, -1, CCEvent::READ_HANDLE, nullptr);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "createTunnelInitiationCompletionEvent()", status, nullptr, nullptr);
            return status;
        }
        // Stored before anything is sent, and only if it was built without error. A completion
        // reported right after the send then finds an event to set; otherwise it would be lost and
        // the wait would run to its limit.
        m_pTunnelInitiationCompletionEvent = std::move(event);
    }
    // A cancel or the request's end from now on ends the wait below. The parameters
    // go only to an agent that neither has reached: one before leaves the agent out
    // of the attempt (the cancel's work or the end's clean-up ends the attempt), a
    // cancel after takes the tunnel down whatever the agent has reported of it yet.
    RequestCancel& request = m_context.attempt().request();
    // The callback only sets the event under the lock. If it runs after the event was deleted, it
    // finds null and does nothing.
    const CAbortToken::Wait wait(request.abortToken(),
                                 [this] { static_cast<void>(activateTunnelInitiationCompletionEvent()); });
    long sent = 0;
    // Two checks are needed: the first catches a token already aborted, the second refuses the
    // hand-over if the request ends in between. In both cases the send is not run, and the event
    // and the parameters are cleared away here.
    if (wait.aborted() || !request.handOverTunnel([&] { return m_agent.SendStartParams(params); }, sent))
    {
        VQC_LOG_DEBUG('I', "The attempt's request was cancelled or has ended; the start parameters are not sent.");
        deleteTunnelInitiationCompletionEvent();
        params.Clear();
        return PROCESS_API_ERROR_WAIT_INTERRUPTED;
    }
    // The parameters carry the session cookie and the proxy credentials, so they are cleared as
    // soon as the agent call is over and not kept through the wait.
    params.Clear();
    if (sent != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::SendStartParams", sent, nullptr, nullptr);
        deleteTunnelInitiationCompletionEvent();
        return sent;
    }
    long status = 0;
    {
        CCEvent* event = nullptr;
        {
            CAutoLock guard(m_tunnelCompletionLock);
            // The lock covers only the reading of the pointer. Waiting with it held would block
            // activateTunnelInitiationCompletionEvent, which needs the same lock to end the wait.
            // In return, the event must not be deleted by another thread until the wait is over.
            event = m_pTunnelInitiationCompletionEvent.get();
        }
        status = event->WaitEvent(kTunnelInitiationWaitMs, false, false);
    }
    deleteTunnelInitiationCompletionEvent();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", status, nullptr, nullptr);
        return status;
    }
    // The event says that the wait is over, not that the tunnel is up: a cancel sets it too. The
    // state is therefore only logged here and the method still returns 0.
    if (m_context.getCurrentVPNState() != CONNECTED)
    {
        VQC_LOG_DEBUG('E', "Tunnel was not in connected state at the end if initiateTunnel(), ignoring (handled "
                           "elsewhere)");
    }
    return 0;
}

long TunnelInitiation::activateTunnelInitiationCompletionEvent()
{
    CAutoLock guard(m_tunnelCompletionLock);
    // No event means that nobody waits, which counts as success; callers need not know whether a
    // hand-over is in progress.
    if (m_pTunnelInitiationCompletionEvent == nullptr)
    {
        return 0;
    }
    const long status = m_pTunnelInitiationCompletionEvent->SetEvent(false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr, nullptr);
    }
    return status;
}

void TunnelInitiation::deleteTunnelInitiationCompletionEvent()
{
    CAutoLock guard(m_tunnelCompletionLock);
    m_pTunnelInitiationCompletionEvent.reset();
}

long TunnelInitiation::runDownloaderStep(const std::string& profileName, bool reloadPreferences)
{
    // The request's cancel or end ends the downloader's wait (and one before starts none).
    const long result = m_posture.launchDownloader(m_context.attempt().request().abortToken());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::launchDownloader", result, nullptr, nullptr);
    }
    // The reload is done even after a failed downloader run, and the caller still gets the
    // downloader's status.
    if (reloadPreferences)
    {
        m_profileSync.reloadGatewayProfile(profileName);
    }
    return result;
}

void TunnelInitiation::notifyScriptingOfTunnel()
{
    CTestPoints::reach("TunnelInitiation.notifyingScripting");
    CInstanceSmartPtr<CScriptingMgr> scripting;
    // The instance may be missing. That is logged and the scripts are not told, but the caller
    // gets no status.
    if (!scripting)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<ispScriptingMgr>", SCRIPTINGMGR_ERROR_NO_INSTANCE, nullptr,
                            nullptr);
        return;
    }
    // Set before PreferencesReloaded, so that the enrollment setting is in place when the
    // scripting side handles the reload.
    scripting->SetSCEPAutoEnrollment(m_certificates.ShouldAutoSCEPEnroll(false));
    scripting->PreferencesReloaded();
}

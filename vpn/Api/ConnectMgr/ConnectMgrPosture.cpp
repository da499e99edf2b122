#include "Api/Certificates/CertObj.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/Gateway/CConfigCookie.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Posture/DnldrArgsResponder.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Http/Loader/CFileVerifierFactory.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "IVerifyFileSignature.h"
#include "StatusCodes.h"

// The posture module's start, the downloader of an authenticated attempt and the
// downloader's arguments for the agent, and what those ask of the manager.

bool ConnectMgr::processNimbrelData()
{
    return m_nimbrelAcquirer.processNimbrelData();
}

std::string ConnectMgr::logAndRetreiveNimbrelOrZenprobeErrorText()
{
    return m_nimbrelAcquirer.logAndRetreiveNimbrelOrZenprobeErrorText();
}

bool ConnectMgr::bypassNimbrelVerification()
{
    return m_nimbrelAcquirer.bypassNimbrelVerification();
}

long ConnectMgr::launchDownloader()
{
    return m_downloaderLauncher.launchDownloader();
}

long ConnectMgr::runDownloaderStep(const std::string& profileName, bool reloadPreferences)
{
    const long result = launchDownloader();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::launchDownloader", result, nullptr, nullptr);
    }
    if (reloadPreferences)
    {
        m_pProfileSync->reloadGatewayProfile(profileName);
    }
    return result;
}

bool ConnectMgr::isDownloaderBypassed()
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

long ConnectMgr::processDnldrArgsRequest(const CIpcMessage& request)
{
    return answerDnldrArgsRequest(request, getDownloaderArgsView());
}

bool ConnectMgr::processPostureDemand(const XmlAggAuthMgr& mgr, bool& answered)
{
    answered = false;
    VQC_LOG_RETURN_CODE('I', "ConnectMgr::processResponseStringFromSG", 0, nullptr, "Zenprobe request detected.");
    if (IConnectIfc* conversation = getConnectIfc(); conversation != nullptr && conversation->isHttpNotAllowed())
    {
        VQC_LOG_DEBUG('E', "HTTPS access to the gateway not allowed due to gateway policy - cannot launch Nimbrel");
        m_connectIfcData.setProcessedNimbrelData();
        m_connectIfcData.setResponseType(static_cast<ConnectIfcData::ResponseType>(16));
        return false;
    }
    const std::string base = mgr.getDescendantValue("zen-probe-base-uri");
    m_connectIfcData.setNimbrelToken(mgr.getDescendantValue("zen-probe-token"));
    m_connectIfcData.setNimbrelTicket(mgr.getDescendantValue("zen-probe-ticket"));
    m_connectIfcData.setNimbrelStubUrl(base + "/nimbrelkit/install/binaries/");
    m_connectIfcData.setNimbrelResultUrl(base + "/nimbrelkit/install/result.htm");
    m_connectIfcData.setNimbrelWaitUrl(mgr.getDescendantValue("zen-probe-wait-uri"));
    if (!processNimbrelData())
    {
        m_connectIfcData.clearUseNimbrelApi();
        VQC_LOG_DEBUG('E', "Zenprobe Processing Failed");
        m_clientIfc.notice(logAndRetreiveNimbrelOrZenprobeErrorText(), MsgType_Error);
        return false;
    }
    m_connectIfcData.setProcessedNimbrelData();
    if (mgr.getDescendant("authentication-complete", "", "") != nullptr)
    {
        m_connectIfcData.setVerifyNimbrelTokenOnly();
        userResponse(m_context.isUsingEventModel());
        answered = true;
    }
    return true;
}

bool ConnectMgr::runPostureStep(ConnectIfcData::ResponseType type, bool& ok)
{
    ConnectIfcData& data = m_connectIfcData;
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
        if (user.length() != 0 || password.length() != 0)
        {
            errorNotice("Posture assessment with authenticating proxy is not implemented.", false, "");
            ok = false;
            return false;
        }
    }
    if (!processNimbrelData())
    {
        VQC_LOG_DEBUG('E', "Zenprobe Processing Failed");
        data.clearUseNimbrelApi();
        m_clientIfc.notice(logAndRetreiveNimbrelOrZenprobeErrorText(), MsgType_Error);
        ok = false;
        return false;
    }
    // The gateway sees the posture run's result on a new connection.
    data.setProcessedNimbrelData();
    data.setReconnect(true);
    ok = true;
    return false;
}

// --- IPostureHost -------------------------------------------------------------------

void ConnectMgr::notice(const std::string& text, MessageType type)
{
    m_clientIfc.notice(text, type);
}

bool ConnectMgr::isOperatingMode(OperatingMode mode)
{
    return m_context.isOperatingMode(mode);
}

void ConnectMgr::setUserPrompt(ConnectPromptInfo& prompt)
{
    m_context.setUserPrompt(prompt);
}

long ConnectMgr::askBanner(const std::string& banner, bool& accepted)
{
    return m_context.askBanner(banner, accepted);
}

long ConnectMgr::askCertWarning(const std::string& host, const std::list<std::string>& reasons, bool importOffered,
                                bool& accepted, bool& importChosen)
{
    return m_context.askCertWarning(host, reasons, importOffered, accepted, importChosen);
}

long ConnectMgr::askCertBlocked(const std::string& host, bool& stopBlocking)
{
    return m_context.askCertBlocked(host, stopBlocking);
}

IPostureGateway* ConnectMgr::getPostureGateway()
{
    return m_attempt.conversation();
}

long ConnectMgr::freeNimbrelApi(const std::string& reason)
{
    return m_nimbrelLauncher.freeNimbrelApi(reason);
}

bool ConnectMgr::isWaitingForPostureToken()
{
    return m_attempt.isWaitingForPostureToken();
}

void ConnectMgr::setConnectIfc(std::unique_ptr<IConnectIfc> conversation)
{
    m_attempt.setConnectIfc(std::move(conversation));
}

std::unique_ptr<IVerifyFileSignature> ConnectMgr::createFileVerifier(long& status)
{
    return CFileVerifierFactory::CreateFileVerifier(status);
}

std::string ConnectMgr::getClientCertThumbprint()
{
    CertObj* certificate = m_connectIfcData.getClientAuthCert();
    return certificate != nullptr ? certificate->getCertThumbprint() : std::string();
}

// --- IDnldrArgsSource -----------------------------------------------------------------

IDnldrArgsSource::AggAuthSession ConnectMgr::getAggAuthSession()
{
    return {m_aggAuth.getConfigStr(), m_aggAuth.getSessionToken(), m_aggAuth.getSessionId()};
}

std::string ConnectMgr::getBaseURLFromAggConfig()
{
    // Asked as a downloader starts, or by a reply built on the manager's own
    // thread: the conversation is not made here.
    IConnectIfc* conversation = m_attempt.conversation();
    return conversation != nullptr ? conversation->getBaseURLFromAggConfig(m_connectIfcData) : std::string();
}

int ConnectMgr::getConnectionType()
{
    return m_attempt.connectionType();
}

IDnldrArgsSource::IpsecSession ConnectMgr::getIpsecSession()
{
    const IKE_CONNECTION_INFO info = m_attempt.getIkeConnectionInfo();
    return {info.authToken, info.profileUri, info.profileHash};
}

std::string ConnectMgr::getAlternativeProfileName()
{
    return m_alternativeProfileName;
}

long ConnectMgr::parseConfigCookie(const std::string& cookie, ConfigCookieValues& values)
{
    CConfigCookie parsed;
    if (const long status = parsed.ParseConfigCookie(cookie); status != 0)
    {
        return status;
    }
    values.baseUri = parsed.GetCfgCookieValue(QVX_CFG_COOKIE_BU);
    values.serverCertHash = parsed.GetCfgCookieValue(QVX_CFG_COOKIE_SH);
    values.optionalModules = parsed.GetCfgCookieValue(QVX_CFG_COOKIE_M);
    values.profileUri = parsed.GetCfgCookieValue(QVX_CFG_COOKIE_FU);
    values.profileHash = parsed.GetCfgCookieValue(QVX_CFG_COOKIE_FH);
    values.l10nUri = parsed.GetCfgCookieValue(QVX_CFG_COOKIE_LU);
    return 0;
}

STATE ConnectMgr::getCurrentState()
{
    return m_agentIfc.getCurrentState();
}

long ConnectMgr::getCertificateInfo(CertObj& certificate, bool withChain, CCertificateInfoTlv& info)
{
    return certificate.GetCertificateInfo(info, withChain);
}

long ConnectMgr::sendIpcMessageToAgent(const CIpcMessage& message)
{
    return m_agentIfc.SendIpcMessageToAgent(message);
}

/*
 * Most methods here hand a call on to the object that holds the state: the context for questions
 * to the user, the attempt for its conversation and connection type, the agent interface for state
 * and messages. The first group serves the posture module, the second gathers the values that go
 * into the downloader's arguments. A missing conversation or certificate shows as a null pointer
 * or an empty string, not as an error, so callers test for that. Parsing the configuration cookie
 * is different: it reports a status and fills its result only on success.
 */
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
#include "Api/Posture/AttemptPosture.h"
#include "Api/Posture/DnldrArgsResponder.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Http/Loader/CFileVerifierFactory.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "IVerifyFileSignature.h"
#include "StatusCodes.h"

// The posture module's start, the downloader of an authenticated attempt and the
// downloader's arguments for the agent, and what those ask of the manager.

long ConnectMgr::processDnldrArgsRequest(const CIpcMessage& request)
{
    // The view is fetched for this very request. SetInboundIpcMessage, in the event model, first
    // tries the view taken when a downloader started.
    return answerDnldrArgsRequest(request, getDownloaderArgsView());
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

// The pointer is borrowed from the attempt and can be null when there is no conversation. The
// caller must not delete it.
IPostureGateway* ConnectMgr::getPostureGateway()
{
    return m_attempt.conversation();
}

bool ConnectMgr::isWaitingForPostureToken()
{
    return m_attempt.isWaitingForPostureToken();
}

// Ownership moves into the attempt, so the caller's own pointer is empty after the call.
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
    // Without a client certificate the thumbprint is an empty string, which callers must read as
    // no certificate.
    return certificate != nullptr ? certificate->getCertThumbprint() : std::string();
}

// --- IDnldrArgsSource -----------------------------------------------------------------

IDnldrArgsSource::AggAuthSession ConnectMgr::getAggAuthSession()
{
    // The values are matched to the struct by position: configuration, session token, session id.
    // Reordering the members of AggAuthSession would silently swap strings.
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
    // One copy of the IKE information supplies all three values, so they come from the same call.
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
    // A failed parse returns before anything is written, so the caller's values keep what they
    // held.
    if (const long status = parsed.ParseConfigCookie(cookie); status != 0)
    {
        return status;
    }
    // From here on the cookie was parsed, and all six fields are overwritten, one per cookie key.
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

/*
 * Answers the questions behind a downloader-arguments reply by passing each one to the attempt in
 * place, the connect request or the agent. Nothing is cached here, so two calls may read two
 * different attempts if a new one is put in place between them. Methods that read the attempt hold
 * a shared pointer to it while they do.
 */
#include "Api/ConnectMgr/Attempt/DnldrArgsSource.h"

#include <memory>

#include "Api/Certificates/CertObj.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/Gateway/CConfigCookie.h"

// The three objects are kept by reference and not owned, so they must outlive this one.
DnldrArgsSource::DnldrArgsSource(CurrentAttempt& attempt, ConnectRequest& request, IConnectMgrAgent& agent)
    : m_attempt(attempt), m_request(request), m_agent(agent)
{
}

IDnldrArgsSource::AggAuthSession DnldrArgsSource::getAggAuthSession()
{
    const std::shared_ptr<Attempt> attempt = m_attempt.share();
    AggAuth& aggAuth = attempt->aggAuth();
    return {aggAuth.getConfigStr(), aggAuth.getSessionToken(), aggAuth.getSessionId()};
}

std::string DnldrArgsSource::getBaseURLFromAggConfig()
{
    const std::shared_ptr<Attempt> attempt = m_attempt.share();
    IConnectIfc* conversation = attempt->conversation();
    // An attempt that has no conversation yet gives an empty string, which the caller has to
    // expect.
    return conversation != nullptr ? conversation->getBaseURLFromAggConfig(attempt->data()) : std::string();
}

int DnldrArgsSource::getConnectionType()
{
    return m_attempt.share()->connectionType();
}

IDnldrArgsSource::IpsecSession DnldrArgsSource::getIpsecSession()
{
    // Taken as one local value, so that the token, the URI and the hash come from a single
    // reading.
    const IKE_CONNECTION_INFO info = m_attempt.share()->getIkeConnectionInfo();
    return {info.authToken, info.profileUri, info.profileHash};
}

std::string DnldrArgsSource::getAlternativeProfileName()
{
    return m_attempt.share()->history().alternativeProfileName();
}

std::string DnldrArgsSource::getConnectHost()
{
    return m_request.getConnectHost();
}

long DnldrArgsSource::parseConfigCookie(const std::string& cookie, ConfigCookieValues& values)
{
    CConfigCookie parsed;
    // On a failed parse the status goes back as it is and values stays untouched, so a caller must
    // check the status before it uses them.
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

STATE DnldrArgsSource::getCurrentState()
{
    return m_agent.getCurrentState();
}

long DnldrArgsSource::getCertificateInfo(CertObj& certificate, bool withChain, CCertificateInfoTlv& info)
{
    // The argument order differs: the certificate takes the output first and the chain flag
    // second.
    return certificate.GetCertificateInfo(info, withChain);
}

long DnldrArgsSource::sendIpcMessageToAgent(const CIpcMessage& message)
{
    return m_agent.SendIpcMessageToAgent(message);
}

/*
 * Runs one gateway conversation by taking the drive, checking the state and handing the work to
 * collaborators that share m_transport. The call order is connect, which needs the idle state and
 * leaves it connected, then send, which needs connected or authenticated. Both fill the transport
 * from the attempt's data, settle a posture token if there is one, send, follow redirects and let
 * m_replies turn the outcome into the attempt's response type and the returned status. Other
 * operations add the drive, the state or the policy flag to a call on one collaborator.
 */
#include "Api/Gateway/Conversation/ConnectIfc.h"

#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Http/CTransport.h"
#include "StatusCodes.h"

namespace
{
// In seconds, and a starting value: initTransportData takes the timeout by reference and may
// replace it before the request goes out.
constexpr unsigned kDefaultReceiveTimeout = 30;
} // namespace

// The collaborators are built from m_transport, so the class declares it ahead of them: members
// are built in declaration order, whatever the order of this list. The same holds for m_packages
// before m_downloads and m_redirects before m_logout.
ConnectIfc::ConnectIfc(long& result, ConnectProtocolType /*protocol*/, IConnectIfcCB* cb)
    : m_pConnectIfcCB(cb), m_replies(m_transport), m_proxyWalk(m_transport), m_redirects(m_transport, cb),
      m_postureToken(m_transport), m_packages(m_transport), m_downloads(m_transport, m_packages),
      m_logout(m_transport, m_redirects), m_agentAnswer(cb)
{
    // A constructor returns nothing, so a failed setup reaches the caller through result. The
    // object exists all the same, and connect and send then fail on their transport check.
    initConnectIfc(result);
}

ConnectIfc::~ConnectIfc() = default;

void ConnectIfc::initConnectIfc(long& result)
{
    m_transport.initConnectIfc(result, m_pConnectIfcCB);
    // Without a transport the conversation stays at its starting state. connect and send test the
    // transport before the state, so they report that it is not initialized rather than a state
    // error.
    if (!m_transport)
    {
        m_eState = IFC_STATE_IDLE;
    }
}

// Waits for the drive, so the transport is not dropped under a request that another thread is
// driving. Passing false later clears the flag but makes no new transport.
void ConnectIfc::setHttpNotAllowed(bool notAllowed)
{
    const CThreadDrive::Hold drive(m_drive);
    m_bHttpNotAllowed = notAllowed;
    if (notAllowed)
    {
        m_transport.Drop();
    }
}

// Sends through connectRequest and then classifies: a non-zero result goes to
// classifyConnectFailure, zero to takeReply. The true passed to takeReply marks the reply of a
// connect; send passes false.
long ConnectIfc::connect(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    // Failure is the standing answer until a later step knows better, so an early return does not
    // leave the previous request's type in place.
    data.setResponseType(ConnectIfcData::RT_FAILED);
    // Only this request's reply may be read after it: a handshake that fails
    // (a key that needs its PIN, say) must not leave the previous reply's text
    // to be taken for the gateway's answer.
    data.clearResponseString();
    // Runs while the attempt still has the URL it was given; connectRequest ends by replacing it
    // with the transport's peer URL.
    data.setOrigURL();
    const long result = connectRequest(data, kDefaultReceiveTimeout);
    m_transport.wipeRequestBody();
    // connectRequest may have failed for want of a transport, so it is tested again before a
    // header is touched.
    if (m_transport)
    {
        // Later requests on this transport must not carry the "Connection: close" that
        // connectRequest adds. A failure here is logged and does not change the outcome of the
        // connect.
        if (const long status = m_transport->RemoveLastFromRequestHeader("Connection"); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTranport::removeLastFromRequestHeader", status, nullptr, nullptr);
        }
    }
    return result != 0 ? m_replies.classifyConnectFailure(data, result, m_eState)
                       : m_replies.takeReply(data, true, m_eState);
}

// Returns the first non-zero status of its steps. The state moves to connected after the redirects
// are through, so a failure in an earlier step does not move it there and connect can be tried
// again.
long ConnectIfc::connectRequest(ConnectIfcData& data, unsigned receiveTimeout)
{
    if (!m_transport)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    if (m_eState != IFC_STATE_IDLE)
    {
        return CONNECTIFC_ERROR_ALREADY_CONNECTED;
    }
    long status = initTransportData(data, receiveTimeout);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::initTransportData", status, nullptr, nullptr);
        return status;
    }
    // The pins go on ahead of the posture token check, which may already talk to the gateway.
    m_transport->SetCertificatePins(data.GetCertificatePins());
    // A marker means that the first request carries an aggregate-authentication document, so it is
    // made a POST (useGet is false).
    if (!data.getAggAuthMarker().empty())
    {
        if (status = changeHttpRequestType(data, false); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::changeHttpRequestType", status, nullptr, nullptr);
            return status;
        }
    }
    if (data.isClientCertRequested())
    {
        m_transport->SetClientAuthCertNeeded();
    }
    if (status = m_transport->AddRequestHeader("Connection", "close", false); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::addRequestHeader", status, nullptr, nullptr);
        return status;
    }
    // The token check sends requests of its own over this transport. The header comes off first,
    // so that they do not ask the gateway to close the connection after the reply.
    if (data.hasNimbrelToken())
    {
        if (status = m_transport->RemoveLastFromRequestHeader("Connection"); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::removeLastFromRequestHeader", status, nullptr, nullptr);
            return status;
        }
        if (status = validatePostureToken(data, true); status != 0)
        {
            return status;
        }
    }
    if (status = m_proxyWalk.sendThroughProxies(data, receiveTimeout); status != 0)
    {
        return status;
    }
    // The flag is taken from the headers of this first reply, so it is read before handleRedirects
    // may send further requests.
    ConversationTransport::SetAggregateAuthFlag(data, m_transport->GetResponseHeader());
    if (status = handleRedirects(data); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::handleRedirects", status, nullptr, nullptr);
        return status;
    }
    m_eState = IFC_STATE_CONNECTED;
    if (m_transport->IsClientAuthCertNeeded())
    {
        data.setClientCertRequested(true);
    }
    // A refused client certificate is no error status: 0 is still returned, and the response type
    // tells the caller to ask for another certificate.
    if (m_transport.clientCertAuthFailed())
    {
        data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
    }
    // Redirects may have moved the peer, so the attempt takes over the URL that finally answered.
    data.setURL(m_transport->GetPeerURL());
    return 0;
}

// Reduces the token check to three results: go on (0), cancelled, or token invalid. While
// connecting, status 0 with an unverified token means that the wait ended for another reason, such
// as a fired event, and login may start. From send, with connecting false, the same pair counts as
// a failure.
long ConnectIfc::validatePostureToken(ConnectIfcData& data, bool connecting)
{
    VQC_LOG_DEBUG('I', "Validating Nimbrel Token.");
    long status = checkNimbrelTokenValidity(data);
    if (status == 0 && connecting && !data.isNimbrelTokenVerified())
    {
        VQC_LOG_DEBUG('I', "Nimbrel Event Fired, proceeding to authentication.");
        // A verify-only attempt needs the verdict on the token itself, so the check runs a second
        // time and its result is judged below.
        if (data.getVerifyNimbrelTokenOnly())
        {
            VQC_LOG_DEBUG('I', "Validating Nimbrel Token.");
            status = checkNimbrelTokenValidity(data);
        }
        else
        {
            return 0;
        }
    }
    if (status == CTRANSPORT_ERROR_USER_CANCELED)
    {
        // A cancel says nothing about the token.
        return status;
    }
    // The original status survives in the log line alone: the caller gets the one invalid-token
    // code, also when the status was 0 but the token stayed unverified.
    if (status != 0 || !data.isNimbrelTokenVerified())
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::checkNimbrelTokenValidity", status, nullptr,
                            "Nimbrel Token Validation failed.");
        // Cleared so that a retry does not offer the refused token again.
        data.clearNimbrelData();
        return CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID;
    }
    VQC_LOG_DEBUG('I', "Nimbrel Token validated successfully.");
    return 0;
}

// The wipe sits here because sendRequestOf has many exits, and the body has to go after any of
// them.
long ConnectIfc::send(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    const long result = sendRequestOf(data);
    m_transport.wipeRequestBody();
    return result;
}

// Classifies its own outcome, unlike connectRequest: the early exits go through
// classifySendFailure and the last one through takeReply, so send has nothing left to judge.
long ConnectIfc::sendRequestOf(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    unsigned receiveTimeout = kDefaultReceiveTimeout;
    if (!m_transport)
    {
        return m_replies.classifySendFailure(data, CONNECTIFC_ERROR_NOT_INITIALIZED);
    }
    if (m_eState != IFC_STATE_CONNECTED && m_eState != IFC_STATE_AUTHENTICATED)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::send", CONNECTIFC_ERROR_NOT_CONNECTED, nullptr, nullptr);
        return m_replies.classifySendFailure(data, CONNECTIFC_ERROR_NOT_CONNECTED);
    }
    long status = initTransportData(data, receiveTimeout);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::initTransportData", status, nullptr, nullptr);
        return m_replies.classifySendFailure(data, status);
    }
    // A session belongs to the host that opened it. Once its cookie is held, an attempt that names
    // another host is refused before anything is sent.
    if (hasCookie(COOKIE_SESSION) && m_transport->GetHost() != data.getHost())
    {
        return m_replies.classifySendFailure(data, CONNECTIFC_ERROR_HOST_CHANGED);
    }
    // A token that connect let pass unverified is settled here, before the user's answers go out.
    if (data.hasNimbrelToken() && !data.isNimbrelTokenVerified())
    {
        if (status = validatePostureToken(data, false); status != 0)
        {
            data.setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
            return m_replies.classifySendFailure(data, status);
        }
    }
    // The aggregate-authentication document always goes as an XML POST, also when
    // a redirect turned the request kind into a GET.
    std::string body = getRequestString(data, "&", 1);
    // Three cases follow: a document is posted, a form without the marker loses the announcing
    // header, and a form whose marker is still set goes out with the transport as it stands.
    const bool aggAuthDocument = ConversationTransport::isAggAuthDocument(data, body);
    // This copy served the test alone, as sendAttemptRequest is given the attempt and not the
    // text. It may hold credentials, so it is wiped at once.
    SecureString<std::string>::Reset(body);
    if (aggAuthDocument)
    {
        if (status = changeHttpRequestType(data, false); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::changeHttpRequestType", status, nullptr, nullptr);
            return m_replies.classifySendFailure(data, status);
        }
    }
    else if (data.getAggAuthMarker().empty())
    {
        // A plain form exchange (the attempt left aggregate authentication) does
        // not announce it with the header an earlier document put on the transport.
        if (status = m_transport->RemoveRequestHeader("X-Aggregate-Auth"); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::removeRequestHeader", status, nullptr, nullptr);
            return m_replies.classifySendFailure(data, status);
        }
    }
    if (status = m_transport.sendAttemptRequest(data, receiveTimeout); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
        return m_replies.classifySendFailure(data, status);
    }
    if (status = handleRedirects(data); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::handleRedirects", status, nullptr, nullptr);
        return m_replies.classifySendFailure(data, status);
    }
    // Puts the transport back to GET, so that a later request does not inherit the POST of this
    // one.
    if (status = m_transport->SetUseHttpGet(true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setUseHttpGet", status, nullptr, nullptr);
        return m_replies.classifySendFailure(data, status);
    }
    if (m_transport.clientCertAuthFailed())
    {
        data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
    }
    data.setURL(m_transport->GetPeerURL());
    return m_replies.takeReply(data, false, m_eState);
}

long ConnectIfc::requestLogout(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_logout.requestLogout(data);
}

// The time point max() stands for no deadline, which leaves the token as the means to end a
// request. Waiting for the drive keeps the token from being swapped under a running request.
void ConnectIfc::setAbortToken(std::shared_ptr<const CAbortToken> abort)
{
    const CThreadDrive::Hold drive(m_drive);
    m_transport.setRequestEnd(std::move(abort), std::chrono::steady_clock::time_point::max());
}

// Runs a logout from a cancelling thread. It waits for the drive until the deadline, lends the
// transport the logout's own token and deadline, calls logout and puts the request's token back.
// The callback runs with the drive held, so the operations it calls take it again on the same
// thread.
long ConnectIfc::runLogout(std::shared_ptr<const CAbortToken> end, std::chrono::steady_clock::time_point deadline,
                           const std::function<long()>& logout)
{
    // The request's abort has ended a transfer that another thread drives; that
    // thread gives the conversation up as it returns.
    const CThreadDrive::Hold drive(m_drive, deadline);
    if (!drive.held())
    {
        VQC_LOG_RETURN_CODE('W', "ConnectIfc::runLogout", CTRANSPORT_ERROR_TIMEOUT, nullptr,
                            "The request under way did not return in time: no logout is sent.");
        return CTRANSPORT_ERROR_TIMEOUT;
    }
    // The logout's own end: the request's token stays aborted, and the requests ask
    // it again afterwards.
    std::shared_ptr<const CAbortToken> requestAbort = m_transport.abortToken();
    // One deadline covers the wait and the logout: if it lies two seconds ahead and the drive took
    // 1.5 seconds to get, half a second is left for the requests.
    m_transport.setRequestEnd(std::move(end), deadline);
    const long status = logout();
    // Restored without a deadline, as setAbortToken installs it; the logout's deadline, soon past,
    // would otherwise apply to later requests.
    m_transport.setRequestEnd(std::move(requestAbort), std::chrono::steady_clock::time_point::max());
    return status;
}

// This and the request pieces below reach the transport without taking the drive, so the calling
// thread must be the one that drives the conversation.
long ConnectIfc::AddPersistentHeaders()
{
    return m_transport.AddPersistentHeaders();
}

// The timeout is both input and output. The flag tells the transport whether authentication is
// over, on which the choice of timeout depends.
long ConnectIfc::initTransportData(ConnectIfcData& data, unsigned& receiveTimeoutSeconds)
{
    return m_transport.initTransportData(data, receiveTimeoutSeconds, m_eState == IFC_STATE_AUTHENTICATED);
}

long ConnectIfc::changeHttpRequestType(ConnectIfcData& data, bool useGet)
{
    return m_transport.changeHttpRequestType(data, useGet);
}

long ConnectIfc::sendRequest(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds,
                             bool useClientCert, bool useGet, const std::string& body)
{
    return m_transport.sendRequest(data, url, receiveTimeoutSeconds, useClientCert, useGet, body);
}

std::string ConnectIfc::getRequestString(ConnectIfcData& data, const char* separator, int encode)
{
    return ConversationTransport::getRequestString(data, separator, encode);
}

std::string ConnectIfc::getRequestStringFromCredentials(ConnectIfcData& data, const char* separator, int encode)
{
    return ConversationTransport::getRequestStringFromCredentials(data, separator, encode);
}

void ConnectIfc::SetAggregateAuthFlag(ConnectIfcData& data, const CHttpHeaderResponse& reply)
{
    ConversationTransport::SetAggregateAuthFlag(data, reply);
}

void ConnectIfc::convertContentTypeToXML(ConnectIfcData& data)
{
    m_transport.convertContentTypeToXML(data);
}

void ConnectIfc::populateStrapHeader(const std::string& pubKey, const std::string& dhPubKey)
{
    m_transport.populateStrapHeader(pubKey, dhPubKey);
}

bool ConnectIfc::getCookie(CookieType type, std::string& value)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_transport.getCookie(type, value);
}

// sendRequestOf calls this with the drive already held, so a hold has to nest on one thread.
bool ConnectIfc::hasCookie(CookieType type)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_transport.hasCookie(type);
}

void ConnectIfc::TrimWhiteSpace(std::string& text)
{
    ConversationTransport::TrimWhiteSpace(text);
}

void ConnectIfc::TrimSlashes(std::string& text)
{
    ConversationTransport::TrimSlashes(text);
}

long ConnectIfc::handleRedirects(ConnectIfcData& data)
{
    return m_redirects.handleRedirects(data);
}

// Takes no drive: the answer comes from the agent, and m_agentAnswer was given the callback but
// not the transport.
long ConnectIfc::processNotifyAgentConnectResponse(bool connectAllowed,
                                                   CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason,
                                                   const std::string& primaryAddress,
                                                   const std::string& secondaryAddress, const std::string& proxyList,
                                                   const std::string& strapPubKey, const std::string& strapDHPubKey,
                                                   bool proxyRequired, bool proxyMaybeRequired, bool proxyInfoPresent,
                                                   ConnectIfcData& data)
{
    return m_agentAnswer.processNotifyAgentConnectResponse(connectAllowed, reason, primaryAddress, secondaryAddress,
                                                           proxyList, strapPubKey, strapDHPubKey, proxyRequired,
                                                           proxyMaybeRequired, proxyInfoPresent, data);
}

// Called from outside and from validatePostureToken, which already holds the drive. The state and
// the policy flag are passed at call time, so the check works with their current values.
long ConnectIfc::checkNimbrelTokenValidity(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_postureToken.checkNimbrelTokenValidity(data, m_eState, m_bHttpNotAllowed);
}

// The poll holds the drive for as long as it waits. Taking it here would block the asking thread
// until the answer no longer mattered.
bool ConnectIfc::isWaitingForNimbrelToken() const
{
    return m_postureToken.isWaitingForNimbrelToken();
}

long ConnectIfc::doNimbrelBypass(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    // The bypass posts the credentials: the transport keeps them no longer.
    const long result = m_postureToken.doNimbrelBypass(data, m_eState);
    m_transport.wipeRequestBody();
    return result;
}

// Gets no conversation state, unlike the stub, downloader and update file fetches below.
long ConnectIfc::getNimbrelUpdateFileContent(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_downloads.getNimbrelUpdateFileContent(data);
}

long ConnectIfc::getNimbrelDllFileContent(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_downloads.getNimbrelDllFileContent(data);
}

long ConnectIfc::getNimbrelStub(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_downloads.getNimbrelStub(data, m_eState);
}

long ConnectIfc::getDownloader(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_downloads.getDownloader(data, m_eState);
}

long ConnectIfc::getUpdateFileContent(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_downloads.getUpdateFileContent(data, m_eState, m_bHttpNotAllowed);
}

// Works from the attempt's data through a static helper, so no drive is needed.
std::string ConnectIfc::getBaseURL(ConnectIfcData& data, int slotOffset, bool addSlot)
{
    return PackageLocator::getBaseURL(data, slotOffset, addSlot);
}

std::string ConnectIfc::getBaseURLFromAggConfig(ConnectIfcData& data)
{
    return PackageLocator::getBaseURLFromAggConfig(data);
}

std::string ConnectIfc::getBaseURLFromCfgCookie(ConnectIfcData& data, int slotOffset, bool addSlot)
{
    return PackageLocator::getBaseURLFromCfgCookie(data, slotOffset, addSlot);
}

// Goes through m_packages, which shares the transport, and therefore holds the drive, unlike the
// base URL helpers above.
std::string ConnectIfc::getPackageURL(ConnectIfcData& data)
{
    const CThreadDrive::Hold drive(m_drive);
    return m_packages.getPackageURL(data, m_eState);
}

unsigned ConnectIfc::GetPackageSlot(const std::string& location)
{
    return PackageLocator::GetPackageSlot(location);
}

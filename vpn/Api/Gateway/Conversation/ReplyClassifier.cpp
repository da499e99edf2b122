/*
 * Translates the outcome of a request into what the rest of the conversation reads: the attempt's
 * response type, its last error and, in some cases, the conversation state. takeReply handles a
 * request that was answered and must run while the transport still holds the reply, since it
 * empties the body after copying it. The two failure methods map a status code and hand the same
 * code back; the one for connect can also move the state and start proxy authentication, while the
 * one for send also wipes the previous reply from the attempt.
 */
#include "Api/Gateway/Conversation/ReplyClassifier.h"

#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/Conversation/ConversationTransport.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CTransport.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
// Used by the connect rules only, for codes without a case of their own there. A new certificate
// code has to be added here, or connect reports it as the general RT_FAILED.
bool isServerCertFailure(long code)
{
    switch (code)
    {
    case CTRANSPORT_ERROR_PEER_CERT:
    case CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED:
    case CTRANSPORT_ERROR_CERTIFICATE_SECURITY_THREAT_DETECTED:
    case CTRANSPORT_ERROR_NSS_INIT_FAILED:
    case CTRANSPORT_ERROR_NO_CERT_STORE:
    case CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_ALWAYS_ON:
    case CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_SBL:
    case CTRANSPORT_ERROR_VERIFY_CERT_PIN_CHECK_FAILED:
        return true;
    default:
        return false;
    }
}

// Shared by the connect and send rules, so both report these three codes as an unreachable host.
bool isUnreachable(long code)
{
    return code == CTRANSPORT_ERROR_HOST_RESOLUTION || code == CTRANSPORT_ERROR_CONNECT_FAILED ||
           code == CTRANSPORT_ERROR_TIMEOUT;
}

// Copies the header line by line and replaces the value of cookie lines: "Set-Cookie: a=b" becomes
// "Set-Cookie: ****", the name keeping its own case.
std::string headersWithoutCookies(const std::string& raw)
{
    std::string shown;
    std::string::size_type start = 0;
    while (start < raw.length())
    {
        std::string::size_type end = raw.find('\n', start);
        // The end lies one past the newline, so the loop moves on even over an empty line; a last
        // line without a newline runs to the end of the text.
        end = end == std::string::npos ? raw.length() : end + 1;
        std::string line = raw.substr(start, end - start);
        const std::string::size_type colon = line.find(':');
        // A line without a colon, such as the status line, gets an empty name and is copied
        // unchanged.
        std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
        for (char& c : name)
        {
            // Header names are case-insensitive. Only A to Z is folded, so the result does not
            // depend on the locale.
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (name == "set-cookie" || name == "cookie")
        {
            line = line.substr(0, colon + 1) + " ****\n";
        }
        shown += line;
        start = end;
    }
    return shown;
}
} // namespace

ReplyClassifier::ReplyClassifier(ConversationTransport& transport) : m_transport(transport) {}

long ReplyClassifier::takeReply(ConnectIfcData& data, bool checkGateway, IConnectIfc::ConnectIfcState& state)
{
    const CHttpHeaderResponse& reply = m_transport->GetResponseHeader();
    // Checked before anything is taken from the reply, so neither text nor cookies of a foreign
    // server enter the attempt.
    if (checkGateway && data.getProtocolType() == PROTOCOL_TYPE_SSL && !reply.hasVarekHeader())
    {
        logNonGatewayReply();
        state = IConnectIfc::IFC_STATE_IDLE;
        data.setResponseType(ConnectIfcData::RT_FAILED);
        data.setLastError(IConnectIfc::TranslateStatusCode(CTRANSPORT_ERROR_NON_VAREK_GATEWAY),
                          CTRANSPORT_ERROR_NON_VAREK_GATEWAY, false);
        return CTRANSPORT_ERROR_NON_VAREK_GATEWAY;
    }
    // Asks for a client certificate only outside aggregate authentication, when one was requested,
    // none is held and the type is still RT_FAILED. If a certificate is already held, the type
    // becomes RT_CONNECTED below instead.
    if (data.getAggAuthMarker().empty() && data.isClientCertRequested() && !data.hasClientAuthCert() &&
        data.getResponseType() == ConnectIfcData::RT_FAILED)
    {
        data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
    }
    if (data.getResponseType() != ConnectIfcData::RT_REQUEST_CLIENT_CERT)
    {
        data.setResponseType(ConnectIfcData::RT_CONNECTED);
    }
    // The body of a reply that is not text is not copied, and the response string is left as it
    // was.
    if (reply.isContentTypeText())
    {
        data.setResponseString(m_transport.responseBodyView());
    }
    m_transport.convertContentTypeToXML(data);
    // The data holds its own copy now; the transport's is not kept alive beside it
    // while the reply is read (a long one costs its size once more).
    m_transport->clearResponseData();
    // Both cookies are read into the string inside the SecureString rather than into a plain
    // local.
    SecureString<std::string> cookieHolder;
    std::string& cookie = cookieHolder;
    // The session cookie overrides the type chosen above, even a certificate request. The state
    // moves to authenticated only when the configuration cookie came too; with the session cookie
    // alone it stays as it was.
    if (m_transport.getCookie(IConnectIfc::COOKIE_SESSION, cookie))
    {
        VQC_LOG_DEBUG('I', "Auth Cookie acquired");
        data.setAuthCookie(cookie);
        data.setResponseType(ConnectIfcData::RT_USER_AUTHENTICATED);
        if (m_transport.getCookie(IConnectIfc::COOKIE_CONFIG, cookie))
        {
            VQC_LOG_DEBUG('I', "Config Cookie acquired");
            data.setConfigCookie(cookie);
            state = IConnectIfc::IFC_STATE_AUTHENTICATED;
        }
    }
    // Drops the error an earlier failed request may have left.
    data.setLastError(nullptr, 0, false);
    return 0;
}

void ReplyClassifier::logNonGatewayReply()
{
    // The peer is no secure gateway: its reply may still carry cookies or
    // secrets, so the line shows the URL without its query, the masked body and
    // the header without cookie values.
    std::string url = m_transport->GetPeerURL();
    // Without a '?' find returns npos and substr keeps the whole URL.
    url = url.substr(0, url.find('?'));
    const SecureString<std::string> body(AggAuth::Mask(m_transport.responseBody()));
    const std::string headers = headersWithoutCookies(m_transport->GetRawResponseHeader());
    VQC_LOG_DEBUG('E', "Non-Varek gateway detected.\nRequest URL: %s\nResponse:\n%s\nResponse headers:\n%s\n",
                  url.c_str(), body.c_str(), headers.c_str());
}

// Cases that break share the last-error call at the end; those that return have either nothing to
// record or a text of their own.
long ReplyClassifier::classifyConnectFailure(ConnectIfcData& data, long code, IConnectIfc::ConnectIfcState& state)
{
    switch (code)
    {
    case CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT:
        // A denial by the agent changes neither response type nor last error.
        return code;
    case CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID:
        data.setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
        break;
    case CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED:
        // TranslateStatusCode gives null for this code, so the last error carries the code without
        // a text: the user is asked for credentials instead.
        takeProxyAuthRequest(data, state);
        break;
    case CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED:
        data.setResponseType(ConnectIfcData::RT_INTERNAL_ERROR);
        break;
    case CTRANSPORT_ERROR_EMPTY_REPLY:
        // The opcode is tested before the switch to GET. An empty reply to a POST is a failure
        // worth another request, while one to a GET leaves no other kind to try and counts as an
        // unreachable host.
        if (data.getOpcode() == ConnectIfcData::OP_POST)
        {
            useGetAfterEmptyReply(data);
            data.setResponseType(ConnectIfcData::RT_FAILED);
        }
        else
        {
            data.setResponseType(ConnectIfcData::RT_HOST_UNREACHABLE);
        }
        break;
    case CTRANSPORT_ERROR_NON_FIPS_SERVER_CERT:
    {
        data.setResponseType(ConnectIfcData::RT_SERVER_CERT_ERROR);
        const std::string reasons = m_transport.fipsReasonText();
        // The reasons from the transport replace the standard text, and the stored code is
        // GLOBAL_ERROR_UNKNOWN although the real one is returned. The return skips the common call
        // below, which would overwrite both.
        data.setLastError(reasons.c_str(), GLOBAL_ERROR_UNKNOWN, false);
        return code;
    }
    case CTRANSPORT_ERROR_PEER_CERT_REJECTED:
        data.setResponseType(ConnectIfcData::RT_SERVER_CERT_REJECTED);
        break;
    case CTRANSPORT_ERROR_SSL_HANDSHAKE:
        data.setResponseType(ConnectIfcData::RT_SSL_HANDSHAKE_FAILED);
        break;
    case CTRANSPORT_ERROR_USER_CERT_PASSWORD:
        data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN);
        break;
    case CTRANSPORT_ERROR_USER_CERT_SIGNHASH:
        data.setResponseType(ConnectIfcData::RT_CLIENT_CERT_SIGN_FAILED);
        break;
    default:
        if (isUnreachable(code))
        {
            data.setResponseType(ConnectIfcData::RT_HOST_UNREACHABLE);
        }
        else if (isServerCertFailure(code))
        {
            data.setResponseType(ConnectIfcData::RT_SERVER_CERT_ERROR);
        }
        else
        {
            data.setResponseType(ConnectIfcData::RT_FAILED);
        }
        break;
    }
    data.setLastError(IConnectIfc::TranslateStatusCode(code), code, false);
    return code;
}

// A failed change is only logged; the caller goes on to report the empty reply itself.
void ReplyClassifier::useGetAfterEmptyReply(ConnectIfcData& data)
{
    // The gateway closed the connection on the POST: the next request, on a new
    // connection, is a GET.
    if (const long status = m_transport.changeHttpRequestType(data, true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::changeHttpRequestType", status, nullptr, nullptr);
    }
}

void ReplyClassifier::takeProxyAuthRequest(ConnectIfcData& data, IConnectIfc::ConnectIfcState& state)
{
    // An attempt that had no proxy record gets one here, so that scheme and realm have a place to
    // be stored.
    if (!data.hasProxy())
    {
        data.setProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));
    }
    ProxyIfc* proxy = data.getProxy();
    const std::string scheme = m_transport ? m_transport->PickProxyAuthScheme() : std::string();
    // A scheme other than these two leaves the type as it was, which is basic for a record just
    // created.
    if (scheme == "NTLM")
    {
        proxy->m_proxyType = PROXY_TYPE_NTLM;
    }
    else if (scheme == "Basic")
    {
        proxy->m_proxyType = PROXY_TYPE_BASIC;
    }
    if (m_transport)
    {
        proxy->m_tstrProxyRealm = m_transport->GetResponseHeader().getProxyAuthRealm(scheme);
    }
    data.setResponseType(ConnectIfcData::RT_REQUEST_PROXY_AUTH);
    state = IConnectIfc::IFC_STATE_IDLE;
    data.setContentType(ConnectIfcData::CT_XML);
}

// Certificate and proxy codes that have a case only in the connect rules, such as
// CTRANSPORT_ERROR_PEER_CERT_REJECTED, end here as RT_FAILED.
long ReplyClassifier::classifySendFailure(ConnectIfcData& data, long code)
{
    switch (code)
    {
    case CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT:
        return code;
    case CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID:
        data.setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
        break;
    case CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED:
        data.setResponseType(ConnectIfcData::RT_INTERNAL_ERROR);
        break;
    case CTRANSPORT_ERROR_PEER_CERT:
        VQC_LOG_DEBUG('W', "Unable to validate Server certificate.");
        // The same code gives RT_SERVER_CERT_ERROR when it comes from connect.
        data.setResponseType(ConnectIfcData::RT_FAILED);
        break;
    case CTRANSPORT_ERROR_SSL_HANDSHAKE:
        data.setResponseType(ConnectIfcData::RT_SSL_HANDSHAKE_FAILED);
        break;
    case CTRANSPORT_ERROR_USER_CERT_SIGNHASH:
        data.setResponseType(ConnectIfcData::RT_CLIENT_CERT_SIGN_FAILED);
        break;
    case CTRANSPORT_ERROR_EMPTY_REPLY:
        // A failed request whichever the kind; after a POST the next one is a
        // GET, as after connect.
        if (data.getOpcode() == ConnectIfcData::OP_POST)
        {
            useGetAfterEmptyReply(data);
        }
        data.setResponseType(ConnectIfcData::RT_FAILED);
        break;
    default:
        data.setResponseType(isUnreachable(code) ? ConnectIfcData::RT_HOST_UNREACHABLE : ConnectIfcData::RT_FAILED);
        break;
    }
    // Removes the previous reply, so that its text is not taken for the answer to the request that
    // failed. A denial by the agent returns earlier and keeps it.
    data.clearResponseString();
    data.setContentType(ConnectIfcData::CT_UNKNOWN);
    data.setLastError(IConnectIfc::TranslateStatusCode(code), code, false);
    return code;
}

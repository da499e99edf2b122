/*
 * Drives a chain of HTTP redirects from the reply the transport already holds, so a request must
 * have been answered before handleRedirects is called. Each round resolves the Location against
 * the transport's peer URL, chooses the request kind, has the agent told when the host differs,
 * and sends again; the new reply then feeds the next round. The object keeps no progress of its
 * own: the current reply and peer URL live in the transport, and cookies, addresses and the
 * request document in the attempt's data.
 */
#include "Api/Gateway/Conversation/RedirectFollower.h"

#include <algorithm>
#include <cctype>

#include "Api/Gateway/Conversation/ConversationTransport.h"
#include "Api/Gateway/IConnectIfcCB.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/CTransport.h"
#include "StatusCodes.h"

namespace
{
std::string lowerCase(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A redirect to plain HTTP: only the scheme of the Location counts, not an
// "http://" inside its query.
bool isPlainHttp(const std::string& location)
{
    const std::string::size_type start = location.find_first_not_of(" \t");
    return start != std::string::npos && lowerCase(location.substr(start, 7)) == "http://";
}

// A URL for a log line: its query may carry a secret, so only its presence shows.
std::string loggable(const std::string& url)
{
    const std::string::size_type query = url.find('?');
    return query == std::string::npos ? url : url.substr(0, query) + "?****";
}
} // namespace

RedirectFollower::RedirectFollower(ConversationTransport& transport, IConnectIfcCB* callback)
    : m_transport(transport), m_pConnectIfcCB(callback)
{
}

void RedirectFollower::storeGroupCookie(ConnectIfcData& data)
{
    // A reply without such a cookie leaves the one stored from an earlier reply in place.
    for (const std::string& cookie : m_transport->GetResponseHeader().getCookies())
    {
        if (cookie.find("tg=0") != std::string::npos)
        {
            data.setGroupURLCookie(cookie);
        }
    }
}

long RedirectFollower::handleRedirects(ConnectIfcData& data)
{
    if (!m_transport)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    // Taken before the loop so that a first reply that is no redirect still leaves its group
    // cookie.
    storeGroupCookie(data);
    unsigned followed = 0;
    for (;;)
    {
        const CHttpHeaderResponse& reply = m_transport->GetResponseHeader();
        const std::string location = reply.getLocation();
        if (!reply.isRedirect() || location.empty() || followed == kMaxRedirects)
        {
            break;
        }
        URL target;
        bool hostChanged = false;
        long status = prepareRedirectTarget(location, target, hostChanged);
        // Status 0 with an empty host means the transport has no peer URL: the redirect stays
        // unfollowed and the caller sees success.
        if (status != 0 || target.getHost().empty())
        {
            return status;
        }
        // An attempt that already holds a session cookie may only be redirected within its host.
        // The test comes before the request kind changes and before the agent is told, so a
        // refusal leaves both alone.
        if (m_transport.hasCookie(IConnectIfc::COOKIE_SESSION) && hostChanged)
        {
            return CONNECTIFC_ERROR_HOST_CHANGED;
        }
        // The same host is asked again with a GET; another host gets the
        // aggregate-authentication document unless a posture token is held.
        if (status = m_transport.changeHttpRequestType(data, !hostChanged || data.hasNimbrelToken()); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::changeHttpRequestType", status, nullptr, nullptr);
            return status;
        }
        if (hostChanged)
        {
            // Must run before SetPeerURL, while GetHost still names the host being left.
            if (status = moveToHost(data, target.getHost()); status != 0)
            {
                return status;
            }
            // The connection manager prepared the document for the new host while
            // the agent was told of it: that one goes, not the previous one.
            if (data.getOpcode() == ConnectIfcData::OP_POST)
            {
                if (status = m_transport->SetRequestString(data.getAggAuthRequest()); status != 0)
                {
                    VQC_LOG_RETURN_CODE('E', "CTransport::setRequestString", status, nullptr, nullptr);
                    return status;
                }
            }
        }
        const std::string url = target.getURL(URL::URL_PROTOCOL_HTTPS);
        // The next round resolves its Location against this URL, so a relative one in the second
        // redirect stays on the host reached by the first.
        if (status = m_transport->SetPeerURL(url, true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setPeerURL", status, nullptr, nullptr);
            return status;
        }
        VQC_LOG_DEBUG('I', "Redirecting to: %s", loggable(url).c_str());
        data.setURL(url);
        m_transport.populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
        // Set again for each hop because the kind may have changed above: a GET has no document,
        // and a POST counts only if its body is an aggregate-authentication one.
        m_transport.setBodyContentType(!m_transport->GetUseHttpGet() &&
                                       ConversationTransport::isAggAuthDocument(data, m_transport->GetRequestString()));
        if (status = m_transport->SendRequest(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", status, nullptr, nullptr);
            return status;
        }
        // Read now, because the next round's request replaces this reply.
        storeGroupCookie(data);
        ConversationTransport::SetAggregateAuthFlag(data, m_transport->GetResponseHeader());
        ++followed;
    }
    // A chain of as many redirects as may be followed fails, also when its last
    // target answered without one.
    return followed == kMaxRedirects ? CONNECTIFC_ERROR_HTTP_MAX_REDIRS_EXCEEDED : 0;
}

long RedirectFollower::prepareRedirectTarget(const std::string& location, URL& target, bool& hostChanged)
{
    hostChanged = false;
    // The target begins as the current peer URL, so a Location with only a path keeps the present
    // host.
    target = m_transport->GetPeerURL();
    if (target.getHost().empty())
    {
        VQC_LOG_DEBUG('W', "Received redirect with empty URL");
        return 0;
    }
    if (isPlainHttp(location))
    {
        VQC_LOG_DEBUG('I', "Captive portal redirect: %s", loggable(location).c_str());
        return CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT;
    }
    if (const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 2, "Redirecting to '%s'", loggable(location).c_str());
    }
    // A Location that parses but leaves no host is treated like one that fails to parse, and the
    // log then shows the not-handled code instead of 0.
    if (const long status = target.setLocation(location); status != 0 || target.getHost().empty())
    {
        VQC_LOG_RETURN_CODE('E', "URL::setLocation", status != 0 ? status : CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED,
                            nullptr, nullptr);
        // Emptied so that the caller cannot use a half-applied URL.
        target.clear();
        return CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED;
    }
    // Host names are case-insensitive: "VPN.example.com" and "vpn.example.com" are one host, which
    // needs neither a notice to the agent nor a new address.
    hostChanged = lowerCase(target.getHost()) != lowerCase(m_transport->GetHost());
    return 0;
}

long RedirectFollower::moveToHost(ConnectIfcData& data, const std::string& host)
{
    // The new host's certificate is judged afresh.
    data.clearServerCertHash();
    m_transport->GetPeerCertThumbprint().clear();
    if (m_pConnectIfcCB == nullptr)
    {
        return CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED;
    }
    // Read before the callback, during which the connection manager may change the attempt's data;
    // the address choice below combines this value with the secondary address found afterwards.
    const bool usePrimary = data.getUsePrimaryAddress();
    if (const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 2, "Notify agent of connecting to '%s' (previous host '%s')", host.c_str(),
                        m_transport->GetHost().c_str());
    }
    if (const long status = m_pConnectIfcCB->NotifyAgentOfConnectHostCB(host, true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::NotifyAgentOfConnectHostCB", status, nullptr, nullptr);
        // Only an outright denial stops the move. Other failures are logged and the move goes on
        // with the addresses the attempt holds.
        if (status == CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
        {
            return status;
        }
    }
    // The secondary address is used only if it was in use before and one still exists: false with
    // a zero secondary becomes true, false with a secondary set stays false.
    data.setUsePrimaryAddress(usePrimary || data.getSecondaryHostAddr().isZero());
    // Only a direct connection needs a pinned address; through a proxy none is required, so a zero
    // address is no error there.
    if (ConversationTransport::isDirect(data))
    {
        const CIPAddr& address = ConversationTransport::selectedAddress(data);
        if (address.isZero())
        {
            return CONNECTIFC_ERROR_NO_PEER_IP_ADDRESS_IN_CONNECTION_DATA;
        }
        m_transport->SetPeerAddress(address);
    }
    return 0;
}

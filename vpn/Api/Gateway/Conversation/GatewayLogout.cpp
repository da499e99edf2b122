/*
 * Logs an attempt out of its gateway and records the outcome in the ConnectIfcData it is given.
 * The preconditions form one chain, so a failed check leaves a status that skips both network
 * steps but still reaches the bookkeeping at the end. PackageLocator supplies the URL of the first
 * request, and RedirectFollower vets the target before a second one is sent. Both collaborators
 * are held by reference and must outlive this object.
 */
#include "Api/Gateway/Conversation/GatewayLogout.h"

#include "Api/Gateway/Conversation/ConversationTransport.h"
#include "Api/Gateway/Conversation/PackageLocator.h"
#include "Api/Gateway/Conversation/RedirectFollower.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/CTransport.h"
#include "StatusCodes.h"

namespace
{
constexpr int kLogoutReceiveTimeout = 30;
} // namespace

GatewayLogout::GatewayLogout(ConversationTransport& transport, RedirectFollower& redirects)
    : m_transport(transport), m_redirects(redirects)
{
}

long GatewayLogout::requestLogout(ConnectIfcData& data)
{
    long status = 0;
    // The order matters: the transport is tested before its host is read, and the host comparison
    // keeps the cookie from being sent while the transport points at a different host than the
    // attempt.
    if (!m_transport)
    {
        status = CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    else if (!data.hasHost())
    {
        status = CONNECTIFC_ERROR_HOST_NOT_SPECIFIED;
    }
    else if (m_transport->GetHost() != data.getHost())
    {
        status = CONNECTIFC_ERROR_HOST_CHANGED;
    }
    else if (!data.hasConfigCookie())
    {
        status = CONNECTIFC_ERROR_NEED_CONFIG_COOKIE;
    }
    if (status == 0)
    {
        // A failure here is logged but does not stop the logout; the result comes from the send
        // alone.
        if (const long added = m_transport->AddRequestHeader(
                "Cookie",
                std::string(ConversationTransport::sm_cookieStrs[IConnectIfc::COOKIE_CONFIG]) + data.getConfigCookie(),
                false);
            added != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::addRequestHeader", added, nullptr, nullptr);
        }
        // The base URL and "/logout" meet with one "/", whatever the base ends in.
        std::string url = data.getAggAuthMarker().empty() ? PackageLocator::getBaseURLFromCfgCookie(data, 0, false)
                                                          : PackageLocator::getBaseURLFromAggConfig(data);
        ConversationTransport::TrimSlashes(url);
        url += "/logout";
        status = m_transport.sendRequest(data, url, kLogoutReceiveTimeout, false, true, "");
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
        }
        // The cookie goes with the logout request only, also when it failed.
        if (const long removed = m_transport->RemoveLastFromRequestHeader("Cookie"); removed != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::removeLastFromRequestHeader", removed, nullptr, nullptr);
        }
    }
    // The response header is read only after a successful send, so a failed logout never follows a
    // redirect.
    if (status == 0 && m_transport->GetResponseHeader().isRedirect())
    {
        // The Location is followed under the checks of every redirect.
        URL target;
        bool hostChanged = false;
        status = m_redirects.prepareRedirectTarget(m_transport->GetResponseHeader().getLocation(), target, hostChanged);
        if (status == 0 && hostChanged)
        {
            status = m_redirects.moveToHost(data, target.getHost());
        }
        // A target without a host ends the logout with status 0 and no second request.
        if (status == 0 && !target.getHost().empty())
        {
            // The target replaces the attempt's URL and stays there after the call.
            data.setURL(target.getURL(URL::URL_PROTOCOL_HTTPS));
            status = m_transport.sendRequest(data, data.getURL(), kLogoutReceiveTimeout, false, true, "");
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
        }
    }
    // A success leaves the response type as the caller had it.
    if (status != 0)
    {
        data.setResponseType(ConnectIfcData::RT_FAILED);
    }
    // Status 0 is recorded too, so the last error always belongs to this call.
    data.setLastError(IConnectIfc::TranslateStatusCode(status), status, false);
    return status;
}

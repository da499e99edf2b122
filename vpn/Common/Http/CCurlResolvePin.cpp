/*
 * Fixes, for one request, which address libcurl connects to for a host and port, by feeding
 * entries to CURLOPT_RESOLVE. Pin adds an entry and remembers its key; Unpin turns that key into a
 * removal entry. The two share one list: the removal Unpin leaves stands in front of what the next
 * Pin appends, so libcurl drops the old address before it takes the new one. libcurl works through
 * the list when a transfer starts, so a removal acts with the next transfer on the handle.
 */
#include "Common/Http/CCurlResolvePin.h"

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "StatusCodes.h"

namespace
{
constexpr const char* kFunction = "SendRequest";

bool isAddressLiteral(const std::string& host)
{
    return CIPAddr::IsIPv4Address(host.c_str()) || CIPAddr::IsIPv6Address(host.c_str());
}
} // namespace

long CCurlResolvePin::Pin(CURL* curl, const URL& peer, const CIPAddr& address, const std::string& tag)
{
    // Emptied first, so that a return before the last step leaves nothing for Unpin to take back.
    m_pinKey.clear();
    const std::string key = peer.getHostAndPort(true);
    if (isAddressLiteral(peer.getHost()) || address.isZero())
    {
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_CURL, 1);
        if (!component.empty())
        {
            VQC_LOG_VERBOSE_AS(kFunction, 'I', component, 1, "Not populating resolve cache for host '%s'. %s.",
                               key.c_str(), tag.c_str());
        }
        return 0;
    }
    // IPv6 text goes in brackets because colons already separate the parts of an entry: key
    // "gw:443" gives "gw:443:[address]".
    const std::string addressText =
        address.isIPv6() ? "[" + std::string(address.getIPAddrStr()) + "]" : address.getIPAddrStr();
    const std::string entry = key + ":" + addressText;
    curl_slist* appended = curl_slist_append(m_resolveList.get(), entry.c_str());
    if (appended == nullptr)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'E', "curl_slist_append", CTRANSPORT_ERROR_SET_RESOLVE_LIST, nullptr, "%s.",
                               tag.c_str());
        return CTRANSPORT_ERROR_SET_RESOLVE_LIST;
    }
    // curl_slist_append returns the head of the list it extended, so the old pointer is given up
    // first; otherwise reset would free the very list it had just stored.
    static_cast<void>(m_resolveList.release());
    m_resolveList.reset(appended);
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_CURL, 1);
    for (const curl_slist* item = m_resolveList.get(); item != nullptr && !component.empty(); item = item->next)
    {
        VQC_LOG_VERBOSE_AS(kFunction, 'I', component, 1,
                           "Populating resolve cache for next request with entry '%s'. %s.", item->data, tag.c_str());
    }
    const CURLcode code = curl_easy_setopt(curl, CURLOPT_RESOLVE, m_resolveList.get());
    if (code != CURLE_OK)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'E', "curl_easy_setopt", CTRANSPORT_ERROR_SET_RESOLVE_LIST, nullptr,
                               "CURL error '%d' is '%s'. %s.", code, curl_easy_strerror(code), tag.c_str());
        return CTRANSPORT_ERROR_SET_RESOLVE_LIST;
    }
    m_pinKey = key;
    return 0;
}

long CCurlResolvePin::Unpin(CURL* curl, const std::string& tag)
{
    if (m_pinKey.empty())
    {
        return 0;
    }
    const std::string removal = "-" + m_pinKey;
    // Cleared before libcurl is called, so a second Unpin does nothing even when this one fails.
    m_pinKey.clear();
    m_resolveList.reset(curl_slist_append(nullptr, removal.c_str()));
    const CURLcode code = curl_easy_setopt(curl, CURLOPT_RESOLVE, m_resolveList.get());
    if (!m_resolveList || code != CURLE_OK)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'E', "curl_easy_setopt", CTRANSPORT_ERROR_SET_RESOLVE_LIST, nullptr,
                               "CURL error '%d' is '%s'. %s.", code, curl_easy_strerror(code), tag.c_str());
        return CTRANSPORT_ERROR_SET_RESOLVE_LIST;
    }
    return 0;
}

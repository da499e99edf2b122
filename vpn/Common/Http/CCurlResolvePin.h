#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

class CIPAddr;
class URL;

// The address one request of the gateway transport is pinned to: libcurl connects
// to the address the conversation resolved in advance, while the URL, the Host
// header and the TLS server name keep the host name. The entry lives for one
// request: Unpin takes it out of libcurl's cache again. The log lines are the
// transport's SendRequest's and end with the request's tag.
class CCurlResolvePin
{
public:
    // Pins the peer's "host:port" to address, unless the host is an address literal
    // or address is the zero address (then nothing is pinned).
    // CTRANSPORT_ERROR_SET_RESOLVE_LIST when libcurl refuses the list.
    [[nodiscard]] long Pin(CURL* curl, const URL& peer, const CIPAddr& address, const std::string& tag);
    // Takes back what Pin added; 0 when nothing was pinned.
    [[nodiscard]] long Unpin(CURL* curl, const std::string& tag);

private:
    struct SlistDeleter
    {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    // The list libcurl was handed last: it stays alive while the handle may read it.
    std::unique_ptr<curl_slist, SlistDeleter> m_resolveList;
    // The pinned "host:port", empty when nothing is pinned.
    std::string m_pinKey;
};

// The libcurl transport: sending one request and taking its outcome.
#include <chrono>
#include <cstdlib>
#include <string>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
// Sends one HTTP request through libcurl and turns its outcome into a transport status and a
// parsed reply. SendRequest prepares the handle, performWithRetry runs the transfer and repeats it
// after transient failures, and takeOutcome stores headers and body or maps the error. Certificate
// callbacks that run inside the transfer report back through member flags, which are therefore
// cleared before it and read after it. The resolve list and the POST body are members because
// libcurl keeps only pointers to them while it works.
constexpr int kClientCertMinimum = 120;

// The request's URL for log lines: a query can carry a secret, so only the fact that
// there is one is shown.
std::string logTag(const URL& url)
{
    std::string text = url.getNetworkLocation();
    const std::string::size_type query = text.find('?');
    std::string shown = query == std::string::npos ? text : text.substr(0, query) + "?****";
    // The full text may hold the query, so it is wiped once the shortened copy exists. A location
    // ending in "/a?x=1" is shown as "/a?****".
    SecureString<std::string>::Reset(text);
    return "Send Request URL '" + shown + "'";
}

bool isAddressLiteral(const std::string& host)
{
    return CIPAddr::IsIPv4Address(host.c_str()) || CIPAddr::IsIPv6Address(host.c_str());
}

// True when the preference AuthenticationTimeout is available; false, with
// readable false, when it cannot be read.
bool authenticationTimeoutAvailable(bool& readable)
{
    readable = false;
    PreferenceMgr* preferenceMgr = PreferenceMgr::acquireInstance();
    if (preferenceMgr == nullptr)
    {
        VQC_LOG_RETURN_CODE_AS("SendRequest", 'W', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE,
                               nullptr, nullptr);
        return false;
    }
    std::unique_ptr<Preference> preference;
    const long status = preferenceMgr->getPreference(AuthenticationTimeout, preference);
    // Given back before the result is checked, so both outcomes release the instance taken above.
    preferenceMgr->releaseInstance();
    if (status != 0 || !preference)
    {
        VQC_LOG_RETURN_CODE_AS("SendRequest", 'W', "PreferenceMgr::getPreference", status, nullptr,
                               "AuthenticationTimeout");
        return false;
    }
    readable = true;
    return preference->getPreferenceAttribute(Available);
}
} // namespace

// Returns 0 when a reply was taken, which includes replies such as a redirect whose body is not
// kept. Once the address is pinned, errors are collected in status instead of returned, so that
// the pin is removed and the POST body wiped on the way out.
long CTransportCurlStatic::SendRequest()
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    URL peer;
    peer = GetPeerURL();
    if (peer.getHost().empty())
    {
        return CTRANSPORT_ERROR_PEER_NOT_SPECIFIED;
    }
    std::string tag = logTag(peer);

    // A POST needs a body; nothing is handed to libcurl without one.
    if (!GetUseHttpGet() && GetRequestString().empty())
    {
        return CTRANSPORT_ERROR_BAD_PARAMETER;
    }

    // Every request starts without the previous handshake's verdicts and without
    // the previous reply, so a failed request never hands the old reply on.
    m_certPasswordError = false;
    m_signHashError = false;
    m_storedCertError = 0;
    clearResponseBuffers();

    // Pinning: libcurl connects to the address the conversation resolved, while the
    // URL, the Host header and the TLS server name keep the host name.
    const std::string pinKey = peer.getHostAndPort(true);
    // Becomes true only after libcurl has accepted the entry, and decides whether there is one to
    // take back after the transfer.
    bool pinned = false;
    if (isAddressLiteral(peer.getHost()) || GetPeerAddress().isZero())
    {
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_CURL, 1);
        if (!component.empty())
        {
            VQC_LOG_VERBOSE('I', component, 1, "Not populating resolve cache for host '%s'. %s.", pinKey.c_str(),
                            tag.c_str());
        }
    }
    else
    {
        // libcurl expects host:port:address. An IPv6 address has colons of its own, so it is put
        // in brackets.
        const CIPAddr& address = GetPeerAddress();
        const std::string addressText =
            address.isIPv6() ? "[" + std::string(address.getIPAddrStr()) + "]" : address.getIPAddrStr();
        const std::string entry = pinKey + ":" + addressText;
        // The list can still hold the "-host:port" entry with which the last request removed its
        // pin. libcurl works through the list in order, so the old pin goes before the new one is
        // added.
        curl_slist* appended = curl_slist_append(m_resolveList.get(), entry.c_str());
        if (appended == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "curl_slist_append", CTRANSPORT_ERROR_SET_RESOLVE_LIST, nullptr, "%s.",
                                tag.c_str());
            return CTRANSPORT_ERROR_SET_RESOLVE_LIST;
        }
        // Appending to a non-empty list returns the same head. The old pointer has to be released
        // before the reset, which would otherwise free the very list it is given. When the append
        // fails, the list is untouched and m_resolveList still owns it.
        m_resolveList.release();
        m_resolveList.reset(appended);
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_CURL, 1);
        for (const curl_slist* item = m_resolveList.get(); item != nullptr && !component.empty(); item = item->next)
        {
            VQC_LOG_VERBOSE('I', component, 1, "Populating resolve cache for next request with entry '%s'. %s.",
                            item->data, tag.c_str());
        }
        const CURLcode code = curl_easy_setopt(m_pCurl.get(), CURLOPT_RESOLVE, m_resolveList.get());
        if (code != CURLE_OK)
        {
            VQC_LOG_RETURN_CODE('E', "curl_easy_setopt", CTRANSPORT_ERROR_SET_RESOLVE_LIST, nullptr,
                                "CURL error '%d' is '%s'. %s.", code, curl_easy_strerror(code), tag.c_str());
            return CTRANSPORT_ERROR_SET_RESOLVE_LIST;
        }
        pinned = true;
    }

    long status = 0;
    // A GET carries its request string as the query. The log tag is built again afterwards, so
    // that it shows that there is now a query without showing its content.
    if (GetUseHttpGet() && !GetRequestString().empty())
    {
        SecureString<std::string> withQuery(GetPeerURL());
        withQuery += std::string("?");
        withQuery += GetRequestString();
        status = SetPeerURL(withQuery, true);
        URL requested;
        requested = GetPeerURL();
        tag = logTag(requested);
    }
    else if (!GetUseHttpGet())
    {
        wipePostBody();
        const SecureString<std::string> body(GetRequestString());
        // The terminating zero is stored too, because libcurl finds the end of CURLOPT_POSTFIELDS
        // with strlen when no size is set: "a=1" takes four bytes. libcurl does not copy the data,
        // so m_postBody must stay unchanged until the last attempt is over.
        m_postBody.assign(body.c_str(), body.c_str() + body.length() + 1);
        const CURLcode code = curl_easy_setopt(m_pCurl.get(), CURLOPT_POSTFIELDS, m_postBody.data());
        if (code != CURLE_OK)
        {
            VQC_LOG_RETURN_CODE('E', "curl_easy_setopt", CTRANSPORT_ERROR_SET_POSTREQ, nullptr,
                                "CURL error '%d' is '%s'. %s.", code, curl_easy_strerror(code), tag.c_str());
            status = CTRANSPORT_ERROR_SET_POSTREQ;
        }
    }

    if (status == 0 && GetClientCert() != nullptr)
    {
        // Signing with a client certificate can wait for the user, for instance for a password, so
        // short timeouts are raised. A longer one that is already set is kept.
        if (GetConnectTimeout() < kClientCertMinimum)
        {
            status = SetConnectTimeout(kClientCertMinimum);
        }
        bool readable = false;
        // The call has to stand before readable, which it sets. The receive timeout is raised only
        // when the preference was read and is not available: 30 becomes 120 and 300 stays. If it
        // could not be read, the timeout is left alone.
        if (status == 0 && !authenticationTimeoutAvailable(readable) && readable)
        {
            const int receive = GetReceiveTimeout() <= kClientCertMinimum ? kClientCertMinimum : GetReceiveTimeout();
            status = SetReceiveTimeout(receive);
        }
    }

    if (status == 0 && !m_gateletCookie.empty())
    {
        const CURLcode code = curl_easy_setopt(m_pCurl.get(), CURLOPT_COOKIE, m_gateletCookie.c_str());
        if (code != CURLE_OK)
        {
            VQC_LOG_RETURN_CODE('E', "curl_easy_setopt", CTRANSPORT_ERROR_SET_OPTION, nullptr,
                                "CURL error '%d' is '%s'. %s.", code, curl_easy_strerror(code), tag.c_str());
            status = CTRANSPORT_ERROR_SET_OPTION;
        }
    }
    if (status == 0)
    {
        // For larger POST bodies libcurl adds "Expect: 100-continue" and waits for an interim
        // reply before sending the body. A header with an empty value turns that off.
        status = AddRequestHeader("Expect", "", false);
    }

    // Two results are kept apart: status is a failure already settled in transport terms, while
    // result is libcurl's own code, which takeOutcome judges only if status is still 0.
    CURLcode result = CURLE_OK;
    if (status == 0)
    {
        status = performWithRetry(tag, result);
    }

    if (pinned)
    {
        const std::string removal = "-" + pinKey;
        // Runs after a failed transfer as well, so the pin does not outlive its request. The reset
        // frees the list the handle still points to, so the new one is set right after it; the
        // removal itself happens when the next transfer starts. If the append fails, libcurl would
        // accept the null list, which is why the list is tested too.
        m_resolveList.reset(curl_slist_append(nullptr, removal.c_str()));
        const CURLcode code = curl_easy_setopt(m_pCurl.get(), CURLOPT_RESOLVE, m_resolveList.get());
        if (!m_resolveList || code != CURLE_OK)
        {
            VQC_LOG_RETURN_CODE('E', "curl_easy_setopt", CTRANSPORT_ERROR_SET_RESOLVE_LIST, nullptr,
                                "CURL error '%d' is '%s'. %s.", code, curl_easy_strerror(code), tag.c_str());
            // An error from the request itself is more useful than a failed cleanup and is not
            // overwritten.
            if (status == 0)
            {
                status = CTRANSPORT_ERROR_SET_RESOLVE_LIST;
            }
        }
    }
    if (status == 0)
    {
        status = takeOutcome(result, tag);
    }
    wipePostBody();
    return status;
}

// Returns 0 when result is to be judged by takeOutcome, also when the retries ran out on an error,
// and a status when the failure is already settled. With sm_uiMaxRetries at 2, there are at most
// three attempts. The total time is checked only between attempts, so it does not cut a running
// one short.
long CTransportCurlStatic::performWithRetry(const std::string& tag, CURLcode& result)
{
    m_retriesLeft = sm_uiMaxRetries;
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        // Each attempt collects its own reply; an earlier attempt's lines never
        // mix into the reply that is handed on.
        clearLocalTransferBuffers();
        result = curl_easy_perform(m_pCurl.get());
        if (result != CURLE_OK && m_errorBuffer[0] != '\0')
        {
            VQC_LOG_RETURN_CODE('E', "curl_easy_perform", result, nullptr, "CURL error '%d' is '%s'. %s.", result,
                                m_errorBuffer, tag.c_str());
            // Cleared once logged, so that a later attempt which leaves no message does not log
            // this one again.
            std::fill(std::begin(m_errorBuffer), std::end(m_errorBuffer), '\0');
        }
        // The certificate verdict goes before libcurl's code, which says only that the handshake
        // failed. It is final: a refused certificate is not tried again, and the stored value is
        // cleared as it is taken.
        if (m_storedCertError != 0)
        {
            const long certificateError = m_storedCertError;
            m_storedCertError = 0;
            return TranslateCertificateErrors(certificateError);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (m_retriesLeft == 0 || elapsed >= std::chrono::milliseconds(sm_uiTotalRetryTime))
        {
            return 0;
        }
        if (result == CURLE_OPERATION_TIMEDOUT)
        {
            --m_retriesLeft;
            continue;
        }
        if (result != CURLE_HTTP_RETURNED_ERROR)
        {
            return 0;
        }
        long responseCode = 0;
        const CURLcode code = curl_easy_getinfo(m_pCurl.get(), CURLINFO_RESPONSE_CODE, &responseCode);
        if (code != CURLE_OK)
        {
            const long status = mapCurlError(code);
            VQC_LOG_RETURN_CODE('E', "curl_easy_getinfo", status, nullptr, "%s.", tag.c_str());
            return status;
        }
        // Only these server errors may pass by themselves, so only they are tried again; a 404 or
        // a 501 goes straight to takeOutcome.
        if (responseCode != 500 && responseCode != 502 && responseCode != 503 && responseCode != 504)
        {
            return 0;
        }
        --m_retriesLeft;
    }
}

// The order of the checks matters: a refusing proxy comes first, then an HTTP error status, then
// other libcurl errors, and only after these the normal reply.
long CTransportCurlStatic::takeOutcome(CURLcode result, const std::string& tag)
{
    long connectCode = 0;
    // A connect code of 0 means that no proxy answered a CONNECT, so the failure lies elsewhere. A
    // 200 means the tunnel was opened and the error came after it, while a 407 is the proxy's
    // refusal.
    if (result != CURLE_OK && GetProxy() != nullptr && GetProxy()->m_proxyType != PROXY_TYPE_DIRECT &&
        curl_easy_getinfo(m_pCurl.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK && connectCode != 0 &&
        (connectCode < 200 || connectCode > 299))
    {
        return takeProxyRefusal(connectCode, tag);
    }
    if (result == CURLE_HTTP_RETURNED_ERROR)
    {
        long responseCode = 0;
        const CURLcode code = curl_easy_getinfo(m_pCurl.get(), CURLINFO_RESPONSE_CODE, &responseCode);
        if (code != CURLE_OK)
        {
            const long status = mapCurlError(code);
            VQC_LOG_RETURN_CODE('E', "curl_easy_getinfo", status, nullptr, "%s.", tag.c_str());
            return status;
        }
        // With no response code there is no reply to describe, and the error falls through to
        // mapCurlError, which has no case for it and gives CTRANSPORT_ERROR_CONN_UNKNOWN.
        if (responseCode != 0)
        {
            // The error reply's own header lines replace the previous reply's; it
            // carries no body.
            clearResponseBuffers();
            std::string parsedCode;
            (void)setResponseHeaders(parsedCode);
            // The code comes from libcurl and is set after parsing, so it is right even when the
            // header lines could not be parsed.
            GetResponseHeader().setResponseCode(std::to_string(responseCode));
            const long status =
                responseCode == 502 ? CTRANSPORT_ERROR_BAD_GATEWAY : CTRANSPORT_ERROR_HTTP_RETURNED_ERROR;
            VQC_LOG_RETURN_CODE('E', "curl_easy_perform", status, nullptr, "HTTP status code received '%ld'. %s.",
                                responseCode, tag.c_str());
            return status;
        }
    }
    if (result != CURLE_OK)
    {
        const long status = mapCurlError(result);
        VQC_LOG_RETURN_CODE('E', "curl_easy_perform", status, nullptr, "CURL error '%d' is '%s'. %s.", result,
                            curl_easy_strerror(result), tag.c_str());
        return status;
    }

    clearResponseBuffers();
    std::string code;
    if (setResponseHeaders(code) != 0)
    {
        return CTRANSPORT_ERROR_SET_RESPONSE_HEADER;
    }
    const long responseCode = std::strtol(code.c_str(), nullptr, 10);
    // The body is kept only for 2xx replies. A 302, or a code that is not a number and so reads as
    // 0, still returns 0, and the caller has to look at the response code.
    if (responseCode >= 200 && responseCode <= 299 && setResponseData() != 0)
    {
        return CTRANSPORT_ERROR_SET_RESPONSE_DATA;
    }
    return 0;
}

long CTransportCurlStatic::takeProxyRefusal(long connectCode, const std::string& tag)
{
    // Whatever libcurl reported, a proxy that did not open the tunnel answered the
    // request: its reply (a 407 challenge, a 403 refusal) is parsed and the request
    // fails.
    clearResponseBuffers();
    std::string code;
    // If the proxy's header lines cannot be parsed, the code of the CONNECT reply is filled in, so
    // the caller can still tell a 407 from a 403.
    if (setResponseHeaders(code) != 0)
    {
        GetResponseHeader().setResponseCode(std::to_string(connectCode));
    }
    VQC_LOG_RETURN_CODE_AS("SendRequest", 'E', "curl_easy_perform", CTRANSPORT_ERROR_HTTP_RETURNED_ERROR, nullptr,
                           "Proxy refused the tunnel with '%ld'. %s.", connectCode, tag.c_str());
    return CTRANSPORT_ERROR_HTTP_RETURNED_ERROR;
}

// Joins the collected header lines into the raw header and parses it. It reads m_headerChunks, so
// it has to run before setResponseData, which clears the transfer buffers. When parsing fails,
// code is left as it was.
long CTransportCurlStatic::setResponseHeaders(std::string& code)
{
    std::string& raw = rawResponseHeader();
    SecureString<std::string>::Reset(raw);
    for (Chunk& chunk : m_headerChunks)
    {
        const std::string line(chunk.begin(), chunk.end());
        // Appending through c_str stops at the first zero byte, so whatever follows one in a
        // header line is dropped.
        raw.append(line.c_str());
    }
    clearResponseHeaderList();
    if (!GetResponseHeader().set(raw))
    {
        return CTRANSPORT_ERROR_UNKNOWN;
    }
    code = GetResponseHeader().getResponseCode();
    return 0;
}

// Joins the body chunks into one block of m_bodyBytes. That count must equal the sum of the chunk
// sizes, since the copy loop has no other bound.
long CTransportCurlStatic::setResponseData()
{
    // The write callback kept no more than the body limit, which a 32-bit length holds.
    const auto length = static_cast<std::uint32_t>(m_bodyBytes);
    if (length == 0)
    {
        return 0;
    }
    auto body = std::make_unique<unsigned char[]>(length);
    std::size_t offset = 0;
    for (Chunk& chunk : m_bodyChunks)
    {
        std::copy(chunk.begin(), chunk.end(), body.get() + offset);
        offset += chunk.size();
    }
    clearLocalTransferBuffers();
    if (IsFileDownloaderOpen())
    {
        // The file is written before the block is handed on, because std::move leaves body empty.
        // The flush brings out write errors that buffering would hide, so that good() can report
        // them; the body is set on the transport even then.
        downloadSink().write(reinterpret_cast<const char*>(body.get()), length);
        downloadSink().flush();
        setResponseBody(std::move(body), length, true);
        return downloadSink().good() ? 0 : CTRANSPORT_ERROR_WRITE_TO_FILE_FAILED;
    }
    const bool taken = GetResponseHeader().isContentTypePKCS12();
    setResponseBody(std::move(body), length, !taken);
    return 0;
}

// Codes without a case of their own become CTRANSPORT_ERROR_CONN_UNKNOWN. For two of the codes
// libcurl cannot know the real cause, so flags set by the callbacks during the transfer refine
// them.
long CTransportCurlStatic::mapCurlError(CURLcode code) const
{
    switch (code)
    {
    case CURLE_OK:
        return 0;
    case CURLE_FAILED_INIT:
        return CTRANSPORT_ERROR_INIT;
    case CURLE_URL_MALFORMAT:
        return CTRANSPORT_ERROR_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
        return CTRANSPORT_ERROR_HOST_RESOLUTION;
    case CURLE_COULDNT_CONNECT:
        return CTRANSPORT_ERROR_CONNECT_FAILED;
    case CURLE_PARTIAL_FILE:
        return CTRANSPORT_ERROR_PARTIAL_DATA;
    case CURLE_WRITE_ERROR:
        // A write callback that refuses data makes libcurl report a write error. The flag tells a
        // reply over the body limit from other failures to take the data.
        if (m_bodyTooLarge)
        {
            VQC_LOG_DEBUG('E', "Response body larger than %u bytes refused", bodyLimit());
            return CTRANSPORT_ERROR_INSUFFICIENT_BUFFER;
        }
        return CTRANSPORT_ERROR_PARSE_RESPONSE;
    case CURLE_OPERATION_TIMEDOUT:
        return CTRANSPORT_ERROR_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
        // Set by EVPSignCB when the client certificate could not sign. Without either flag the
        // failure is reported as a plain handshake error.
        if (m_signHashError)
        {
            VQC_LOG_DEBUG('I', "user cert SignHash error");
            return CTRANSPORT_ERROR_USER_CERT_SIGNHASH;
        }
        if (m_certPasswordError)
        {
            VQC_LOG_DEBUG('I', "user cert password error");
            return CTRANSPORT_ERROR_USER_CERT_PASSWORD;
        }
        return CTRANSPORT_ERROR_SSL_HANDSHAKE;
    case CURLE_GOT_NOTHING:
        return CTRANSPORT_ERROR_EMPTY_REPLY;
    case CURLE_SEND_ERROR:
        return CTRANSPORT_ERROR_SEND_FAILED;
    case CURLE_RECV_ERROR:
        return CTRANSPORT_ERROR_RECV;
    case CURLE_SSL_CERTPROBLEM:
        return CTRANSPORT_ERROR_USER_CERT;
    case CURLE_SSL_CIPHER:
        return CTRANSPORT_ERROR_CIPHER_LIST;
    case CURLE_PEER_FAILED_VERIFICATION:
        return CTRANSPORT_ERROR_PEER_CERT;
    default:
        return CTRANSPORT_ERROR_CONN_UNKNOWN;
    }
}

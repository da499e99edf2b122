// The probe session: one request, its transfer with the proxy fallback, and the
// callbacks that collect the response.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/CHttpSessionCurl.h"
#include "StatusCodes.h"

namespace
{
// A TLS connect error that took longer than this is taken for a time-out and tried once more.
constexpr std::time_t kSlowHandshakeSeconds = 14;
// libcurl reports this abort as CURLE_OPERATION_TIMEDOUT, one of the codes for which HandleError
// takes the next proxy, so with retry a stalled transfer moves on instead of failing at once.
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedTime = 60;

// Option values carry a const void*, and a function pointer does not convert to one implicitly,
// hence the cast.
template <typename Function> const void* callbackAddress(Function function)
{
    return reinterpret_cast<const void*>(function);
}
} // namespace

// The settings are applied in table order and the first refusal ends the call, leaving the earlier
// ones in force on the handle. The handle is reused for the session's requests, so each setting is
// written every time, even when it equals the default.
long CHttpSessionCurl::OpenRequest(const std::string& url, unsigned flags, void*, HTTP_SESSION_VERB verb)
{
    long rc = 0;
    const URL parsed(rc, url);
    // rc is tested first, so the host is compared only after a successful parse. The match matters
    // beyond this call: the address entry is built from m_host and the certificate is judged for
    // m_host, so a URL for another host would be checked under the wrong name.
    if (rc != 0 || parsed.getHost() != m_host)
    {
        VQC_LOG_DEBUG('E', "OpenRequest server mismatch, got %s, expected %s", url.c_str(), m_host.c_str());
        return HTTP_SESSION_ERROR_BAD_PARAMETER;
    }
    const bool post = verb == HTTP_SESSION_VERB_POST;
    // Both flag options are inverted. With flags 0, FORBID_REUSE is 1 and FOLLOWLOCATION is 1: the
    // connection is closed after the transfer and redirects are followed. A verb other than POST
    // is sent as GET.
    const struct
    {
        HTTP_SESSION_OPTIONS option;
        HttpSessionOptionValue value;
    } settings[] = {
        {HTTP_SESSION_OPTION_URL, static_cast<const void*>(url.c_str())},
        {HTTP_SESSION_OPTION_FORBID_REUSE, (flags & HTTP_SESSION_REQUEST_KEEP_CONNECTION) != 0 ? 0L : 1L},
        {HTTP_SESSION_OPTION_FOLLOWLOCATION, (flags & HTTP_SESSION_REQUEST_NO_REDIRECT) != 0 ? 0L : 1L},
        {post ? HTTP_SESSION_OPTION_POST : HTTP_SESSION_OPTION_HTTPGET, 1L},
        {HTTP_SESSION_OPTION_LOW_SPEED_LIMIT, kLowSpeedLimit},
        {HTTP_SESSION_OPTION_LOW_SPEED_TIME, kLowSpeedTime},
    };
    for (const auto& setting : settings)
    {
        rc = setOption(setting.option, setting.value, "OpenRequest");
        if (rc != 0)
        {
            return rc;
        }
    }
    // Recorded only once libcurl has accepted all the settings. SendRequest relies on it to refuse
    // a body with GET, and cleanUpAfterSend to decide whether post fields need undoing.
    m_verb = post ? HTTP_SESSION_VERB_POST : HTTP_SESSION_VERB_GET;

    const URL::URL_PROTOCOL protocol = parsed.getProtocol();
    return pinAddress(url, parsed.getPort(), protocol == URL::URL_PROTOCOL_HTTPS,
                      protocol != URL::URL_PROTOCOL_HTTP && protocol != URL::URL_PROTOCOL_HTTPS);
}

// For host h, address A and no port from session or URL, an https request gives the entry
// "h:443:A" and the later removal "-h:443". libcurl looks entries up by host and port together, so
// an entry under another port than the one connected to has no effect and the name is resolved as
// usual.
long CHttpSessionCurl::pinAddress(const std::string&, const std::string& urlPort, bool https, bool otherScheme)
{
    if (CIPAddr::IsIPv4Address(m_host.c_str()) || CIPAddr::IsIPv6Address(m_host.c_str()) || m_pinnedAddress.empty())
    {
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_CURL, 1);
        if (!component.empty())
        {
            VQC_LOG_VERBOSE_AS("OpenRequest", 'I', component, 1, "Not populating resolve cache for host: %s",
                               m_host.c_str());
        }
        return 0;
    }
    std::string port;
    // The session's port wins over the one in the URL, and the scheme's default is used only when
    // both are absent.
    if (m_port != 0)
    {
        port = std::to_string(m_port);
    }
    else if (!urlPort.empty())
    {
        port = urlPort;
    }
    else if (otherScheme)
    {
        VQC_LOG_DEBUG_AS("OpenRequest", 'E', "No port specified for curl resolve");
    }
    else
    {
        port = https ? "443" : "80";
    }
    const std::string entry = m_host + ":" + port + ":" + m_pinnedAddress;
    // The list may already hold the removal left by CloseRequest. Appending keeps that first, so
    // libcurl drops the old entry before it adds the new one. On failure curl_slist_append returns
    // null and leaves the existing list intact, still owned by m_nextResolveList.
    curl_slist* extended = curl_slist_append(m_nextResolveList.get(), entry.c_str());
    if (extended == nullptr)
    {
        VQC_LOG_RETURN_CODE_AS("OpenRequest", 'E', "curl_slist_append", HTTP_SESSION_ERROR_NULL_POINTER, nullptr,
                               nullptr);
        return HTTP_SESSION_ERROR_NULL_POINTER;
    }
    // The extended list includes the old nodes, so ownership is given up here without freeing; two
    // owners would free the same nodes twice.
    static_cast<void>(m_nextResolveList.release());
    Slist handed(extended);
    // The removal names the entry exactly as it was added, so that it also undoes an
    // entry on the scheme's default port.
    m_resolveRemoval = "-" + m_host + ":" + port;
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_CURL, 1);
    for (const curl_slist* item = handed.get(); item != nullptr && !component.empty(); item = item->next)
    {
        VQC_LOG_VERBOSE_AS("OpenRequest", 'I', component, 1, "Populating resolve cache for next request with entry: %s",
                           item->data);
    }
    // libcurl stores this pointer and does not copy the list, so the list has to outlive its use
    // by the transfer.
    const long rc = setOption(HTTP_SESSION_OPTION_RESOLVE, static_cast<const void*>(handed.get()), "OpenRequest");
    // The transfer now points at the new list; the one it had before may go.
    m_resolveList = std::move(handed);
    return rc;
}

// Nothing is sent to libcurl here: the removal waits in m_nextResolveList until the next
// OpenRequest that pins an address. Clearing m_resolveRemoval makes a second call do nothing, so
// it cannot replace the prepared list.
void CHttpSessionCurl::CloseRequest()
{
    if (m_resolveRemoval.empty())
    {
        return;
    }
    m_nextResolveList.reset(curl_slist_append(nullptr, m_resolveRemoval.c_str()));
    m_resolveRemoval.clear();
}

// Lines only collect here and reach libcurl in SendRequest. Setting the same name twice keeps both
// lines, in call order.
long CHttpSessionCurl::SetRequestHeader(const std::string& name, const std::string& value)
{
    const std::string line = name + ": " + value;
    curl_slist* extended = curl_slist_append(m_requestHeaders.get(), line.c_str());
    if (extended == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "curl_slist_append", HTTP_SESSION_ERROR_NULL_POINTER, nullptr, nullptr);
        return HTTP_SESSION_ERROR_NULL_POINTER;
    }
    // Appending to a non-empty list returns the same head pointer. Without the release, reset
    // would free the very list it is about to hold.
    static_cast<void>(m_requestHeaders.release());
    m_requestHeaders.reset(extended);
    return 0;
}

void CHttpSessionCurl::wipeBody()
{
    std::fill(m_body.begin(), m_body.end(), '\0');
    m_body.clear();
}

// The return value alone tells the outcome. libraryError is written only when an attempt fails, so
// a success leaves the caller's value, and a success after a failed attempt leaves that attempt's
// code in it.
long CHttpSessionCurl::SendRequest(unsigned& libraryError, bool retry, const void* body, unsigned bodyLength, void*)
{
    constexpr const char* function = "SendRequest";
    // libcurl keeps a pointer to this list rather than a copy, so it must stay alive and unchanged
    // until cleanUpAfterSend has detached it.
    if (m_requestHeaders)
    {
        const long rc =
            setOption(HTTP_SESSION_OPTION_HTTPHEADER, static_cast<const void*>(m_requestHeaders.get()), function);
        if (rc != 0)
        {
            return rc;
        }
    }
    if (body != nullptr && bodyLength > 0)
    {
        if (m_verb != HTTP_SESSION_VERB_POST)
        {
            VQC_LOG_DEBUG('E', "Cannot send data with HTTP GET");
            return HTTP_SESSION_ERROR_BAD_PARAMETER;
        }
        wipeBody();
        const char* bytes = static_cast<const char*>(body);
        m_body.assign(bytes, bytes + bodyLength);
        // The terminator is for the buffer only and is not sent: a 3-byte body occupies 4 bytes
        // here, and the size given to libcurl is 3.
        m_body.push_back('\0');
        // The size must be set before COPYPOSTFIELDS, because libcurl copies the data during that
        // call. With no size known it would measure the body as a C string and cut binary data at
        // its first zero byte.
        long rc = setOption(HTTP_SESSION_OPTION_POSTFIELDSIZE, static_cast<long>(bodyLength), function);
        if (rc == 0)
        {
            rc = setOption(HTTP_SESSION_OPTION_COPYPOSTFIELDS, static_cast<const void*>(m_body.data()), function);
        }
        if (rc != 0)
        {
            return rc;
        }
    }
    if (m_downloadToBuffer)
    {
        const long rc =
            setOption(HTTP_SESSION_OPTION_WRITEFUNCTION, callbackAddress(&CHttpSessionCurl::CurlWriteBuf), function);
        if (rc != 0)
        {
            return rc;
        }
        static_cast<void>(setOption(HTTP_SESSION_OPTION_WRITEDATA, static_cast<const void*>(this), function));
    }

    long status = 0;
    // Without retry there is exactly one attempt: neither the proxy list nor the slow-handshake
    // repeat is used.
    if (!retry)
    {
        const CURLcode code = perform();
        if (code != CURLE_OK)
        {
            libraryError = static_cast<unsigned>(code);
            status = TranslateRequestErrorToStatuscode(code);
        }
    }
    else
    {
        status = performWithRetry(libraryError);
    }
    // Runs after success and failure alike, but only after the status has been worked out.
    cleanUpAfterSend();
    return status;
}

CURLcode CHttpSessionCurl::perform()
{
    // Reset for each attempt, not for each request, so bytes from a failed attempt neither mix
    // into the next one's buffer nor count against its limit. The raw header text is left alone
    // and keeps growing.
    m_errorBuffer[0] = '\0';
    m_download.clear();
    m_bodyBytes = 0;
    m_bodyTooLarge = false;
    return curl_easy_perform(m_curl.get());
}

bool CHttpSessionCurl::countBody(std::size_t length)
{
    // The count never exceeds the limit, so this subtraction cannot wrap, whereas adding length
    // first could overflow. With a limit of 100 and 90 counted, 10 more bytes are accepted and 11
    // are refused, the count staying at 90.
    if (length > sm_maxBodyBytes - m_bodyBytes)
    {
        // libcurl will report only a general write error; this flag is how
        // TranslateRequestErrorToStatuscode recognises the limit as its cause.
        m_bodyTooLarge = true;
        return false;
    }
    m_bodyBytes += length;
    return true;
}

// The loop ends because each repeat uses something up: a true answer from HandleError has taken
// another proxy from the list, and the slow-handshake repeat is allowed once for the whole call,
// not once per proxy.
long CHttpSessionCurl::performWithRetry(unsigned& libraryError)
{
    bool slowHandshakeRetried = false;
    for (;;)
    {
        // The clock counts whole seconds, so a difference of 14 is not retried and 15 is the
        // smallest that is.
        const std::time_t started = std::time(nullptr);
        const CURLcode code = perform();
        const std::time_t took = std::time(nullptr) - started;
        if (code == CURLE_OK)
        {
            return 0;
        }
        libraryError = static_cast<unsigned>(code);
        long status = TranslateRequestErrorToStatuscode(code);
        if (HandleError(libraryError, status))
        {
            continue;
        }
        VQC_LOG_DEBUG_AS("SendRequest", 'I', "curl_easy_perform error - %i %s", static_cast<int>(code),
                         curl_easy_strerror(code));
        // A TLS connect error gets here because HandleError declines it, so this repeat goes
        // through the same proxy as before.
        if (code == CURLE_SSL_CONNECT_ERROR && took > kSlowHandshakeSeconds && !slowHandshakeRetried)
        {
            VQC_LOG_DEBUG_AS("SendRequest", 'I', "SSL/TLS handshake error possibly due to timeout. Retrying...");
            slowHandshakeRetried = true;
            continue;
        }
        return status;
    }
}

// Options stay set on the handle between transfers, so whatever belonged to this request alone has
// to be undone explicitly.
void CHttpSessionCurl::cleanUpAfterSend()
{
    constexpr const char* function = "SendRequest";
    if (m_downloadToBuffer)
    {
        // Back to dropping the body, never libcurl's default of the process's stdout.
        static_cast<void>(
            setOption(HTTP_SESSION_OPTION_WRITEFUNCTION, callbackAddress(&CHttpSessionCurl::CurlDiscard), function));
        m_downloadToBuffer = false;
    }
    if (m_requestHeaders)
    {
        // The transfer is detached from the list before the list is freed; in the other order the
        // handle would hold a dangling pointer.
        static_cast<void>(setOption(HTTP_SESSION_OPTION_HTTPHEADER, static_cast<const void*>(nullptr), function));
        m_requestHeaders.reset();
    }
    if (m_verb == HTTP_SESSION_VERB_POST)
    {
        // A size of -1 restores libcurl's default of measuring the post data itself, and the null
        // pointer below discards its copy of the body.
        static_cast<void>(setOption(HTTP_SESSION_OPTION_POSTFIELDSIZE, -1L, function));
        static_cast<void>(setOption(HTTP_SESSION_OPTION_COPYPOSTFIELDS, static_cast<const void*>(nullptr), function));
    }
}

// Two of the results depend on what the callbacks recorded during the transfer, not just on the
// code, so a code should be translated before the next perform() resets that state.
long CHttpSessionCurl::TranslateRequestErrorToStatuscode(CURLcode code) const
{
    switch (code)
    {
    case CURLE_OK:
        return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HTTP_SESSION_ERROR_DNS_RESOLUTION;
    case CURLE_COULDNT_CONNECT:
        return HTTP_SESSION_ERROR_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return HTTP_SESSION_ERROR_TIMEOUT;
    case CURLE_GOT_NOTHING:
        return HTTP_SESSION_ERROR_INVALID_SERVER_RESPONSE;
    case CURLE_SSL_CERTPROBLEM:
        return HTTP_SESSION_ERROR_CLIENT_AUTH_CERT_NEEDED;
    case CURLE_PEER_FAILED_VERIFICATION:
        // Only the pin bit is tested, so a pin failure is reported as such even when other reasons
        // are recorded with it.
        return (m_confirmReasons & kPinCheckFailedReason) != 0 ? HTTP_SESSION_ERROR_VERIFY_CERT_PIN_CHECK_FAILED
                                                               : HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE;
    case CURLE_WRITE_ERROR:
        // A write error also arises when a callback runs out of memory. The flag is then false and
        // the result is the general HTTP_SESSION_ERROR_SEND_REQUEST.
        if (m_bodyTooLarge)
        {
            VQC_LOG_DEBUG('E', "Response body larger than %zu bytes refused", sm_maxBodyBytes);
            return HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER;
        }
        [[fallthrough]];
    default:
        VQC_LOG_DEBUG_AS("TranslateRequestErrorToStatuscode", 'W', "Unexpected curl error: %d", static_cast<int>(code));
        return HTTP_SESSION_ERROR_SEND_REQUEST;
    }
}

// A true answer means the next proxy has already been set on the session and the caller should run
// the transfer again. The status argument is neither read nor changed.
bool CHttpSessionCurl::HandleError(unsigned libraryError, long&)
{
    const auto code = static_cast<CURLcode>(libraryError);
    switch (code)
    {
    case CURLE_OK:
    case CURLE_PEER_FAILED_VERIFICATION:
        return false;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    {
        if (m_proxies.empty())
        {
            VQC_LOG_RETURN_CODE('E', "CHttpSessionCurl::HandleError", static_cast<long>(libraryError),
                                curl_easy_strerror(code), nullptr);
            return false;
        }
        // This advances the list, so calling HandleError twice for one failure would skip a proxy.
        const long rc = setNextProxy();
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CHttpSessionCurl::setNextProxy", rc, nullptr, nullptr);
            return false;
        }
        return true;
    }
    default:
        VQC_LOG_RETURN_CODE('E', "CHttpSessionCurl::HandleError", static_cast<long>(libraryError),
                            curl_easy_strerror(code), nullptr);
        return false;
    }
}

// libcurl calls this for each header line, and a return value other than the full length aborts
// the transfer. A null argument therefore still returns the length: the line is ignored and the
// transfer goes on.
size_t CHttpSessionCurl::CurlHeader(char* data, size_t size, size_t count, void* object)
{
    const size_t length = size * count;
    auto* session = static_cast<CHttpSessionCurl*>(object);
    if (session == nullptr || data == nullptr)
    {
        return length;
    }
    try
    {
        // The data is not NUL-terminated, so the length bounds the scan; a line with an embedded
        // NUL is kept only up to it.
        const std::string line(data, ::strnlen(data, length));
        session->m_rawHeaders += line;
        // Splitting at the first colon keeps later ones in the value: "X: a:b" gives the name X
        // and the value a:b. A status line such as "HTTP/1.1 200 OK" has no colon and goes into
        // the raw text only.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
        {
            const std::string name = CStringUtils::removeLeadingAndTrailingWhitespaces(line.substr(0, colon));
            const std::string value = CStringUtils::removeLeadingAndTrailingWhitespaces(line.substr(colon + 1));
            // When a name is repeated, the map keeps the last value, while the raw text keeps each
            // line.
            session->m_headers.insert_or_assign(name, value);
        }
    }
    catch (const std::bad_alloc&)
    {
        // The transfer ends with a write error, which its outcome reports.
        return 0;
    }
    return length;
}

// Each write callback reports a delivery past the body limit as not consumed, which
// ends the transfer with CURLE_WRITE_ERROR.
size_t CHttpSessionCurl::CurlWrite(char* data, size_t size, size_t count, void* object)
{
    auto* session = static_cast<CHttpSessionCurl*>(object);
    if (session == nullptr || !session->countBody(size * count))
    {
        return 0;
    }
    // With no destination file the bytes are still counted and reported as consumed, so the
    // transfer continues and the body is dropped.
    if (session->m_pDestinationFile != nullptr && data != nullptr)
    {
        std::fwrite(data, size, count, session->m_pDestinationFile);
    }
    return size * count;
}

size_t CHttpSessionCurl::CurlWriteBuf(char* data, size_t size, size_t count, void* object)
{
    auto* session = static_cast<CHttpSessionCurl*>(object);
    if (session == nullptr || !session->countBody(size * count))
    {
        return 0;
    }
    if (data != nullptr)
    {
        try
        {
            // A body usually arrives in several deliveries, so each is appended; perform() empties
            // the buffer beforehand.
            session->m_download.insert(session->m_download.end(), data, data + size * count);
        }
        catch (const std::bad_alloc&)
        {
            // Nothing is logged here, which would need memory too: the transfer ends
            // with a write error, which its outcome reports.
            return 0;
        }
    }
    return size * count;
}

size_t CHttpSessionCurl::CurlDiscard(char*, size_t size, size_t count, void* object)
{
    auto* session = static_cast<CHttpSessionCurl*>(object);
    // Dropped bytes are counted too, so a body nobody wants still cannot run past the limit.
    return session != nullptr && session->countBody(size * count) ? size * count : 0;
}

int CHttpSessionCurl::http_session_curl_callback(CURL*, curl_infotype kind, char* text, size_t size, void*)
{
    // Only libcurl's own informational text is logged. The other kinds carry raw headers and body
    // data, which may include cookies and credentials.
    if (kind != CURLINFO_TEXT || text == nullptr)
    {
        return 0;
    }
    try
    {
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_CURL, 2);
        if (!component.empty())
        {
            // The text comes with a size and no terminator. Its line ending is stripped before the
            // line is logged.
            std::string line(text, size);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            {
                line.pop_back();
            }
            VQC_LOG_VERBOSE_AS("curl_trace_cb", 'I', component, 2, "%s", line.c_str());
        }
    }
    catch (const std::bad_alloc&)
    {
        // Only a trace line is lost.
    }
    return 0;
}

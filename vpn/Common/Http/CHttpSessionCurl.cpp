/*
 * Runs HTTP requests over one libcurl easy handle that keeps its settings from request to request.
 * The constructor sets what holds for the session; OpenRequest adds the URL, verb and pinned
 * address, SetRequestHeader collects headers, and SendRequest performs the transfer and then
 * undoes the per-request settings. During the transfer libcurl calls the static callbacks with the
 * session as their user data, and they fill m_reply, which the query methods read afterwards.
 * OpenRequest must precede SendRequest, which relies on its verb, and CloseRequest should come
 * before the next OpenRequest so that the old pinned address is removed first.
 */
#include "Common/Http/CHttpSessionCurl.h"

#include <cstring>
#include <ctime>
#include <new>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "Common/Http/CHttpSessionOptions.h"
#include "Common/Http/CurlTrace.h"
#include "Common/Http/TlsAlgorithms.h"
#include "StatusCodes.h"

namespace
{
constexpr char kCookieName[] = "gatelet";
// A TLS connect error that took longer than this is taken for a time-out and tried once more.
constexpr std::time_t kSlowHandshakeSeconds = 14;
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedTime = 60;

// Lets callbacks travel in the same pointer slot of an option value as data pointers do. The
// conversion from function to object pointer is only conditionally supported in C++. A null
// function gives a null pointer.
template <typename Function> const void* callbackAddress(Function function)
{
    return reinterpret_cast<const void*>(function);
}
} // namespace

// A constructor cannot return a code, so the result goes to status, and the object exists even
// when it is not 0. After a URL that does not parse there is no curl handle and no host, so a
// caller must check status before using the session.
CHttpSessionCurl::CHttpSessionCurl(long& status, const std::string& url, const std::string& pinnedAddress,
                                   const std::list<std::string>& proxies, const std::string& proxyUser,
                                   const std::string& proxyPassword, const std::string& cookie,
                                   const std::string& userAgent, unsigned short port, bool /*tls*/, bool /*secondFlag*/,
                                   HTTP_CERT_TRUST_MODE trustMode, const std::string& thumbprint, void* verifyContext,
                                   HttpSessionVerifyFunction verify, unsigned receiveBufferSize,
                                   HttpSessionProgressFunction progress, void* progressContext)
    : m_pinnedAddress(pinnedAddress), m_port(port), m_cookie(cookie), m_userAgent(userAgent),
      m_trust(trustMode, thumbprint, verifyContext, verify), m_proxies(proxies, proxyUser, proxyPassword)
{
    long rc = 0;
    const URL parsed(rc, url);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS("CHttpSessionCurl", 'E', "URL::URL", rc, nullptr, nullptr);
        status = rc;
        return;
    }
    // OpenRequest later accepts only URLs whose host equals this one.
    m_host = parsed.getHost();
    status = construct(receiveBufferSize, progress, progressContext);
}

long CHttpSessionCurl::construct(unsigned receiveBufferSize, HttpSessionProgressFunction progress,
                                 void* progressContext)
{
    m_curl.reset(curl_easy_init());
    if (!m_curl)
    {
        VQC_LOG_RETURN_CODE_AS("CHttpSessionCurl", 'E', "curl_easy_init", HTTP_SESSION_ERROR_UNEXPECTED, nullptr,
                               nullptr);
        return HTTP_SESSION_ERROR_NOT_INITIALIZED;
    }
    constexpr const char* function = "CHttpSessionCurl";
    // A separate copy, because SetOption hands m_cookie on beside the option value; the value must
    // not refer to the same string.
    const std::string cookieValue = m_cookie;
    // The options are applied from top to bottom and the first failure ends the construction. A
    // row whose wanted is false is skipped, which here concerns only the cookie. The trace
    // callback and the error buffer come early, so they are in place for what follows.
    const struct
    {
        HTTP_SESSION_OPTIONS option;
        HttpSessionOptionValue value;
        bool wanted;
    } settings[] = {
        {HTTP_SESSION_OPTION_DEBUGFUNCTION, callbackAddress(&CHttpSessionCurl::http_session_curl_callback), true},
        {HTTP_SESSION_OPTION_VERBOSE, 1L, true},
        {HTTP_SESSION_OPTION_ERRORBUFFER, static_cast<const void*>(m_errorBuffer), true},
        {HTTP_SESSION_OPTION_COOKIEFILE, static_cast<const void*>(""), true},
        {HTTP_SESSION_OPTION_COOKIE, HttpSessionCookie{kCookieName, cookieValue}, !cookieValue.empty()},
        {HTTP_SESSION_OPTION_HEADERFUNCTION, callbackAddress(&CHttpSessionCurl::CurlHeader), true},
        {HTTP_SESSION_OPTION_HEADERDATA, static_cast<const void*>(this), true},
        {HTTP_SESSION_OPTION_WRITEFUNCTION, callbackAddress(&CHttpSessionCurl::CurlDiscard), true},
        {HTTP_SESSION_OPTION_WRITEDATA, static_cast<const void*>(this), true},
        {HTTP_SESSION_OPTION_PROGRESSFUNCTION, callbackAddress(progress), true},
        {HTTP_SESSION_OPTION_PROGRESSDATA, static_cast<const void*>(progressContext), true},
        {HTTP_SESSION_OPTION_NOPROGRESS, progress == nullptr ? 1L : 0L, true},
        {HTTP_SESSION_OPTION_SSL_CTX_FUNCTION, callbackAddress(&CHttpSessionCurl::CurlSslCtx), true},
        {HTTP_SESSION_OPTION_SSL_CTX_DATA, static_cast<const void*>(this), true},
        {HTTP_SESSION_OPTION_USERAGENT, static_cast<const void*>(m_userAgent.c_str()), true},
        {HTTP_SESSION_OPTION_SSLVERSION, TlsAlgorithms::kCurlVersionRange, true},
        {HTTP_SESSION_OPTION_TLS13_CIPHERS, static_cast<const void*>(TlsAlgorithms::kTls13Suites), true},
        {HTTP_SESSION_OPTION_BUFFERSIZE, static_cast<long>(receiveBufferSize), true},
    };
    for (const auto& setting : settings)
    {
        if (!setting.wanted)
        {
            continue;
        }
        if (const long rc = setOption(setting.option, setting.value, function); rc != 0)
        {
            return rc;
        }
    }
    if (const long rc = setProxies(); rc != 0)
    {
        return rc;
    }
    // Port 0 stands for "not given" and leaves the choice to the URL. Any other value overrides
    // the URL's port for the whole session, and pinAddress must therefore prefer it as well.
    if (m_port != 0)
    {
        if (const long rc = setOption(HTTP_SESSION_OPTION_PORT, static_cast<long>(m_port), function); rc != 0)
        {
            return rc;
        }
    }
    // The server is judged in the TLS context instead (CurlSslCtx).
    static_cast<void>(setOption(HTTP_SESSION_OPTION_SSL_VERIFYPEER, 0L, function, 'W'));
    return setOption(HTTP_SESSION_OPTION_SSL_VERIFYHOST, 0L, function, 'W');
}

// Selects the first proxy, or none when the list is empty. The user name and password are set once
// here, so they serve whichever proxy setNextProxy moves to later. A password is passed on only
// together with a user name.
long CHttpSessionCurl::setProxies()
{
    constexpr const char* function = "CHttpSessionCurl";
    if (m_proxies.Empty())
    {
        const long rc = setNoProxy();
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE_AS(function, 'E', "CHttpSessionCurl::setNoProxy", rc, nullptr, nullptr);
        }
        return rc;
    }
    long rc = setNextProxy();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', "CHttpSessionCurl::setNextProxy", rc, nullptr, nullptr);
        return rc;
    }
    if (m_proxies.User().length() != 0)
    {
        rc = setOption(HTTP_SESSION_OPTION_PROXYUSERNAME, static_cast<const void*>(m_proxies.User().c_str()), function);
        if (rc == 0 && m_proxies.Password().length() != 0)
        {
            rc = setOption(HTTP_SESSION_OPTION_PROXYPASSWORD, static_cast<const void*>(m_proxies.Password().c_str()),
                           function);
        }
    }
    return rc;
}

CHttpSessionCurl::~CHttpSessionCurl()
{
    // The handle goes first, while the error buffer, the lists and the reply it points at still
    // exist; closing its connections can still reach the trace callback.
    m_curl.reset();
    wipeBody();
}

// Sets one option on the session's handle and logs a failure with the option's name. The
// importance is the log level: 'E' unless the caller passes another, such as 'W'. The library's
// own error number is dropped, so callers see only the session status.
long CHttpSessionCurl::setOption(HTTP_SESSION_OPTIONS option, const HttpSessionOptionValue& value, const char* function,
                                 char importance)
{
    unsigned libraryError = 0;
    const long rc = SetOption(m_curl.get(), libraryError, option, value);
    if (rc != 0)
    {
        const char* name = nullptr;
        CURLoption ignored{};
        static_cast<void>(TranslateSessionOptions(option, ignored, name));
        VQC_LOG_RETURN_CODE_AS(function, importance, "CHttpSessionCurl::SetOption", rc, nullptr, "%s", name);
    }
    return rc;
}

bool CHttpSessionCurl::TranslateSessionOptions(HTTP_SESSION_OPTIONS option, CURLoption& curlOption, const char*& name)
{
    return CHttpSessionOptions::TranslateSessionOptions(option, curlOption, name);
}

long CHttpSessionCurl::SetOption(const void* handle, unsigned& libraryError, HTTP_SESSION_OPTIONS option,
                                 const HttpSessionOptionValue& value)
{
    // A null handle means the session's own.
    CURL* curl = handle != nullptr ? const_cast<CURL*>(static_cast<const CURL*>(handle)) : m_curl.get();
    return CHttpSessionOptions::SetOption(curl, libraryError, option, value, m_cookie);
}

long CHttpSessionCurl::SetFailOnHttpError(bool fail)
{
    return setOption(HTTP_SESSION_OPTION_FAILONERROR, fail ? 1L : 0L, "SetOption");
}

// Moves to the next proxy and tells libcurl. Both the set-up and HandleError use it, and the
// failure it returns when the list yields no further proxy is what ends the retries.
long CHttpSessionCurl::setNextProxy()
{
    if (m_proxies.Empty() || !m_curl)
    {
        return HTTP_SESSION_ERROR_UNEXPECTED;
    }
    if (!m_proxies.Next())
    {
        return HTTP_SESSION_ERROR_UNEXPECTED;
    }
    if (setOption(HTTP_SESSION_OPTION_PROXY, static_cast<const void*>(m_proxies.Current().c_str()), "setNextProxy") !=
        0)
    {
        return HTTP_SESSION_ERROR_SET_OPTION;
    }
    return 0;
}

long CHttpSessionCurl::setNoProxy()
{
    if (!m_curl)
    {
        return HTTP_SESSION_ERROR_UNEXPECTED;
    }
    if (setOption(HTTP_SESSION_OPTION_PROXY, static_cast<const void*>(""), "setNoProxy") != 0 ||
        setOption(HTTP_SESSION_OPTION_PROXYPORT, 0L, "setNoProxy") != 0)
    {
        return HTTP_SESSION_ERROR_SET_OPTION;
    }
    return 0;
}

// Prepares the handle for one request. The host must be the one the session was built for, since
// pinAddress builds its entry from m_host and not from this URL. A verb other than POST is treated
// as GET.
long CHttpSessionCurl::OpenRequest(const std::string& url, unsigned flags, void*, HTTP_SESSION_VERB verb)
{
    long rc = 0;
    const URL parsed(rc, url);
    if (rc != 0 || parsed.getHost() != m_host)
    {
        VQC_LOG_DEBUG('E', "OpenRequest server mismatch, got %s, expected %s", url.c_str(), m_host.c_str());
        return HTTP_SESSION_ERROR_BAD_PARAMETER;
    }
    const bool post = verb == HTTP_SESSION_VERB_POST;
    // The flags are worded as exceptions: without KEEP_CONNECTION the connection is closed after
    // the transfer, and without NO_REDIRECT libcurl follows redirects. Less than 1 byte per second
    // over 60 seconds ends the transfer as timed out, which HandleError may answer with the next
    // proxy.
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
    // Recorded only after libcurl took all the options; setBody and cleanUpAfterSend go by it.
    m_verb = post ? HTTP_SESSION_VERB_POST : HTTP_SESSION_VERB_GET;

    const URL::URL_PROTOCOL protocol = parsed.getProtocol();
    return pinAddress(parsed.getPort(), protocol == URL::URL_PROTOCOL_HTTPS,
                      protocol != URL::URL_PROTOCOL_HTTP && protocol != URL::URL_PROTOCOL_HTTPS);
}

// Makes libcurl connect to m_pinnedAddress while the URL keeps the host name. Nothing is pinned
// when the host is itself an address or no pinned address was given.
long CHttpSessionCurl::pinAddress(const std::string& urlPort, bool https, bool otherScheme)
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
    // The entry works only if its port is the one libcurl will connect to, so the order follows
    // libcurl's: the session's port, then the URL's, then the scheme's default. With session port
    // 8443 and URL port 443 the entry is for 8443.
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
    // After a CloseRequest the list already begins with "-host:443", so the appended entry gives
    // "-host:443" and then "host:443:address". libcurl works through it in that order, and the old
    // entry is gone before the new one comes in.
    const std::string entry = m_host + ":" + port + ":" + m_pinnedAddress;
    curl_slist* extended = curl_slist_append(m_nextResolveList.get(), entry.c_str());
    if (extended == nullptr)
    {
        VQC_LOG_RETURN_CODE_AS("OpenRequest", 'E', "curl_slist_append", HTTP_SESSION_ERROR_NULL_POINTER, nullptr,
                               nullptr);
        return HTTP_SESSION_ERROR_NULL_POINTER;
    }
    // The append returned the head of the same list, so the member must let go of it before handed
    // takes ownership; otherwise both would free it. This also leaves m_nextResolveList empty for
    // the next request.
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
    const long rc = setOption(HTTP_SESSION_OPTION_RESOLVE, static_cast<const void*>(handed.get()), "OpenRequest");
    // The transfer now points at the new list; the one it had before may go.
    m_resolveList = std::move(handed);
    return rc;
}

// Only prepares the removal; libcurl gets it with the list of the next pinned OpenRequest.
// m_resolveList is left alone, because the handle still points at it.
void CHttpSessionCurl::CloseRequest()
{
    if (m_resolveRemoval.empty())
    {
        return;
    }
    m_nextResolveList.reset(curl_slist_append(nullptr, m_resolveRemoval.c_str()));
    // Makes a second call return early, so it leaves the prepared list as it is.
    m_resolveRemoval.clear();
}

// Adds one header line to those waiting for the next SendRequest. libcurl sees nothing until then,
// and a name given twice yields two lines.
long CHttpSessionCurl::SetRequestHeader(const std::string& name, const std::string& value)
{
    const std::string line = name + ": " + value;
    curl_slist* extended = curl_slist_append(m_requestHeaders.get(), line.c_str());
    if (extended == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "curl_slist_append", HTTP_SESSION_ERROR_NULL_POINTER, nullptr, nullptr);
        return HTTP_SESSION_ERROR_NULL_POINTER;
    }
    // Appending returns the same head when the list was not empty; without the release, reset
    // would free the list it had just been given.
    static_cast<void>(m_requestHeaders.release());
    m_requestHeaders.reset(extended);
    return 0;
}

// Hands over headers, body and write callback, performs the transfer, and then clears these again.
// With retry false there is one attempt; with retry true performWithRetry may go through other
// proxies. The result is a session status, and libraryError receives the curl code of a failure.
long CHttpSessionCurl::SendRequest(unsigned& libraryError, bool retry, const void* body, unsigned bodyLength, void*)
{
    constexpr const char* function = "SendRequest";
    if (m_requestHeaders)
    {
        const long rc =
            setOption(HTTP_SESSION_OPTION_HTTPHEADER, static_cast<const void*>(m_requestHeaders.get()), function);
        if (rc != 0)
        {
            return rc;
        }
    }
    if (const long rc = setBody(body, bodyLength); rc != 0)
    {
        return rc;
    }
    // Collecting in memory takes precedence over a destination file, since this replaces the write
    // callback that SetDestinationFileHandle installed.
    if (m_downloadToBuffer)
    {
        const long rc =
            setOption(HTTP_SESSION_OPTION_WRITEFUNCTION, callbackAddress(&CHttpSessionCurl::CurlWriteBuf), function);
        if (rc != 0)
        {
            return rc;
        }
        // The result may be ignored: construct already made the session the callback's user data,
        // so a failure leaves the same pointer in place.
        static_cast<void>(setOption(HTTP_SESSION_OPTION_WRITEDATA, static_cast<const void*>(this), function));
    }
    long status = 0;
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
    cleanUpAfterSend();
    return status;
}

// Gives libcurl the bytes to post. A null or empty body leaves the options alone and succeeds; a
// real body with any verb but POST is refused.
long CHttpSessionCurl::setBody(const void* body, unsigned bodyLength)
{
    if (body == nullptr || bodyLength == 0)
    {
        return 0;
    }
    if (m_verb != HTTP_SESSION_VERB_POST)
    {
        VQC_LOG_DEBUG_AS("SendRequest", 'E', "Cannot send data with HTTP GET");
        return HTTP_SESSION_ERROR_BAD_PARAMETER;
    }
    // The old body is overwritten before the vector is reused, as a shorter new body would leave
    // the rest of the old bytes in its storage.
    wipeBody();
    const char* bytes = static_cast<const char*>(body);
    m_body.assign(bytes, bytes + bodyLength);
    // The closing zero byte is not part of the body; the size given to libcurl is bodyLength
    // without it.
    m_body.push_back('\0');
    // The size must come before COPYPOSTFIELDS, because libcurl copies as many bytes as the size
    // then says. Without it the body would be measured as a C string and cut at its first zero
    // byte.
    long rc = setOption(HTTP_SESSION_OPTION_POSTFIELDSIZE, static_cast<long>(bodyLength), "SendRequest");
    if (rc == 0)
    {
        rc = setOption(HTTP_SESSION_OPTION_COPYPOSTFIELDS, static_cast<const void*>(m_body.data()), "SendRequest");
    }
    return rc;
}

// One attempt. The error text is emptied first, since libcurl need not write to the buffer when
// nothing fails, and the reply is told that a new transfer begins.
CURLcode CHttpSessionCurl::perform()
{
    m_errorBuffer[0] = '\0';
    m_reply.StartTransfer();
    return curl_easy_perform(m_curl.get());
}

// Repeats the transfer while HandleError finds another proxy to try, and at most once more for a
// slow TLS failure. The clean-up comes only after the last attempt, so a repeat sends the same
// headers and the body libcurl copied.
long CHttpSessionCurl::performWithRetry(unsigned& libraryError)
{
    bool slowHandshakeRetried = false;
    for (;;)
    {
        const std::time_t started = std::time(nullptr);
        const CURLcode code = perform();
        const std::time_t took = std::time(nullptr) - started;
        if (code == CURLE_OK)
        {
            return 0;
        }
        libraryError = static_cast<unsigned>(code);
        // Translated before HandleError runs, so that when the proxies run out the caller learns
        // why the transfer failed and not that no proxy was left.
        long status = TranslateRequestErrorToStatuscode(code);
        if (HandleError(libraryError, status))
        {
            continue;
        }
        VQC_LOG_DEBUG_AS("SendRequest", 'I', "curl_easy_perform error - %i %s", static_cast<int>(code),
                         curl_easy_strerror(code));
        // Whole seconds are compared, so a handshake that failed after 15 is tried again and one
        // that failed after 14 is not. HandleError returns false for this code, which is how
        // control gets here.
        if (code == CURLE_SSL_CONNECT_ERROR && took > kSlowHandshakeSeconds && !slowHandshakeRetried)
        {
            VQC_LOG_DEBUG_AS("SendRequest", 'I', "SSL/TLS handshake error possibly due to timeout. Retrying...");
            slowHandshakeRetried = true;
            continue;
        }
        return status;
    }
}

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
    // libcurl keeps the pointer to the header list without copying it, so the option is cleared
    // before the list is freed. The next request starts with no headers of its own.
    if (m_requestHeaders)
    {
        static_cast<void>(setOption(HTTP_SESSION_OPTION_HTTPHEADER, static_cast<const void*>(nullptr), function));
        m_requestHeaders.reset();
    }
    // Puts the size back to libcurl's default of -1 and drops its copy of the body, so that
    // neither carries over into a later request. The method itself is chosen anew by OpenRequest.
    if (m_verb == HTTP_SESSION_VERB_POST)
    {
        static_cast<void>(setOption(HTTP_SESSION_OPTION_POSTFIELDSIZE, -1L, function));
        static_cast<void>(setOption(HTTP_SESSION_OPTION_COPYPOSTFIELDS, static_cast<const void*>(nullptr), function));
    }
}

// Overwrites the bytes before clear, because clear only sets the vector's size to 0 and keeps the
// storage with its contents.
void CHttpSessionCurl::wipeBody()
{
    SecureWipe(m_body.data(), m_body.size());
    m_body.clear();
}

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
        // One curl code covers two refusals; the reasons recorded by m_trust tell a failed pin
        // check from a certificate that is untrusted on other grounds.
        return (m_trust.ConfirmReasons() & kPinCheckFailedReason) != 0 ? HTTP_SESSION_ERROR_VERIFY_CERT_PIN_CHECK_FAILED
                                                                       : HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE;
    case CURLE_WRITE_ERROR:
        // A callback that reports fewer bytes than it was given causes this code. Only a body past
        // the limit gets its own status; a failed allocation, for example, falls through to the
        // general send error.
        if (m_reply.TooLarge())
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

// Decides whether the transfer is worth repeating and, if so, has already switched to the next
// proxy when it returns true. Only failures that another proxy could cure qualify: its name does
// not resolve, no connection, or a time-out. The status parameter is not changed.
bool CHttpSessionCurl::HandleError(unsigned libraryError, long&)
{
    const auto code = static_cast<CURLcode>(libraryError);
    switch (code)
    {
    case CURLE_OK:
    // A refused certificate is final; going through another proxy must not give the server a
    // second chance.
    case CURLE_PEER_FAILED_VERIFICATION:
        return false;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    {
        if (m_proxies.Empty())
        {
            VQC_LOG_RETURN_CODE('E', "CHttpSessionCurl::HandleError", static_cast<long>(libraryError),
                                curl_easy_strerror(code), nullptr);
            return false;
        }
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

// Called by libcurl for each header line. Returning 0 for a line of some length stops the
// transfer, which happens when the line cannot be kept. Without a session or data the line is
// passed over and the transfer goes on, unlike in the body callbacks.
size_t CHttpSessionCurl::CurlHeader(char* data, size_t size, size_t count, void* object) noexcept
{
    const size_t length = size * count;
    auto* session = static_cast<CHttpSessionCurl*>(object);
    if (session == nullptr || data == nullptr)
    {
        return length;
    }
    return session->m_reply.KeepHeaderLine(data, length) ? length : 0;
}

// Each write callback reports a delivery past the body limit as not consumed, which
// ends the transfer with CURLE_WRITE_ERROR.
size_t CHttpSessionCurl::CurlWrite(char* data, size_t size, size_t count, void* object) noexcept
{
    auto* session = static_cast<CHttpSessionCurl*>(object);
    if (session == nullptr || !session->m_reply.CountBody(size * count))
    {
        return 0;
    }
    // The delivery has been counted before it is written, so one that passes the limit does not
    // reach the file.
    session->m_reply.WriteToFile(data, size, count);
    return size * count;
}

// Keeps the body in memory. A null data pointer is counted but stores nothing, and a delivery that
// cannot be stored is reported as not consumed, which ends the transfer.
size_t CHttpSessionCurl::CurlWriteBuf(char* data, size_t size, size_t count, void* object) noexcept
{
    auto* session = static_cast<CHttpSessionCurl*>(object);
    if (session == nullptr || !session->m_reply.CountBody(size * count))
    {
        return 0;
    }
    if (data != nullptr && !session->m_reply.KeepInMemory(data, size * count))
    {
        return 0;
    }
    return size * count;
}

// Drops the body but still counts it, so an unread reply cannot run on past the limit either.
size_t CHttpSessionCurl::CurlDiscard(char*, size_t size, size_t count, void* object) noexcept
{
    auto* session = static_cast<CHttpSessionCurl*>(object);
    return session != nullptr && session->m_reply.CountBody(size * count) ? size * count : 0;
}

int CHttpSessionCurl::http_session_curl_callback(CURL*, curl_infotype kind, char* text, size_t size, void*) noexcept
{
    return LogCurlTrace(kind, text, size);
}

// libcurl calls this with the TLS context of a new connection before the handshake, and a code
// other than CURLE_OK gives up the connection. It passes on the two callbacks through which the
// session judges the server and answers a request for a client certificate.
CURLcode CHttpSessionCurl::CurlSslCtx(CURL*, void* sslContext, void* object) noexcept
{
    auto* context = static_cast<SSL_CTX*>(sslContext);
    if (object == nullptr)
    {
        VQC_LOG_DEBUG('E', "Received NULL curl session");
        return CURLE_FAILED_INIT;
    }
    if (context == nullptr)
    {
        VQC_LOG_DEBUG('E', "Received NULL SSL context");
        return CURLE_FAILED_INIT;
    }
    return CHttpSessionTrust::CurlSslCtx(context, object, &CHttpSessionCurl::ServerCertVerifyCB,
                                         &CHttpSessionCurl::ClientCertRequestCB);
}

int CHttpSessionCurl::ClientCertRequestCB(SSL*, X509**, EVP_PKEY**) noexcept
{
    // In OpenSSL, 0 means that no certificate is supplied; the handshake goes on without one and
    // the server decides whether that is enough.
    return 0;
}

// Translates between two conventions: ServerCertVerify returns 0 for success, whereas OpenSSL
// expects 1 for accepted and 0 for refused. A missing store or session counts as refused.
int CHttpSessionCurl::ServerCertVerifyCB(X509_STORE_CTX* store, void* object) noexcept
{
    auto* session = static_cast<CHttpSessionCurl*>(object);
    if (store == nullptr || session == nullptr)
    {
        VQC_LOG_DEBUG('W', "Unable to verify server certificate due to invalid NULL parameter.");
        return 0;
    }
    const long rc = session->ServerCertVerify(store);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CHttpSessionCurl::ServerCertVerify", rc, nullptr, nullptr);
        // Leaves a reason in the store, so that OpenSSL reports a refusal by the application and
        // not whatever result stood there before.
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

long CHttpSessionCurl::HttpQueryHeaders(unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, void* buffer,
                                        unsigned* size, unsigned*)
{
    return m_reply.HttpQueryHeaders(m_curl.get(), libraryError, type, buffer, size);
}

// Fetches a number as 64 bits and narrows it. The output is set to 0 before the query, so it is 0
// after a failure, too.
long CHttpSessionCurl::queryUnsigned(unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, unsigned* out)
{
    libraryError = 0;
    if (out == nullptr)
    {
        return HTTP_SESSION_ERROR_BAD_PARAMETER;
    }
    *out = 0;
    std::uint64_t value = 0;
    unsigned size = sizeof(value);
    const long rc = HttpQueryHeaders(libraryError, type, &value, &size, nullptr);
    if (rc != 0)
    {
        return rc;
    }
    // A larger value is refused, not cut: a length of 4294967296 would otherwise arrive as 0.
    if (value > 0xFFFFFFFFULL)
    {
        return HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER;
    }
    *out = static_cast<unsigned>(value);
    return 0;
}

long CHttpSessionCurl::GetStatusCode(unsigned& libraryError, unsigned* code)
{
    return queryUnsigned(libraryError, HTTP_SESSION_QUERY_STATUS_CODE, code);
}

long CHttpSessionCurl::GetContentLength(unsigned& libraryError, unsigned* length)
{
    return queryUnsigned(libraryError, HTTP_SESSION_QUERY_CONTENT_LENGTH, length);
}

long CHttpSessionCurl::GetProxyServer(char* buffer, unsigned long& size)
{
    // size goes in and out by reference, and the three proxy getters share this copying routine.
    return CHttpSessionProxies::CopyOut(m_proxies.Current(), buffer, size);
}

long CHttpSessionCurl::GetProxyUser(char* buffer, unsigned long& size)
{
    return CHttpSessionProxies::CopyOut(m_proxies.User(), buffer, size);
}

long CHttpSessionCurl::GetProxyPassword(char* buffer, unsigned long& size)
{
    return CHttpSessionProxies::CopyOut(m_proxies.Password(), buffer, size);
}

long CHttpSessionCurl::GetResponseHeaders(unsigned&, std::string& text)
{
    // A copy, so the caller's text outlives the next transfer.
    text = m_reply.RawHeaders();
    return 0;
}

// Sends the body of later transfers to the given file. A null handle logs a warning, changes
// nothing and still returns 0.
long CHttpSessionCurl::SetDestinationFileHandle(void* file)
{
    if (file == nullptr)
    {
        VQC_LOG_DEBUG('W', "SetDestinationFileHandle NULL parameter.");
        return 0;
    }
    // The session stays the callback's user data, so that the body is counted.
    const long rc = setOption(HTTP_SESSION_OPTION_WRITEFUNCTION, callbackAddress(&CHttpSessionCurl::CurlWrite),
                              "SetDestinationFileHandle");
    // The reply learns of the file only once CurlWrite is installed, so a failed option leaves the
    // earlier destination in force.
    if (rc == 0)
    {
        m_reply.SetDestinationFile(static_cast<FILE*>(file));
    }
    return rc;
}

long CHttpSessionCurl::QueryOption(void*, unsigned&, HTTP_SESSION_OPTIONS, void*, unsigned*)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

long CHttpSessionCurl::GetServerCert(unsigned&, void*, unsigned*)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

long CHttpSessionCurl::GetServerCertThumbprint(std::string&)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

long CHttpSessionCurl::GetProxyAuthority(char*, unsigned long&)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

long CHttpSessionCurl::ReadFile(unsigned char*, unsigned, unsigned*)
{
    return 0;
}

long CHttpSessionCurl::WriteFile(unsigned char*, unsigned, unsigned*)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

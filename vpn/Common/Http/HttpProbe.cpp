/*
 * Sends one GET to a host and hands back the parts of the reply that the caller's flags select.
 * The session lives for a single call: it is built, given its headers and options, sent, and then
 * queried for headers, status and redirect target. Failures up to and including the send end the
 * probe, apart from refused options, which are logged like failed queries after the reply.
 */
#include "Common/Http/HttpProbe.h"

#include <algorithm>
#include <cctype>
#include <list>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SystemUtilities.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/CHttpSessionCurl.h"
#include "StatusCodes.h"

namespace
{
constexpr HTTP_CERT_TRUST_MODE kProbeTrustMode = 3;
constexpr unsigned kReceiveBufferSize = 16384;
constexpr unsigned kLocationBufferSize = 512;
// A new connection, redirects not followed.
constexpr unsigned kRequestFlags = 0x3E;
} // namespace

// Returns 0 once a reply has arrived, whatever its HTTP status, so callers must look at
// results.statusCode to judge it. The location is written only for a redirect whose target could
// be read, and the library error only when its flag is set.
long HttpProbe::SendHttpProbe(const std::string& host, bool useTls, bool flag, unsigned short port,
                              const std::string& userAgent, unsigned connectTimeoutSeconds, const PROXY_DATA& proxy,
                              unsigned flags, HTTP_PROBE_RESULTS& results)
{
    results.elapsedMs = 0;
    results.statusCode = 0;
    results.headers.clear();

    long rc = 0;
    const URL url(rc, host);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "URL::URL", rc, nullptr, nullptr);
        return rc;
    }
    const std::string requestUrl = url.getURL(useTls ? URL::URL_PROTOCOL_HTTPS : URL::URL_PROTOCOL_HTTP);
    std::list<std::string> proxies;
    if (!proxy.proxyServer.empty())
    {
        proxies.push_back(proxy.proxyServer);
    }
    // The constructor reports through rc, which must be checked before the session is used. The
    // proxy list stays empty when no proxy server is given.
    CHttpSessionCurl session(rc, requestUrl, "", proxies, "", "", "", userAgent, port, useTls, flag, kProbeTrustMode,
                             "", nullptr, nullptr, kReceiveBufferSize, nullptr, nullptr);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "IHttpSession", rc, nullptr, nullptr);
        return rc;
    }
    rc = session.OpenRequest(requestUrl, kRequestFlags, nullptr, HTTP_SESSION_VERB_GET);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "IHttpSession::OpenRequest", rc, nullptr, nullptr);
        return rc;
    }
    rc = session.SetRequestHeader("X-Quilvane-Version", "1");
    if (rc == 0)
    {
        rc = session.SetRequestHeader("Connection", "Close");
    }
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "IHttpSession::SetRequestHeader", rc, nullptr, nullptr);
        return rc;
    }

    unsigned libraryError = 0;
    // Logs a refusal and returns it, leaving the decision to the caller. It shares libraryError
    // with the later calls on the session.
    const auto setOption = [&session, &libraryError](HTTP_SESSION_OPTIONS option, const HttpSessionOptionValue& value)
    {
        const long result = session.SetOption(nullptr, libraryError, option, value);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE_AS("SendHttpProbe", 'E', "IHttpSession::SetOption", result, nullptr, nullptr);
        }
        return result;
    };
    // Zero leaves the session's own connect time-out in force. Without the no-signal option,
    // libcurl may use SIGALRM to time out name lookups, which does not suit a process with several
    // threads.
    if (connectTimeoutSeconds != 0)
    {
        static_cast<void>(setOption(HTTP_SESSION_OPTION_NOSIGNAL, 1L));
        static_cast<void>(setOption(HTTP_SESSION_OPTION_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSeconds)));
    }
    // The credentials go to libcurl whole, however long they are.
    if (proxy.user.length() != 0 &&
        setOption(HTTP_SESSION_OPTION_PROXYUSERNAME, static_cast<const void*>(proxy.user.c_str())) == 0 &&
        proxy.password.length() != 0)
    {
        // Reached only when the user name is not empty and was accepted, so a password is never
        // set without its name. A refusal does not stop the probe.
        static_cast<void>(
            setOption(HTTP_SESSION_OPTION_PROXYPASSWORD, static_cast<const void*>(proxy.password.c_str())));
    }

    // The clock is read right around SendRequest, so building the session and setting its options
    // are not counted.
    const bool timed = (flags & PROBE_ELAPSED_TIME) != 0;
    const unsigned started = timed ? GetCurrentTimeMillis() : 0;
    rc = session.SendRequest(libraryError, false, nullptr, 0, nullptr);
    if (timed)
    {
        results.elapsedMs = GetCurrentTimeMillis() - started;
    }
    // Stored before the result is checked, so a caller whose probe failed still gets libcurl's
    // side of the error.
    if ((flags & PROBE_LIBRARY_ERROR) != 0)
    {
        results.libraryError = libraryError;
    }
    // A bad HTTP status still means that the host answered. A 503, for example, passes this check
    // and is reported through the status code, while a failed connection returns here.
    if (rc != 0 && rc != HTTP_SESSION_ERROR_BAD_STATUS)
    {
        VQC_LOG_RETURN_CODE('E', "IHttpSession::SendRequest", rc, nullptr, "Last Error: %i",
                            static_cast<int>(libraryError));
        return rc;
    }

    if ((flags & PROBE_RAW_HEADERS) != 0)
    {
        // A failed read is only logged, and the probe still returns 0.
        const long read = session.GetResponseHeaders(libraryError, results.headers);
        if (read != 0)
        {
            VQC_LOG_RETURN_CODE('E', "IHttpSession::GetResponseHeaders", read, nullptr, nullptr);
        }
    }
    // The redirect test below needs the status, so PROBE_REDIRECT alone also fills in
    // results.statusCode.
    if ((flags & (PROBE_STATUS_CODE | PROBE_REDIRECT)) != 0)
    {
        const long read = session.GetStatusCode(libraryError, &results.statusCode);
        if (read != 0)
        {
            VQC_LOG_RETURN_CODE('E', "IHttpSession::GetStatusCode", read, nullptr, "Last Error: %i",
                                static_cast<int>(libraryError));
        }
    }
    // With the flag set, a 302 has its Location read; a 200 or a 404 does not.
    if ((flags & PROBE_REDIRECT) != 0 && results.statusCode >= 300 && results.statusCode <= 399)
    {
        char location[kLocationBufferSize] = {};
        // Passes the buffer's capacity, 512 bytes, into the query. The buffer starts zero-filled,
        // so it reads as an empty string until something is written.
        unsigned size = sizeof(location);
        const long read = session.HttpQueryHeaders(libraryError, HTTP_SESSION_QUERY_LOCATION, location, &size, nullptr);
        if (read != 0)
        {
            VQC_LOG_RETURN_CODE('E', "IHttpSession::HttpQueryHeaders", read, nullptr, nullptr);
        }
        else
        {
            results.location = location;
        }
    }
    return 0;
}

std::string MakeLowercase(const std::string& text)
{
    std::string lower = text;
    // Works byte by byte: "Ab-9" becomes "ab-9". The lambda takes unsigned char because
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can give.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

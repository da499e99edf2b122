#pragma once

#include <string>

#include "Common/Foundation/Utility/SecureString.h"

// One timed HTTP GET to a gateway through a fresh probe session (CHttpSessionCurl):
// a new connection, redirects not followed, the request headers
// "X-Quilvane-Version: 1" and "Connection: Close". The session gets no
// verification function, so a TLS server's certificate is always refused: a TLS
// probe ends once the server has shown its certificate, and no request reaches it.
class HttpProbe
{
public:
    // The proxy the probe goes through. The flag records that the caller's settings
    // named a proxy host; the probe does not read it. The credentials are wiped when
    // the record goes.
    struct PROXY_DATA
    {
        bool bProxyHostGiven = false;
        std::string proxyServer;
        SecureString<std::string> user;
        SecureString<std::string> password;
    };

    // What a probe measured, as its flags asked.
    struct HTTP_PROBE_RESULTS
    {
        unsigned elapsedMs = 0;
        unsigned statusCode = 0;
        unsigned libraryError = 0;
        std::string headers;
        std::string location;
    };

    // Flags of SendHttpProbe.
    enum : unsigned
    {
        PROBE_RAW_HEADERS = 0x01,   // copy the raw response headers
        PROBE_STATUS_CODE = 0x02,   // read the HTTP status code
        PROBE_LIBRARY_ERROR = 0x04, // copy the library error of the transfer
        PROBE_ELAPSED_TIME = 0x08,  // measure the milliseconds the transfer took
        PROBE_REDIRECT = 0x10,      // read the status code and, for 3xx, "Location"
    };

    // Probes host (a host text, an IPv6 literal in brackets) over HTTPS or plain
    // HTTP on the port. A connect time-out of 0 leaves libcurl's own. The proxy
    // server text is handed to libcurl as it is; none means no proxy at all (not
    // even the environment's). Returns 0 when a response arrived, whatever its HTTP
    // status; otherwise the failure of the URL, the session, the request or the
    // transfer (HTTP_SESSION codes). Failures of the optional settings and of the
    // reads after the transfer are only logged.
    [[nodiscard]] static long SendHttpProbe(const std::string& host, bool useTls, bool flag, unsigned short port,
                                            const std::string& userAgent, unsigned connectTimeoutSeconds,
                                            const PROXY_DATA& proxy, unsigned flags, HTTP_PROBE_RESULTS& results);
};

// A copy of text with every byte passed through the C library's tolower (in the C
// locale only A to Z change).
std::string MakeLowercase(const std::string& text);

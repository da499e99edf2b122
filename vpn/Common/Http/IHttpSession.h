#pragma once

#include <string>
#include <vector>

#include "Common/Http/HttpSessionTypes.h"

// A small synchronous HTTP client: one session talks to one server, one request at
// a time (OpenRequest, SetRequestHeader, SendRequest, then the queries about the
// response). Statuses are HTTP_SESSION codes; a library error is the libcurl result
// of the failing call. The pointer arguments named "ignored" are not read.
class IHttpSession
{
public:
    virtual ~IHttpSession() = default;

    // Prepares one request to the session's host (flags: HTTP_SESSION_REQUEST_FLAGS).
    [[nodiscard]] virtual long OpenRequest(const std::string& url, unsigned flags, void* ignored,
                                           HTTP_SESSION_VERB verb) = 0;
    // Undoes the pinned-address entry of the request.
    virtual void CloseRequest() = 0;
    // Adds one request header line for the next SendRequest.
    [[nodiscard]] virtual long SetRequestHeader(const std::string& name, const std::string& value) = 0;
    // Makes the next SendRequest collect the response body (GetDownloadedFile).
    virtual void SetDownloadToBuffer(bool enable) = 0;
    // Runs the transfer; with retry, a connection failure moves on to the next proxy.
    [[nodiscard]] virtual long SendRequest(unsigned& libraryError, bool retry, const void* body, unsigned bodyLength,
                                           void* ignored) = 0;
    [[nodiscard]] virtual long QueryOption(void* ignored, unsigned& libraryError, HTTP_SESSION_OPTIONS option,
                                           void* buffer, unsigned* size) = 0;
    // Sets one option (HTTP_SESSION_OPTIONS) on a libcurl handle; null is the session's own.
    [[nodiscard]] virtual long SetOption(const void* handle, unsigned& libraryError, HTTP_SESSION_OPTIONS option,
                                         const HttpSessionOptionValue& value) = 0;
    // Reads the status code, content length, "Location" value or raw header text of
    // the last response into the caller's buffer (type: HTTP_SESSION_QUERY_TYPE).
    [[nodiscard]] virtual long HttpQueryHeaders(unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, void* buffer,
                                                unsigned* size, unsigned* ignored) = 0;
    [[nodiscard]] virtual long GetServerCert(unsigned& libraryError, void* buffer, unsigned* size) = 0;
    [[nodiscard]] virtual long GetServerCertThumbprint(std::string& thumbprint) = 0;
    // Copy the current proxy, the proxy user, the proxy password into a caller's buffer.
    [[nodiscard]] virtual long GetProxyServer(char* buffer, unsigned long& size) = 0;
    [[nodiscard]] virtual long GetProxyUser(char* buffer, unsigned long& size) = 0;
    [[nodiscard]] virtual long GetProxyPassword(char* buffer, unsigned long& size) = 0;
    [[nodiscard]] virtual long GetProxyAuthority(char* buffer, unsigned long& size) = 0;
    [[nodiscard]] virtual long GetStatusCode(unsigned& libraryError, unsigned* code) = 0;
    [[nodiscard]] virtual long GetContentLength(unsigned& libraryError, unsigned* length) = 0;
    [[nodiscard]] virtual long GetResponseHeaders(unsigned& libraryError, std::string& text) = 0;
    // Whether a failed transfer is tried again (with the next proxy).
    virtual bool HandleError(unsigned libraryError, long& status) = 0;
    [[nodiscard]] virtual long ReadFile(unsigned char* buffer, unsigned size, unsigned* read) = 0;
    [[nodiscard]] virtual long WriteFile(unsigned char* buffer, unsigned size, unsigned* written) = 0;
    // Makes the transfer write the response body to an open stdio file.
    [[nodiscard]] virtual long SetDestinationFileHandle(void* file) = 0;
    virtual void GetDownloadedFile(std::vector<unsigned char>& data) = 0;
};

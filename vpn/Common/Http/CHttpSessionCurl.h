#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Http/CHttpSessionProxies.h"
#include "Common/Http/CHttpSessionReply.h"
#include "Common/Http/CHttpSessionTrust.h"
#include "Common/Http/IHttpSession.h"

// IHttpSession on one libcurl easy handle, for light requests beside the gateway
// transport (the headend probes). libcurl's own peer checks are off; every TLS
// connection gets the client's protocol range and algorithm lists in CurlSslCtx and
// its server certificate is judged by ServerCertVerify (CHttpSessionTrust): through
// the creator's verification function, and after the first accepted certificate by
// that certificate's SHA-1 thumbprint, so every later handshake of the session must
// show the same certificate. Without a verification function every certificate is
// refused. No certificate is ever offered to the server.
//
// Optional: a list of proxies tried in turn (with retry, a connection failure moves
// on to the next) and proxy credentials (CHttpSessionProxies), an address that the
// host name is pinned to, collecting the body in memory or writing it to a file. A
// body that nobody asked for is dropped. Whatever becomes of it, a body is counted
// as it arrives and a transfer whose body passes sm_maxBodyBytes is stopped
// (HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER); the response is kept by
// CHttpSessionReply. Options go to libcurl through CHttpSessionOptions. Every TLS
// connection is TLS 1.2 or 1.3.
//
// A session belongs to the thread that created it; its callbacks run on that thread
// inside SendRequest, and none lets an exception out. It has no lock. Proxy
// credentials, the cookie and request bodies are wiped when replaced and when the
// session goes.
class CHttpSessionCurl : public IHttpSession
{
public:
    // status is 0 when the session is usable; otherwise the first failure (URL
    // parse, HTTP_SESSION_ERROR_NOT_INITIALIZED without a handle, a refused option,
    // HTTP_SESSION_ERROR_UNEXPECTED for a proxy list of empty entries). The trust
    // mode and the thumbprint go to the verification function and the pin check;
    // the TLS flag (the URL's scheme decides) and the second flag are not consulted.
    CHttpSessionCurl(long& status, const std::string& url, const std::string& pinnedAddress,
                     const std::list<std::string>& proxies, const std::string& proxyUser,
                     const std::string& proxyPassword, const std::string& cookie, const std::string& userAgent,
                     unsigned short port, bool tls, bool secondFlag, HTTP_CERT_TRUST_MODE trustMode,
                     const std::string& thumbprint, void* verifyContext, HttpSessionVerifyFunction verify,
                     unsigned receiveBufferSize, HttpSessionProgressFunction progress, void* progressContext);
    ~CHttpSessionCurl() override;
    CHttpSessionCurl(const CHttpSessionCurl&) = delete;
    CHttpSessionCurl& operator=(const CHttpSessionCurl&) = delete;

    // HTTP_SESSION_ERROR_BAD_PARAMETER (nothing set) when the URL's host is not the
    // session's; otherwise URL, connection reuse, redirects, verb and the low-speed
    // limit (under 1 byte/s for 60 s aborts), and the pinned-address entry.
    [[nodiscard]] long OpenRequest(const std::string& url, unsigned flags, void* ignored,
                                   HTTP_SESSION_VERB verb) override;
    void CloseRequest() override;
    [[nodiscard]] long SetRequestHeader(const std::string& name, const std::string& value) override;
    void SetDownloadToBuffer(bool enable) override { m_downloadToBuffer = enable; }
    // A body with a GET request is refused with HTTP_SESSION_ERROR_BAD_PARAMETER and
    // nothing is sent. With retry, a TLS connect error after more than 14 seconds is
    // tried once more. The request headers and the download-to-buffer choice hold
    // for this request only.
    [[nodiscard]] long SendRequest(unsigned& libraryError, bool retry, const void* body, unsigned bodyLength,
                                   void* ignored) override;
    [[nodiscard]] long QueryOption(void* ignored, unsigned& libraryError, HTTP_SESSION_OPTIONS option, void* buffer,
                                   unsigned* size) override;
    // HTTP_SESSION_ERROR_BAD_PARAMETER for an invalid id or a value of the wrong
    // kind; HTTP_SESSION_ERROR_SET_OPTION (libraryError set) when libcurl refuses.
    [[nodiscard]] long SetOption(const void* handle, unsigned& libraryError, HTTP_SESSION_OPTIONS option,
                                 const HttpSessionOptionValue& value) override;
    // Status code and content length need 8 bytes (a 64-bit value). Texts are copied
    // with their NUL; a buffer too small gives HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER
    // with *size set to the length needed. "Location" is found whatever the case of
    // the name the server sent.
    [[nodiscard]] long HttpQueryHeaders(unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, void* buffer,
                                        unsigned* size, unsigned* ignored) override;
    [[nodiscard]] long GetServerCert(unsigned& libraryError, void* buffer, unsigned* size) override;
    [[nodiscard]] long GetServerCertThumbprint(std::string& thumbprint) override;
    // size becomes the text's length plus one; the text is copied only when it is
    // shorter than the size that came in.
    [[nodiscard]] long GetProxyServer(char* buffer, unsigned long& size) override;
    [[nodiscard]] long GetProxyUser(char* buffer, unsigned long& size) override;
    [[nodiscard]] long GetProxyPassword(char* buffer, unsigned long& size) override;
    [[nodiscard]] long GetProxyAuthority(char* buffer, unsigned long& size) override;
    // HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER for a value above 32 bits.
    [[nodiscard]] long GetStatusCode(unsigned& libraryError, unsigned* code) override;
    [[nodiscard]] long GetContentLength(unsigned& libraryError, unsigned* length) override;
    // Every header line received in the session's life, in arrival order.
    [[nodiscard]] long GetResponseHeaders(unsigned& libraryError, std::string& text) override;
    // Yes only after a proxy, name or time-out failure (5, 7, 28) when the next
    // proxy could be taken.
    bool HandleError(unsigned libraryError, long& status) override;
    [[nodiscard]] long ReadFile(unsigned char* buffer, unsigned size, unsigned* read) override;
    [[nodiscard]] long WriteFile(unsigned char* buffer, unsigned size, unsigned* written) override;
    // A null file is logged and changes nothing.
    [[nodiscard]] long SetDestinationFileHandle(void* file) override;
    void GetDownloadedFile(std::vector<unsigned char>& data) override { data = m_reply.Download(); }

    [[nodiscard]] long SetFailOnHttpError(bool fail);
    void clearCachedProxyCredentials() { m_proxies.ClearCredentials(); }
    // The next non-empty proxy of the list becomes the current one (HTTP_SESSION_ERROR_UNEXPECTED
    // when none is left).
    [[nodiscard]] long setNextProxy();
    // No proxy at all, not even one from the environment.
    [[nodiscard]] long setNoProxy();

    // The libcurl result of a transfer as a status.
    [[nodiscard]] long TranslateRequestErrorToStatuscode(CURLcode code) const;
    // The libcurl option of an id and its name; false (logged, name "!BAD OPTION!")
    // for an invalid id.
    static bool TranslateSessionOptions(HTTP_SESSION_OPTIONS option, CURLoption& curlOption, const char*& name);

    // libcurl callbacks (user pointer: the session).
    static size_t CurlHeader(char* data, size_t size, size_t count, void* session) noexcept;
    static size_t CurlWrite(char* data, size_t size, size_t count, void* session) noexcept;
    static size_t CurlWriteBuf(char* data, size_t size, size_t count, void* session) noexcept;
    static size_t CurlDiscard(char* data, size_t size, size_t count, void* session) noexcept;
    static CURLcode CurlSslCtx(CURL* curl, void* sslContext, void* session) noexcept;
    static int http_session_curl_callback(CURL* curl, curl_infotype kind, char* text, size_t size,
                                          void* ignored) noexcept;

    // OpenSSL callbacks.
    static int ServerCertVerifyCB(X509_STORE_CTX* store, void* session) noexcept;
    static int ClientCertRequestCB(SSL* ssl, X509** certificate, EVP_PKEY** key) noexcept;

    // The reason bit of a refusal by a certificate pin.
    static constexpr unsigned kPinCheckFailedReason = CHttpSessionTrust::kPinCheckFailedReason;
    // The most body bytes one transfer may receive, kept, written or dropped.
    static constexpr std::size_t sm_maxBodyBytes = CHttpSessionReply::sm_maxBodyBytes;

    // The check behind ServerCertVerifyCB: 0 accepts the chain.
    [[nodiscard]] long ServerCertVerify(X509_STORE_CTX* store) { return m_trust.ServerCertVerify(store, m_host); }

private:
    struct CurlDeleter
    {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    struct SlistDeleter
    {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

    // A numeric header query that must fit an unsigned: *out is 0 on any failure.
    [[nodiscard]] long queryUnsigned(unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, unsigned* out);
    // SetOption on the session's own handle, the failure logged for function.
    [[nodiscard]] long setOption(HTTP_SESSION_OPTIONS option, const HttpSessionOptionValue& value, const char* function,
                                 char importance = 'E');
    [[nodiscard]] long construct(unsigned receiveBufferSize, HttpSessionProgressFunction progress,
                                 void* progressContext);
    [[nodiscard]] long setProxies();
    // OpenRequest's pinning of the host name to the session's address: libcurl
    // resolves host:port to it (the scheme's port when neither the session nor the
    // URL gives one), unless the host is an address itself or none is pinned.
    [[nodiscard]] long pinAddress(const std::string& urlPort, bool https, bool otherScheme);
    [[nodiscard]] long setBody(const void* body, unsigned bodyLength);
    // Runs the transfer once, the body count and buffer emptied first; the libcurl result.
    CURLcode perform();
    [[nodiscard]] long performWithRetry(unsigned& libraryError);
    void cleanUpAfterSend();
    void wipeBody();

    std::string m_host;
    std::string m_pinnedAddress;
    unsigned short m_port;
    SecureString<std::string> m_cookie;
    std::string m_userAgent;
    HTTP_SESSION_VERB m_verb = HTTP_SESSION_VERB_GET;
    std::vector<char> m_body;
    bool m_downloadToBuffer = false;
    CHttpSessionReply m_reply;
    CHttpSessionTrust m_trust;
    CHttpSessionProxies m_proxies;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    Slist m_requestHeaders;
    // The list the transfer was handed last, and the one CloseRequest prepared for
    // the next request: a list stays alive until the transfer has its successor.
    Slist m_resolveList;
    Slist m_nextResolveList;
    std::string m_resolveRemoval;
    // Declared last so that it goes first: the transfer may point at the members above.
    std::unique_ptr<CURL, CurlDeleter> m_curl;
};

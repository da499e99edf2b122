#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Http/CClientCertSigner.h"
#include "Common/Http/CCurlExchange.h"
#include "Common/Http/CTransport.h"

// CTransport on one libcurl easy handle. libcurl's own peer checks are off: every
// TLS connection gets its protocol range, suites and signature algorithms from
// SslCtxFun (CTransportTlsContext), the server certificate is judged by
// PeerCertVerifyCB (CServerCertCheck), and a client certificate is offered by
// ClientCertRequestCB (CClientCertOffer) with its private-key operations done by the
// certificate (EVPSignInitCB, EVPSignCB and CClientCertSigner, put in place of
// OpenSSL's RSA or EC sign operation). Redirects are not followed; HTTP status 400
// and above ends a transfer as an error. Every TLS connection is TLS 1.2 or 1.3.
// SendRequest prepares the request and hands the transfer to CCurlExchange (the
// pinned address, the POST body, the bounded retry, the reply as libcurl delivers
// it), which runs it on the transport's multi handle (CCurlMulti: connections
// kept between requests, the abort token, the deadline); a body is counted as it
// arrives, decoded, and a transfer whose body passes its limit
// (CTransport::sm_maxResponseBytes, or sm_maxDownloadBytes into a file sink) is
// stopped from the write callback.
//
// Usable once construction gave status 0. One thread at a time (the abort comes
// through the token of SetRequestEnd, aborted on any thread); libcurl's and
// OpenSSL's callbacks run on that thread inside SendRequest, and none lets an
// exception out. The signing method is
// process-wide: one handshake with a client certificate at a time.
//
// libcurl's process-wide memory functions are set at start-up by the engine
// (CurlMemory.h). Nothing here logs header lines, bodies or a URL's query.
class CTransportCurlStatic : public CTransport
{
public:
    // status 0, CTRANSPORT_ERROR_INIT without an easy or a multi handle,
    // CTRANSPORT_ERROR_CONFIG when libcurl refuses an option, or the failure of the
    // defaults or the policy (read from settings, which the transport keeps).
    CTransportCurlStatic(long& status, std::unique_ptr<ITransportSettings> settings);
    ~CTransportCurlStatic() override;

    // The URL goes to libcurl with every blank as "%20".
    [[nodiscard]] long SetPeerURL(const std::string& url, bool keepAsOrigin) override;
    // Kept for the total limit; libcurl's connect limit.
    [[nodiscard]] long SetConnectTimeout(const int& seconds) override;
    // libcurl's limit for the whole transfer becomes the connect time-out plus this;
    // GetReceiveTimeout returns that sum.
    [[nodiscard]] long SetReceiveTimeout(const int& seconds) override;
    [[nodiscard]] long SetHttpUserAgent(const std::string& userAgent) override;
    [[nodiscard]] long SetUseHttpGet(bool useGet) override;
    // "1.0" and "1.1" select those versions; anything else libcurl's default.
    [[nodiscard]] long SetHttpVersion(const std::string& version) override;
    [[nodiscard]] long AddRequestHeader(const std::string& name, const std::string& value, bool persistent) override;
    // Proxy host, port and credentials to libcurl (credentials only as wiped
    // temporaries); an empty host changes nothing in libcurl.
    [[nodiscard]] long SetProxy(const ProxyIfc* proxy) override;
    // No proxy at all, not even one from the environment.
    [[nodiscard]] long SetNoProxy() override;
    [[nodiscard]] long SetGroupURLCookie(const std::string& cookie) override;
    [[nodiscard]] long SendRequest() override;
    void SetRequestEnd(std::shared_ptr<const CAbortToken> abort,
                       std::chrono::steady_clock::time_point deadline) override;
    long Disconnect() override;
    // The first certificate after the server asked for one replaces the handle by a
    // duplicate with a new multi handle, so the next request opens a new TLS
    // connection that offers it; false (logged), with nothing replaced, when
    // libcurl cannot make either.
    bool SetClientCert(CCertificate* certificate) override;
    [[nodiscard]] long SetGateletCookie(const std::string& value) override;
    void SetClientAuthCertNeeded() override;
    bool IsClientAuthCertNeeded() override;
    [[nodiscard]] long OnRequestHeaderRemoved() override;

    // libcurl result to transport status (the handshake error flags refine 35).
    [[nodiscard]] long mapCurlError(CURLcode code) const;
    void setCertPasswordError(bool error) { m_signer.SetCertPasswordError(error); }
    // The login name of the process's real user; empty when it cannot be found.
    static std::string getUserName();
    // libcurl's percent-encoding of the whole text; empty when encoding fails.
    std::string URIEncode(const std::string& text);

    // libcurl callbacks (user pointer: the transport). A delivery that cannot be
    // kept stops the transfer.
    static size_t CurlDataCB(char* data, size_t size, size_t count, void* object) noexcept;
    static size_t CurlHeaderCB(char* data, size_t size, size_t count, void* object) noexcept;
    static CURLcode SslCtxFun(CURL* curl, void* sslContext, void* object) noexcept;
    static int transport_curl_static_callback(CURL* curl, curl_infotype kind, char* text, size_t size,
                                              void* object) noexcept;

    // OpenSSL callbacks.
    static int PeerCertVerifyCB(X509_STORE_CTX* storeContext, void* object) noexcept;
    static int ClientCertRequestCB(SSL* ssl, X509** certificate, EVP_PKEY** key) noexcept;
    static int EVPSignInitCB(EVP_PKEY_CTX* keyContext) noexcept;
    static int EVPSignCB(EVP_PKEY_CTX* keyContext, unsigned char* signature, size_t* signatureLength,
                         const unsigned char* digest, size_t digestLength) noexcept;

private:
    struct CurlDeleter
    {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    struct SlistDeleter
    {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
    using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

    // Sets one option in the constructor's tables; false (logged) when refused.
    template <typename Value> bool setConstructionOption(CURLoption option, Value value, char importance);
    // The constructor's options before and after the defaults.
    bool setHandleOptions();
    bool setTraceOptions();
    // Logs a refused option of a setter; true when refused.
    bool refused(CURLcode code, const char* function, unsigned line);

    // The body limit of the current transfer: a download's while a file sink is open.
    std::uint32_t bodyLimit() const;
    bool throughProxy() const;
    void clearLocalTransferBuffers();
    void clearResponseHeaderList();
    // Joins the header lines into the raw text and parses it; code receives the status.
    [[nodiscard]] long setResponseHeaders(std::string& code);
    // Joins the body chunks into the body, or writes them to the download sink.
    [[nodiscard]] long setResponseData();

    // The steps of SendRequest: the body (a GET's query goes into the URL, which
    // renames tag), the time-outs of a client-certificate login, the cookie and
    // the Expect header.
    [[nodiscard]] long prepareBody(std::string& tag);
    [[nodiscard]] long raiseClientCertTimeouts();
    [[nodiscard]] long prepareHeaders(const std::string& tag);
    // Turns the transfer's outcome into the response and the request's status.
    [[nodiscard]] long takeOutcome(const CCurlExchange::Outcome& outcome, const std::string& tag);
    // The proxy's refusal of the tunnel (a non-2xx CONNECT reply).
    [[nodiscard]] long takeProxyRefusal(long connectCode, const std::string& tag);

    CurlHandle m_pCurl;
    std::string m_url;
    std::string m_userAgent;
    bool m_clientAuthCertNeeded = false;
    Slist m_headerList;
    int m_connectTimeoutCopy = 8;
    std::string m_gateletCookie;
    CClientCertSigner m_signer;
    CCurlExchange m_exchange;
};

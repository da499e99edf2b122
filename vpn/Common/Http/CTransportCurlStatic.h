#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Common/Http/CTransport.h"

// CTransport on one libcurl easy handle. libcurl's own peer checks are off: every
// TLS connection gets its protocol range, suites and signature algorithms from
// SslCtxFun, the server certificate is judged by PeerCertVerifyCB through the
// certificate helper, and a client certificate is offered by ClientCertRequestCB
// with its private-key operations done by the certificate (EVPSignInitCB,
// EVPSignCB put in place of OpenSSL's RSA or EC sign operation). Redirects are not
// followed; HTTP status 400 and above ends a transfer as an error. Every TLS
// connection is TLS 1.2 or 1.3. A body is counted as it arrives, decoded, and a
// transfer whose body passes its limit (CTransport::sm_maxResponseBytes, or
// sm_maxDownloadBytes into a file sink) is stopped from the write callback.
//
// Usable once construction gave status 0. One thread at a time; libcurl's and
// OpenSSL's callbacks run on that thread inside SendRequest. The signing method is
// process-wide: one handshake with a client certificate at a time.
//
// libcurl's process-wide memory functions are set at start-up by the engine
// (CurlMemory.h). Nothing here logs header lines, bodies or a URL's query.
class CTransportCurlStatic : public CTransport
{
public:
    // status 0, CTRANSPORT_ERROR_INIT without a handle, CTRANSPORT_ERROR_CONFIG when
    // libcurl refuses an option, or the failure of the defaults or the policy.
    explicit CTransportCurlStatic(long& status);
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
    long Disconnect() override;
    // The first certificate after the server asked for one replaces the handle by a
    // duplicate, so the next request opens a new TLS connection that offers it.
    bool SetClientCert(CCertificate* certificate) override;
    [[nodiscard]] long SetGateletCookie(const std::string& value) override;
    void SetClientAuthCertNeeded() override;
    bool IsClientAuthCertNeeded() override;
    [[nodiscard]] long OnRequestHeaderRemoved() override;

    // libcurl result to transport status (the handshake error flags refine 35).
    [[nodiscard]] long mapCurlError(CURLcode code) const;
    void setCertPasswordError(bool error) { m_certPasswordError = error; }
    // The login name of the process's real user; empty when it cannot be found.
    static std::string getUserName();
    // libcurl's percent-encoding of the whole text; empty when encoding fails.
    std::string URIEncode(const std::string& text);

    // libcurl callbacks (user pointer: the transport). None lets an exception out:
    // a delivery that cannot be kept stops the transfer.
    static size_t CurlDataCB(char* data, size_t size, size_t count, void* object);
    static size_t CurlHeaderCB(char* data, size_t size, size_t count, void* object);
    static CURLcode SslCtxFun(CURL* curl, void* sslContext, void* object);
    static int transport_curl_static_callback(CURL* curl, curl_infotype kind, char* text, size_t size, void* object);

    // OpenSSL callbacks.
    static int PeerCertVerifyCB(X509_STORE_CTX* storeContext, void* object);
    static int ClientCertRequestCB(SSL* ssl, X509** certificate, EVP_PKEY** key);
    static int EVPSignInitCB(EVP_PKEY_CTX* keyContext);
    static int EVPSignCB(EVP_PKEY_CTX* keyContext, unsigned char* signature, size_t* signatureLength,
                         const unsigned char* digest, size_t digestLength);

    static constexpr unsigned int sm_uiMaxRetries = 3;
    static constexpr unsigned int sm_uiTotalRetryTime = 24000;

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
    using Chunk = std::vector<unsigned char>;

    // Sets one option in the constructor's table; false (logged) when refused.
    template <typename Value> bool setConstructionOption(CURLoption option, Value value, char importance);
    // Logs a refused option of a setter; true when refused.
    bool refused(CURLcode code, const char* function, unsigned line);

    // Drops what the previous transfer collected (body chunks wiped) and its body count.
    void clearLocalTransferBuffers();
    // The body limit of the current transfer: a download's while a file sink is open.
    std::uint32_t bodyLimit() const;
    // Keeps one body delivery, in the last chunk while it has room; false when the
    // body would pass its limit or the memory cannot be had.
    bool keepBodyBytes(const char* data, std::size_t length);
    void clearResponseHeaderList();
    // Joins the header lines into the raw text and parses it; code receives the status.
    [[nodiscard]] long setResponseHeaders(std::string& code);
    // Joins the body chunks into the body, or writes them to the download sink.
    [[nodiscard]] long setResponseData();
    // Runs the transfer with the bounded retry; stores the last libcurl result.
    [[nodiscard]] long performWithRetry(const std::string& tag, CURLcode& result);
    // Turns the last transfer's outcome into the request's status.
    [[nodiscard]] long takeOutcome(CURLcode result, const std::string& tag);
    // The proxy's refusal of the tunnel (a non-2xx CONNECT reply).
    [[nodiscard]] long takeProxyRefusal(long connectCode, const std::string& tag);
    void wipePostBody();
    // The client certificate's signature algorithms for the context (empty when it
    // has none) and its TLS 1.3 capability and RSA digest form into the members.
    void readClientSignCapabilities(std::string& clientSignatureAlgorithms);
    // Removes and frees the process-wide signing method and clears the saved
    // default operations.
    static void removeSigningMethod();

    CurlHandle m_pCurl;
    std::string m_url;
    std::string m_userAgent;
    std::vector<char> m_postBody;
    bool m_certPasswordError = false;
    bool m_signHashError = false;
    bool m_clientAuthCertNeeded = false;
    bool m_tls13Signing = true;
    unsigned int m_retriesLeft = sm_uiMaxRetries;
    Slist m_headerList;
    Slist m_resolveList;
    std::list<Chunk> m_headerChunks;
    std::list<Chunk> m_bodyChunks;
    std::size_t m_bodyBytes = 0;
    // The transfer was stopped because its body passed the limit.
    bool m_bodyTooLarge = false;
    int m_connectTimeoutCopy = 8;
    long m_storedCertError = 0;
    std::string m_gateletCookie;
    int m_rsaDigestFormat = 0;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};

    static int sm_iSSLCTX_idx;
    static int sm_iRSA_KEY_idx;
    static int sm_iEC_KEY_idx;
    static EVP_PKEY_METHOD* sm_pPKeyMethod;
};

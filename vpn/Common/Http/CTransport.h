#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <list>
#include <memory>
#include <string>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/CHttpHeaderResponse.h"
#include "Common/Http/ITransportCB.h"
#include "Common/Http/ITransportSettings.h"

class CAbortToken;
class CCertificate;
class ProxyIfc;

// The HTTP client over which the gateway conversation sends every request of a
// connection attempt. It holds the state of the next request (peer URL, time-outs,
// user agent, HTTP version, headers, body, GET or POST, proxy, client certificate,
// certificate pins) and the result of the last one (parsed response header, body,
// server-certificate thumbprint and confirm reasons), and the helpers every
// implementation shares. Every request goes over TLS (GetPeerURL).
//
// Time-outs are in seconds. Status codes are of the CTRANSPORT family
// (StatusCodes.h). The client's settings (local policy, always-on, the
// authentication time-out) come from the ITransportSettings its owner hands it.
// One thread at a time: its owner's. Another thread ends a request under way only
// by aborting the token the requests ask (SetRequestEnd), never by a call here.
//
// Calling order of the conversation: construct (the implementation sets the
// defaults and the initialized flag), set the callback and user agent, add the
// persistent headers, SetProxy when it picks a proxy. Per request: SetPeerURL
// (kept as origin); for a direct connection SetPeerAddress and SetNoProxy;
// SetUseHttpGet; SetReceiveTimeout; SetRequestString; SetClientCert; the per-request
// headers; SendRequest; then read the results and take back one-shot headers with
// RemoveLastFromRequestHeader.
class CTransport
{
public:
    // The response body: a pointer and its length.
    struct ResponseData
    {
        unsigned char* data = nullptr;
        std::uint32_t length = 0;
    };

    // The most bytes a response body may hold, counted as the implementation receives
    // it (decoded): a reply, and a download while a file sink is open. Far above any
    // real gateway reply or module, low enough that no peer can exhaust the client's
    // memory; a longer body stops the transfer and fails the request with
    // CTRANSPORT_ERROR_INSUFFICIENT_BUFFER.
    static constexpr std::uint32_t sm_maxResponseBytes = 16 * 1024 * 1024;
    static constexpr std::uint32_t sm_maxDownloadBytes = 128 * 1024 * 1024;

    // settings may be null: then there is no policy to read and always-on is off.
    explicit CTransport(std::unique_ptr<ITransportSettings> settings = nullptr);
    virtual ~CTransport();
    CTransport(const CTransport&) = delete;
    CTransport& operator=(const CTransport&) = delete;

    // CTRANSPORT_ERROR_BAD_PARAMETER for an empty text; otherwise parses it into the
    // peer URL and, when keepAsOrigin, into the origin URL too.
    [[nodiscard]] virtual long SetPeerURL(const std::string& url, bool keepAsOrigin);
    // An address resolved in advance for the peer's host; the zero address means none.
    virtual void SetPeerAddress(const CIPAddr& address);
    [[nodiscard]] virtual long SetConnectTimeout(const int& seconds);
    [[nodiscard]] virtual long SetReceiveTimeout(const int& seconds);
    [[nodiscard]] virtual long SetSendTimeout(const int& seconds);
    [[nodiscard]] virtual long SetHttpUserAgent(const std::string& userAgent);
    // The body of a POST, or the query of a GET; the old text is zero-filled.
    [[nodiscard]] virtual long SetRequestString(const std::string& request);
    [[nodiscard]] virtual long SetUseHttpGet(bool useGet);
    // The empty text lets the implementation choose.
    [[nodiscard]] virtual long SetHttpVersion(const std::string& version);
    // Appends "name: value" with the persistent flag.
    [[nodiscard]] virtual long AddRequestHeader(const std::string& name, const std::string& value, bool persistent);
    // Removes every non-persistent entry beginning with "name: " (byte-exact); when
    // one went, returns OnRequestHeaderRemoved's result, else 0.
    [[nodiscard]] virtual long RemoveRequestHeader(const std::string& name);
    [[nodiscard]] virtual long ReplaceRequestHeader(const std::string& name, const std::string& value);
    // Aims the request at the peer address while Host keeps the name (see the source).
    [[nodiscard]] virtual long PreparePeerUrlAndHeaderForRequest();
    // Removes the last non-persistent entry beginning with "name: ".
    [[nodiscard]] virtual long RemoveLastFromRequestHeader(const std::string& name);
    // Keeps a copy of the record (null drops it).
    [[nodiscard]] virtual long SetProxy(const ProxyIfc* proxy);
    // Marks a held proxy record PROXY_TYPE_DIRECT.
    [[nodiscard]] virtual long SetNoProxy();
    // Appends "name:" (no value): the implementation then sends no header of that
    // name that it would add by itself.
    [[nodiscard]] virtual long clearRequestHeader(const std::string& name, bool persistent);
    [[nodiscard]] virtual long SetGroupURLCookie(const std::string& cookie);
    // Sends the prepared request and collects the response.
    [[nodiscard]] virtual long SendRequest() = 0;
    // What ends every later request besides its time-outs, until the next call.
    // Once abort (null: none) is aborted, on any thread, the request under way
    // ends at once with CTRANSPORT_ERROR_USER_CANCELED, without a retry, and every
    // later one before it contacts anyone. At deadline (time_point::max(): none)
    // the request under way, connection set-up and retries included, ends with
    // CTRANSPORT_ERROR_TIMEOUT, and so does every later one.
    virtual void SetRequestEnd(std::shared_ptr<const CAbortToken> abort,
                               std::chrono::steady_clock::time_point deadline) = 0;
    virtual bool IsInternetConnected();
    virtual long Disconnect() = 0;
    // Not owned; null for none.
    virtual bool SetClientCert(CCertificate* certificate);
    // "gatelet=" followed by the value becomes the cookie of later requests.
    [[nodiscard]] virtual long SetGateletCookie(const std::string& value) = 0;
    virtual void SetClientAuthCertNeeded();
    virtual bool IsClientAuthCertNeeded();
    virtual bool GetUserCertSelectPrompt();
    virtual void SetUserCertSelectPrompt(bool prompt);
    // CTRANSPORT_ERROR_NOT_IMPLEMENTED.
    [[nodiscard]] virtual long PopulateDNSCache(const std::string& host, std::uint16_t port, const CIPAddr& address);
    // Lets the implementation rebuild its own copy of the header list.
    [[nodiscard]] virtual long OnRequestHeaderRemoved() = 0;

    // A fresh snapshot of the local policy from the settings;
    // PREFERENCEMGR_ERROR_NO_INSTANCE without a preference manager (or without
    // settings), the reading's failure otherwise (snapshot kept).
    [[nodiscard]] long InitializePolicyInfo();
    // Connect 8, receive 30, send 8 through the virtual setters.
    [[nodiscard]] long setDefaultTimeouts();
    void setInitialized() { m_initialized = true; }
    void resetInitialized() { m_initialized = false; }
    bool isInitialized() const { return m_initialized; }
    void CachePeerURLAsOrigURL() { m_origURL = m_peerURL; }

    // The peer URL with the TLS scheme, whatever scheme it was given with.
    std::string GetPeerURL() const;
    std::string GetHost() const { return m_peerURL.getHost(); }
    std::string GetLocation() const { return m_peerURL.getPath(); }
    std::string GetOrigHost() const { return m_origURL.getHost(); }
    int GetConnectTimeout() const { return m_connectTimeout; }
    int GetReceiveTimeout() const { return m_receiveTimeout; }
    int GetSendTimeout() const { return m_sendTimeout; }
    const std::string& GetHttpUserAgent() const { return m_userAgent; }
    const std::string& GetHttpVersion() const { return m_httpVersion; }
    const std::string& GetRequestString() const { return m_requestString; }
    bool GetUseHttpGet() const { return m_useGet; }
    const CIPAddr& GetPeerAddress() const { return m_peerAddress; }
    const ProxyIfc* GetProxy() const { return m_pProxy.get(); }

    CHttpHeaderResponse& GetResponseHeader() { return m_responseHeader; }
    const std::string& GetRawResponseHeader() const { return m_rawResponseHeader; }
    // The body of the last reply; the transport owns it until the next reply,
    // clearResponseData or its end (a caller that keeps a PKCS#12 body copies it).
    const ResponseData& GetResponseData() const { return m_responseData; }

    CCertificate* GetClientCert() const { return m_pClientCert; }
    void ClearClientCert() { m_pClientCert = nullptr; }
    std::uint32_t getCertConfirmReasons() const { return m_certConfirmReasons; }
    void setCertConfirmReasons(std::uint32_t reasons) { m_certConfirmReasons = reasons; }
    std::string& GetPeerCertThumbprint() { return m_peerCertThumbprint; }
    // The peer certificate of the last verification (CServerCertCheck); the next one
    // replaces it.
    void setServerCertificate(std::unique_ptr<CCertificate> certificate);
    void SetCertificatePins(const std::list<std::string>& pins) { m_certificatePins = pins; }
    const std::list<std::string>& GetCertificatePins() const { return m_certificatePins; }
    void SetTransportCB(ITransportCB* callback) { m_pTransportCB = callback; }
    ITransportCB* GetTransportCB() const { return m_pTransportCB; }
    // The local-policy snapshot of the last InitializePolicyInfo.
    const ITransportSettings::ServerCertPolicy& GetServerCertPolicy() const { return m_policy; }

    // False while a sink is open; otherwise opens the path for binary writing
    // (truncated) and returns whether it opened. While open, bodies go to the file.
    bool SetFileDownloader(const std::string& path);
    void CloseFileDownloader();
    bool IsFileDownloaderOpen() const { return m_downloadSink.is_open(); }

    // Clears the response header, its raw text and the body (zero-filled and released).
    void clearResponseBuffers();
    // Zero-fills and releases the body alone, once a caller has taken what it needs.
    virtual void clearResponseData();
    void clearRequestBuffers() {}

    // True only when both AutomaticVPNPolicy and AlwaysOn are enabled (asked of the settings).
    bool IsAlwaysOnEnabled() const;
    // "NTLM" when offered by the last 407, else "Basic", else empty.
    std::string PickProxyAuthScheme() const;
    // Maps a certificate-subsystem code to a transport code (logged).
    [[nodiscard]] long TranslateCertificateErrors(long status) const;

protected:
    // One request header entry: its text and whether it stays across requests.
    struct RequestHeader
    {
        std::string text;
        bool persistent;
    };

    const std::list<RequestHeader>& GetRequestHeaders() const { return m_requestHeaders; }
    // Replaces the body (the old one zero-filled).
    void setResponseBody(std::unique_ptr<unsigned char[]> body, std::uint32_t length);
    std::string& rawResponseHeader() { return m_rawResponseHeader; }
    std::ofstream& downloadSink() { return m_downloadSink; }
    ProxyIfc* proxy() { return m_pProxy.get(); }
    const URL& origURL() const { return m_origURL; }
    ITransportSettings* settings() const { return m_pSettings.get(); }

private:
    // Removes the entries that match, from the front (all) or the back (the last).
    long removeHeaders(const std::string& name, bool lastOnly);

    URL m_peerURL;
    URL m_origURL;
    CIPAddr m_peerAddress;
    int m_connectTimeout = 0;
    int m_receiveTimeout = 0;
    int m_sendTimeout = 0;
    std::uint32_t m_certConfirmReasons = 0;
    std::string m_userAgent;
    std::string m_requestString;
    std::string m_httpVersion;
    bool m_initialized = false;
    bool m_useGet = false;
    std::unique_ptr<ITransportSettings> m_pSettings;
    ITransportSettings::ServerCertPolicy m_policy;
    CHttpHeaderResponse m_responseHeader;
    std::string m_rawResponseHeader;
    // The body's owner; m_responseData shows it.
    std::unique_ptr<unsigned char[]> m_responseBody;
    ResponseData m_responseData;
    std::unique_ptr<CCertificate> m_pServerCert;
    CCertificate* m_pClientCert = nullptr;
    std::string m_peerCertThumbprint;
    std::ofstream m_downloadSink;
    std::list<RequestHeader> m_requestHeaders;
    std::unique_ptr<ProxyIfc> m_pProxy;
    ITransportCB* m_pTransportCB = nullptr;
    std::list<std::string> m_certificatePins;
};

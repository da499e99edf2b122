#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IConnectIfc.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Proxy/CPublicProxies.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"

class CHttpHeaderResponse;
class CTransport;
class IConnectIfcCB;
class URL;

// The HTTPS conversation of one connection attempt with the secure gateway (the
// implementation of IConnectIfc, living with the HTTP stack). It owns one HTTP
// transport, prepares it from the attempt's ConnectIfcData, sends
// the first request of the attempt (connect) and every later one (send), follows
// the gateway's redirects itself (up to ten, always over HTTPS), reads the
// session, configuration and group cookies, logs out, and leaves the outcome of
// every operation in the attempt: a ResponseType and a last error (the user text
// of TranslateStatusCode and the status code). The connection manager reads the
// classification rather than the returned status alone.
//
// Requests are either an XML POST of the aggregate-authentication document (the
// attempt's marker is set; the "X-Aggregate-Auth" header goes exactly once with
// every such POST, and the body as "text/xml") or the older form dialogue. A
// request that carries a body is always a POST: credentials never travel in a URL
// query, and a redirect that turns the request into a GET drops its body (the
// answers go as a POST body with the next send).
//
// Only the connection manager's thread enters. The state moves idle -> connected
// (after the first successful connect) -> authenticated (session and configuration
// cookies received, or set by the connection manager).
class ConnectIfc : public IConnectIfc
{
public:
    // The cookie prefixes by CookieType: "gatelet=", "gateletc=", "ClientCertAuthFailed".
    static const char* const sm_cookieStrs[3];
    // Redirects one request follows at most.
    static constexpr unsigned kMaxRedirects = 10;
    // The Content-Type of every aggregate-authentication POST.
    static const char* const kXmlContentType;

    // Makes the transport (a CTransportCurlStatic) with the user agent and the
    // persistent "X-Quilvane-Version" header; result is non-zero when the object is
    // unusable. cb (may be null) answers the transport's certificate questions and
    // the redirect and captive-portal callbacks. The protocol is not kept.
    ConnectIfc(long& result, ConnectProtocolType protocol, IConnectIfcCB* cb);
    ~ConnectIfc() override;
    ConnectIfc(const ConnectIfc&) = delete;
    ConnectIfc& operator=(const ConnectIfc&) = delete;

    // Public for the connection manager, which also marks the conversation
    // authenticated when authentication finished elsewhere.
    ConnectIfcState m_eState = IFC_STATE_IDLE;
    // Gateway policy forbids further HTTP(S) requests (see setHttpNotAllowed).
    bool m_bHttpNotAllowed = false;

    // --- Requests ---------------------------------------------------------------------

    // The first request of an attempt and its redirects. CONNECTIFC_ERROR_ALREADY_CONNECTED
    // unless idle. Without a proxy in the attempt the public-proxy list is walked
    // (when built), falling back to a direct connection. A reply that is not a secure
    // gateway's fails an SSL attempt with CTRANSPORT_ERROR_NON_VAREK_GATEWAY.
    [[nodiscard]] long connect(ConnectIfcData& data) override;
    // Every later request of the authentication exchange.
    // CONNECTIFC_ERROR_NOT_CONNECTED before a successful connect.
    [[nodiscard]] long send(ConnectIfcData& data) override;
    // The logout GET of the gateway session (configuration cookie) and, when the
    // gateway answers with a redirect, one more GET to its Location without the
    // cookie, under the checks of every redirect.
    [[nodiscard]] long requestLogout(ConnectIfcData& data) override;

    // --- Pieces of the requests --------------------------------------------------------

    // The persistent "X-Quilvane-Version: 1".
    [[nodiscard]] long AddPersistentHeaders();
    // Points the transport at the attempt: URL (also as original URL), pinned
    // address, group cookie, certificate prompt flag, client certificate;
    // receiveTimeoutSeconds becomes 30 or, before authentication, the
    // AuthenticationTimeout preference when it lies from 10 to 120 (PREFERENCEMGR_ERROR_NO_INSTANCE without a
    // preference manager).
    [[nodiscard]] long initTransportData(ConnectIfcData& data, unsigned& receiveTimeoutSeconds);
    // GET (form dialogue; the marker is emptied) or XML POST of the attempt's
    // aggregate-authentication document (the marker becomes "1").
    [[nodiscard]] long changeHttpRequestType(ConnectIfcData& data, bool useGet);
    // The one request primitive: URL, pinned address for a direct connection,
    // method, time-out, body, client certificate, STRAP headers, send; the server
    // certificate's thumbprint is kept in the attempt. A non-empty body is POSTed.
    [[nodiscard]] long sendRequest(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds,
                                   bool useClientCert, bool useGet, const std::string& body);
    // The aggregate-authentication document when the marker is set and a document is
    // held, else the credentials as "name=value" pairs joined by separator (URI-encoded
    // when encode is non-zero).
    std::string getRequestString(ConnectIfcData& data, const char* separator, int encode);
    std::string getRequestStringFromCredentials(ConnectIfcData& data, const char* separator, int encode);
    // The marker from the reply's "X-Aggregate-Auth" field; with two or more fields
    // the marker is emptied and message 3018 logged.
    static void SetAggregateAuthFlag(ConnectIfcData& data, const CHttpHeaderResponse& reply);
    // text/html, text/xml, text/plain replies are read as XML; a PKCS#12 reply body
    // becomes the attempt's reply blob.
    void convertContentTypeToXML(ConnectIfcData& data);
    // Drops the transport when notAllowed: every later request then fails with
    // CONNECTIFC_ERROR_NOT_INITIALIZED.
    void setHttpNotAllowed(bool notAllowed) override;
    bool isHttpNotAllowed() const override { return m_bHttpNotAllowed; }
    ConnectIfcState getState() const override { return m_eState; }
    void setState(ConnectIfcState state) override { m_eState = state; }

    // The package base URL: from the aggregate-authentication configuration when the
    // marker is set, else from the configuration cookie ("bu" and, with addSlot,
    // "iu" plus slotOffset). Always https; empty text of an empty URL without host.
    std::string getBaseURL(ConnectIfcData& data, int slotOffset, bool addSlot);
    std::string getBaseURLFromAggConfig(ConnectIfcData& data) override;
    std::string getBaseURLFromCfgCookie(ConnectIfcData& data, int slotOffset, bool addSlot);

    static void TrimWhiteSpace(std::string& text);
    static void TrimSlashes(std::string& text);

    // --- Redirects and cookies -----------------------------------------------------------

    // True when the transport's current reply sets the cookie with a non-empty
    // value (the last one wins); value receives it.
    bool getCookie(CookieType type, std::string& value);
    bool hasCookie(CookieType type);
    // Follows the redirects of the reply the transport holds. A Location that is
    // plain "http://" is a captive portal (CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT);
    // another host is announced to the agent through the callback and its
    // certificate judged afresh; CONNECTIFC_ERROR_HTTP_MAX_REDIRS_EXCEEDED once ten
    // redirects were followed, whatever the tenth target answered. A Location that
    // is no well-formed URL (a host with user information or a fragment, such as
    // "https://user@host/") is refused with CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED.
    [[nodiscard]] long handleRedirects(ConnectIfcData& data);

    // --- Texts, STRAP headers, the agent's answer ----------------------------------------

    // Replaces the STRAP headers with the non-empty keys; an empty key leaves an
    // earlier header in place.
    void populateStrapHeader(const std::string& pubKey, const std::string& dhPubKey);
    // Takes the agent's answer to the connect notice into the attempt: STRAP keys,
    // proxy hints, and either the gateway addresses or the stop reason's response
    // type and text (CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT). With
    // proxyInfoPresent and a proxy list, the public-proxy list of the first request
    // is built from it (the conversation holds that singleton until the next answer).
    [[nodiscard]] long processNotifyAgentConnectResponse(
        bool connectAllowed, CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason, const std::string& primaryAddress,
        const std::string& secondaryAddress, const std::string& proxyList, const std::string& strapPubKey,
        const std::string& strapDHPubKey, bool proxyRequired, bool proxyMaybeRequired, bool proxyInfoPresent,
        ConnectIfcData& data) override;

    // --- Posture and package downloads (ConnectIfcPosture.cpp) ------------------------

    // The token poll's limits in milliseconds by the posture library's state (reset,
    // running, finished), and without the library interface (index 3).
    static const std::array<std::uint64_t, 4> sm_NimbrelApiStateTimeoutValues;

    // The posture token check that connect and send run while the attempt holds a
    // posture token: polls the gateway's wait page with the token as a cookie until
    // the gateway answers with a redirect (the token is valid), the posture event
    // fires, or the limit of the library's state passes
    // (CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID). While the library scans and no
    // prompt was shown yet it returns 0 at once: the prompts come first.
    [[nodiscard]] long checkNimbrelTokenValidity(ConnectIfcData& data) override;
    bool isWaitingForNimbrelToken() const override;
    // Posts the attempt's credentials to the gateway's posture bypass page; the
    // outcome is the response type (12 bypassed, 13 failed, 0 not attempted).
    [[nodiscard]] long doNimbrelBypass(ConnectIfcData& data) override;
    // "update.txt" beside the stub URL, and "/CACHE/nimbrelkit/paths.txt": the text
    // goes to the response string (response type 7).
    [[nodiscard]] long getNimbrelUpdateFileContent(ConnectIfcData& data) override;
    [[nodiscard]] long getNimbrelDllFileContent(ConnectIfcData& data) override;
    // The posture module at the stub URL into the destination file (response type 8).
    [[nodiscard]] long getNimbrelStub(ConnectIfcData& data) override;
    // The package's downloader script into the destination file (response type 6),
    // and its "binaries/update.txt" into the response string (response type 7).
    [[nodiscard]] long getDownloader(ConnectIfcData& data) override;
    [[nodiscard]] long getUpdateFileContent(ConnectIfcData& data) override;
    // The URL of the gateway's client package directory, found by probing the
    // numbered slots of the base URL for the platform directory; empty when none.
    std::string getPackageURL(ConnectIfcData& data);
    // The slot number in a location ending in "/N/index.html"; 0 when there is none.
    static unsigned GetPackageSlot(const std::string& location);

private:
    void initConnectIfc(long& result);
    // Hands the transport the attempt's client certificate for the TLS handshake,
    // or clears the transport's when the attempt has none.
    void offerClientCert(const ConnectIfcData& data);
    // Steps of connect before its classification.
    [[nodiscard]] long connectRequest(ConnectIfcData& data, unsigned receiveTimeout);
    // Runs the posture token check of a request; 0 when the request may go on.
    [[nodiscard]] long validatePostureToken(ConnectIfcData& data, bool connecting);
    // Sends the first request through the attempt's proxy, the public proxies or directly.
    [[nodiscard]] long sendThroughProxies(ConnectIfcData& data, unsigned receiveTimeout);
    [[nodiscard]] long sendDirect(ConnectIfcData& data, unsigned receiveTimeout, bool afterProxies);
    // The body of the attempt's next request.
    [[nodiscard]] long sendAttemptRequest(ConnectIfcData& data, unsigned receiveTimeout);
    // The success rules of connect (checkGateway: a reply without the gateway's
    // headers is refused) and send.
    [[nodiscard]] long takeReply(ConnectIfcData& data, bool checkGateway);
    // The FIPS texts of the last server certificate's confirm reasons, one per line.
    std::string fipsReasonText() const;
    [[nodiscard]] long classifyConnectFailure(ConnectIfcData& data, long code);
    [[nodiscard]] long classifySendFailure(ConnectIfcData& data, long code);
    void takeProxyAuthRequest(ConnectIfcData& data);
    // Logs a reply that does not come from a secure gateway, without cookies or secrets.
    void logNonGatewayReply();
    // The reply body, when the transport holds one in memory.
    SecureString<std::string> responseBody() const;
    // Sets the Content-Type of the next request: the XML type for an
    // aggregate-authentication POST, none (the transport's default) otherwise.
    void setBodyContentType(bool xmlPost);
    // The checks and preparation of one redirect target: captive portal, the
    // Location applied to the current peer URL, and a host change (certificate
    // forgotten, agent asked, address pinned). target receives the https URL.
    [[nodiscard]] long prepareRedirectTarget(const std::string& location, URL& target, bool& hostChanged);
    [[nodiscard]] long moveToHost(ConnectIfcData& data, const std::string& host);
    // The attempt's group cookie from the current reply (the last "tg=0" cookie).
    void storeGroupCookie(ConnectIfcData& data);
    // The address the transport connects to: the primary or the secondary one.
    static const CIPAddr& selectedAddress(const ConnectIfcData& data);
    static bool isDirect(const ConnectIfcData& data);
    static bool isAggAuthDocument(const ConnectIfcData& data, const std::string& body);

    // Pieces of the posture and package requests.
    static std::size_t waitIndexOf(ConnectIfcData::NimbrelApiStateType state);
    [[nodiscard]] long prepareTokenPoll(ConnectIfcData& data);
    [[nodiscard]] long pollNimbrelToken(ConnectIfcData& data, std::size_t waitIndex);
    // Points the transport back at the attempt's host when it moved elsewhere.
    [[nodiscard]] long pointAtAttempt(ConnectIfcData& data);
    // A GET with the posture cookie whose text reply goes to the response string.
    [[nodiscard]] long fetchPostureText(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds);
    void takeTextBody(ConnectIfcData& data);
    // A GET whose reply body goes to the attempt's destination file.
    [[nodiscard]] long fetchFile(ConnectIfcData& data, const std::string& url);
    [[nodiscard]] long checkPackageRequest(ConnectIfcData& data, bool needsDestination);
    [[nodiscard]] long preparePackageProbe(ConnectIfcData& data);
    [[nodiscard]] long probePackageSlots(ConnectIfcData& data, std::string& result);

    // Builds the public-proxy singleton from the agent's proxy list.
    [[nodiscard]] long buildPublicProxies(const std::string& proxyList);

    std::unique_ptr<CTransport> m_pTransport;
    IConnectIfcCB* m_pConnectIfcCB;
    CPublicProxies::PrivateInstance m_pPublicProxies;
    // How many of the version and marker headers the token poll added (0 to 2).
    int m_tokenPollHeaders = 0;
    // Read by the posture library's callback thread.
    std::atomic<bool> m_waitingForNimbrelToken{false};
};

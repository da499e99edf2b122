#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IConnectIfc.h"
#include "Common/Foundation/Utility/SecureString.h"

class CAbortToken;
class CHttpHeaderResponse;
class CIPAddr;
class CTransport;
class IConnectIfcCB;

// The HTTP transport of one gateway conversation and the request primitives every
// step of it shares: the persistent and STRAP headers, the request kind (GET, or an
// XML POST of the aggregate-authentication document with its "X-Aggregate-Auth"
// header once and its Content-Type), preparing the transport from the attempt, the
// one request primitive, and what the current reply holds (cookies, body, content
// type). A request that carries a body is always a POST: credentials never travel in
// a URL query. Without a transport every request fails with
// CONNECTIFC_ERROR_NOT_INITIALIZED. One thread at a time, the one that drives the
// conversation (see ConnectIfc); a cancel on another thread reaches the requests
// only through the abort token they ask, which it aborts.
class ConversationTransport
{
public:
    // The cookie prefixes by CookieType: "gatelet=", "gateletc=", "ClientCertAuthFailed".
    static const char* const sm_cookieStrs[3];
    // The Content-Type of every aggregate-authentication POST.
    static const char* const kXmlContentType;

    ConversationTransport();
    ~ConversationTransport();
    ConversationTransport(const ConversationTransport&) = delete;
    ConversationTransport& operator=(const ConversationTransport&) = delete;

    // Makes the transport (a CTransportCurlStatic with the client's settings), with
    // cb (may be null) answering its certificate questions, the user agent and the
    // persistent headers; result is non-zero when there is none to use.
    void initConnectIfc(long& result, IConnectIfcCB* cb);
    // The transport, or null when it could not be made or was dropped.
    CTransport* get() const { return m_pTransport.get(); }
    CTransport* operator->() const { return m_pTransport.get(); }
    explicit operator bool() const { return m_pTransport != nullptr; }
    // No transport any more: every later request fails.
    void Drop();

    // What ends the requests from now on (CTransport::SetRequestEnd): the abort
    // token they and the pauses between them ask, and a deadline for all of them
    // (time_point::max(): none). Until it is called, a token that nothing aborts.
    void setRequestEnd(std::shared_ptr<const CAbortToken> abort, std::chrono::steady_clock::time_point deadline);
    // The abort token the requests ask now.
    const std::shared_ptr<const CAbortToken>& abortToken() const { return m_pAbort; }
    // Waits time between two requests, or less: 0 once time passed,
    // CTRANSPORT_ERROR_USER_CANCELED once the token is aborted (before the pause or
    // during it), CTRANSPORT_ERROR_TIMEOUT when the deadline comes first.
    [[nodiscard]] long pause(std::chrono::milliseconds time) const;

    // The persistent "X-Quilvane-Version: 1".
    [[nodiscard]] long AddPersistentHeaders();
    // Points the transport at the attempt: URL (also as original URL), pinned
    // address, group cookie, certificate prompt flag, client certificate;
    // receiveTimeoutSeconds becomes 30 or, unless authenticated, the
    // AuthenticationTimeout preference when it lies from 10 to 120
    // (PREFERENCEMGR_ERROR_NO_INSTANCE without a preference manager).
    [[nodiscard]] long initTransportData(ConnectIfcData& data, unsigned& receiveTimeoutSeconds, bool authenticated);
    // GET (form dialogue; the marker is emptied) or XML POST of the attempt's
    // aggregate-authentication document (the marker becomes "1").
    [[nodiscard]] long changeHttpRequestType(ConnectIfcData& data, bool useGet);
    // The one request primitive: URL, pinned address for a direct connection,
    // method, time-out, body, client certificate, STRAP headers, send; the server
    // certificate's thumbprint is kept in the attempt. A non-empty body is POSTed.
    [[nodiscard]] long sendRequest(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds,
                                   bool useClientCert, bool useGet, const std::string& body);
    // The attempt's next request to its URL with its body (wiped once handed over).
    [[nodiscard]] long sendAttemptRequest(ConnectIfcData& data, unsigned receiveTimeout);
    // The body the transport holds for its requests (the user's answers, it may be),
    // wiped and emptied: a request that went, or failed, leaves it nowhere.
    void wipeRequestBody();
    // Whether the transport holds a body for its requests.
    bool holdsRequestBody() const;
    // The aggregate-authentication document when the marker is set and a document is
    // held, else the credentials as "name=value" pairs joined by separator (URI-encoded
    // when encode is non-zero).
    static std::string getRequestString(ConnectIfcData& data, const char* separator, int encode);
    static std::string getRequestStringFromCredentials(ConnectIfcData& data, const char* separator, int encode);
    // The marker from the reply's "X-Aggregate-Auth" field; with two or more fields
    // the marker is emptied and message 3018 logged.
    static void SetAggregateAuthFlag(ConnectIfcData& data, const CHttpHeaderResponse& reply);
    // Sets the Content-Type of the next request: the XML type for an
    // aggregate-authentication POST, none (the transport's default) otherwise.
    void setBodyContentType(bool xmlPost);
    // Replaces the STRAP headers with the non-empty keys; an empty key leaves an
    // earlier header in place.
    void populateStrapHeader(const std::string& pubKey, const std::string& dhPubKey);

    // True when the current reply sets the cookie with a non-empty value (the last
    // one wins); value receives it.
    bool getCookie(IConnectIfc::CookieType type, std::string& value);
    bool hasCookie(IConnectIfc::CookieType type);
    // The cookie ClientCertAuthFailed=1: the gateway wants a client certificate.
    bool clientCertAuthFailed();
    // The reply body, when the transport holds one in memory.
    SecureString<std::string> responseBody() const;
    // The same body where the transport holds it, without a copy: valid until the
    // transport's next request.
    std::string_view responseBodyView() const;
    // text/html, text/xml, text/plain replies are read as XML; a PKCS#12 reply body
    // becomes the attempt's reply blob.
    void convertContentTypeToXML(ConnectIfcData& data);
    // A text reply's body into the response string, then convertContentTypeToXML.
    void takeTextBody(ConnectIfcData& data);
    // The FIPS texts of the last server certificate's confirm reasons, one per line.
    std::string fipsReasonText() const;

    // The address the transport connects to: the primary or the secondary one.
    static const CIPAddr& selectedAddress(const ConnectIfcData& data);
    // No proxy, or a direct one.
    static bool isDirect(const ConnectIfcData& data);
    static bool isAggAuthDocument(const ConnectIfcData& data, const std::string& body);
    // Leading and then trailing blanks and carriage returns; trailing '/'.
    static void TrimWhiteSpace(std::string& text);
    static void TrimSlashes(std::string& text);

private:
    // Hands the transport the attempt's client certificate for the TLS handshake,
    // or clears the transport's when the attempt has none.
    void offerClientCert(const ConnectIfcData& data);
    // The AuthenticationTimeout preference as the receive time-out of the exchange.
    [[nodiscard]] static long authenticationTimeout(unsigned& receiveTimeoutSeconds);

    std::unique_ptr<CTransport> m_pTransport;
    std::shared_ptr<const CAbortToken> m_pAbort;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

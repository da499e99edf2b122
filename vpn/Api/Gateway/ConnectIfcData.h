#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AgentEnums.h"
#include "Api/Config/HostEnums.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/CTimeVal.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/URL.h"

class CCertificate;
class CertObj;
class ProxyIfc;

// The data of one connection attempt to a secure gateway: where it goes, what the
// gateway answered so far, the cookies and credentials it collected, its
// certificates, the posture-check and single-sign-on state, and the flags that
// the connection engine and the gateway conversation pass to each other.
//
// The connection engine owns one for its lifetime, resets it at the start of each
// attempt and hands it by reference to the gateway conversation. It is used on
// the connection engine's thread, except the fields whose accessors say "locked":
// those take the one class-wide lock sm_ConnectIfcDataLock for the single read or
// write. Secret texts (session cookie, reply body, aggregate-auth request, SSO
// session ids, credentials) are zero-filled when replaced, cleared or destroyed.
class ConnectIfcData
{
public:
    // Classification of the gateway's last answer.
    enum ResponseType : std::int32_t
    {
        RT_FAILED = 0,
        RT_CONNECTED = 1,
        RT_REQUEST_CLIENT_CERT = 2,
        RT_REQUEST_CLIENT_CERT_PIN = 3,
        RT_REQUEST_PROXY_AUTH = 4,
        RT_USER_AUTHENTICATED = 5,
        RT_DOWNLOADER_SUCCESS = 6,
        RT_UPDATE_FILE_SUCCESS = 7,
        RT_NIMBREL_STUB_SUCCESS = 8,
        RT_NIMBREL_FAILED = 9,
        RT_NIMBREL_TOKEN_VALID = 10,
        RT_NIMBREL_EVENT_FIRED = 11,
        RT_NIMBREL_BYPASS_SUCCESS = 12,
        RT_HOST_UNREACHABLE = 13,
        RT_SERVER_CERT_ERROR = 14,
        RT_SERVER_CERT_REJECTED = 18,
        RT_NOT_SUPPORTED_BY_PROFILE = 19,
        RT_DNS_RESOLUTION_FAILED = 20,
        RT_NO_SOURCE_ADDRESS = 21,
        RT_IPV6_NOT_SUPPORTED = 22,
        RT_NO_NETWORK_CONNECTIVITY = 23,
        RT_INTERNAL_ERROR = 24,
        RT_CAPTIVE_PORTAL = 25,
        RT_LOCAL_PROXY_NOT_ALLOWED = 26,
        RT_AUTH_PENDING = 27,
        RT_SSL_HANDSHAKE_FAILED = 30,
        RT_CLIENT_CERT_SIGN_FAILED = 31,
        RT_NO_AGENT_RESPONSE = 32,
        RT_CONNECT_ALREADY_PENDING = 33
    };

    // Content type of the last reply.
    enum ContentType : std::int32_t
    {
        CT_XML = 0,
        CT_HTML = 1,
        CT_PKCS12 = 2,
        CT_TEXT = 3,
        CT_UNKNOWN = 4
    };

    // Kind of the next request.
    enum Operation : std::int32_t
    {
        OP_GET = 1,
        OP_POST = 2
    };

    // State of the posture library run; 0 after reset, the engine sets the others.
    using NimbrelApiStateType = std::int32_t;

    using CredentialMap = std::map<std::string, SecureString<std::string>>;

    // "Contact your IT administrator for more assistance."
    static const char* const kDefaultNimbrelErrorText;
    // "/+VRKQE+/nimbrelkit/wait.html"
    static const char* const kDefaultNimbrelWaitUrl;

    // One lock for the fields of every instance that other threads touch.
    static CManualLock sm_ConnectIfcDataLock;

    ConnectIfcData();
    // A copy starts from the constructed state and takes the carried-over fields
    // (see the source); the proxy and the reply blob are duplicated, the client
    // certificate is shared, the posture event is not taken (the copy has none).
    ConnectIfcData(const ConnectIfcData& other);
    ConnectIfcData& operator=(const ConnectIfcData& other);
    // Empties the credentials and zero-fills every secret text.
    virtual ~ConnectIfcData();

    // Start of an attempt: resets the per-attempt fields and keeps what lives across
    // attempts (original URL, server thumbprint, client certificate, reconnect flag,
    // protocol and IKE settings, aggregate-auth marker, SSO logout URLs, ...). The
    // aggregate-auth request is zero-filled and emptied too: it can hold the password.
    void reset();

    // Gateway URL. setHost splits the text at '#': the part before the first '#' is
    // the URL, the first later part that begins with "nimbreltoken=" gives the
    // posture token. A URL part that does not parse is logged and kept as the host
    // of a URL without scheme (protocol 4). An empty text changes nothing.
    void setHost(const std::string& text);
    // As setHost, but a URL that does not parse is neither logged nor replaced.
    void setURL(const std::string& text);
    bool hasHost() const { return !m_url.getHost().empty(); }
    std::string getHost() const { return m_url.getHost(); }
    std::string getHostURL() const;
    void setPort(const std::string& port);
    bool hasPort() const { return !m_url.getPort().empty(); }
    std::string getPort() const { return m_url.getPort(); }
    // The path of the URL; a location without a leading "/" gets one, so it never
    // runs into the host or port.
    void setLocation(const std::string& location);
    std::string getLocation() const { return m_url.getPath(); }
    std::string getURL() const;
    URL::URL_PROTOCOL getURLProtocol() const { return m_url.getProtocol(); }
    const URL& getURLObject() const { return m_url; }

    void setOrigURL() { m_origUrl = m_url; }
    void setOrigURL(const std::string& text);
    std::string getOrigURL() const { return m_origUrl.getStoredURL(); }
    std::string getOrigLocation() const { return m_origUrl.getPath(); }

    const std::string& getCachedProxyString() const { return m_cachedProxyString; }
    void setCachedProxyString(const std::string& text) { m_cachedProxyString = text; }
    void clearCachedProxyString() { m_cachedProxyString.clear(); }
    bool getDetermineProxy() const { return m_bDetermineProxy; }
    void setDetermineProxy(bool determine) { m_bDetermineProxy = determine; }
    const std::string& getDestFilePath() const { return m_destFilePath; }
    void setDestFilePath(const std::string& path) { m_destFilePath = path; }

    // Takes ownership and deletes the previous proxy.
    void setProxy(ProxyIfc* proxy);
    bool hasProxy() const { return m_pProxy != nullptr; }
    ProxyIfc* getProxy() const { return m_pProxy.get(); }
    void clearProxy();

    // Stores the three; a null text empties the text and stores false as the flag
    // (which marks the text as a captive-portal message).
    void setLastError(const char* text, long code, bool captivePortal);
    const std::string& getLastErrorText() const { return m_lastErrorText; }
    long getLastErrorCode() const { return m_lastErrorCode; }
    bool getLastErrorFlag() const { return m_bLastErrorFlag; }

    void setResponseType(ResponseType type) { m_responseType = type; }
    ResponseType getResponseType() const { return m_responseType; }
    void setContentType(ContentType type) { m_contentType = type; }
    ContentType getContentType() const { return m_contentType; }

    bool hasConfigCookie() const { return !m_configCookie.empty(); }
    const std::string& getConfigCookie() const { return m_configCookie; }
    void setConfigCookie(const std::string& cookie) { m_configCookie = cookie; }
    void clearConfigCookie() { m_configCookie.clear(); }

    void setAuthCookie(const std::string& cookie) { m_authCookie = cookie; }
    bool hasAuthCookie() const { return m_authCookie.length() != 0; }
    const std::string& getAuthCookie() const { return m_authCookie; }
    void clearAuthCookie() { m_authCookie = ""; }

    void setAvailableVersion(const std::string& version) { m_availableVersion = version; }
    bool hasAvailableVersion() const { return !m_availableVersion.empty(); }
    const std::string& getAvailableVersion() const { return m_availableVersion; }
    void clearAvailableVersion() { m_availableVersion.clear(); }

    bool hasGroupURLCookie() const { return !m_groupUrlCookie.empty(); }
    const std::string& getGroupURLCookie() const { return m_groupUrlCookie; }
    void setGroupURLCookie(const std::string& cookie) { m_groupUrlCookie = cookie; }

    bool hasSsoSessionId() const { return m_ssoSessionId.length() != 0; }
    const std::string& getSsoSessionId() const { return m_ssoSessionId; }
    void setSsoSessionId(const std::string& id) { m_ssoSessionId = id; }
    void clearSsoSessionId() { m_ssoSessionId = ""; }
    bool hasSsoSessionIdBase64() const { return m_ssoSessionIdBase64.length() != 0; }
    const std::string& getSsoSessionIdBase64() const { return m_ssoSessionIdBase64; }
    void setSsoSessionIdBase64(const std::string& id) { m_ssoSessionIdBase64 = id; }
    void clearSsoSessionIdBase64() { m_ssoSessionIdBase64 = ""; }
    bool hasSsoSessionIdHash() const { return !m_ssoSessionIdHash.empty(); }
    const std::string& getSsoSessionIdHash() const { return m_ssoSessionIdHash; }
    void setSsoSessionIdHash(const std::string& hash) { m_ssoSessionIdHash = hash; }
    void clearSsoSessionIdHash() { m_ssoSessionIdHash.clear(); }
    bool hasSsoSessionIdHashBase64() const { return !m_ssoSessionIdHashBase64.empty(); }
    const std::string& getSsoSessionIdHashBase64() const { return m_ssoSessionIdHashBase64; }
    void setSsoSessionIdHashBase64(const std::string& hash) { m_ssoSessionIdHashBase64 = hash; }
    void clearSsoSessionIdHashBase64() { m_ssoSessionIdHashBase64.clear(); }

    const std::string& getSsoLoginUrl() const { return m_ssoLoginUrl; }
    void setSsoLoginUrl(const std::string& url) { m_ssoLoginUrl = url; }
    const std::string& getSsoLogoutUrl() const { return m_ssoLogoutUrl; }
    void setSsoLogoutUrl(const std::string& url) { m_ssoLogoutUrl = url; }
    const std::string& getSsoLoginFinalUrl() const { return m_ssoLoginFinalUrl; }
    void setSsoLoginFinalUrl(const std::string& url) { m_ssoLoginFinalUrl = url; }
    const std::string& getSsoLogoutFinalUrl() const { return m_ssoLogoutFinalUrl; }
    void setSsoLogoutFinalUrl(const std::string& url) { m_ssoLogoutFinalUrl = url; }
    const std::string& getSsoTokenCookieName() const { return m_ssoTokenCookieName; }
    void setSsoTokenCookieName(const std::string& name) { m_ssoTokenCookieName = name; }
    const std::string& getSsoErrorCookieName() const { return m_ssoErrorCookieName; }
    void setSsoErrorCookieName(const std::string& name) { m_ssoErrorCookieName = name; }
    const std::string& getSsoBrowserMode() const { return m_ssoBrowserMode; }
    void setSsoBrowserMode(const std::string& mode) { m_ssoBrowserMode = mode; }

    // The deadline is now plus ms; it has expired unless it lies after now.
    void setSsoAuthPollExpireTime(unsigned long ms);
    bool isSsoAuthPollTimeExpired() const;

    // Stores text up to its first NUL. While the response type is 0, a text that
    // does not begin with '<' loses its leading characters up to the first '<' (or
    // all of them), with one log line that does not show the text. A stored text is
    // replaced, never changed: a reader that shares it keeps it as it was.
    void setResponseString(std::string_view text);
    const std::string& getResponseString() const { return *m_pResponseString; }
    // The stored text, shared without a copy; it stays while a later one replaces it.
    std::shared_ptr<const SecureString<std::string>> shareResponseString() const { return m_pResponseString; }
    void clearResponseString();

    // The PKCS#12 body of the last reply; the attempt keeps its own copy.
    void setResponseBlob(const unsigned char* data, std::uint32_t length);
    const std::vector<unsigned char>& getResponseBlob() const { return m_responseBlob; }
    void clearResponseBlob();

    void setCertMatchPattern(const std::string& pattern) { m_certMatchPattern = pattern; }
    const std::string& getCertMatchPattern() const { return m_certMatchPattern; }

    void setServerCertThumbprint(const std::string& thumbprint) { m_serverCertThumbprint = thumbprint; }
    bool hasServerCertHash() const { return !m_serverCertThumbprint.empty(); }
    void clearServerCertHash() { m_serverCertThumbprint.clear(); }
    const std::string& getServerCertThumbprint() const { return m_serverCertThumbprint; }

    bool isClientCertRequested() const { return m_bClientCertRequested; }
    void setClientCertRequested(bool requested) { m_bClientCertRequested = requested; }
    bool isCertAuthFailed() const { return m_bCertAuthFailed; }
    void setCertAuthFailed(bool failed) { m_bCertAuthFailed = failed; }
    bool isMultiCertAuthFailed() const { return m_bMultiCertAuthFailed; }
    void setMultiCertAuthFailed(bool failed) { m_bMultiCertAuthFailed = failed; }

    // The attempt's client certificate: the certificate object and the store
    // certificate it wraps (cert->getClientCertificate(), null with a null cert),
    // which the gateway conversation offers in the TLS handshake. Set and cleared
    // together, so the handshake never offers another certificate than the one the
    // attempt chose. Neither is owned: both stay with their store, which outlives
    // the attempt.
    void setClientAuthCert(CertObj* cert, CCertificate* certificate)
    {
        m_pClientAuthCert = cert;
        m_pClientAuthCertificate = cert != nullptr ? certificate : nullptr;
    }
    bool hasClientAuthCert() const { return m_pClientAuthCert != nullptr; }
    CertObj* getClientAuthCert() const { return m_pClientAuthCert; }
    CCertificate* getClientAuthCertificate() const { return m_pClientAuthCertificate; }
    void clearClientAuthCert() { setClientAuthCert(nullptr, nullptr); }
    void setClientAuthCertAccepted() { m_bClientAuthCertAccepted = true; }
    void clearClientAuthCertAccepted() { m_bClientAuthCertAccepted = false; }
    bool isClientAuthCertAccepted() const { return m_bClientAuthCertAccepted; }

    void setAggAuthClientCert(CertObj* cert) { m_pAggAuthClientCert = cert; }
    bool hasAggAuthClientCert() const { return m_pAggAuthClientCert != nullptr; }
    CertObj* getAggAuthClientCert() const { return m_pAggAuthClientCert; }
    void clearAggAuthClientCert() { m_pAggAuthClientCert = nullptr; }

    // Empties the request data and zeroes the hash algorithm, the signing
    // certificate, the auth idle timeout, the accepted flag and both multi flags.
    void clearMultiClientCertRequestInfo();
    void setHashAlgorithm(std::int32_t algorithm, const std::string& name);
    std::int32_t getHashAlgorithm() const { return m_hashAlgorithm; }
    const std::string& getHashAlgorithmName() const { return m_hashAlgorithmName; }
    void setMultiCertRequestData(const std::string& data) { m_multiCertRequestData = data; }
    const std::string& getMultiCertRequestData() const { return m_multiCertRequestData; }
    // What an earlier attempt of the same request settled about certificates (a
    // tunnel-group change starts the request again): the server certificate the
    // user accepted, the client certificate chosen, whether the user is asked to
    // select one, the gateway's multiple-certificate request (its hash algorithm
    // is chosen anew), the second certificate and whether it was authenticated.
    void takeCertificateChoices(const ConnectIfcData& earlier);
    bool isMultiCertRequestSeen() const { return m_bMultiCertRequestSeen; }
    void setMultiCertRequestSeen(bool seen) { m_bMultiCertRequestSeen = seen; }
    bool isMultiCertRequired() const { return m_bMultiCertRequired; }
    void setMultiCertRequired(bool required) { m_bMultiCertRequired = required; }
    bool isMultiCertAuthenticated() const { return m_bMultiCertAuthenticated; }
    void setMultiCertAuthenticated(bool authenticated) { m_bMultiCertAuthenticated = authenticated; }

    void setUseEnrollmentCA(bool use) { m_bUseEnrollmentCA = use; }
    bool useEnrollmentCA() const { return m_bUseEnrollmentCA; }
    void setEnrollmentCAHref(const std::string& href) { m_enrollmentCAHref = href; }
    const std::string& getEnrollmentCAHref() const { return m_enrollmentCAHref; }
    bool hasEnrollmentCAHref() const { return !m_enrollmentCAHref.empty(); }

    Operation getOpcode() const { return m_operation; }
    // Stores only 1 or 2; any other value is refused (false, nothing stored).
    bool setOpcode(Operation operation);

    // A name already present keeps its value; the credentials are emptied after
    // each answer, so the next answer starts afresh.
    void addCredential(const std::string& name, const std::string& value);
    bool hasCredentials() const { return !m_credentials.empty(); }
    // Appends the names in order.
    void getCredentialNames(std::list<std::string>& names) const;
    // The value, or the empty text for a missing name.
    const std::string& getCredentialValue(const std::string& name) const;
    // Inserts every pair; names already in the target keep their values.
    void getCredentialMapCopy(CredentialMap& target) const;
    void clearCredentialsMap() { m_credentials.clear(); }
    static void clearCredentialsMap(CredentialMap& map) { map.clear(); }

    // Posture values.
    bool hasNimbrelData() const;
    bool hasNimbrelToken() const { return !m_nimbrelToken.empty(); }
    const std::string& getNimbrelToken() const { return m_nimbrelToken; }
    void setNimbrelToken(const std::string& token) { m_nimbrelToken = token; }
    const std::string& getNimbrelTicket() const { return m_nimbrelTicket; }
    void setNimbrelTicket(const std::string& ticket) { m_nimbrelTicket = ticket; }
    const std::string& getNimbrelStubUrl() const { return m_nimbrelStubUrl; }
    void setNimbrelStubUrl(const std::string& url) { m_nimbrelStubUrl = url; }
    const std::string& getNimbrelResultUrl() const { return m_nimbrelResultUrl; }
    void setNimbrelResultUrl(const std::string& url) { m_nimbrelResultUrl = url; }
    // The wait URL, or kDefaultNimbrelWaitUrl while the gateway gave none.
    std::string getNimbrelWaitUrl() const;
    void setNimbrelWaitUrl(const std::string& url) { m_nimbrelWaitUrl = url; }
    // Empties token, ticket, stub URL and result URL.
    void clearNimbrelData();

    // The application may ask from its own thread (the engine's IsNimbrelTokenVerified).
    void setNimbrelTokenVerified() { m_nimbrelTokenVerified = 1; }
    void clearNimbrelTokenVerified() { m_nimbrelTokenVerified = 0; }
    bool isNimbrelTokenVerified() const { return m_nimbrelTokenVerified != 0; }
    void setProcessedNimbrelData() { m_processedNimbrelData = 1; }
    void clearProcessedNimbrelData() { m_processedNimbrelData = 0; }
    bool getProcessedNimbrelData() const { return m_processedNimbrelData != 0; }
    void setVerifyNimbrelTokenOnly() { m_verifyNimbrelTokenOnly = 1; }
    void clearVerifyNimbrelTokenOnly() { m_verifyNimbrelTokenOnly = 0; }
    bool getVerifyNimbrelTokenOnly() const { return m_verifyNimbrelTokenOnly != 0; }
    void setNimbrelEventFired() { m_nimbrelEventFired = 1; }
    void clearNimbrelEventFired() { m_nimbrelEventFired = 0; }
    bool hasNimbrelEventFired() const { return m_nimbrelEventFired != 0; }
    void setUserPromptDisplayed() { m_bUserPromptDisplayed = true; }
    void clearUserPromptDisplayed() { m_bUserPromptDisplayed = false; }
    bool getUserPromptDisplayed() const { return m_bUserPromptDisplayed; }

    // "Local\" and the upper-case SHA-1 hex of the posture token and a fixed GUID
    // text; empty when the digest cannot be made.
    std::string getNimbrelEventName() const;
    // False (and no event left) when an event already existed or none can be made.
    bool createNimbrelEvent();
    CCEvent* getNimbrelEvent() const { return m_pNimbrelEvent.get(); }
    void removeNimbrelEvent() { m_pNimbrelEvent.reset(); }

    // Posture library (locked).
    void setUseNimbrelApi();
    void clearUseNimbrelApi();
    bool getUseNimbrelApi() const;
    void setNimbrelApiInitialized();
    void clearNimbrelApiInitialized();
    bool isNimbrelApiInitialized() const;
    void setNimbrelApiState(NimbrelApiStateType state);
    void resetNimbrelApiState();
    NimbrelApiStateType getNimbrelApiState() const;
    // Posture texts (locked); the resets restore kDefaultNimbrelErrorText.
    void setNimbrelErrorText(const std::string& text);
    void resetNimbrelErrorText();
    std::string getNimbrelErrorText() const;
    void setZenprobeText(const std::string& text);
    void resetZenprobeText();
    std::string getZenprobeText() const;

    bool isGUI() const { return m_bGUI; }
    void setGUI(bool gui) { m_bGUI = gui; }
    bool getUserCertSelectPrompt() const { return m_bUserCertSelectPrompt; }
    void setUserCertSelectPrompt(bool prompt) { m_bUserCertSelectPrompt = prompt; }

    // Certificate authentication time-out (locked).
    void setCertAuthTimedOut(bool timedOut);
    bool isCertAuthTimedOut() const;

    // The aggregate-authentication document to send next: it can hold the user's
    // answers, so it is a secure text.
    void setAggAuthRequest(const std::string& request) { m_aggAuthRequest = request; }
    const std::string& getAggAuthRequest() const { return m_aggAuthRequest; }
    // Zero-fills and empties the request (locked).
    void clearAggAuthData();
    const std::string& getAggAuthMarker() const { return m_aggAuthMarker; }
    void setAggAuthMarker(const std::string& marker) { m_aggAuthMarker = marker; }
    const std::string& getBasePackageUri() const { return m_basePackageUri; }
    void setBasePackageUri(const std::string& uri) { m_basePackageUri = uri; }

    // Gateway addresses: both unset first; an empty or unparsable primary fails
    // with GLOBAL_ERROR_BAD_PARAMETER and leaves both unset; a bad secondary fails
    // the same way but keeps the primary.
    [[nodiscard]] long updateHostAddresses(const std::string& primary, const std::string& secondary);
    bool hasPrimaryHostAddr() const;
    bool hasSecondaryHostAddr() const;
    const CIPAddr& getPrimaryHostAddr() const { return m_primaryAddr; }
    const CIPAddr& getSecondaryHostAddr() const { return m_secondaryAddr; }
    bool getUsePrimaryAddress() const { return m_bUsePrimaryAddress; }
    void setUsePrimaryAddress(bool usePrimary) { m_bUsePrimaryAddress = usePrimary; }

    VPN_TUNNEL_SCOPE getVpnTunnelScope() const { return m_tunnelScope; }
    void setVpnTunnelScope(VPN_TUNNEL_SCOPE scope) { m_tunnelScope = scope; }

    bool getReconnect() const { return m_bReconnect; }
    void setReconnect(bool reconnect) { m_bReconnect = reconnect; }

    ConnectProtocolType getProtocolType() const { return m_protocolType; }
    void setProtocolType(ConnectProtocolType protocol) { m_protocolType = protocol; }
    USER_AUTH_METHOD getIkeAuthMethod() const { return m_ikeAuthMethod; }
    void setIkeAuthMethod(USER_AUTH_METHOD method) { m_ikeAuthMethod = method; }
    const std::string& getIkeIdentity() const { return m_ikeIdentity; }
    void setIkeIdentity(const std::string& identity) { m_ikeIdentity = identity; }

    bool isStartBeforeLogon() const { return m_bStartBeforeLogon; }
    void setStartBeforeLogon(bool sbl) { m_bStartBeforeLogon = sbl; }
    bool isProxyRefusedWithAlwaysOn() const { return m_bProxyRefusedWithAlwaysOn; }
    void setProxyRefusedWithAlwaysOn(bool refused) { m_bProxyRefusedWithAlwaysOn = refused; }
    bool isProxyPossiblyNeededWithAlwaysOn() const { return m_bProxyPossiblyNeededWithAlwaysOn; }
    void setProxyPossiblyNeededWithAlwaysOn(bool needed) { m_bProxyPossiblyNeededWithAlwaysOn = needed; }

    // Replaces the list with copies.
    void SetCertificatePins(const std::list<std::string>& pins) { m_certificatePins = pins; }
    const std::list<std::string>& GetCertificatePins() const { return m_certificatePins; }
    std::uint32_t getAuthIdleTimeout() const { return m_authIdleTimeout; }
    void setAuthIdleTimeout(std::uint32_t seconds) { m_authIdleTimeout = seconds; }

    std::string GetStrapPubKey() const { return m_strapPubKey; }
    void SetStrapPubKey(const std::string& key) { m_strapPubKey = key; }
    std::string GetStrapDHPubKey() const { return m_strapDHPubKey; }
    void SetStrapDHPubKey(const std::string& key) { m_strapDHPubKey = key; }

    // Texts for log lines.
    static std::string GetResponseTypeString(ResponseType type);
    static std::string GetContentTypeString(ContentType type);

private:
    // Splits a host text at '#' into the URL part and the posture token (when a
    // fragment begins with "nimbreltoken="); false for an empty text.
    bool splitHostText(const std::string& text, std::string& urlPart);
    // Takes the carried-over fields of other (the copy rules).
    void copyFrom(const ConnectIfcData& other);
    // The fields a copy does not take, back to their constructed values.
    void resetUncopiedFields();
    void resetLockedPostureFields();

    std::string m_lastErrorText;
    std::string m_configCookie;
    std::string m_groupUrlCookie;
    SecureString<std::string> m_authCookie;
    std::string m_availableVersion;
    std::shared_ptr<const SecureString<std::string>> m_pResponseString =
        std::make_shared<const SecureString<std::string>>();
    std::string m_certMatchPattern;
    std::string m_enrollmentCAHref;
    const std::string m_emptyText;
    ResponseType m_responseType = RT_FAILED;
    Operation m_operation = OP_GET;
    std::string m_serverCertThumbprint;
    bool m_bClientCertRequested = false;
    bool m_bCertAuthFailed = false;
    bool m_bClientAuthCertAccepted = false;
    bool m_bMultiCertAuthFailed = false;
    CertObj* m_pClientAuthCert = nullptr;
    CCertificate* m_pClientAuthCertificate = nullptr;
    std::unique_ptr<ProxyIfc> m_pProxy;
    URL m_url;
    URL m_origUrl;
    CIPAddr m_primaryAddr;
    CIPAddr m_secondaryAddr;
    bool m_bUsePrimaryAddress = true;
    VPN_TUNNEL_SCOPE m_tunnelScope = static_cast<VPN_TUNNEL_SCOPE>(2);
    std::string m_cachedProxyString;
    bool m_bDetermineProxy = false;
    CredentialMap m_credentials;
    bool m_bReconnect = false;
    bool m_bUseEnrollmentCA = false;
    ContentType m_contentType = CT_UNKNOWN;
    std::vector<unsigned char> m_responseBlob;
    std::string m_destFilePath;
    std::string m_nimbrelToken;
    std::string m_nimbrelTicket;
    std::string m_nimbrelStubUrl;
    std::string m_nimbrelResultUrl;
    std::string m_nimbrelWaitUrl;
    std::string m_nimbrelErrorText;
    std::string m_zenprobeText;
    std::atomic<std::int32_t> m_nimbrelTokenVerified{0};
    std::int32_t m_processedNimbrelData = 0;
    std::int32_t m_verifyNimbrelTokenOnly = 0;
    bool m_bUseNimbrelApi = false;
    bool m_bNimbrelApiInitialized = false;
    bool m_bUserPromptDisplayed = false;
    NimbrelApiStateType m_nimbrelApiState = 0;
    std::unique_ptr<CCEvent> m_pNimbrelEvent;
    std::int32_t m_nimbrelEventFired = 0;
    bool m_bGUI = false;
    bool m_bUserCertSelectPrompt = false;
    long m_lastErrorCode;
    bool m_bLastErrorFlag = false;
    ConnectProtocolType m_protocolType = PROTOCOL_TYPE_SSL;
    USER_AUTH_METHOD m_ikeAuthMethod = static_cast<USER_AUTH_METHOD>(0);
    std::string m_ikeIdentity;
    SecureString<std::string> m_aggAuthRequest;
    std::string m_aggAuthMarker;
    std::string m_basePackageUri;
    bool m_bStartBeforeLogon = false;
    bool m_bCertAuthTimedOut = false;
    bool m_bProxyRefusedWithAlwaysOn = false;
    bool m_bProxyPossiblyNeededWithAlwaysOn = false;
    SecureString<std::string> m_ssoSessionId;
    SecureString<std::string> m_ssoSessionIdBase64;
    std::string m_ssoSessionIdHash;
    std::string m_ssoSessionIdHashBase64;
    CTimeVal m_ssoPollDeadline;
    std::string m_ssoLoginUrl;
    std::string m_ssoLogoutUrl;
    std::string m_ssoLoginFinalUrl;
    std::string m_ssoLogoutFinalUrl;
    std::string m_ssoTokenCookieName;
    std::string m_ssoErrorCookieName;
    std::string m_ssoBrowserMode;
    std::int32_t m_hashAlgorithm = 0;
    std::string m_hashAlgorithmName;
    std::string m_multiCertRequestData;
    bool m_bMultiCertRequestSeen = false;
    bool m_bMultiCertRequired = false;
    bool m_bMultiCertAuthenticated = false;
    CertObj* m_pAggAuthClientCert = nullptr;
    std::list<std::string> m_certificatePins;
    // Read on the application thread when a prompt is handed over (the idle timer),
    // written on the manager's thread.
    std::atomic<std::uint32_t> m_authIdleTimeout{0};
    std::string m_strapPubKey;
    std::string m_strapDHPubKey;
};

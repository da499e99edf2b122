/*
 * Owns the HTTP transport of a gateway conversation: creates it, prepares it for an attempt, sends
 * requests and reads cookies, headers and body from the reply. initConnectIfc has to succeed
 * before anything can be sent, and Drop ends the transport's life. The request body comes from the
 * attempt data, either as a ready document or as joined credentials, and the
 * aggregate-authentication marker kept in that data decides which. Requests go out through
 * sendRequest, which renews URL, method, timeout, body and headers, because the same transport
 * serves one request after another.
 */
#include "Api/Gateway/Conversation/ConversationTransport.h"

#include <cstdlib>
#include <list>
#include <utility>

#include "Api/Config/PreferenceMgr.h"
#include "Api/Gateway/Conversation/TransportSettings.h"
#include "Api/Gateway/IConnectIfcCB.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CURIUtility.h"
#include "Common/Foundation/Utility/KLUserAgent.h"
#include "Common/Foundation/Utility/TTokenParser.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/Certificates/CCertStore.h"
#include "StatusCodes.h"

namespace
{
// Both bounds are inclusive. A configured value outside them is replaced by the default, not
// clamped: 5 gives 30, not 10.
constexpr unsigned kDefaultReceiveTimeout = 30;
constexpr long kMinimumAuthenticationTimeout = 10;
constexpr long kMaximumAuthenticationTimeout = 120;
} // namespace

// Indexed by IConnectIfc::CookieType in getCookie, so the order has to follow that enumeration.
// The '=' inside the first two entries keeps "gatelet=" from matching a cookie named "gateletc".
const char* const ConversationTransport::sm_cookieStrs[3] = {"gatelet=", "gateletc=", "ClientCertAuthFailed"};
const char* const ConversationTransport::kXmlContentType = "text/xml";

// Starting with a token of its own lets pause and initConnectIfc use m_pAbort before setRequestEnd
// was ever called.
ConversationTransport::ConversationTransport() : m_pAbort(std::make_shared<const CAbortToken>()) {}

ConversationTransport::~ConversationTransport() = default;

// A view obtained from responseBodyView must not be used after this, since it points at bytes
// handed out by the transport.
void ConversationTransport::Drop()
{
    m_pTransport.reset();
}

// May be called before or after initConnectIfc: the values are kept for a transport still to be
// created and passed on at once to an existing one. The token must not be null, because pause
// dereferences it without a check.
void ConversationTransport::setRequestEnd(std::shared_ptr<const CAbortToken> abort,
                                          std::chrono::steady_clock::time_point deadline)
{
    m_pAbort = std::move(abort);
    m_deadline = deadline;
    if (m_pTransport != nullptr)
    {
        m_pTransport->SetRequestEnd(m_pAbort, m_deadline);
    }
}

// Waits for the given time, but no longer than the deadline allows. With 500 ms asked and 2 s left
// it sleeps 500 ms and returns 0; with 200 ms left it sleeps those 200 ms and returns the timeout
// error. An abort during the sleep takes precedence over both results.
long ConversationTransport::pause(std::chrono::milliseconds time) const
{
    const auto now = std::chrono::steady_clock::now();
    const bool beforeDeadline = m_deadline - now > time;
    // The remainder is rounded up so that the sleep does not end just short of the deadline: 1.2
    // ms left becomes 2 ms, where truncation would give 1 ms.
    if (m_pAbort->sleepFor(beforeDeadline ? time : std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now)))
    {
        return CTRANSPORT_ERROR_USER_CANCELED;
    }
    return beforeDeadline ? 0 : CTRANSPORT_ERROR_TIMEOUT;
}

// Reports through result, where 0 means ready. A failure in the user agent or header step comes
// after the new transport was stored, so callers have to go by result and not by whether a
// transport exists.
void ConversationTransport::initConnectIfc(long& result, IConnectIfcCB* cb)
{
    // The constructor reports its outcome through this variable. Presetting an error makes a
    // constructor that leaves it untouched count as failed.
    result = CONNECTIFC_ERROR_TRANSPORT_INIT;
    auto transport = std::make_unique<CTransportCurlStatic>(result, std::make_unique<TransportSettings>());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport", result, nullptr, nullptr);
        return;
    }
    // Stored after the check, so a failed construction leaves the previous transport, if there is
    // one, in place.
    m_pTransport = std::move(transport);
    m_pTransport->SetRequestEnd(m_pAbort, m_deadline);
    if (cb != nullptr)
    {
        m_pTransport->SetTransportCB(cb);
    }
    result = m_pTransport->SetHttpUserAgent(KLUserAgent::GenerateUserAgent(KL_USERAGENT_CLIENT));
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setHttpUserAgent", result, nullptr, nullptr);
        return;
    }
    result = AddPersistentHeaders();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::AddPersistentHeaders", result, nullptr, nullptr);
    }
}

// Runs once for a new transport, from initConnectIfc. The last argument is true here, while the
// headers renewed for single requests pass false.
long ConversationTransport::AddPersistentHeaders()
{
    if (m_pTransport == nullptr)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    const long status = m_pTransport->AddRequestHeader("X-Quilvane-Version", "1", true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::addRequestHeader", status, nullptr, nullptr);
    }
    return status;
}

void ConversationTransport::offerClientCert(const ConnectIfcData& data)
{
    // The attempt's certificate, or none. A transport that cannot take it (it
    // logs why) offers none, and a gateway that requires one refuses the handshake.
    if (CCertificate* certificate = data.getClientAuthCertificate(); certificate != nullptr)
    {
        m_pTransport->SetClientCert(certificate);
        return;
    }
    // Without this, a certificate set for an earlier attempt would stay on the transport.
    m_pTransport->ClearClientCert();
}

// Prepares the transport for an attempt and yields the receive timeout for its requests. The first
// failing step ends it, and the settings made so far remain. With authenticated set, the
// preference lookup is skipped and the timeout is the default 30 s.
long ConversationTransport::initTransportData(ConnectIfcData& data, unsigned& receiveTimeoutSeconds, bool authenticated)
{
    receiveTimeoutSeconds = kDefaultReceiveTimeout;
    if (m_pTransport == nullptr)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    long status = m_pTransport->SetPeerURL(data.getURL(), true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setPeerURL", status, nullptr, nullptr);
        return status;
    }
    // Has to follow SetPeerURL, as it records the URL just set. sendRequest changes the peer URL
    // without repeating this call.
    m_pTransport->CachePeerURLAsOrigURL();
    // An address that is still zero is tolerated here; sendRequest refuses it later when the
    // connection is direct.
    if (const CIPAddr& address = selectedAddress(data); !address.isZero())
    {
        m_pTransport->SetPeerAddress(address);
    }
    if (data.hasGroupURLCookie())
    {
        if (status = m_pTransport->SetGroupURLCookie(data.getGroupURLCookie()); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setGroupURLCookie", status, nullptr, nullptr);
            return status;
        }
    }
    m_pTransport->SetUserCertSelectPrompt(data.getUserCertSelectPrompt());
    offerClientCert(data);
    return authenticated ? 0 : authenticationTimeout(receiveTimeoutSeconds);
}

// Expects receiveTimeoutSeconds to hold the default already: it is overwritten for an in-range
// preference alone, and the warning prints it as the default. A value out of range still returns
// 0, whereas a missing preference manager or a failed lookup returns an error.
long ConversationTransport::authenticationTimeout(unsigned& receiveTimeoutSeconds)
{
    // The log lines carry the name of the calling method instead of this helper's.
    constexpr const char* function = "initTransportData";
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE,
                               nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    std::string text;
    if (const long status = preferences->getPreferenceValue(AuthenticationTimeout, text); status != 0)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', "PreferenceMgr::getPreferenceValue", status, nullptr,
                               "AuthenticationTimeout");
        return status;
    }
    // Parsing stops at the first character that is not a digit: "90s" gives 90 and is accepted,
    // while "abc" gives 0 and falls outside the range.
    const long seconds = std::strtol(text.c_str(), nullptr, 10);
    if (seconds >= kMinimumAuthenticationTimeout && seconds <= kMaximumAuthenticationTimeout)
    {
        receiveTimeoutSeconds = static_cast<unsigned>(seconds);
    }
    else
    {
        VQC_LOG_DEBUG_AS(
            function, 'W',
            "The authentication timeout configured in the profile (%i s) is outside the allowed range. The "
            "default timeout will be used (%u s)",
            static_cast<int>(seconds), receiveTimeoutSeconds);
    }
    return 0;
}

// Switches the attempt and the transport together to GET or to an aggregate-authentication POST.
// The opcode stored in data matters later, because sendAttemptRequest derives its method from it.
long ConversationTransport::changeHttpRequestType(ConnectIfcData& data, bool useGet)
{
    if (m_pTransport == nullptr)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    // Changed ahead of the transport, so the new opcode stays in data even if a later step returns
    // an error.
    static_cast<void>(data.setOpcode(useGet ? ConnectIfcData::OP_GET : ConnectIfcData::OP_POST));
    long status = m_pTransport->SetUseHttpGet(useGet);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::SetUseHttpGet", status, nullptr, nullptr);
        return status;
    }
    // The header goes exactly once with every aggregate-authentication POST.
    status = m_pTransport->RemoveRequestHeader("X-Aggregate-Auth");
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::removeRequestHeader", status, nullptr, nullptr);
        return status;
    }
    if (useGet)
    {
        // A GET carries no body, so no credentials go into its URL; the next
        // request takes its body from the attempt (the credentials it still
        // holds, none once the answers went), and a body makes it a POST.
        status = m_pTransport->SetRequestString("");
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setRequestString", status, nullptr, nullptr);
            return status;
        }
        data.setAggAuthMarker("");
        return 0;
    }
    status = m_pTransport->SetRequestString(data.getAggAuthRequest());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setRequestString", status, nullptr, nullptr);
        return status;
    }
    // Set before the header is added, since the header takes its value from the marker. It also
    // makes getRequestString return the document instead of the credentials.
    data.setAggAuthMarker("1");
    status = m_pTransport->AddRequestHeader("X-Aggregate-Auth", data.getAggAuthMarker(), false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::addRequestHeader", status, nullptr, nullptr);
    }
    return status;
}

// The document is used when it exists and the marker is set; if either is missing, the body is
// built from the credentials. SetAggregateAuthFlag refreshes the marker from a reply, so the
// gateway's answer influences the form of the next body.
std::string ConversationTransport::getRequestString(ConnectIfcData& data, const char* separator, int encode)
{
    if (!data.getAggAuthRequest().empty() && !data.getAggAuthMarker().empty())
    {
        return data.getAggAuthRequest();
    }
    return getRequestStringFromCredentials(data, separator, encode);
}

// Joins the credentials as name=value pairs in the order of the name list: user "ann" and pin "12"
// with separator "&" give "user=ann&pin=12". No credentials give an empty body. The result is a
// plain string, so wiping it is up to the caller, as sendAttemptRequest does.
std::string ConversationTransport::getRequestStringFromCredentials(ConnectIfcData& data, const char* separator,
                                                                   int encode)
{
    std::list<std::string> names;
    data.getCredentialNames(names);
    SecureString<std::string> body;
    bool first = true;
    for (const std::string& name : names)
    {
        SecureString<std::string> value(data.getCredentialValue(name));
        if (!first)
        {
            body += std::string(separator);
        }
        first = false;
        // Encoding covers names as well as values. Without it, a value that contains the
        // separator, such as "a&b", could not be told from two pairs.
        if (encode != 0)
        {
            std::string encoded = CURIUtility::URIEncoder(value);
            body += CURIUtility::URIEncoder(name) + "=";
            body += encoded;
            // The encoder returns an ordinary string that holds the credential, so it is wiped by
            // hand.
            SecureString<std::string>::Reset(encoded);
        }
        else
        {
            body += name + "=";
            body += static_cast<const std::string&>(value);
        }
    }
    return static_cast<const std::string&>(body);
}

// Compares the text itself, because the marker may be set while the body being sent is something
// else, and such a body must not be labelled XML.
bool ConversationTransport::isAggAuthDocument(const ConnectIfcData& data, const std::string& body)
{
    return !data.getAggAuthMarker().empty() && !body.empty() && body == data.getAggAuthRequest();
}

// There is no fallback to the other address when the chosen one is zero; callers test isZero
// themselves. The reference comes from data and should not outlive it.
const CIPAddr& ConversationTransport::selectedAddress(const ConnectIfcData& data)
{
    return data.getUsePrimaryAddress() ? data.getPrimaryHostAddr() : data.getSecondaryHostAddr();
}

// An attempt without a proxy and one whose proxy record has the direct type count the same.
// hasProxy is tested first so that getProxy is dereferenced only when a proxy is present.
bool ConversationTransport::isDirect(const ConnectIfcData& data)
{
    return !data.hasProxy() || data.getProxy()->m_proxyType == PROXY_TYPE_DIRECT;
}

// Takes away the Content-Type left by the previous request, so that the XML type does not stick to
// a later form body. Failures are logged and the request still goes out.
void ConversationTransport::setBodyContentType(bool xmlPost)
{
    const long removed = m_pTransport->RemoveRequestHeader("Content-Type");
    if (removed != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::removeRequestHeader", removed, nullptr, nullptr);
    }
    if (xmlPost)
    {
        if (const long status = m_pTransport->AddRequestHeader("Content-Type", kXmlContentType, false); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::addRequestHeader", status, nullptr, nullptr);
        }
    }
}

// Sets up the transport and sends one request, returning the first error met. The URL is a
// parameter of its own and may differ from the one in data, while address, proxy and certificate
// come from data.
long ConversationTransport::sendRequest(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds,
                                        bool useClientCert, bool useGet, const std::string& body)
{
    if (m_pTransport == nullptr)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    if (url.empty())
    {
        return CONNECTIFC_ERROR_HOST_NOT_SPECIFIED;
    }
    long status = m_pTransport->SetPeerURL(url, true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setPeerURL", status, nullptr, nullptr);
        return status;
    }
    // With a real proxy this block is skipped and the transport keeps the address and proxy
    // settings it has. A direct connection needs a known address, so a zero one is an error.
    if (isDirect(data))
    {
        const CIPAddr& address = selectedAddress(data);
        if (address.isZero())
        {
            return CONNECTIFC_ERROR_NO_PEER_IP_ADDRESS_IN_CONNECTION_DATA;
        }
        m_pTransport->SetPeerAddress(address);
        if (status = m_pTransport->SetNoProxy(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::SetNoProxy", status, nullptr, nullptr);
            return status;
        }
    }
    // A request with a body is a POST: a body never travels in the URL's query.
    const bool get = useGet && body.empty();
    if (status = m_pTransport->SetUseHttpGet(get); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setUseHttpGet", status, nullptr, nullptr);
        return status;
    }
    if (status = m_pTransport->SetReceiveTimeout(receiveTimeoutSeconds); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setReceiveTimeout", status, nullptr, nullptr);
        return status;
    }
    if (status = m_pTransport->SetRequestString(body); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setRequestString", status, nullptr, nullptr);
        return status;
    }
    // There are three cases: no certificate wanted passes null, an available one is set, and one
    // wanted but absent from data leaves the transport as offerClientCert or an earlier request
    // left it.
    if (!useClientCert)
    {
        m_pTransport->SetClientCert(nullptr);
    }
    else if (CCertificate* certificate = data.getClientAuthCertificate(); certificate != nullptr)
    {
        m_pTransport->SetClientCert(certificate);
    }
    setBodyContentType(!get && isAggAuthDocument(data, body));
    populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
    if (status = m_pTransport->SendRequest(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", status, nullptr, nullptr);
        return status;
    }
    // Taken after a successful send, so a failed request leaves the earlier thumbprint in data.
    data.setServerCertThumbprint(m_pTransport->GetPeerCertThumbprint());
    return 0;
}

// Sends the attempt's own request, with credentials URI-encoded and joined by "&". The opcode
// merely proposes GET: sendRequest turns it into a POST when the body is not empty.
long ConversationTransport::sendAttemptRequest(ConnectIfcData& data, unsigned receiveTimeout)
{
    // The body can hold credentials: it is wiped as soon as the transport has it.
    std::string body = getRequestString(data, "&", 1);
    // The status is kept instead of returned directly, so the wipe below runs after a failure too.
    const long status = sendRequest(data, data.getURL(), static_cast<int>(receiveTimeout), true,
                                    data.getOpcode() == ConnectIfcData::OP_GET, body);
    SecureString<std::string>::Reset(body);
    return status;
}

// Wiping the caller's string is not enough, because the transport holds the request text as well.
// A failure is just logged; holdsRequestBody tells whether text remains.
void ConversationTransport::wipeRequestBody()
{
    if (m_pTransport == nullptr)
    {
        return;
    }
    // The transport zero-fills the text it replaces.
    if (const long status = m_pTransport->SetRequestString(""); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setRequestString", status, nullptr, nullptr);
    }
}

bool ConversationTransport::holdsRequestBody() const
{
    return m_pTransport != nullptr && !m_pTransport->GetRequestString().empty();
}

// Takes over the reply's marker, which getRequestString and isAggAuthDocument consult for the next
// request. Two or more fields are ambiguous, so none of their values is used and a message is
// logged.
void ConversationTransport::SetAggregateAuthFlag(ConnectIfcData& data, const CHttpHeaderResponse& reply)
{
    if (reply.getGenericFieldCount("X-Aggregate-Auth") < 2)
    {
        data.setAggAuthMarker(reply.getUniqueGenericFieldValue("X-Aggregate-Auth"));
        return;
    }
    data.setAggAuthMarker("");
    CAppLog::LogMessage(MID_QVXAPI_MULTIPLE_HTTP_FIELDS_NOT_EXPECTED, "X-Aggregate-Auth");
}

// Returns a copy, which stays valid when the transport is dropped or reused; responseBodyView
// avoids the copy but depends on the transport's data. Both need an existing transport.
SecureString<std::string> ConversationTransport::responseBody() const
{
    const std::string_view body = responseBodyView();
    return SecureString<std::string>(body.data(), body.length());
}

std::string_view ConversationTransport::responseBodyView() const
{
    const CTransport::ResponseData& body = m_pTransport->GetResponseData();
    if (body.data == nullptr || body.length == 0)
    {
        return {};
    }
    // The length sets the end of the text, so the bytes need no terminating zero.
    return {reinterpret_cast<const char*>(body.data), body.length};
}

// Classifies the reply for the attempt. HTML and plain text count as XML too, so a text/plain
// reply yields CT_XML. A PKCS12 reply also hands its raw bytes to data, and other types leave the
// content type as it was.
void ConversationTransport::convertContentTypeToXML(ConnectIfcData& data)
{
    if (m_pTransport == nullptr)
    {
        return;
    }
    const CHttpHeaderResponse& reply = m_pTransport->GetResponseHeader();
    if (reply.isContentTypeHTML() || reply.isContentTypeXML() || reply.isContentTypePLAINTEXT())
    {
        data.setContentType(ConnectIfcData::CT_XML);
        return;
    }
    if (reply.isContentTypePKCS12())
    {
        data.setContentType(ConnectIfcData::CT_PKCS12);
        const CTransport::ResponseData& body = m_pTransport->GetResponseData();
        data.setResponseBlob(body.data, body.length);
    }
}

// Strips spaces and carriage returns at both ends; tabs and line feeds stay. " a b \r" becomes "a
// b".
void ConversationTransport::TrimWhiteSpace(std::string& text)
{
    const std::string::size_type first = text.find_first_not_of(" \r");
    if (first == std::string::npos)
    {
        text.clear();
        return;
    }
    text.erase(0, first);
    // The search cannot fail here, because the text now starts with a character that is kept.
    text.erase(text.find_last_not_of(" \r") + 1);
}

// Removes trailing slashes and no others: "host/a//" becomes "host/a", and "///" becomes empty.
void ConversationTransport::TrimSlashes(std::string& text)
{
    const std::string::size_type last = text.find_last_not_of('/');
    text.erase(last == std::string::npos ? 0 : last + 1);
}

// Looks through the reply's cookies for one of the given type and returns its value. value is
// written on a match alone, so it keeps its old content when the result is false.
bool ConversationTransport::getCookie(IConnectIfc::CookieType type, std::string& value)
{
    if (m_pTransport == nullptr)
    {
        return false;
    }
    const CHttpHeaderResponse& reply = m_pTransport->GetResponseHeader();
    if (reply.empty() || reply.getCookieCount() <= 0)
    {
        return false;
    }
    const std::string prefix = sm_cookieStrs[type];
    bool found = false;
    for (const std::string& cookie : reply.getCookies())
    {
        TTokenParser<char> tokens(cookie);
        std::string token;
        bool last = false;
        while (!last)
        {
            // The last piece has no ';' after it, so NextToken fails and RestOfStr fetches it. For
            // "Path=/; gatelet=x" the first call gives "Path=/" and the rest, once trimmed, is
            // "gatelet=x".
            if (!tokens.NextToken(token, ";"))
            {
                last = true;
                if (!tokens.RestOfStr(token))
                {
                    break;
                }
            }
            TrimWhiteSpace(token);
            const std::string::size_type equals = token.find('=');
            // rfind with position 0 is a starts-with test. A cookie with nothing after the '=' is
            // passed over, so an empty value counts as not found.
            if (token.rfind(prefix, 0) != 0 || equals == std::string::npos || equals + 1 >= token.length())
            {
                continue;
            }
            // Cuts at the first '=', so "gatelet=a=b" gives "a=b".
            value = token.substr(equals + 1);
            found = true;
            // Leaves the current cookie but not the outer loop, so the last match wins:
            // "gatelet=a" followed by "gatelet=b" returns "b".
            break;
        }
    }
    return found;
}

bool ConversationTransport::hasCookie(IConnectIfc::CookieType type)
{
    std::string scratch;
    return getCookie(type, scratch);
}

// Sends the two public keys as headers, independently of each other: a key that is not set skips
// its own header and the loop goes on. Header failures are logged and do not stop sendRequest.
void ConversationTransport::populateStrapHeader(const std::string& pubKey, const std::string& dhPubKey)
{
    if (m_pTransport == nullptr)
    {
        return;
    }
    // The entries refer to the parameters instead of copying them, which is fine as the table
    // lives no longer than the call.
    const struct
    {
        const std::string& key;
        const char* header;
        const char* sending;
        const char* notSet;
    } headers[] = {
        {pubKey, "X-Kestrelink-STRAP-Pubkey", "Sending public key in header: %s", "STRAP Public key not set"},
        {dhPubKey, "X-Kestrelink-STRAP-DH-Pubkey", "Sending DH public key in header: %s",
         "STRAP DH Public key not set"}};
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STRAP, 1);
    for (const auto& header : headers)
    {
        if (header.key.empty())
        {
            if (!component.empty())
            {
                VQC_LOG_VERBOSE('W', component, 1, "%s", header.notSet);
            }
            continue;
        }
        if (!component.empty())
        {
            VQC_LOG_VERBOSE('I', component, 1, header.sending, header.key.c_str());
        }
        // The transport is reused between requests, so the earlier header goes first; otherwise
        // repeated sends would pile up copies.
        if (const long status = m_pTransport->RemoveLastFromRequestHeader(header.header); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::removeLastFromRequestHeader", status, nullptr, "%s", header.header);
        }
        if (const long status = m_pTransport->AddRequestHeader(header.header, header.key, false); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::addRequestHeader", status, nullptr, "%s", header.header);
        }
    }
}

// Stores the reply according to its type: text goes into the response string, and the call below
// sets the content type and stores a PKCS12 body as a blob. The transport must exist, since it is
// used here before any check.
void ConversationTransport::takeTextBody(ConnectIfcData& data)
{
    const CHttpHeaderResponse& reply = m_pTransport->GetResponseHeader();
    if (reply.isContentTypeHTML() || reply.isContentTypeXML() || reply.isContentTypePLAINTEXT())
    {
        data.setResponseString(responseBodyView());
    }
    convertContentTypeToXML(data);
}

// Puts each reason on a line of its own, with a line feed after the last one too. Without a
// transport or reasons the text is empty.
std::string ConversationTransport::fipsReasonText() const
{
    std::string text;
    if (m_pTransport == nullptr)
    {
        return text;
    }
    for (const std::string& line : CCertStore::GetFIPSReasonStrings(m_pTransport->getCertConfirmReasons()))
    {
        text += line + "\n";
    }
    return text;
}

// The cookie's presence is not enough; its value has to be exactly "1", so
// "ClientCertAuthFailed=0" gives false.
bool ConversationTransport::clientCertAuthFailed()
{
    std::string value;
    return getCookie(IConnectIfc::COOKIE_CLIENT_CERT_AUTH_FAILED, value) && value == "1";
}

#include "Api/Gateway/Conversation/ConnectIfc.h"

#include <cstdlib>
#include <list>

#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/Conversation/TransportSettings.h"
#include "Api/Gateway/IConnectIfcCB.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CURIUtility.h"
#include "Common/Foundation/Utility/KLUserAgent.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/TTokenParser.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "Common/Proxy/CPublicProxies.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

// Construction, the request kinds and bodies, the request primitive, the first
// request with its proxy walk, the follow-up request and the classification of
// their outcomes. Transport preparation is in ConnectIfcTransport.cpp, redirects
// and cookies in ConnectIfcRedirects.cpp, logout and the agent's answer in
// ConnectIfcLogout.cpp, the server certificate's FIPS texts in
// ConnectIfcCertTexts.cpp; the status texts are the program's (IConnectIfc.cpp).

namespace
{
constexpr unsigned kDefaultReceiveTimeout = 30;

// The codes after which the walk over the public proxies tries the next proxy.
bool triesNextProxy(long code, bool proxyAuthRequest)
{
    switch (code)
    {
    case CTRANSPORT_ERROR_HOST_RESOLUTION:
    case CTRANSPORT_ERROR_CONNECT_FAILED:
    case CTRANSPORT_ERROR_RECV:
    case CTRANSPORT_ERROR_TIMEOUT:
    case CTRANSPORT_ERROR_BAD_GATEWAY:
    case CTRANSPORT_ERROR_RECEIVE_RESPONSE:
        return true;
    case CTRANSPORT_ERROR_HTTP_RETURNED_ERROR:
        return !proxyAuthRequest;
    default:
        return false;
    }
}

// The certificate and trust failures of the first request.
bool isServerCertFailure(long code)
{
    switch (code)
    {
    case CTRANSPORT_ERROR_PEER_CERT:
    case CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED:
    case CTRANSPORT_ERROR_CERTIFICATE_SECURITY_THREAT_DETECTED:
    case CTRANSPORT_ERROR_NSS_INIT_FAILED:
    case CTRANSPORT_ERROR_NO_CERT_STORE:
    case CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_ALWAYS_ON:
    case CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_SBL:
    case CTRANSPORT_ERROR_VERIFY_CERT_PIN_CHECK_FAILED:
        return true;
    default:
        return false;
    }
}

bool isUnreachable(long code)
{
    return code == CTRANSPORT_ERROR_HOST_RESOLUTION || code == CTRANSPORT_ERROR_CONNECT_FAILED ||
           code == CTRANSPORT_ERROR_TIMEOUT;
}

// The raw reply header without the values of cookie fields, for a log line.
std::string headersWithoutCookies(const std::string& raw)
{
    std::string shown;
    std::string::size_type start = 0;
    while (start < raw.length())
    {
        std::string::size_type end = raw.find('\n', start);
        end = end == std::string::npos ? raw.length() : end + 1;
        std::string line = raw.substr(start, end - start);
        const std::string::size_type colon = line.find(':');
        std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
        for (char& c : name)
        {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (name == "set-cookie" || name == "cookie")
        {
            line = line.substr(0, colon + 1) + " ****\n";
        }
        shown += line;
        start = end;
    }
    return shown;
}
} // namespace

const char* const ConnectIfc::sm_cookieStrs[3] = {"gatelet=", "gateletc=", "ClientCertAuthFailed"};
const char* const ConnectIfc::kXmlContentType = "text/xml";

ConnectIfc::ConnectIfc(long& result, ConnectProtocolType /*protocol*/, IConnectIfcCB* cb) : m_pConnectIfcCB(cb)
{
    initConnectIfc(result);
}

ConnectIfc::~ConnectIfc() = default;

void ConnectIfc::initConnectIfc(long& result)
{
    result = CONNECTIFC_ERROR_TRANSPORT_INIT;
    auto transport = std::make_unique<CTransportCurlStatic>(result, std::make_unique<TransportSettings>());
    if (result != 0)
    {
        m_eState = IFC_STATE_IDLE;
        VQC_LOG_RETURN_CODE('E', "CTransport", result, nullptr, nullptr);
        return;
    }
    m_pTransport = std::move(transport);
    if (m_pConnectIfcCB != nullptr)
    {
        m_pTransport->SetTransportCB(m_pConnectIfcCB);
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

long ConnectIfc::AddPersistentHeaders()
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

long ConnectIfc::changeHttpRequestType(ConnectIfcData& data, bool useGet)
{
    if (m_pTransport == nullptr)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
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
        // A GET carries no body, so no credentials go into its URL; the answers
        // stay in the attempt for the next request, which posts them.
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
    data.setAggAuthMarker("1");
    status = m_pTransport->AddRequestHeader("X-Aggregate-Auth", data.getAggAuthMarker(), false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::addRequestHeader", status, nullptr, nullptr);
    }
    return status;
}

std::string ConnectIfc::getRequestString(ConnectIfcData& data, const char* separator, int encode)
{
    if (!data.getAggAuthRequest().empty() && !data.getAggAuthMarker().empty())
    {
        return data.getAggAuthRequest();
    }
    return getRequestStringFromCredentials(data, separator, encode);
}

std::string ConnectIfc::getRequestStringFromCredentials(ConnectIfcData& data, const char* separator, int encode)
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
        if (encode != 0)
        {
            std::string encoded = CURIUtility::URIEncoder(value);
            body += CURIUtility::URIEncoder(name) + "=";
            body += encoded;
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

bool ConnectIfc::isAggAuthDocument(const ConnectIfcData& data, const std::string& body)
{
    return !data.getAggAuthMarker().empty() && !body.empty() && body == data.getAggAuthRequest();
}

const CIPAddr& ConnectIfc::selectedAddress(const ConnectIfcData& data)
{
    return data.getUsePrimaryAddress() ? data.getPrimaryHostAddr() : data.getSecondaryHostAddr();
}

bool ConnectIfc::isDirect(const ConnectIfcData& data)
{
    return !data.hasProxy() || data.getProxy()->m_proxyType == PROXY_TYPE_DIRECT;
}

void ConnectIfc::setBodyContentType(bool xmlPost)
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

long ConnectIfc::sendRequest(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds,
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
    data.setServerCertThumbprint(m_pTransport->GetPeerCertThumbprint());
    return 0;
}

void ConnectIfc::SetAggregateAuthFlag(ConnectIfcData& data, const CHttpHeaderResponse& reply)
{
    if (reply.getGenericFieldCount("X-Aggregate-Auth") < 2)
    {
        data.setAggAuthMarker(reply.getUniqueGenericFieldValue("X-Aggregate-Auth"));
        return;
    }
    data.setAggAuthMarker("");
    CAppLog::LogMessage(MID_QVXAPI_MULTIPLE_HTTP_FIELDS_NOT_EXPECTED, "X-Aggregate-Auth");
}

SecureString<std::string> ConnectIfc::responseBody() const
{
    const CTransport::ResponseData& body = m_pTransport->GetResponseData();
    if (body.data == nullptr || body.length == 0)
    {
        return SecureString<std::string>();
    }
    return SecureString<std::string>(reinterpret_cast<const char*>(body.data), body.length);
}

void ConnectIfc::convertContentTypeToXML(ConnectIfcData& data)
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

void ConnectIfc::setHttpNotAllowed(bool notAllowed)
{
    m_bHttpNotAllowed = notAllowed;
    if (notAllowed)
    {
        m_pTransport.reset();
    }
}

long ConnectIfc::connect(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    // Only this request's reply may be read after it: a handshake that fails
    // (a key that needs its PIN, say) must not leave the previous reply's text
    // to be taken for the gateway's answer.
    data.clearResponseString();
    data.setOrigURL();
    const long result = connectRequest(data, kDefaultReceiveTimeout);
    if (m_pTransport != nullptr)
    {
        if (const long status = m_pTransport->RemoveLastFromRequestHeader("Connection"); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTranport::removeLastFromRequestHeader", status, nullptr, nullptr);
        }
    }
    return result != 0 ? classifyConnectFailure(data, result) : takeReply(data, true);
}

long ConnectIfc::connectRequest(ConnectIfcData& data, unsigned receiveTimeout)
{
    if (m_pTransport == nullptr)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    if (m_eState != IFC_STATE_IDLE)
    {
        return CONNECTIFC_ERROR_ALREADY_CONNECTED;
    }
    long status = initTransportData(data, receiveTimeout);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::initTransportData", status, nullptr, nullptr);
        return status;
    }
    m_pTransport->SetCertificatePins(data.GetCertificatePins());
    if (!data.getAggAuthMarker().empty())
    {
        if (status = changeHttpRequestType(data, false); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::changeHttpRequestType", status, nullptr, nullptr);
            return status;
        }
    }
    if (data.isClientCertRequested())
    {
        m_pTransport->SetClientAuthCertNeeded();
    }
    if (status = m_pTransport->AddRequestHeader("Connection", "close", false); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::addRequestHeader", status, nullptr, nullptr);
        return status;
    }
    if (data.hasNimbrelToken())
    {
        if (status = m_pTransport->RemoveLastFromRequestHeader("Connection"); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::removeLastFromRequestHeader", status, nullptr, nullptr);
            return status;
        }
        if (status = validatePostureToken(data, true); status != 0)
        {
            return status;
        }
    }
    if (status = sendThroughProxies(data, receiveTimeout); status != 0)
    {
        return status;
    }
    SetAggregateAuthFlag(data, m_pTransport->GetResponseHeader());
    if (status = handleRedirects(data); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::handleRedirects", status, nullptr, nullptr);
        return status;
    }
    m_eState = IFC_STATE_CONNECTED;
    if (m_pTransport->IsClientAuthCertNeeded())
    {
        data.setClientCertRequested(true);
    }
    if (std::string value; getCookie(COOKIE_CLIENT_CERT_AUTH_FAILED, value) && value == "1")
    {
        data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
    }
    data.setURL(m_pTransport->GetPeerURL());
    return 0;
}

long ConnectIfc::validatePostureToken(ConnectIfcData& data, bool connecting)
{
    VQC_LOG_DEBUG('I', "Validating Nimbrel Token.");
    long status = checkNimbrelTokenValidity(data);
    if (status == 0 && connecting && !data.isNimbrelTokenVerified())
    {
        VQC_LOG_DEBUG('I', "Nimbrel Event Fired, proceeding to authentication.");
        if (data.getVerifyNimbrelTokenOnly())
        {
            VQC_LOG_DEBUG('I', "Validating Nimbrel Token.");
            status = checkNimbrelTokenValidity(data);
        }
        else
        {
            return 0;
        }
    }
    if (status != 0 || !data.isNimbrelTokenVerified())
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::checkNimbrelTokenValidity", status, nullptr,
                            "Nimbrel Token Validation failed.");
        data.clearNimbrelData();
        return CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID;
    }
    VQC_LOG_DEBUG('I', "Nimbrel Token validated successfully.");
    return 0;
}

long ConnectIfc::sendAttemptRequest(ConnectIfcData& data, unsigned receiveTimeout)
{
    // The body can hold credentials: it is wiped as soon as the transport has it.
    std::string body = getRequestString(data, "&", 1);
    const long status = sendRequest(data, data.getURL(), static_cast<int>(receiveTimeout), true,
                                    data.getOpcode() == ConnectIfcData::OP_GET, body);
    SecureString<std::string>::Reset(body);
    return status;
}

long ConnectIfc::sendThroughProxies(ConnectIfcData& data, unsigned receiveTimeout)
{
    if (data.hasProxy() && data.getProxy()->m_proxyType != PROXY_TYPE_DIRECT)
    {
        long status = m_pTransport->SetProxy(data.getProxy());
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setProxy", status, nullptr, nullptr);
            return status;
        }
        status = sendAttemptRequest(data, receiveTimeout);
        if (status == CTRANSPORT_ERROR_HTTP_RETURNED_ERROR && m_pTransport->GetResponseHeader().isProxyAuthRequest())
        {
            status = CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED;
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
        }
        return status;
    }
    if (data.hasProxy())
    {
        return sendDirect(data, receiveTimeout, false);
    }
    CInstanceSmartPtr<CPublicProxies> publicProxies;
    if (publicProxies.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<CPublicProxies>", PUBLICPROXIES_ERROR_NO_INSTANCE, nullptr,
                            nullptr);
        return PUBLICPROXIES_ERROR_NO_INSTANCE;
    }
    if (publicProxies->GetProxyState() != CProxyCommonInfo::PROXY_STATE_READY)
    {
        return sendDirect(data, receiveTimeout, false);
    }
    data.setProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));
    bool first = true;
    bool anyFailed = false;
    bool succeeded = false;
    long status = 0;
    while (publicProxies->NextProxyServer(first))
    {
        const CProxyServer server = publicProxies->GetCurProxyServer();
        ProxyIfc* proxy = data.getProxy();
        proxy->m_tstrProxyHost = server.m_ipAddr.isZero() ? server.GetHostName() : server.m_ipAddr.getIPAddrStr();
        proxy->m_tstrProxyPort = std::to_string(server.m_port);
        if (status = m_pTransport->SetProxy(proxy); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setProxy", status, nullptr, nullptr);
            break;
        }
        if (status = sendAttemptRequest(data, receiveTimeout); status == 0)
        {
            succeeded = true;
            break;
        }
        const bool proxyAuthRequest =
            status == CTRANSPORT_ERROR_HTTP_RETURNED_ERROR && m_pTransport->GetResponseHeader().isProxyAuthRequest();
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, "connection via proxy [%s]:%s",
                            proxy->m_tstrProxyHost.c_str(), proxy->m_tstrProxyPort.c_str());
        if (proxyAuthRequest)
        {
            status = CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED;
            break;
        }
        if (!triesNextProxy(status, proxyAuthRequest))
        {
            break;
        }
        anyFailed = true;
        status = 0;
    }
    publicProxies->SetProxyState(CProxyCommonInfo::PROXY_STATE_READY);
    // A success, or a failure that ends the walk; otherwise every proxy failed.
    if (succeeded || status != 0)
    {
        return status;
    }
    return sendDirect(data, receiveTimeout, anyFailed);
}

long ConnectIfc::sendDirect(ConnectIfcData& data, unsigned receiveTimeout, bool afterProxies)
{
    data.clearProxy();
    data.setProxy(new ProxyIfc(PROXY_TYPE_DIRECT, false));
    long status = m_pTransport->SetNoProxy();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setNoProxy", status, nullptr, nullptr);
        return status;
    }
    if (afterProxies)
    {
        VQC_LOG_DEBUG('I', "Falling back to direct connect to %s at IP address %s", data.getHost().c_str(),
                      data.getPrimaryHostAddr().getIPAddrStr());
    }
    if (status = sendAttemptRequest(data, receiveTimeout); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
    }
    return status;
}

long ConnectIfc::send(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    unsigned receiveTimeout = kDefaultReceiveTimeout;
    if (m_pTransport == nullptr)
    {
        return classifySendFailure(data, CONNECTIFC_ERROR_NOT_INITIALIZED);
    }
    if (m_eState != IFC_STATE_CONNECTED && m_eState != IFC_STATE_AUTHENTICATED)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::send", CONNECTIFC_ERROR_NOT_CONNECTED, nullptr, nullptr);
        return classifySendFailure(data, CONNECTIFC_ERROR_NOT_CONNECTED);
    }
    long status = initTransportData(data, receiveTimeout);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::initTransportData", status, nullptr, nullptr);
        return classifySendFailure(data, status);
    }
    if (hasCookie(COOKIE_SESSION) && m_pTransport->GetHost() != data.getHost())
    {
        return classifySendFailure(data, CONNECTIFC_ERROR_HOST_CHANGED);
    }
    if (data.hasNimbrelToken() && !data.isNimbrelTokenVerified())
    {
        if (status = validatePostureToken(data, false); status != 0)
        {
            data.setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
            return classifySendFailure(data, status);
        }
    }
    // The aggregate-authentication document always goes as an XML POST, also when
    // a redirect turned the request kind into a GET.
    std::string body = getRequestString(data, "&", 1);
    const bool aggAuthDocument = isAggAuthDocument(data, body);
    SecureString<std::string>::Reset(body);
    if (aggAuthDocument)
    {
        if (status = changeHttpRequestType(data, false); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::changeHttpRequestType", status, nullptr, nullptr);
            return classifySendFailure(data, status);
        }
    }
    else if (data.getAggAuthMarker().empty())
    {
        // A plain form exchange (the attempt left aggregate authentication) does
        // not announce it with the header an earlier document put on the transport.
        if (status = m_pTransport->RemoveRequestHeader("X-Aggregate-Auth"); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::removeRequestHeader", status, nullptr, nullptr);
            return classifySendFailure(data, status);
        }
    }
    if (status = sendAttemptRequest(data, receiveTimeout); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
        return classifySendFailure(data, status);
    }
    if (status = handleRedirects(data); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::handleRedirects", status, nullptr, nullptr);
        return classifySendFailure(data, status);
    }
    if (status = m_pTransport->SetUseHttpGet(true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setUseHttpGet", status, nullptr, nullptr);
        return classifySendFailure(data, status);
    }
    if (status = m_pTransport->SetRequestString(""); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setRequestString", status, nullptr, nullptr);
        return classifySendFailure(data, status);
    }
    if (std::string value; getCookie(COOKIE_CLIENT_CERT_AUTH_FAILED, value) && value == "1")
    {
        data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
    }
    data.setURL(m_pTransport->GetPeerURL());
    return takeReply(data, false);
}

long ConnectIfc::takeReply(ConnectIfcData& data, bool checkGateway)
{
    const CHttpHeaderResponse& reply = m_pTransport->GetResponseHeader();
    if (checkGateway && data.getProtocolType() == PROTOCOL_TYPE_SSL && !reply.hasVarekHeader())
    {
        logNonGatewayReply();
        m_eState = IFC_STATE_IDLE;
        data.setResponseType(ConnectIfcData::RT_FAILED);
        data.setLastError(TranslateStatusCode(CTRANSPORT_ERROR_NON_VAREK_GATEWAY), CTRANSPORT_ERROR_NON_VAREK_GATEWAY,
                          false);
        return CTRANSPORT_ERROR_NON_VAREK_GATEWAY;
    }
    if (data.getAggAuthMarker().empty() && data.isClientCertRequested() && !data.hasClientAuthCert() &&
        data.getResponseType() == ConnectIfcData::RT_FAILED)
    {
        data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
    }
    if (data.getResponseType() != ConnectIfcData::RT_REQUEST_CLIENT_CERT)
    {
        data.setResponseType(ConnectIfcData::RT_CONNECTED);
    }
    if (reply.isContentTypeText())
    {
        data.setResponseString(responseBody());
    }
    convertContentTypeToXML(data);
    SecureString<std::string> cookieHolder;
    std::string& cookie = cookieHolder;
    if (getCookie(COOKIE_SESSION, cookie))
    {
        VQC_LOG_DEBUG('I', "Auth Cookie acquired");
        data.setAuthCookie(cookie);
        data.setResponseType(ConnectIfcData::RT_USER_AUTHENTICATED);
        if (getCookie(COOKIE_CONFIG, cookie))
        {
            VQC_LOG_DEBUG('I', "Config Cookie acquired");
            data.setConfigCookie(cookie);
            m_eState = IFC_STATE_AUTHENTICATED;
        }
    }
    data.setLastError(nullptr, 0, false);
    return 0;
}

void ConnectIfc::logNonGatewayReply()
{
    // The peer is no secure gateway: its reply may still carry cookies or
    // secrets, so the line shows the URL without its query, the masked body and
    // the header without cookie values.
    std::string url = m_pTransport->GetPeerURL();
    url = url.substr(0, url.find('?'));
    const SecureString<std::string> body(AggAuth::Mask(responseBody()));
    const std::string headers = headersWithoutCookies(m_pTransport->GetRawResponseHeader());
    VQC_LOG_DEBUG('E', "Non-Varek gateway detected.\nRequest URL: %s\nResponse:\n%s\nResponse headers:\n%s\n",
                  url.c_str(), body.c_str(), headers.c_str());
}

long ConnectIfc::classifyConnectFailure(ConnectIfcData& data, long code)
{
    switch (code)
    {
    case CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT:
        return code;
    case CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID:
        data.setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
        break;
    case CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED:
        takeProxyAuthRequest(data);
        break;
    case CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED:
        data.setResponseType(ConnectIfcData::RT_INTERNAL_ERROR);
        break;
    case CTRANSPORT_ERROR_EMPTY_REPLY:
        if (data.getOpcode() == ConnectIfcData::OP_POST)
        {
            // The gateway does not take XML posts: the next attempt uses GET.
            if (const long status = changeHttpRequestType(data, true); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectIfc::changeHttpRequestType", status, nullptr, nullptr);
            }
            data.setResponseType(ConnectIfcData::RT_FAILED);
        }
        else
        {
            data.setResponseType(ConnectIfcData::RT_HOST_UNREACHABLE);
        }
        break;
    case CTRANSPORT_ERROR_NON_FIPS_SERVER_CERT:
    {
        data.setResponseType(ConnectIfcData::RT_SERVER_CERT_ERROR);
        const std::string reasons = fipsReasonText();
        data.setLastError(reasons.c_str(), GLOBAL_ERROR_UNKNOWN, false);
        return code;
    }
    case CTRANSPORT_ERROR_PEER_CERT_REJECTED:
        data.setResponseType(ConnectIfcData::RT_SERVER_CERT_REJECTED);
        break;
    case CTRANSPORT_ERROR_SSL_HANDSHAKE:
        data.setResponseType(ConnectIfcData::RT_SSL_HANDSHAKE_FAILED);
        break;
    case CTRANSPORT_ERROR_USER_CERT_PASSWORD:
        data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN);
        break;
    case CTRANSPORT_ERROR_USER_CERT_SIGNHASH:
        data.setResponseType(ConnectIfcData::RT_CLIENT_CERT_SIGN_FAILED);
        break;
    default:
        if (isUnreachable(code))
        {
            data.setResponseType(ConnectIfcData::RT_HOST_UNREACHABLE);
        }
        else if (isServerCertFailure(code))
        {
            data.setResponseType(ConnectIfcData::RT_SERVER_CERT_ERROR);
        }
        else
        {
            data.setResponseType(ConnectIfcData::RT_FAILED);
        }
        break;
    }
    data.setLastError(TranslateStatusCode(code), code, false);
    return code;
}

void ConnectIfc::takeProxyAuthRequest(ConnectIfcData& data)
{
    if (!data.hasProxy())
    {
        data.setProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));
    }
    ProxyIfc* proxy = data.getProxy();
    const std::string scheme = m_pTransport != nullptr ? m_pTransport->PickProxyAuthScheme() : std::string();
    if (scheme == "NTLM")
    {
        proxy->m_proxyType = PROXY_TYPE_NTLM;
    }
    else if (scheme == "Basic")
    {
        proxy->m_proxyType = PROXY_TYPE_BASIC;
    }
    if (m_pTransport != nullptr)
    {
        proxy->m_tstrProxyRealm = m_pTransport->GetResponseHeader().getProxyAuthRealm(scheme);
    }
    data.setResponseType(ConnectIfcData::RT_REQUEST_PROXY_AUTH);
    m_eState = IFC_STATE_IDLE;
    data.setContentType(ConnectIfcData::CT_XML);
}

long ConnectIfc::classifySendFailure(ConnectIfcData& data, long code)
{
    switch (code)
    {
    case CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT:
        return code;
    case CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID:
        data.setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
        break;
    case CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED:
        data.setResponseType(ConnectIfcData::RT_INTERNAL_ERROR);
        break;
    case CTRANSPORT_ERROR_PEER_CERT:
        VQC_LOG_DEBUG('W', "Unable to validate Server certificate.");
        data.setResponseType(ConnectIfcData::RT_FAILED);
        break;
    case CTRANSPORT_ERROR_SSL_HANDSHAKE:
        data.setResponseType(ConnectIfcData::RT_SSL_HANDSHAKE_FAILED);
        break;
    case CTRANSPORT_ERROR_USER_CERT_SIGNHASH:
        data.setResponseType(ConnectIfcData::RT_CLIENT_CERT_SIGN_FAILED);
        break;
    default:
        data.setResponseType(isUnreachable(code) ? ConnectIfcData::RT_HOST_UNREACHABLE : ConnectIfcData::RT_FAILED);
        break;
    }
    data.clearResponseString();
    data.setContentType(ConnectIfcData::CT_UNKNOWN);
    data.setLastError(TranslateStatusCode(code), code, false);
    return code;
}

std::string ConnectIfc::getBaseURL(ConnectIfcData& data, int slotOffset, bool addSlot)
{
    return data.getAggAuthMarker().empty() ? getBaseURLFromCfgCookie(data, slotOffset, addSlot)
                                           : getBaseURLFromAggConfig(data);
}

std::string ConnectIfc::getBaseURLFromAggConfig(ConnectIfcData& data)
{
    URL url;
    url.setHost(data.getHost());
    if (data.hasPort())
    {
        url.setPortText(data.getPort());
    }
    if (!data.getBasePackageUri().empty() && data.getBasePackageUri().back() != '/')
    {
        data.setBasePackageUri(data.getBasePackageUri() + "/");
    }
    if (const long status = url.setLocation(data.getBasePackageUri()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "URL::setLocation", status, nullptr, nullptr);
    }
    return url.getURL(URL::URL_PROTOCOL_HTTPS);
}

std::string ConnectIfc::getBaseURLFromCfgCookie(ConnectIfcData& data, int slotOffset, bool addSlot)
{
    URL url;
    if (!data.hasConfigCookie() || !data.hasHost())
    {
        return url.getURL(URL::URL_PROTOCOL_HTTPS);
    }
    std::string basePath;
    std::string slot;
    TTokenParser<char> fields(data.getConfigCookie());
    std::string field;
    bool last = false;
    while (!last && (basePath.empty() || slot.empty()))
    {
        if (!fields.NextToken(field, "&"))
        {
            last = true;
            if (!fields.RestOfStr(field))
            {
                break;
            }
        }
        const bool isBase = field.rfind("bu:", 0) == 0;
        const bool isSlot = field.rfind("iu:", 0) == 0;
        if (!isBase && !isSlot)
        {
            continue;
        }
        std::string value = field.substr(3);
        TrimSlashes(value);
        if (isBase && !value.empty() && value.front() == '/')
        {
            basePath = value;
        }
        else if (isSlot && !value.empty() && value.front() >= '0' && value.front() <= '9')
        {
            slot = value;
        }
    }
    url.setHost(data.getHost());
    if (data.hasPort())
    {
        url.setPortText(data.getPort());
    }
    std::string location = basePath;
    if (addSlot && !slot.empty())
    {
        // The slot number is written with at most four digits.
        location += "/" + std::to_string(slotOffset + std::atoi(slot.c_str())).substr(0, 4);
    }
    url.setPath(location);
    return url.getURL(URL::URL_PROTOCOL_HTTPS);
}

void ConnectIfc::TrimWhiteSpace(std::string& text)
{
    const std::string::size_type first = text.find_first_not_of(" \r");
    if (first == std::string::npos)
    {
        text.clear();
        return;
    }
    text.erase(0, first);
    text.erase(text.find_last_not_of(" \r") + 1);
}

void ConnectIfc::TrimSlashes(std::string& text)
{
    const std::string::size_type last = text.find_last_not_of('/');
    text.erase(last == std::string::npos ? 0 : last + 1);
}

/*
 * Holds the state of a request and its reply, and the parts of sending that do not depend on the
 * HTTP library. The setters only store values; PreparePeerUrlAndHeaderForRequest then turns the
 * peer URL, address, proxy and header list into what is sent. The peer URL may be rewritten on the
 * way, while the origin URL keeps the name the certificate is checked against. Request text and
 * response bodies are wiped before they are released, so replacements must go through
 * SetRequestString and setResponseBody.
 */
#include "Common/Http/CTransport.h"

#include <algorithm>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "StatusCodes.h"

namespace
{

// In seconds. The time-out fields hold 0 until setDefaultTimeouts or a setter runs.
constexpr int kDefaultConnectTimeout = 8;
constexpr int kDefaultReceiveTimeout = 30;
constexpr int kDefaultSendTimeout = 8;

// Certificate-subsystem codes that keep their own meaning in the transport.
struct CertificateErrorMapping
{
    long certificateCode;
    long transportCode;
};
// Searched from the front, and the first match wins. Two certificate codes share one transport
// code, so the translation cannot be reversed.
constexpr CertificateErrorMapping kCertificateErrors[] = {
    {CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND, CTRANSPORT_ERROR_NSS_INIT_FAILED},
    {CERTSTORE_ERROR_NSS_INIT_FAILED, CTRANSPORT_ERROR_NSS_INIT_FAILED},
    {CERTSTORE_ERROR_NO_STORE, CTRANSPORT_ERROR_NO_CERT_STORE},
    {CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT, CTRANSPORT_ERROR_NON_FIPS_SERVER_CERT},
    {CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED, CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED},
    {CERTIFICATE_ERROR_SECURITY_THREAT_DETECTED, CTRANSPORT_ERROR_CERTIFICATE_SECURITY_THREAT_DETECTED},
    {CERTIFICATE_ERROR_USER_DECLINED_UNTRUSTED_CERT_ACCEPTANCE, CTRANSPORT_ERROR_PEER_CERT_REJECTED},
    {CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED, CTRANSPORT_ERROR_VERIFY_CERT_PIN_CHECK_FAILED},
};

std::string headerPrefix(const std::string& name)
{
    // The colon and space end the name, so removing "Host" leaves "Host-Id: 1" alone. They also
    // keep the removal methods from matching the "name:" entries of clearRequestHeader, which have
    // no space.
    return name + ": ";
}
} // namespace

CTransport::CTransport(std::unique_ptr<ITransportSettings> settings) : m_pSettings(std::move(settings)) {}

CTransport::~CTransport()
{
    // This reaches the virtual clearResponseData, but during this destructor the call runs the
    // version of this class, not an override; a derived class must release its own data itself.
    clearResponseBuffers();
    m_pServerCert.reset();
    SecureString<std::string>::Reset(m_requestString);
}

long CTransport::SetPeerURL(const std::string& url, bool keepAsOrigin)
{
    if (url.empty())
    {
        return CTRANSPORT_ERROR_BAD_PARAMETER;
    }
    m_peerURL = url;
    // Without the flag the origin stays as it was, which lets the peer URL be aimed at an address
    // without losing the host name.
    if (keepAsOrigin)
    {
        m_origURL = m_peerURL;
    }
    return 0;
}

void CTransport::SetPeerAddress(const CIPAddr& address)
{
    m_peerAddress = address;
}

long CTransport::SetConnectTimeout(const int& seconds)
{
    m_connectTimeout = seconds;
    return 0;
}

long CTransport::SetReceiveTimeout(const int& seconds)
{
    m_receiveTimeout = seconds;
    return 0;
}

long CTransport::SetSendTimeout(const int& seconds)
{
    m_sendTimeout = seconds;
    return 0;
}

long CTransport::SetHttpUserAgent(const std::string& userAgent)
{
    m_userAgent = userAgent;
    return 0;
}

long CTransport::SetRequestString(const std::string& request)
{
    // Wiped before the assignment, which could otherwise move to a new buffer and free the old
    // text unwiped. The argument must not be the reference from GetRequestString, since it would
    // be emptied here before it is copied.
    SecureString<std::string>::Reset(m_requestString);
    m_requestString = request;
    return 0;
}

long CTransport::SetUseHttpGet(bool useGet)
{
    m_useGet = useGet;
    return 0;
}

long CTransport::SetHttpVersion(const std::string& version)
{
    m_httpVersion = version;
    return 0;
}

long CTransport::AddRequestHeader(const std::string& name, const std::string& value, bool persistent)
{
    // There is no check for duplicates: adding a name twice keeps both entries, in the order they
    // were added.
    m_requestHeaders.push_back({headerPrefix(name) + value, persistent});
    return 0;
}

long CTransport::RemoveRequestHeader(const std::string& name)
{
    return removeHeaders(name, false);
}

long CTransport::RemoveLastFromRequestHeader(const std::string& name)
{
    return removeHeaders(name, true);
}

// Matches are non-persistent entries that start with the prefix. OnRequestHeaderRemoved is called
// once per call however many entries went, and not at all when none did. If it fails, the entries
// stay removed.
long CTransport::removeHeaders(const std::string& name, bool lastOnly)
{
    const std::string prefix = headerPrefix(name);
    const auto matches = [&prefix](const RequestHeader& header)
    { return !header.persistent && header.text.starts_with(prefix); };
    bool removed = false;
    if (lastOnly)
    {
        const auto last = std::find_if(m_requestHeaders.rbegin(), m_requestHeaders.rend(), matches);
        if (last != m_requestHeaders.rend())
        {
            // A reverse iterator's base is the element after the one it shows. With entries A, B,
            // C and a match on B, last.base() is C and std::next(last).base() is B, the one to
            // erase.
            m_requestHeaders.erase(std::next(last).base());
            removed = true;
        }
    }
    else
    {
        removed = std::erase_if(m_requestHeaders, matches) > 0;
    }
    if (!removed)
    {
        return 0;
    }
    const long status = OnRequestHeaderRemoved();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS(lastOnly ? "RemoveLastFromRequestHeader" : "RemoveRequestHeader", 'E',
                               "OnRequestHeaderRemoved", status, nullptr, nullptr);
    }
    return status;
}

// The new entry goes to the end of the list and is not persistent. A persistent entry of the same
// name survives the removal, so both are then held. When the removal reports a failure, the new
// value is not added.
long CTransport::ReplaceRequestHeader(const std::string& name, const std::string& value)
{
    long status = RemoveRequestHeader(name);
    if (status != 0)
    {
        return status;
    }
    status = AddRequestHeader(name, value, false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AddRequestHeader", status, nullptr, nullptr);
    }
    return status;
}

// Needs a fresh SetPeerURL before each use: once the URL is rewritten its host is the address, and
// a second run could not recover the name for the Host header.
long CTransport::PreparePeerUrlAndHeaderForRequest()
{
    // Done before the early returns, so that a Host entry from an earlier direct request does not
    // follow a later one through a proxy.
    long status = RemoveRequestHeader("Host");
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "RemoveRequestHeader", status, nullptr, nullptr);
        return status;
    }
    // Through a proxy the URL keeps the host name. A record that SetNoProxy marked as direct
    // counts as no proxy.
    if (m_pProxy && m_pProxy->m_proxyType != PROXY_TYPE_DIRECT)
    {
        return 0;
    }
    if (m_peerAddress.isZero())
    {
        return 0;
    }
    URL working;
    working = GetPeerURL();
    if (working.getHost().empty())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    // Both forms of the name must be read before setHost overwrites it. With port 8443, ":8443" is
    // appended to the header value; without a port the name stands alone.
    const std::string host = working.getHost();
    std::string hostValue = working.getHostFragment();
    if (!working.getPort().empty())
    {
        hostValue += ":" + working.getPort();
    }
    working.setHost(m_peerAddress.getIPAddrStr());
    // Passing false keeps the origin URL on the name, which CServerCertCheck uses for
    // verification.
    status = SetPeerURL(working.getURL(URL::URL_PROTOCOL_HTTPS), false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SetPeerURL", status, nullptr, nullptr);
        return status;
    }
    // A host that was already an address literal gets no Host entry from here, though the URL has
    // still been rewritten.
    if (!CIPAddr::IsIPv4Address(host.c_str()) && !CIPAddr::IsIPv6Address(host.c_str()))
    {
        status = AddRequestHeader("Host", hostValue, false);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "AddRequestHeader", status, nullptr, nullptr);
        }
    }
    return status;
}

long CTransport::SetProxy(const ProxyIfc* proxy)
{
    // The copy is made before the old record is deleted, so passing the pointer from GetProxy
    // works.
    m_pProxy.reset(proxy != nullptr ? new ProxyIfc(*proxy) : nullptr);
    return 0;
}

long CTransport::SetNoProxy()
{
    // Changes only the type, so the other proxy details stay in the record. With no record there
    // is nothing to mark.
    if (m_pProxy)
    {
        m_pProxy->m_proxyType = PROXY_TYPE_DIRECT;
    }
    return 0;
}

long CTransport::clearRequestHeader(const std::string& name, bool persistent)
{
    m_requestHeaders.push_back({name + ":", persistent});
    return 0;
}

// Ignores the cookie and reports success; an implementation that uses it must override this.
long CTransport::SetGroupURLCookie(const std::string&)
{
    return 0;
}

bool CTransport::IsInternetConnected()
{
    return false;
}

bool CTransport::SetClientCert(CCertificate* certificate)
{
    m_pClientCert = certificate;
    return true;
}

void CTransport::SetClientAuthCertNeeded() {}

bool CTransport::IsClientAuthCertNeeded()
{
    return false;
}

bool CTransport::GetUserCertSelectPrompt()
{
    return false;
}

void CTransport::SetUserCertSelectPrompt(bool) {}

long CTransport::PopulateDNSCache(const std::string&, std::uint16_t, const CIPAddr&)
{
    return CTRANSPORT_ERROR_NOT_IMPLEMENTED;
}

long CTransport::InitializePolicyInfo()
{
    if (!m_pSettings)
    {
        VQC_LOG_RETURN_CODE('E', "ITransportSettings", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, "no settings");
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    // Read into a local first, so a failed reading cannot leave m_policy half changed.
    ITransportSettings::ServerCertPolicy policy;
    const long status = m_pSettings->GetServerCertPolicy(policy);
    if (status != 0)
    {
        return status;
    }
    m_policy = policy;
    return 0;
}

long CTransport::setDefaultTimeouts()
{
    long status = SetConnectTimeout(kDefaultConnectTimeout);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SetConnectTimeout", status, nullptr, nullptr);
        return status;
    }
    status = SetReceiveTimeout(kDefaultReceiveTimeout);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SetReceiveTimeout", status, nullptr, nullptr);
        return status;
    }
    status = SetSendTimeout(kDefaultSendTimeout);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SetSendTimeout", status, nullptr, nullptr);
    }
    return status;
}

std::string CTransport::GetPeerURL() const
{
    return m_peerURL.getURL(URL::URL_PROTOCOL_HTTPS);
}

bool CTransport::SetFileDownloader(const std::string& path)
{
    if (m_downloadSink.is_open())
    {
        return false;
    }
    // Drops error bits left by an earlier file before the stream is used again.
    m_downloadSink.clear();
    m_downloadSink.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    return m_downloadSink.is_open();
}

void CTransport::CloseFileDownloader()
{
    if (m_downloadSink.is_open())
    {
        m_downloadSink.close();
    }
}

void CTransport::clearResponseBuffers()
{
    m_responseHeader = CHttpHeaderResponse();
    m_rawResponseHeader.clear();
    clearResponseData();
}

void CTransport::clearResponseData()
{
    if (m_responseBody)
    {
        // Wipes as many bytes as m_responseData records, so this must come before the record is
        // reset below.
        SecureWipe(m_responseBody.get(), m_responseData.length);
        m_responseBody.reset();
    }
    m_responseData = ResponseData();
}

// The old body goes first, while its own length is still recorded. The length must not exceed the
// size of the buffer, because the later wipe relies on it. A null body is recorded with length 0
// whatever was passed.
void CTransport::setResponseBody(std::unique_ptr<unsigned char[]> body, std::uint32_t length)
{
    clearResponseData();
    m_responseBody = std::move(body);
    m_responseData.data = m_responseBody.get();
    m_responseData.length = m_responseBody ? length : 0;
}

void CTransport::setServerCertificate(std::unique_ptr<CCertificate> certificate)
{
    m_pServerCert = std::move(certificate);
}

bool CTransport::IsAlwaysOnEnabled() const
{
    return m_pSettings && m_pSettings->IsAlwaysOnEnabled();
}

// NTLM ends the search at once, while Basic is only remembered in case NTLM follows. Offers of
// Basic and then NTLM give "NTLM", Digest and Basic give "Basic", and Digest alone gives the empty
// text. Case is ignored in the offers, but the result has a fixed spelling.
std::string CTransport::PickProxyAuthScheme() const
{
    bool basicOffered = false;
    for (const std::string& scheme : m_responseHeader.getProxyAuthSchemes())
    {
        const std::string lower = CStringUtils::toLower(scheme);
        if (lower == "ntlm")
        {
            return "NTLM";
        }
        basicOffered = basicOffered || lower == "basic";
    }
    return basicOffered ? "Basic" : "";
}

long CTransport::TranslateCertificateErrors(long status) const
{
    // A transport code set by the verification itself (untrusted certificate
    // disallowed, refused under always-on) keeps its meaning.
    long translated =
        StatusFamily(status) == StatusFamily(CTRANSPORT_ERROR_UNKNOWN) ? status : CTRANSPORT_ERROR_PEER_CERT;
    // A table match overrides the starting value. A certificate code without an entry stays
    // CTRANSPORT_ERROR_PEER_CERT, so callers get a transport code in that case too.
    for (const CertificateErrorMapping& mapping : kCertificateErrors)
    {
        if (mapping.certificateCode == status)
        {
            translated = mapping.transportCode;
            break;
        }
    }
    VQC_LOG_RETURN_CODE('E', "Certificate Error", status, nullptr, "Translated to %s",
                        CAppLog::GetStatusText(static_cast<unsigned>(translated)).c_str());
    return translated;
}

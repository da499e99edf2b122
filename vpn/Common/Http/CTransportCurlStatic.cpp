// The libcurl transport: the handle, the request settings and the callbacks that
// collect a response. Sending is in CTransportCurlSend.cpp, the TLS context and
// certificate callbacks in CTransportCurlTls.cpp.

// The option table keeps libcurl's own DNS cache off explicitly, an option libcurl
// marks as deprecated.
#define CURL_DISABLE_DEPRECATION
#include "Common/Http/CTransportCurlStatic.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Http/TlsAlgorithms.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/COpensslUtility.h"
#include "StatusCodes.h"

namespace
{
// Small body deliveries (a reply sent in one-byte chunks) share chunks of this size,
// so that a chunk's bookkeeping never outweighs the bytes it holds.
constexpr std::size_t kBodyChunkBytes = 64 * 1024;

void wipeChunk(std::vector<unsigned char>& chunk)
{
    std::fill(chunk.begin(), chunk.end(), static_cast<unsigned char>(0));
}
} // namespace

template <typename Value>
bool CTransportCurlStatic::setConstructionOption(CURLoption option, Value value, char importance)
{
    const CURLcode code = curl_easy_setopt(m_pCurl.get(), option, value);
    if (code != CURLE_OK)
    {
        VQC_LOG_RETURN_CODE_AS("CTransportCurlStatic", importance, "curl_easy_setopt", code, curl_easy_strerror(code),
                               "option %d", option);
        return false;
    }
    return true;
}

CTransportCurlStatic::CTransportCurlStatic(long& status)
{
    status = CTRANSPORT_ERROR_INIT;
    COpensslUtility::InitOpenSSL(true);
    m_pCurl.reset(curl_easy_init());
    if (!m_pCurl)
    {
        return;
    }
    status = CTRANSPORT_ERROR_CONFIG;
    const bool configured =
        setConstructionOption(CURLOPT_WRITEFUNCTION, &CTransportCurlStatic::CurlDataCB, 'E') &&
        setConstructionOption(CURLOPT_WRITEDATA, this, 'E') &&
        setConstructionOption(CURLOPT_HEADERFUNCTION, &CTransportCurlStatic::CurlHeaderCB, 'E') &&
        setConstructionOption(CURLOPT_HEADERDATA, this, 'E') &&
        setConstructionOption(CURLOPT_SSL_CTX_FUNCTION, &CTransportCurlStatic::SslCtxFun, 'E') &&
        setConstructionOption(CURLOPT_SSL_CTX_DATA, this, 'E') &&
        // The name and chain checks are PeerCertVerifyCB's.
        setConstructionOption(CURLOPT_SSL_VERIFYHOST, 0L, 'E') &&
        setConstructionOption(CURLOPT_SSL_VERIFYPEER, 0L, 'E') &&
        setConstructionOption(CURLOPT_SSL_SESSIONID_CACHE, 0L, 'E') && setConstructionOption(CURLOPT_CAINFO, "", 'E') &&
        setConstructionOption(CURLOPT_FOLLOWLOCATION, 0L, 'E') &&
        setConstructionOption(CURLOPT_COOKIESESSION, 1L, 'E') && setConstructionOption(CURLOPT_COOKIEFILE, "", 'E') &&
        setConstructionOption(CURLOPT_DNS_CACHE_TIMEOUT, 0L, 'E') &&
        setConstructionOption(CURLOPT_DNS_USE_GLOBAL_CACHE, 0L, 'E') &&
        setConstructionOption(CURLOPT_SSLVERSION, TlsAlgorithms::kCurlVersionRange, 'E') &&
        setConstructionOption(CURLOPT_FAILONERROR, 1L, 'W');
    if (!configured)
    {
        return;
    }
    status = clearRequestHeader("Expect", true);
    if (status != 0)
    {
        return;
    }
    setInitialized();
    status = SetHttpVersion("");
    if (status != 0)
    {
        return;
    }
    status = setDefaultTimeouts();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setDefaultTimeouts", status, nullptr, nullptr);
        return;
    }
    status = CTRANSPORT_ERROR_CONFIG;
    const bool traced =
        setConstructionOption(CURLOPT_DEBUGFUNCTION, &CTransportCurlStatic::transport_curl_static_callback, 'E') &&
        setConstructionOption(CURLOPT_VERBOSE, 1L, 'E') && setConstructionOption(CURLOPT_HEADER, 0L, 'W') &&
        setConstructionOption(CURLOPT_NOPROGRESS, 1L, 'W') && setConstructionOption(CURLOPT_NOSIGNAL, 1L, 'W') &&
        setConstructionOption(CURLOPT_AUTOREFERER, 1L, 'W') &&
        setConstructionOption(CURLOPT_ACCEPT_ENCODING, "", 'W') &&
        setConstructionOption(CURLOPT_UNRESTRICTED_AUTH, 1L, 'W') &&
        setConstructionOption(CURLOPT_MAXREDIRS, 0L, 'W') &&
        setConstructionOption(CURLOPT_ERRORBUFFER, m_errorBuffer, 'W');
    if (!traced)
    {
        return;
    }
    status = InitializePolicyInfo();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "InitializePolicyInfo", status, nullptr, nullptr);
    }
}

CTransportCurlStatic::~CTransportCurlStatic()
{
    m_headerList.reset();
    m_resolveList.reset();
    m_pCurl.reset();
    wipePostBody();
    removeSigningMethod();
    clearLocalTransferBuffers();
    SecureString<std::string>::Reset(m_gateletCookie);
}

bool CTransportCurlStatic::refused(CURLcode code, const char* function, unsigned line)
{
    if (code == CURLE_OK)
    {
        return false;
    }
    CAppLog::LogReturnCode(function, VQC_LOG_FILE, line, 'E', "curl_easy_setopt", code, curl_easy_strerror(code),
                           nullptr);
    return true;
}

long CTransportCurlStatic::SetPeerURL(const std::string& url, bool keepAsOrigin)
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (url.empty())
    {
        return CTRANSPORT_ERROR_BAD_PARAMETER;
    }
    long status = CTransport::SetPeerURL(url, keepAsOrigin);
    if (status != 0)
    {
        return status;
    }
    const std::string peerURL = GetPeerURL();
    if (peerURL.empty())
    {
        return CTRANSPORT_ERROR_BAD_PARAMETER;
    }
    SecureString<std::string>::Reset(m_url);
    m_url = CStringUtils::stringReplace(peerURL, " ", "%20");
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_URL, m_url.c_str()), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_SET_PEER;
    }
    return 0;
}

long CTransportCurlStatic::SetConnectTimeout(const int& seconds)
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    m_connectTimeoutCopy = seconds;
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds)), __func__,
                __LINE__))
    {
        return CTRANSPORT_ERROR_SET_TIMEOUT;
    }
    return CTransport::SetConnectTimeout(seconds);
}

long CTransportCurlStatic::SetReceiveTimeout(const int& seconds)
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    const int total = m_connectTimeoutCopy + seconds;
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_TIMEOUT, static_cast<long>(total)), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_SET_TIMEOUT;
    }
    return CTransport::SetReceiveTimeout(total);
}

long CTransportCurlStatic::SetHttpUserAgent(const std::string& userAgent)
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (userAgent.empty())
    {
        return CTRANSPORT_ERROR_BAD_PARAMETER;
    }
    m_userAgent = userAgent;
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_USERAGENT, m_userAgent.c_str()), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_SET_USERAGENT;
    }
    return CTransport::SetHttpUserAgent(userAgent);
}

long CTransportCurlStatic::SetUseHttpGet(bool useGet)
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (useGet)
    {
        if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_HTTPGET, 1L), __func__, __LINE__))
        {
            return CTRANSPORT_ERROR_SET_GETREQ;
        }
    }
    else if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_POST, 1L), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_SET_POSTREQ;
    }
    return CTransport::SetUseHttpGet(useGet);
}

long CTransportCurlStatic::SetHttpVersion(const std::string& version)
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    long curlVersion = CURL_HTTP_VERSION_NONE;
    if (version == "1.0")
    {
        curlVersion = CURL_HTTP_VERSION_1_0;
    }
    else if (version == "1.1")
    {
        curlVersion = CURL_HTTP_VERSION_1_1;
    }
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_HTTP_VERSION, curlVersion), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_SET_HTTP_VERSION;
    }
    return CTransport::SetHttpVersion(version);
}

long CTransportCurlStatic::AddRequestHeader(const std::string& name, const std::string& value, bool persistent)
{
    if (name.empty())
    {
        return CTRANSPORT_ERROR_ADD_HEADER;
    }
    const std::string text = name + ": " + value;
    curl_slist* appended = curl_slist_append(m_headerList.get(), text.c_str());
    if (appended == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "curl_slist_append", CTRANSPORT_ERROR_ADD_HEADER, nullptr, nullptr);
        return CTRANSPORT_ERROR_ADD_HEADER;
    }
    m_headerList.release();
    m_headerList.reset(appended);
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_HTTPHEADER, m_headerList.get()), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_ADD_HEADER;
    }
    return CTransport::AddRequestHeader(name, value, persistent);
}

long CTransportCurlStatic::OnRequestHeaderRemoved()
{
    Slist rebuilt;
    for (const RequestHeader& header : GetRequestHeaders())
    {
        curl_slist* appended = curl_slist_append(rebuilt.get(), header.text.c_str());
        if (appended == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "curl_slist_append", CTRANSPORT_ERROR_ADD_HEADER, nullptr, nullptr);
            return CTRANSPORT_ERROR_ADD_HEADER;
        }
        rebuilt.release();
        rebuilt.reset(appended);
    }
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_HTTPHEADER, rebuilt.get()), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_ADD_HEADER;
    }
    m_headerList = std::move(rebuilt);
    return 0;
}

long CTransportCurlStatic::SetProxy(const ProxyIfc* proxy)
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (proxy != nullptr && !proxy->m_tstrProxyHost.empty())
    {
        ProxyIfc record(*proxy);
        if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_PROXY, record.m_tstrProxyHost.c_str()), __func__, __LINE__))
        {
            return CTRANSPORT_ERROR_SET_PROXY;
        }
        if (!record.m_tstrProxyPort.empty() &&
            refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_PROXYPORT,
                                     std::strtol(record.m_tstrProxyPort.c_str(), nullptr, 10)),
                    __func__, __LINE__))
        {
            return CTRANSPORT_ERROR_SET_PROXY;
        }
        const ProxyIfc::UnprotectedCredential user = record.getProxyUser();
        if (user.length() > 0 &&
            refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_PROXYUSERNAME, user.c_str()), __func__, __LINE__))
        {
            return CTRANSPORT_ERROR_SET_PROXY;
        }
        const ProxyIfc::UnprotectedCredential password = record.getProxyPswd();
        if (password.length() > 0 &&
            refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_PROXYPASSWORD, password.c_str()), __func__, __LINE__))
        {
            return CTRANSPORT_ERROR_SET_PROXY;
        }
    }
    return CTransport::SetProxy(proxy);
}

long CTransportCurlStatic::SetNoProxy()
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_PROXY, ""), __func__, __LINE__) ||
        refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_PROXYPORT, 0L), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_SET_PROXY;
    }
    return CTransport::SetNoProxy();
}

long CTransportCurlStatic::SetGroupURLCookie(const std::string& cookie)
{
    if (cookie.empty() || refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_COOKIE, cookie.c_str()), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_SET_PROXY;
    }
    return 0;
}

long CTransportCurlStatic::SetGateletCookie(const std::string& value)
{
    SecureString<std::string> cookie("gatelet=");
    cookie += value;
    SecureString<std::string>::Reset(m_gateletCookie);
    m_gateletCookie = cookie;
    return 0;
}

void CTransportCurlStatic::SetClientAuthCertNeeded()
{
    m_clientAuthCertNeeded = true;
}

bool CTransportCurlStatic::IsClientAuthCertNeeded()
{
    return m_clientAuthCertNeeded;
}

bool CTransportCurlStatic::SetClientCert(CCertificate* certificate)
{
    if (m_clientAuthCertNeeded && certificate != nullptr && GetClientCert() == nullptr)
    {
        CURL* duplicate = curl_easy_duphandle(m_pCurl.get());
        if (duplicate == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "curl_easy_duphandle", CTRANSPORT_ERROR_INIT, nullptr, nullptr);
            return false;
        }
        m_pCurl.reset(duplicate);
    }
    return CTransport::SetClientCert(certificate);
}

long CTransportCurlStatic::Disconnect()
{
    return 1;
}

std::string CTransportCurlStatic::getUserName()
{
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 512> buffer{};
    const int result = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (result != 0 || found == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "getpwuid_r", static_cast<unsigned>(result), nullptr, nullptr);
        return {};
    }
    VQC_LOG_DEBUG('I', "PasswordEntry username is %s", found->pw_name);
    return found->pw_name;
}

std::string CTransportCurlStatic::URIEncode(const std::string& text)
{
    char* encoded = curl_easy_escape(m_pCurl.get(), text.c_str(), static_cast<int>(text.length()));
    if (encoded == nullptr)
    {
        return {};
    }
    std::string result(encoded);
    curl_free(encoded);
    return result;
}

size_t CTransportCurlStatic::CurlDataCB(char* data, size_t size, size_t count, void* object)
{
    auto* transport = static_cast<CTransportCurlStatic*>(object);
    if (transport == nullptr)
    {
        return 0;
    }
    const size_t length = size * count;
    const bool kept = transport->keepBodyBytes(data, length);
    std::memset(data, 0, length);
    // Any other count than the one delivered ends the transfer with CURLE_WRITE_ERROR.
    return kept ? length : 0;
}

std::uint32_t CTransportCurlStatic::bodyLimit() const
{
    return IsFileDownloaderOpen() ? sm_maxDownloadBytes : sm_maxResponseBytes;
}

bool CTransportCurlStatic::keepBodyBytes(const char* data, std::size_t length)
{
    if (length > bodyLimit() - m_bodyBytes)
    {
        m_bodyTooLarge = true;
        return false;
    }
    try
    {
        if (m_bodyChunks.empty() || m_bodyChunks.back().capacity() - m_bodyChunks.back().size() < length)
        {
            m_bodyChunks.emplace_back().reserve(std::max(length, kBodyChunkBytes));
        }
        // Within the reserved room the chunk never moves, so no unwiped copy is left.
        Chunk& chunk = m_bodyChunks.back();
        chunk.insert(chunk.end(), data, data + length);
    }
    catch (const std::bad_alloc&)
    {
        // Nothing is logged here, which would need memory too: the transfer ends
        // with a write error, which its outcome reports.
        return false;
    }
    m_bodyBytes += length;
    return true;
}

size_t CTransportCurlStatic::CurlHeaderCB(char* data, size_t size, size_t count, void* object)
{
    auto* transport = static_cast<CTransportCurlStatic*>(object);
    if (transport == nullptr)
    {
        return 0;
    }
    const size_t length = size * count;
    const ProxyIfc* proxy = transport->GetProxy();
    const bool throughProxy = proxy != nullptr && proxy->m_proxyType != PROXY_TYPE_DIRECT;
    if (throughProxy && !transport->m_headerChunks.empty())
    {
        const Chunk& last = transport->m_headerChunks.back();
        if (last.size() == 2 && last[0] == '\r' && last[1] == '\n')
        {
            // The proxy's own reply (to the tunnel request) gives way to the next block.
            transport->clearResponseHeaderList();
        }
    }
    try
    {
        transport->m_headerChunks.emplace_back(data, data + length);
    }
    catch (const std::bad_alloc&)
    {
        // The transfer ends with a write error, which its outcome reports.
        return 0;
    }
    return length;
}

int CTransportCurlStatic::transport_curl_static_callback(CURL*, curl_infotype kind, char* text, size_t size, void*)
{
    if (kind != CURLINFO_TEXT || text == nullptr)
    {
        return 0;
    }
    try
    {
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_CURL, 2);
        if (!component.empty())
        {
            std::string line(text, size);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            {
                line.pop_back();
            }
            VQC_LOG_VERBOSE_AS("curl_trace_cb", 'I', component, 2, "%s", line.c_str());
        }
    }
    catch (const std::bad_alloc&)
    {
        // Only a trace line is lost.
    }
    return 0;
}

void CTransportCurlStatic::clearLocalTransferBuffers()
{
    clearResponseHeaderList();
    for (Chunk& chunk : m_bodyChunks)
    {
        wipeChunk(chunk);
    }
    m_bodyChunks.clear();
    m_bodyBytes = 0;
    m_bodyTooLarge = false;
}

void CTransportCurlStatic::clearResponseHeaderList()
{
    for (Chunk& chunk : m_headerChunks)
    {
        wipeChunk(chunk);
    }
    m_headerChunks.clear();
}

void CTransportCurlStatic::wipePostBody()
{
    std::fill(m_postBody.begin(), m_postBody.end(), '\0');
}

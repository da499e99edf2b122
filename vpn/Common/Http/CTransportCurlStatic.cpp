// The option table keeps libcurl's own DNS cache off explicitly, an option libcurl
// marks as deprecated.
#define CURL_DISABLE_DEPRECATION
#include "Common/Http/CTransportCurlStatic.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "Common/Http/CClientCertOffer.h"
#include "Common/Http/CServerCertCheck.h"
#include "Common/Http/CTransportTlsContext.h"
#include "Common/Http/CurlTrace.h"
#include "Common/Http/TlsAlgorithms.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "StatusCodes.h"

namespace
{
// In seconds. raiseClientCertTimeouts() uses it as the floor both for the connect time-out and for
// the receive time-out of a request that has a client certificate.
constexpr int kClientCertMinimum = 120;
// The starting set for the client certificate search. ClientCertRequestCB() takes the policy's
// excluded stores out of it, so excluding CERT_STORE_NSS alone leaves the two file stores.
constexpr unsigned int kAllStores = CERT_STORE_NSS | CERT_STORE_FILE_USER | CERT_STORE_FILE_MACHINE;

// The request's URL for log lines: a query can carry a secret, so only the fact that
// there is one is shown.
std::string logTag(const URL& url)
{
    // For a location "host/a?x=1" the result is "Send Request URL 'host/a?****'"; without a '?'
    // the location is shown whole. The full copy is wiped afterwards because it still holds the
    // query.
    std::string text = url.getNetworkLocation();
    const std::string::size_type query = text.find('?');
    std::string shown = query == std::string::npos ? text : text.substr(0, query) + "?****";
    SecureString<std::string>::Reset(text);
    return "Send Request URL '" + shown + "'";
}
} // namespace

// Sets one option on the new handle and logs a refusal with the option's number. The importance
// letter only grades the log entry: a refused 'W' option returns false just as an 'E' one does.
// libcurl reads the value through a variadic call, so numbers must be passed as long (0L, 1L) and
// not as int.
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

// Builds the handle in stages and reports through status, because a constructor has no return
// value. The caller has to check status before using the object: a stage that fails after
// setInitialized() leaves an object that answers as initialized but is only partly configured.
CTransportCurlStatic::CTransportCurlStatic(long& status, std::unique_ptr<ITransportSettings> settings)
    : CTransport(std::move(settings))
{
    // Steps that return only a bool, or nothing, are covered by an error code stored in status
    // beforehand, so a bare return is enough when they fail. The later steps overwrite status with
    // their own result.
    status = CTRANSPORT_ERROR_INIT;
    COpensslUtility::InitOpenSSL(true);
    m_pCurl.reset(curl_easy_init());
    if (!m_pCurl || m_exchange.Multi().Renew() != 0)
    {
        return;
    }
    status = CTRANSPORT_ERROR_CONFIG;
    if (!setHandleOptions())
    {
        return;
    }
    status = clearRequestHeader("Expect", true);
    if (status != 0)
    {
        return;
    }
    // This has to come before SetHttpVersion(), which returns CTRANSPORT_ERROR_NOT_INITIALIZED on
    // an object that is not yet initialized.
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
    // The preceding step left status at 0, so without this line a failure in setTraceOptions()
    // would be reported as success.
    status = CTRANSPORT_ERROR_CONFIG;
    if (!setTraceOptions())
    {
        return;
    }
    status = InitializePolicyInfo();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "InitializePolicyInfo", status, nullptr, nullptr);
    }
}

// Installs the callbacks and the fixed connection rules. The && chain stops at the first refusal,
// leaving the options after it unset, and the constructor then gives up. libcurl keeps the raw
// pointers to this object and to the multi handle's wrapper, so neither may move or die while the
// handle can still run a transfer.
bool CTransportCurlStatic::setHandleOptions()
{
    return setConstructionOption(CURLOPT_WRITEFUNCTION, &CTransportCurlStatic::CurlDataCB, 'E') &&
           setConstructionOption(CURLOPT_WRITEDATA, this, 'E') &&
           setConstructionOption(CURLOPT_HEADERFUNCTION, &CTransportCurlStatic::CurlHeaderCB, 'E') &&
           setConstructionOption(CURLOPT_HEADERDATA, this, 'E') &&
           setConstructionOption(CURLOPT_SSL_CTX_FUNCTION, &CTransportCurlStatic::SslCtxFun, 'E') &&
           setConstructionOption(CURLOPT_SSL_CTX_DATA, this, 'E') &&
           // The abort ends a transfer also where libcurl itself waits.
           setConstructionOption(CURLOPT_XFERINFOFUNCTION, &CCurlMulti::XferInfoCB, 'E') &&
           setConstructionOption(CURLOPT_XFERINFODATA, &m_exchange.Multi(), 'E') &&
           setConstructionOption(CURLOPT_NOPROGRESS, 0L, 'E') &&
           // The name and chain checks are PeerCertVerifyCB's.
           setConstructionOption(CURLOPT_SSL_VERIFYHOST, 0L, 'E') &&
           setConstructionOption(CURLOPT_SSL_VERIFYPEER, 0L, 'E') &&
           setConstructionOption(CURLOPT_SSL_SESSIONID_CACHE, 0L, 'E') &&
           setConstructionOption(CURLOPT_CAINFO, "", 'E') && setConstructionOption(CURLOPT_FOLLOWLOCATION, 0L, 'E') &&
           setConstructionOption(CURLOPT_COOKIESESSION, 1L, 'E') &&
           setConstructionOption(CURLOPT_COOKIEFILE, "", 'E') &&
           setConstructionOption(CURLOPT_DNS_CACHE_TIMEOUT, 0L, 'E') &&
           setConstructionOption(CURLOPT_DNS_USE_GLOBAL_CACHE, 0L, 'E') &&
           setConstructionOption(CURLOPT_SSLVERSION, TlsAlgorithms::kCurlVersionRange, 'E') &&
           setConstructionOption(CURLOPT_FAILONERROR, 1L, 'W');
}

// The debug callback is only called while CURLOPT_VERBOSE is on, so the two belong together.
// CURLOPT_HEADER off keeps header lines out of the body that CurlDataCB() collects, and
// CURLOPT_NOSIGNAL keeps libcurl from using signals for its time-outs, which matters in a threaded
// process. The error buffer belongs to m_exchange and must outlive its use by the handle.
bool CTransportCurlStatic::setTraceOptions()
{
    return setConstructionOption(CURLOPT_DEBUGFUNCTION, &CTransportCurlStatic::transport_curl_static_callback, 'E') &&
           setConstructionOption(CURLOPT_VERBOSE, 1L, 'E') && setConstructionOption(CURLOPT_HEADER, 0L, 'W') &&
           setConstructionOption(CURLOPT_NOSIGNAL, 1L, 'W') && setConstructionOption(CURLOPT_AUTOREFERER, 1L, 'W') &&
           setConstructionOption(CURLOPT_ACCEPT_ENCODING, "", 'W') &&
           setConstructionOption(CURLOPT_UNRESTRICTED_AUTH, 1L, 'W') &&
           setConstructionOption(CURLOPT_MAXREDIRS, 0L, 'W') &&
           setConstructionOption(CURLOPT_ERRORBUFFER, m_exchange.ErrorBuffer(), 'W');
}

CTransportCurlStatic::~CTransportCurlStatic()
{
    // The handle goes before the lists and buffers it points at.
    m_pCurl.reset();
    m_headerList.reset();
    SecureString<std::string>::Reset(m_gateletCookie);
}

// Returns true when libcurl did not accept an option, so callers can write "if (refused(...))
// return error". The caller passes its own __func__ and __LINE__, which makes the log entry point
// at the setter and not at this helper.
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

// Unlike most setters here, this one tells the base class first and then gives libcurl the URL
// read back from it, so the handle gets the form the base class keeps. If libcurl then refuses the
// URL, the base class has already taken it.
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
    // The old URL may carry a query from an earlier GET, see prepareBody(), so it is wiped before
    // it is replaced.
    SecureString<std::string>::Reset(m_url);
    // Only blanks are escaped: "/a b" becomes "/a%20b". Other characters go to libcurl as they
    // are.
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
    // SetReceiveTimeout() needs this copy to work out its total. A later change of the connect
    // time-out does not recompute a total that is already set, so the connect time-out has to be
    // set first.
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
    // CURLOPT_TIMEOUT limits the whole transfer, connecting included, so the connect time is added
    // on top. With a connect time-out of 30 and 60 seconds asked for here, libcurl gets 90, and 90
    // is also what the base class is given.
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
    // In libcurl each of these options switches the other method off, so one call is enough to
    // change over in either direction.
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
    // Only "1.0" and "1.1" select a fixed version. Any other text, such as "2", keeps
    // CURL_HTTP_VERSION_NONE, which leaves the choice to libcurl and is not reported as an error.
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

// Appends one line to the list that libcurl reads during a transfer, then records the header in
// the base class, whose records OnRequestHeaderRemoved() uses to rebuild the list. An empty name
// is refused, an empty value is not.
long CTransportCurlStatic::AddRequestHeader(const std::string& name, const std::string& value, bool persistent)
{
    if (name.empty())
    {
        return CTRANSPORT_ERROR_ADD_HEADER;
    }
    const std::string text = name + ": " + value;
    // On failure curl_slist_append() returns null and leaves the existing list untouched, so
    // m_headerList still owns a valid list on that path.
    curl_slist* appended = curl_slist_append(m_headerList.get(), text.c_str());
    if (appended == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "curl_slist_append", CTRANSPORT_ERROR_ADD_HEADER, nullptr, nullptr);
        return CTRANSPORT_ERROR_ADD_HEADER;
    }
    // Appending to a non-empty list returns the same head pointer. Without the release, reset()
    // would free the very list it is about to store.
    m_headerList.release();
    m_headerList.reset(appended);
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_HTTPHEADER, m_headerList.get()), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_ADD_HEADER;
    }
    return CTransport::AddRequestHeader(name, value, persistent);
}

// libcurl's lists have no removal, so the list is built afresh from the headers the base class
// still holds. With no headers left the new list is null, which clears the option. A failure on
// the way leaves m_headerList as it was.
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
    // libcurl does not copy the list, so the old one may be freed only now that the handle points
    // at the new one. Doing the move first would leave the handle with a dangling pointer for a
    // moment.
    m_headerList = std::move(rebuilt);
    return 0;
}

// Hands host, port and credentials to libcurl, then records the proxy in the base class. A null
// proxy or one with an empty host does not touch the handle and only reaches the base class.
// libcurl copies the strings, so the local record and credentials may go at the end of the block.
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
        // The port is kept as text and read as decimal, "8080" giving 8080. An empty port sets no
        // option.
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
    // The port is reset along with the host, so that the port of an earlier SetProxy() does not
    // linger on the handle.
    if (refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_PROXY, ""), __func__, __LINE__) ||
        refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_PROXYPORT, 0L), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_SET_PROXY;
    }
    return CTransport::SetNoProxy();
}

// Uses the same libcurl option as the gatelet cookie. When m_gateletCookie is not empty,
// prepareHeaders() replaces the text set here at the next request.
long CTransportCurlStatic::SetGroupURLCookie(const std::string& cookie)
{
    if (cookie.empty() || refused(curl_easy_setopt(m_pCurl.get(), CURLOPT_COOKIE, cookie.c_str()), __func__, __LINE__))
    {
        return CTRANSPORT_ERROR_SET_PROXY;
    }
    return 0;
}

// Only stores the cookie; prepareHeaders() gives it to libcurl at each request. A value "abc" is
// kept as "gatelet=abc", and an empty value still yields a non-empty cookie that is sent.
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
    // Set by ClientCertRequestCB() in the middle of a handshake and read by SetClientCert() when a
    // certificate is supplied afterwards.
    m_clientAuthCertNeeded = true;
}

bool CTransportCurlStatic::IsClientAuthCertNeeded()
{
    return m_clientAuthCertNeeded;
}

// When a server has asked for a certificate and the first one now arrives, the transport moves to
// a fresh handle so that the next request makes a new handshake. In other cases the certificate is
// merely recorded. The base class is told last because GetClientCert() being null is how a first
// certificate is recognised.
bool CTransportCurlStatic::SetClientCert(CCertificate* certificate)
{
    if (m_clientAuthCertNeeded && certificate != nullptr && GetClientCert() == nullptr)
    {
        // The duplicate carries over the options, callbacks and header list pointer, but no live
        // connections. It is made before anything is given up, so a failure leaves the current
        // handle in use.
        CurlHandle duplicate(curl_easy_duphandle(m_pCurl.get()));
        if (!duplicate)
        {
            VQC_LOG_RETURN_CODE('E', "curl_easy_duphandle", CTRANSPORT_ERROR_INIT, nullptr, nullptr);
            return false;
        }
        // The connections the old handle opened without the certificate go with
        // the old multi handle.
        if (m_exchange.Multi().Renew() != 0)
        {
            return false;
        }
        m_pCurl = std::move(duplicate);
    }
    return CTransport::SetClientCert(certificate);
}

// The deadline is a point in time and not a duration, so time that passes before SendRequest()
// counts against it too. The steady clock keeps it independent of changes to the system time.
void CTransportCurlStatic::SetRequestEnd(std::shared_ptr<const CAbortToken> abort,
                                         std::chrono::steady_clock::time_point deadline)
{
    m_exchange.SetRequestEnd(std::move(abort), deadline);
}

long CTransportCurlStatic::Disconnect()
{
    return 1;
}

// Looks up the account of the process's real user id. The certificate callbacks pass the name on
// to the server check and to the client certificate offer.
std::string CTransportCurlStatic::getUserName()
{
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r() stores the strings of the entry in this buffer, so the name has to be copied
    // out before returning. An entry that does not fit fails the call, and the result is then an
    // empty name.
    std::array<char, 512> buffer{};
    const int result = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // A result of 0 with a null pointer means that there is no such user, which is why both are
    // tested.
    if (result != 0 || found == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "getpwuid_r", static_cast<unsigned>(result), nullptr, nullptr);
        return {};
    }
    VQC_LOG_DEBUG('I', "PasswordEntry username is %s", found->pw_name);
    return found->pw_name;
}

// Percent-encodes text for use in a URL: "a b" becomes "a%20b". The encoded text belongs to
// libcurl, so it is copied and then released with curl_free(). A failure gives an empty string.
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

// Called by libcurl for each piece of the body, which KeepBody() collects up to bodyLimit(). The
// callbacks here are noexcept because an exception must not travel through libcurl's C code.
size_t CTransportCurlStatic::CurlDataCB(char* data, size_t size, size_t count, void* object) noexcept
{
    auto* transport = static_cast<CTransportCurlStatic*>(object);
    if (transport == nullptr)
    {
        return 0;
    }
    const size_t length = size * count;
    const bool kept = transport->m_exchange.Reply().KeepBody(data, length, transport->bodyLimit());
    // This wipes libcurl's own receive buffer, so it has to come after KeepBody() has taken the
    // data.
    SecureWipe(data, length);
    // Any other count than the one delivered ends the transfer with CURLE_WRITE_ERROR.
    return kept ? length : 0;
}

size_t CTransportCurlStatic::CurlHeaderCB(char* data, size_t size, size_t count, void* object) noexcept
{
    auto* transport = static_cast<CTransportCurlStatic*>(object);
    if (transport == nullptr)
    {
        return 0;
    }
    const size_t length = size * count;
    // The line is not NUL-terminated, so its length goes along. libcurl delivers the header lines
    // of a proxy's CONNECT reply here as well, hence the flag that says whether a proxy is in use.
    return transport->m_exchange.Reply().KeepHeaderLine(data, length, transport->throughProxy()) ? length : 0;
}

int CTransportCurlStatic::transport_curl_static_callback(CURL*, curl_infotype kind, char* text, size_t size,
                                                         void*) noexcept
{
    return LogCurlTrace(kind, text, size);
}

// libcurl calls this when it sets up a TLS connection, so the certificate and signer in force at
// that moment are used and not those of construction time. Any result other than CURLE_OK makes
// the connection fail.
CURLcode CTransportCurlStatic::SslCtxFun(CURL*, void* sslContext, void* object) noexcept
{
    auto* context = static_cast<SSL_CTX*>(sslContext);
    auto* transport = static_cast<CTransportCurlStatic*>(object);
    if (context == nullptr || transport == nullptr)
    {
        return CURLE_FAILED_INIT;
    }
    return CTransportTlsContext::Configure(context, transport, transport->GetClientCert(), transport->m_signer,
                                           &CTransportCurlStatic::PeerCertVerifyCB,
                                           &CTransportCurlStatic::ClientCertRequestCB);
}

// Gives OpenSSL the verdict on the server's chain, 1 to accept and 0 to reject. As that answer
// carries no reason, the detailed error is stored in m_exchange for use after the transfer.
int CTransportCurlStatic::PeerCertVerifyCB(X509_STORE_CTX* storeContext, void* object) noexcept
{
    auto* transport = static_cast<CTransportCurlStatic*>(object);
    if (transport == nullptr)
    {
        return 0;
    }
    if (storeContext == nullptr)
    {
        transport->m_exchange.SetCertificateError(CTRANSPORT_ERROR_UNKNOWN);
        return 0;
    }
    CServerCertCheck check(*transport);
    long error = 0;
    const bool accepted = check.Run(storeContext, getUserName(), error);
    // Stored on acceptance too, so the value always belongs to the check that has just run.
    transport->m_exchange.SetCertificateError(error);
    return accepted ? 1 : 0;
}

// Answers OpenSSL's request for a client certificate. A result of 1 means that certificate and key
// are filled in, 0 lets the handshake go on without a certificate, and a negative value stops it
// from proceeding. Each path but the successful one goes through decline().
int CTransportCurlStatic::ClientCertRequestCB(SSL* ssl, X509** certificate, EVP_PKEY** key) noexcept
{
    VQC_LOG_DEBUG('I', "Client certificate requested by peer");
    // Whatever the reason no certificate goes out, no signing method of an earlier
    // handshake stays in place.
    const auto decline = [](int result)
    {
        CClientCertSigner::RemoveSigningMethod();
        return result;
    };
    if (ssl == nullptr || certificate == nullptr || key == nullptr)
    {
        VQC_LOG_DEBUG('E', "All parameters are NULL.");
        return decline(-1);
    }
    SSL_CTX* context = SSL_get_SSL_CTX(ssl);
    if (context == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "SSL_get_SSL_CTX", CTRANSPORT_ERROR_NULL_POINTER, nullptr, nullptr);
        return decline(-1);
    }
    const STACK_OF(X509_NAME)* caNames = SSL_get_client_CA_list(ssl);
    // A missing list is logged but does not end the request; Complete() receives the null pointer.
    if (caNames == nullptr)
    {
        VQC_LOG_DEBUG('I', "SSL_get_client_CA_list returned NULL");
    }
    auto* transport = static_cast<CTransportCurlStatic*>(CTransportTlsContext::TransportOf(context));
    if (transport == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL pointer");
        return decline(-1);
    }
    // Noted before looking for a certificate. If there is none yet, SetClientCert() later knows
    // that a server asked and starts over with a new handle.
    transport->SetClientAuthCertNeeded();
    CCertificate* clientCert = transport->GetClientCert();
    if (clientCert == nullptr)
    {
        VQC_LOG_DEBUG('E', "No client certificate.");
        return decline(0);
    }
    // TLS 1.3 needs a kind of signature that not every key can make. Declining with 0 leaves it to
    // the server whether the connection may continue without a certificate.
    if (SSL_version(ssl) == TLS1_3_VERSION && !transport->m_signer.CanSignTls13())
    {
        VQC_LOG_DEBUG('I', "Not signing due to TLS 1.3 unsupported for this client cert");
        return decline(0);
    }
    CClientCertOffer offer(*clientCert, transport->m_signer);
    if (const int prepared = offer.Prepare(&CTransportCurlStatic::EVPSignInitCB, &CTransportCurlStatic::EVPSignCB);
        prepared != 1)
    {
        return decline(prepared);
    }
    const unsigned int storeMask = kAllStores & ~transport->GetServerCertPolicy().excludedStores;
    const int offered = offer.Complete(context, caNames, storeMask, getUserName(), certificate, key);
    // Only on success does the signing method stay in place, since the handshake still has to sign
    // with it.
    return offered == 1 ? offered : decline(offered);
}

int CTransportCurlStatic::EVPSignInitCB(EVP_PKEY_CTX* keyContext) noexcept
{
    return CClientCertSigner::EVPSignInitCB(keyContext);
}

int CTransportCurlStatic::EVPSignCB(EVP_PKEY_CTX* keyContext, unsigned char* signature, size_t* signatureLength,
                                    const unsigned char* digest, size_t digestLength) noexcept
{
    return CClientCertSigner::EVPSignCB(keyContext, signature, signatureLength, digest, digestLength);
}

// Runs one request: pin the peer, prepare body, time-outs and headers, perform, unpin, then read
// the reply. Each step runs only while status is 0, so the first error is the one returned.
long CTransportCurlStatic::SendRequest()
{
    if (!isInitialized())
    {
        return CTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    URL peer;
    peer = GetPeerURL();
    if (peer.getHost().empty())
    {
        return CTRANSPORT_ERROR_PEER_NOT_SPECIFIED;
    }
    // Not const, because prepareBody() replaces it when a GET gains a query.
    std::string tag = logTag(peer);
    // A POST needs a body; nothing is handed to libcurl without one.
    if (!GetUseHttpGet() && GetRequestString().empty())
    {
        return CTRANSPORT_ERROR_BAD_PARAMETER;
    }
    // Every request starts without the previous handshake's verdicts and without
    // the previous reply, so a failed request never hands the old reply on.
    m_signer.ClearErrors();
    clearResponseBuffers();
    long status = m_exchange.Pin().Pin(m_pCurl.get(), peer, GetPeerAddress(), tag);
    if (status != 0)
    {
        return status;
    }
    status = prepareBody(tag);
    if (status == 0)
    {
        status = raiseClientCertTimeouts();
    }
    if (status == 0)
    {
        status = prepareHeaders(tag);
    }
    CCurlExchange::Outcome outcome;
    if (status == 0)
    {
        outcome = m_exchange.Perform(m_pCurl.get(), tag, throughProxy(), m_signer, bodyLimit());
    }
    // Once Pin() has succeeded, Unpin() runs whatever happened in between, so the next request
    // does not inherit the pin. Its own error counts only if nothing failed earlier, and in that
    // case the reply is not read.
    if (const long unpinned = m_exchange.Pin().Unpin(m_pCurl.get(), tag); status == 0)
    {
        status = unpinned;
    }
    if (status == 0)
    {
        status = takeOutcome(outcome, tag);
    }
    m_exchange.WipePostBody();
    return status;
}

// A POST hands the request string to the exchange as its body. A GET carries it in the URL
// instead: peer "host/a" with request "x=1" becomes "host/a?x=1", and SetPeerURL() makes that the
// peer URL. An empty GET request changes nothing.
long CTransportCurlStatic::prepareBody(std::string& tag)
{
    if (!GetUseHttpGet())
    {
        return m_exchange.SetPostBody(m_pCurl.get(), GetRequestString(), tag);
    }
    if (GetRequestString().empty())
    {
        return 0;
    }
    SecureString<std::string> withQuery(GetPeerURL());
    withQuery += std::string("?");
    withQuery += GetRequestString();
    const long status = SetPeerURL(withQuery, true);
    URL requested;
    requested = GetPeerURL();
    // The log text was made before the query was added, so it is made again and now ends in
    // "?****".
    tag = logTag(requested);
    return status;
}

// Gives a request with a client certificate more time; without one it does nothing. The connect
// time-out goes first because SetReceiveTimeout() adds it to its own total.
long CTransportCurlStatic::raiseClientCertTimeouts()
{
    if (GetClientCert() == nullptr)
    {
        return 0;
    }
    if (GetConnectTimeout() < kClientCertMinimum)
    {
        if (const long status = SetConnectTimeout(kClientCertMinimum); status != 0)
        {
            return status;
        }
    }
    // Unless the profile sets the authentication time-out, a login with a
    // certificate (a token's PIN, say) gets at least the minimum.
    bool available = false;
    // The receive time-out is left alone when there are no settings, when the query fails, or when
    // the profile sets its own value. A connect time-out raised above stays raised in all three
    // cases.
    if (settings() == nullptr || settings()->IsAuthenticationTimeoutAvailable(available) != 0 || available)
    {
        return 0;
    }
    const int receive = GetReceiveTimeout() <= kClientCertMinimum ? kClientCertMinimum : GetReceiveTimeout();
    return SetReceiveTimeout(receive);
}

long CTransportCurlStatic::prepareHeaders(const std::string& tag)
{
    if (!m_gateletCookie.empty())
    {
        const CURLcode code = curl_easy_setopt(m_pCurl.get(), CURLOPT_COOKIE, m_gateletCookie.c_str());
        if (code != CURLE_OK)
        {
            VQC_LOG_RETURN_CODE_AS("SendRequest", 'E', "curl_easy_setopt", CTRANSPORT_ERROR_SET_OPTION, nullptr,
                                   "CURL error '%d' is '%s'. %s.", code, curl_easy_strerror(code), tag.c_str());
            return CTRANSPORT_ERROR_SET_OPTION;
        }
    }
    return AddRequestHeader("Expect", "", false);
}

// Turns the result of the transfer into this class's status and fills the response. A 0 does not
// mean an HTTP success: a 302, say, returns 0 with its headers, as redirects are not followed, and
// the caller has to look at the response code.
long CTransportCurlStatic::takeOutcome(const CCurlExchange::Outcome& outcome, const std::string& tag)
{
    switch (outcome.kind)
    {
    case CCurlExchange::Outcome::FAILED:
        return outcome.status;
    case CCurlExchange::Outcome::CERTIFICATE_REFUSED:
        return TranslateCertificateErrors(outcome.status);
    case CCurlExchange::Outcome::PROXY_REFUSED:
        return takeProxyRefusal(outcome.code, tag);
    case CCurlExchange::Outcome::HTTP_ERROR:
    {
        // The error reply's own header lines replace the previous reply's; it
        // carries no body.
        clearResponseBuffers();
        std::string parsedCode;
        // A parse failure is ignored here because the code libcurl reported is stored next in any
        // case.
        static_cast<void>(setResponseHeaders(parsedCode));
        GetResponseHeader().setResponseCode(std::to_string(outcome.code));
        const long status = outcome.code == 502 ? CTRANSPORT_ERROR_BAD_GATEWAY : CTRANSPORT_ERROR_HTTP_RETURNED_ERROR;
        VQC_LOG_RETURN_CODE('E', "curl_easy_perform", status, nullptr, "HTTP status code received '%ld'. %s.",
                            outcome.code, tag.c_str());
        return status;
    }
    case CCurlExchange::Outcome::REPLY:
        break;
    }
    clearResponseBuffers();
    std::string code;
    if (setResponseHeaders(code) != 0)
    {
        return CTRANSPORT_ERROR_SET_RESPONSE_HEADER;
    }
    const long responseCode = std::strtol(code.c_str(), nullptr, 10);
    // The body is taken over only for 2xx codes; for other replies the response holds headers
    // alone.
    if (responseCode >= 200 && responseCode <= 299 && setResponseData() != 0)
    {
        return CTRANSPORT_ERROR_SET_RESPONSE_DATA;
    }
    return 0;
}

long CTransportCurlStatic::takeProxyRefusal(long connectCode, const std::string& tag)
{
    // Whatever libcurl reported, a proxy that did not open the tunnel answered the
    // request: its reply (a 407 challenge, a 403 refusal) is parsed and the request
    // fails.
    clearResponseBuffers();
    std::string code;
    // connectCode is only a fallback. When the header parses, the code from the proxy's own reply
    // is kept.
    if (setResponseHeaders(code) != 0)
    {
        GetResponseHeader().setResponseCode(std::to_string(connectCode));
    }
    VQC_LOG_RETURN_CODE_AS("SendRequest", 'E', "curl_easy_perform", CTRANSPORT_ERROR_HTTP_RETURNED_ERROR, nullptr,
                           "Proxy refused the tunnel with '%ld'. %s.", connectCode, tag.c_str());
    return CTRANSPORT_ERROR_HTTP_RETURNED_ERROR;
}

// Moves the collected header text into the base class's buffer and parses it there. code is
// written only on success, so a caller sees its own initial value after a failure.
long CTransportCurlStatic::setResponseHeaders(std::string& code)
{
    std::string& raw = rawResponseHeader();
    SecureString<std::string>::Reset(raw);
    m_exchange.Reply().TakeHeaderText(raw);
    if (!GetResponseHeader().set(raw))
    {
        return CTRANSPORT_ERROR_UNKNOWN;
    }
    code = GetResponseHeader().getResponseCode();
    return 0;
}

long CTransportCurlStatic::setResponseData()
{
    std::uint32_t length = 0;
    std::unique_ptr<unsigned char[]> body = m_exchange.Reply().TakeBody(length);
    // A reply without a body, such as a 204, is a success and sets no response body.
    if (!body)
    {
        return 0;
    }
    if (IsFileDownloaderOpen())
    {
        // The file is written before the body is moved, because body is null after the move. The
        // response gets the body even when the write fails.
        downloadSink().write(reinterpret_cast<const char*>(body.get()), length);
        downloadSink().flush();
        setResponseBody(std::move(body), length);
        // Tested after the flush, so an error that only shows when buffered data reaches the file
        // is caught too.
        return downloadSink().good() ? 0 : CTRANSPORT_ERROR_WRITE_TO_FILE_FAILED;
    }
    setResponseBody(std::move(body), length);
    return 0;
}

long CTransportCurlStatic::mapCurlError(CURLcode code) const
{
    return m_exchange.MapCurlError(code, m_signer, bodyLimit());
}

// An open file downloader selects the download limit, otherwise the response limit applies.
// CurlDataCB(), SendRequest() and mapCurlError() each ask anew, so the downloader should not be
// opened or closed during a transfer if they are to agree.
std::uint32_t CTransportCurlStatic::bodyLimit() const
{
    return IsFileDownloaderOpen() ? sm_maxDownloadBytes : sm_maxResponseBytes;
}

bool CTransportCurlStatic::throughProxy() const
{
    const ProxyIfc* proxy = GetProxy();
    // A proxy record of type PROXY_TYPE_DIRECT counts as no proxy, just like a missing record.
    return proxy != nullptr && proxy->m_proxyType != PROXY_TYPE_DIRECT;
}

void CTransportCurlStatic::clearLocalTransferBuffers()
{
    m_exchange.Reply().Clear();
}

void CTransportCurlStatic::clearResponseHeaderList()
{
    m_exchange.Reply().ClearHeaders();
}

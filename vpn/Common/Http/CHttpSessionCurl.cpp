// The probe session: construction, options and the questions about a response.

#include "Common/Http/CHttpSessionCurl.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/TlsAlgorithms.h"
#include "StatusCodes.h"

namespace
{

struct OptionEntry
{
    HTTP_SESSION_OPTIONS id;
    CURLoption option;
    const char* name;
};

// The progress options name libcurl's current transfer-progress callback.
constexpr OptionEntry kOptions[] = {
    {HTTP_SESSION_OPTION_CONNECTTIMEOUT, CURLOPT_CONNECTTIMEOUT, "CONNECTTIMEOUT"},
    {HTTP_SESSION_OPTION_FOLLOWLOCATION, CURLOPT_FOLLOWLOCATION, "FOLLOWLOCATION"},
    {HTTP_SESSION_OPTION_FORBID_REUSE, CURLOPT_FORBID_REUSE, "FORBID_REUSE"},
    {HTTP_SESSION_OPTION_COOKIEFILE, CURLOPT_COOKIEFILE, "COOKIEFILE"},
    {HTTP_SESSION_OPTION_COOKIE, CURLOPT_COOKIE, "COOKIE"},
    {HTTP_SESSION_OPTION_WRITEFUNCTION, CURLOPT_WRITEFUNCTION, "WRITEFUNCTION"},
    {HTTP_SESSION_OPTION_WRITEDATA, CURLOPT_WRITEDATA, "WRITEDATA"},
    {HTTP_SESSION_OPTION_HEADERFUNCTION, CURLOPT_HEADERFUNCTION, "HEADERFUNCTION"},
    {HTTP_SESSION_OPTION_HEADERDATA, CURLOPT_HEADERDATA, "HEADERDATA"},
    {HTTP_SESSION_OPTION_PROGRESSFUNCTION, CURLOPT_XFERINFOFUNCTION, "PROGRESSFUNCTION"},
    {HTTP_SESSION_OPTION_PROGRESSDATA, CURLOPT_XFERINFODATA, "PROGRESSDATA"},
    {HTTP_SESSION_OPTION_NOPROGRESS, CURLOPT_NOPROGRESS, "NOPROGRESS"},
    {HTTP_SESSION_OPTION_SSL_CTX_FUNCTION, CURLOPT_SSL_CTX_FUNCTION, "SSL_CTX_FUNCTION"},
    {HTTP_SESSION_OPTION_SSL_CTX_DATA, CURLOPT_SSL_CTX_DATA, "SSL_CTX_DATA"},
    {HTTP_SESSION_OPTION_USERAGENT, CURLOPT_USERAGENT, "USERAGENT"},
    {HTTP_SESSION_OPTION_BUFFERSIZE, CURLOPT_BUFFERSIZE, "BUFFERSIZE"},
    {HTTP_SESSION_OPTION_PROXY, CURLOPT_PROXY, "PROXY"},
    {HTTP_SESSION_OPTION_PROXYPORT, CURLOPT_PROXYPORT, "PROXYPORT"},
    {HTTP_SESSION_OPTION_PORT, CURLOPT_PORT, "PORT"},
    {HTTP_SESSION_OPTION_SSL_VERIFYPEER, CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER"},
    {HTTP_SESSION_OPTION_SSL_VERIFYHOST, CURLOPT_SSL_VERIFYHOST, "SSL_VERIFYHOST"},
    {HTTP_SESSION_OPTION_URL, CURLOPT_URL, "URL"},
    {HTTP_SESSION_OPTION_HTTPHEADER, CURLOPT_HTTPHEADER, "HTTPHEADER"},
    {HTTP_SESSION_OPTION_SSLVERSION, CURLOPT_SSLVERSION, "SSLVERSION"},
    {HTTP_SESSION_OPTION_ERRORBUFFER, CURLOPT_ERRORBUFFER, "ERRORBUFFER"},
    {HTTP_SESSION_OPTION_VERBOSE, CURLOPT_VERBOSE, "VERBOSE"},
    {HTTP_SESSION_OPTION_STDERR, CURLOPT_STDERR, "STDERR"},
    {HTTP_SESSION_OPTION_NOSIGNAL, CURLOPT_NOSIGNAL, "NOSIGNAL"},
    {HTTP_SESSION_OPTION_PROXYUSERNAME, CURLOPT_PROXYUSERNAME, "PROXYUSERNAME"},
    {HTTP_SESSION_OPTION_PROXYPASSWORD, CURLOPT_PROXYPASSWORD, "PROXYPASSWORD"},
    {HTTP_SESSION_OPTION_HTTPGET, CURLOPT_HTTPGET, "HTTPGET"},
    {HTTP_SESSION_OPTION_POST, CURLOPT_POST, "POST"},
    {HTTP_SESSION_OPTION_COPYPOSTFIELDS, CURLOPT_COPYPOSTFIELDS, "COPYPOSTFIELDS"},
    {HTTP_SESSION_OPTION_POSTFIELDSIZE, CURLOPT_POSTFIELDSIZE, "POSTFIELDSIZE"},
    {HTTP_SESSION_OPTION_LOW_SPEED_LIMIT, CURLOPT_LOW_SPEED_LIMIT, "LOW_SPEED_LIMIT"},
    {HTTP_SESSION_OPTION_LOW_SPEED_TIME, CURLOPT_LOW_SPEED_TIME, "LOW_SPEED_TIME"},
    {HTTP_SESSION_OPTION_FAILONERROR, CURLOPT_FAILONERROR, "FAILONERROR"},
    {HTTP_SESSION_OPTION_DEBUGFUNCTION, CURLOPT_DEBUGFUNCTION, "DEBUGFUNCTION"},
    {HTTP_SESSION_OPTION_RESOLVE, CURLOPT_RESOLVE, "RESOLVE"},
    {HTTP_SESSION_OPTION_TLS12_CIPHERS, CURLOPT_SSL_CIPHER_LIST, "TLS12_CIPHERS"},
    {HTTP_SESSION_OPTION_TLS13_CIPHERS, CURLOPT_TLS13_CIPHERS, "TLS13_CIPHERS"},
};

constexpr char kCookieName[] = "gatelet";

template <typename Function> const void* callbackAddress(Function function)
{
    return reinterpret_cast<const void*>(function);
}

} // namespace

bool CHttpSessionCurl::CaseInsensitiveLess::operator()(const std::string& left, const std::string& right) const
{
    return ::strcasecmp(left.c_str(), right.c_str()) < 0;
}

CHttpSessionCurl::CHttpSessionCurl(long& status, const std::string& url, const std::string& pinnedAddress,
                                   const std::list<std::string>& proxies, const std::string& proxyUser,
                                   const std::string& proxyPassword, const std::string& cookie,
                                   const std::string& userAgent, unsigned short port, bool tls, bool secondFlag,
                                   HTTP_CERT_TRUST_MODE trustMode, const std::string& thumbprint, void* verifyContext,
                                   HttpSessionVerifyFunction verify, unsigned receiveBufferSize,
                                   HttpSessionProgressFunction progress, void* progressContext)
    : m_pinnedAddress(pinnedAddress), m_port(port), m_tls(tls), m_secondFlag(secondFlag), m_cookie(cookie),
      m_userAgent(userAgent), m_trustMode(trustMode), m_thumbprint(thumbprint), m_verifyContext(verifyContext),
      m_verify(verify), m_proxyUser(proxyUser), m_proxyPassword(proxyPassword)
{
    long rc = 0;
    const URL parsed(rc, url);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS("CHttpSessionCurl", 'E', "URL::URL", rc, nullptr, nullptr);
        status = rc;
        return;
    }
    m_host = parsed.getHost();
    status = construct(proxies, receiveBufferSize, progress, progressContext);
}

long CHttpSessionCurl::construct(const std::list<std::string>& proxies, unsigned receiveBufferSize,
                                 HttpSessionProgressFunction progress, void* progressContext)
{
    m_curl.reset(curl_easy_init());
    if (!m_curl)
    {
        VQC_LOG_RETURN_CODE_AS("CHttpSessionCurl", 'E', "curl_easy_init", HTTP_SESSION_ERROR_UNEXPECTED, nullptr,
                               nullptr);
        return HTTP_SESSION_ERROR_NOT_INITIALIZED;
    }
    constexpr const char* function = "CHttpSessionCurl";
    const std::string cookieValue = m_cookie;
    const struct
    {
        HTTP_SESSION_OPTIONS option;
        HttpSessionOptionValue value;
        bool wanted;
    } settings[] = {
        {HTTP_SESSION_OPTION_DEBUGFUNCTION, callbackAddress(&CHttpSessionCurl::http_session_curl_callback), true},
        {HTTP_SESSION_OPTION_VERBOSE, 1L, true},
        {HTTP_SESSION_OPTION_ERRORBUFFER, static_cast<const void*>(m_errorBuffer), true},
        {HTTP_SESSION_OPTION_COOKIEFILE, static_cast<const void*>(""), true},
        {HTTP_SESSION_OPTION_COOKIE, HttpSessionCookie{kCookieName, cookieValue}, !cookieValue.empty()},
        {HTTP_SESSION_OPTION_HEADERFUNCTION, callbackAddress(&CHttpSessionCurl::CurlHeader), true},
        {HTTP_SESSION_OPTION_HEADERDATA, static_cast<const void*>(this), true},
        {HTTP_SESSION_OPTION_WRITEFUNCTION, callbackAddress(&CHttpSessionCurl::CurlDiscard), true},
        {HTTP_SESSION_OPTION_WRITEDATA, static_cast<const void*>(this), true},
        {HTTP_SESSION_OPTION_PROGRESSFUNCTION, callbackAddress(progress), true},
        {HTTP_SESSION_OPTION_PROGRESSDATA, static_cast<const void*>(progressContext), true},
        {HTTP_SESSION_OPTION_NOPROGRESS, progress == nullptr ? 1L : 0L, true},
        {HTTP_SESSION_OPTION_SSL_CTX_FUNCTION, callbackAddress(&CHttpSessionCurl::CurlSslCtx), true},
        {HTTP_SESSION_OPTION_SSL_CTX_DATA, static_cast<const void*>(this), true},
        {HTTP_SESSION_OPTION_USERAGENT, static_cast<const void*>(m_userAgent.c_str()), true},
        {HTTP_SESSION_OPTION_SSLVERSION, TlsAlgorithms::kCurlVersionRange, true},
        {HTTP_SESSION_OPTION_TLS13_CIPHERS, static_cast<const void*>(TlsAlgorithms::kTls13Suites), true},
        {HTTP_SESSION_OPTION_BUFFERSIZE, static_cast<long>(receiveBufferSize), true},
    };
    for (const auto& setting : settings)
    {
        if (!setting.wanted)
        {
            continue;
        }
        const long rc = setOption(setting.option, setting.value, function);
        if (rc != 0)
        {
            return rc;
        }
    }

    m_proxies = proxies;
    if (m_proxies.empty())
    {
        const long rc = setNoProxy();
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE_AS(function, 'E', "CHttpSessionCurl::setNoProxy", rc, nullptr, nullptr);
            return rc;
        }
    }
    else
    {
        long rc = setNextProxy();
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE_AS(function, 'E', "CHttpSessionCurl::setNextProxy", rc, nullptr, nullptr);
            return rc;
        }
        if (m_proxyUser.length() != 0)
        {
            rc = setOption(HTTP_SESSION_OPTION_PROXYUSERNAME, static_cast<const void*>(m_proxyUser.c_str()), function);
            if (rc == 0 && m_proxyPassword.length() != 0)
            {
                rc = setOption(HTTP_SESSION_OPTION_PROXYPASSWORD, static_cast<const void*>(m_proxyPassword.c_str()),
                               function);
            }
            if (rc != 0)
            {
                return rc;
            }
        }
    }
    if (m_port != 0)
    {
        const long rc = setOption(HTTP_SESSION_OPTION_PORT, static_cast<long>(m_port), function);
        if (rc != 0)
        {
            return rc;
        }
    }
    // The server is judged in the TLS context instead (CurlSslCtx).
    static_cast<void>(setOption(HTTP_SESSION_OPTION_SSL_VERIFYPEER, 0L, function, 'W'));
    return setOption(HTTP_SESSION_OPTION_SSL_VERIFYHOST, 0L, function, 'W');
}

CHttpSessionCurl::~CHttpSessionCurl()
{
    m_curl.reset();
    wipeBody();
}

long CHttpSessionCurl::setOption(HTTP_SESSION_OPTIONS option, const HttpSessionOptionValue& value, const char* function,
                                 char importance)
{
    unsigned libraryError = 0;
    const long rc = SetOption(m_curl.get(), libraryError, option, value);
    if (rc != 0)
    {
        const char* name = nullptr;
        CURLoption ignored{};
        static_cast<void>(TranslateSessionOptions(option, ignored, name));
        VQC_LOG_RETURN_CODE_AS(function, importance, "CHttpSessionCurl::SetOption", rc, nullptr, "%s", name);
    }
    return rc;
}

bool CHttpSessionCurl::TranslateSessionOptions(HTTP_SESSION_OPTIONS option, CURLoption& curlOption, const char*& name)
{
    for (const OptionEntry& entry : kOptions)
    {
        if (entry.id == option)
        {
            curlOption = entry.option;
            name = entry.name;
            return true;
        }
    }
    VQC_LOG_DEBUG('E', "Invalid option: %d", static_cast<int>(option));
    name = "!BAD OPTION!";
    return false;
}

long CHttpSessionCurl::SetOption(const void* handle, unsigned& libraryError, HTTP_SESSION_OPTIONS option,
                                 const HttpSessionOptionValue& value)
{
    CURLoption curlOption{};
    const char* name = nullptr;
    if (!TranslateSessionOptions(option, curlOption, name))
    {
        VQC_LOG_RETURN_CODE('E', "TranslateSessionOptions", HTTP_SESSION_ERROR_BAD_PARAMETER, nullptr, "bad option: %d",
                            static_cast<int>(option));
        return HTTP_SESSION_ERROR_BAD_PARAMETER;
    }
    CURL* curl = handle != nullptr ? const_cast<CURL*>(static_cast<const CURL*>(handle)) : m_curl.get();
    const curl_easyoption* description = curl_easy_option_by_id(curlOption);
    CURLcode code = CURLE_OK;
    const auto* number = std::get_if<long>(&value);
    const auto* pointer = std::get_if<const void*>(&value);
    const auto* cookie = std::get_if<HttpSessionCookie>(&value);
    switch (description != nullptr ? description->type : CURLOT_BLOB)
    {
    case CURLOT_LONG:
    case CURLOT_VALUES:
        if (number == nullptr)
        {
            VQC_LOG_DEBUG('E', "Option %s takes a number", name);
            return HTTP_SESSION_ERROR_BAD_PARAMETER;
        }
        code = curl_easy_setopt(curl, curlOption, *number);
        break;
    case CURLOT_STRING:
        if (option == HTTP_SESSION_OPTION_COOKIE && cookie != nullptr)
        {
            m_cookie = SecureString<std::string>(cookie->name + "=" + cookie->value);
            code = curl_easy_setopt(curl, curlOption, m_cookie.c_str());
            break;
        }
        [[fallthrough]];
    case CURLOT_OBJECT:
    case CURLOT_SLIST:
    case CURLOT_CBPTR:
        if (pointer == nullptr)
        {
            VQC_LOG_DEBUG('E', "Option %s takes a pointer", name);
            return HTTP_SESSION_ERROR_BAD_PARAMETER;
        }
        code = curl_easy_setopt(curl, curlOption, *pointer);
        break;
    case CURLOT_FUNCTION:
        if (pointer == nullptr)
        {
            VQC_LOG_DEBUG('E', "Option %s takes a callback", name);
            return HTTP_SESSION_ERROR_BAD_PARAMETER;
        }
        code = curl_easy_setopt(curl, curlOption, reinterpret_cast<void (*)()>(const_cast<void*>(*pointer)));
        break;
    default:
        VQC_LOG_DEBUG('E', "unhandled CURLoption %d", static_cast<int>(curlOption));
        code = CURLE_FAILED_INIT;
        break;
    }
    if (code != CURLE_OK)
    {
        VQC_LOG_RETURN_CODE('E', "curl_easy_setopt", HTTP_SESSION_ERROR_SET_OPTION, curl_easy_strerror(code), "%s",
                            name);
        libraryError = static_cast<unsigned>(code);
        return HTTP_SESSION_ERROR_SET_OPTION;
    }
    return 0;
}

long CHttpSessionCurl::SetFailOnHttpError(bool fail)
{
    return setOption(HTTP_SESSION_OPTION_FAILONERROR, fail ? 1L : 0L, "SetOption");
}

void CHttpSessionCurl::clearCachedProxyCredentials()
{
    m_proxyUser = SecureString<std::string>();
    m_proxyPassword = SecureString<std::string>();
}

long CHttpSessionCurl::setNextProxy()
{
    if (m_proxies.empty() || !m_curl)
    {
        return HTTP_SESSION_ERROR_UNEXPECTED;
    }
    std::string next;
    while (next.empty() && !m_proxies.empty())
    {
        next = m_proxies.front();
        m_proxies.pop_front();
    }
    if (next.empty())
    {
        VQC_LOG_DEBUG('E', "Invalid Proxy address specified");
        return HTTP_SESSION_ERROR_UNEXPECTED;
    }
    m_currentProxy = next;
    if (setOption(HTTP_SESSION_OPTION_PROXY, static_cast<const void*>(m_currentProxy.c_str()), "setNextProxy") != 0)
    {
        return HTTP_SESSION_ERROR_SET_OPTION;
    }
    return 0;
}

long CHttpSessionCurl::setNoProxy()
{
    if (!m_curl)
    {
        return HTTP_SESSION_ERROR_UNEXPECTED;
    }
    if (setOption(HTTP_SESSION_OPTION_PROXY, static_cast<const void*>(""), "setNoProxy") != 0 ||
        setOption(HTTP_SESSION_OPTION_PROXYPORT, 0L, "setNoProxy") != 0)
    {
        return HTTP_SESSION_ERROR_SET_OPTION;
    }
    return 0;
}

long CHttpSessionCurl::copyText(const std::string& text, void* buffer, unsigned* size) const
{
    if (buffer == nullptr || *size < text.length() + 1)
    {
        *size = static_cast<unsigned>(text.length() + 1);
        return HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, text.c_str(), text.length() + 1);
    return 0;
}

long CHttpSessionCurl::HttpQueryHeaders(unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, void* buffer,
                                        unsigned* size, unsigned*)
{
    if (size == nullptr)
    {
        return HTTP_SESSION_ERROR_BAD_PARAMETER;
    }
    switch (type)
    {
    case HTTP_SESSION_QUERY_STATUS_CODE:
    case HTTP_SESSION_QUERY_CONTENT_LENGTH:
    {
        if (buffer == nullptr || *size < sizeof(std::uint64_t))
        {
            *size = sizeof(std::uint64_t);
            return HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER;
        }
        std::uint64_t value = 0;
        CURLcode code = CURLE_OK;
        if (type == HTTP_SESSION_QUERY_STATUS_CODE)
        {
            long status = 0;
            code = curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
            value = static_cast<std::uint64_t>(status);
        }
        else
        {
            curl_off_t length = 0;
            code = curl_easy_getinfo(m_curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            value = static_cast<std::uint64_t>(length);
        }
        if (code != CURLE_OK)
        {
            libraryError = static_cast<unsigned>(code);
            return HTTP_SESSION_ERROR_QUERY_INFO;
        }
        std::memcpy(buffer, &value, sizeof(value));
        return 0;
    }
    case HTTP_SESSION_QUERY_LOCATION:
    {
        const auto found = m_headers.find("Location");
        if (found == m_headers.end())
        {
            VQC_LOG_RETURN_CODE('E', "CHttpSessionCurl::getHeader", HTTP_SESSION_ERROR_HEADER_NOT_FOUND, nullptr,
                                "Location");
            return HTTP_SESSION_ERROR_HEADER_NOT_FOUND;
        }
        return copyText(found->second, buffer, size);
    }
    case HTTP_SESSION_QUERY_RAW_HEADERS:
        return copyText(m_rawHeaders, buffer, size);
    case HTTP_SESSION_QUERY_NOT_IMPLEMENTED:
        return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
    }
    VQC_LOG_DEBUG_AS("TranslateQueryType", 'E', "Invalid type: %d", static_cast<int>(type));
    return HTTP_SESSION_ERROR_BAD_PARAMETER;
}

long CHttpSessionCurl::queryUnsigned(unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, unsigned* out)
{
    libraryError = 0;
    if (out == nullptr)
    {
        return HTTP_SESSION_ERROR_BAD_PARAMETER;
    }
    *out = 0;
    std::uint64_t value = 0;
    unsigned size = sizeof(value);
    const long rc = HttpQueryHeaders(libraryError, type, &value, &size, nullptr);
    if (rc != 0)
    {
        return rc;
    }
    if (value > 0xFFFFFFFFULL)
    {
        return HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER;
    }
    *out = static_cast<unsigned>(value);
    return 0;
}

long CHttpSessionCurl::GetStatusCode(unsigned& libraryError, unsigned* code)
{
    return queryUnsigned(libraryError, HTTP_SESSION_QUERY_STATUS_CODE, code);
}

long CHttpSessionCurl::GetContentLength(unsigned& libraryError, unsigned* length)
{
    return queryUnsigned(libraryError, HTTP_SESSION_QUERY_CONTENT_LENGTH, length);
}

namespace
{
long copyOut(const std::string& text, char* buffer, unsigned long& size)
{
    const unsigned long offered = size;
    size = text.length() + 1;
    if (buffer == nullptr || text.length() >= offered)
    {
        return HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, text.c_str(), text.length() + 1);
    return 0;
}
} // namespace

long CHttpSessionCurl::GetProxyServer(char* buffer, unsigned long& size)
{
    return copyOut(m_currentProxy, buffer, size);
}

long CHttpSessionCurl::GetProxyUser(char* buffer, unsigned long& size)
{
    return copyOut(m_proxyUser, buffer, size);
}

long CHttpSessionCurl::GetProxyPassword(char* buffer, unsigned long& size)
{
    return copyOut(m_proxyPassword, buffer, size);
}

long CHttpSessionCurl::GetResponseHeaders(unsigned&, std::string& text)
{
    text = m_rawHeaders;
    return 0;
}

long CHttpSessionCurl::SetDestinationFileHandle(void* file)
{
    if (file == nullptr)
    {
        VQC_LOG_DEBUG('W', "SetDestinationFileHandle NULL parameter.");
        return 0;
    }
    // The session stays the callback's user data, so that the body is counted.
    const long rc = setOption(HTTP_SESSION_OPTION_WRITEFUNCTION, callbackAddress(&CHttpSessionCurl::CurlWrite),
                              "SetDestinationFileHandle");
    if (rc == 0)
    {
        m_pDestinationFile = static_cast<FILE*>(file);
    }
    return rc;
}

long CHttpSessionCurl::QueryOption(void*, unsigned&, HTTP_SESSION_OPTIONS, void*, unsigned*)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

long CHttpSessionCurl::GetServerCert(unsigned&, void*, unsigned*)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

long CHttpSessionCurl::GetServerCertThumbprint(std::string&)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

long CHttpSessionCurl::GetProxyAuthority(char*, unsigned long&)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

long CHttpSessionCurl::ReadFile(unsigned char*, unsigned, unsigned*)
{
    return 0;
}

long CHttpSessionCurl::WriteFile(unsigned char*, unsigned, unsigned*)
{
    return HTTP_SESSION_ERROR_NOT_IMPLEMENTED;
}

/*
 * Maps the session's option ids to libcurl options through one constant table and applies a single
 * value to a curl handle. Setting an option first translates the id, then asks libcurl which kind
 * of argument the option takes, and checks that the value holds that kind before passing it on.
 * The kind check matters because curl_easy_setopt is variadic and the compiler cannot verify its
 * last argument. No state is kept here: the handle, the error code and the cookie storage belong
 * to the caller.
 */
#include "Common/Http/CHttpSessionOptions.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{

// One row of the table. It holds no argument kind, since SetOption gets that from libcurl, so a
// new option of a kind handled there needs only a new row.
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

} // namespace

// Linear search in which the first matching row wins. For an unknown id curlOption is left as it
// was, while name still gets a printable text.
bool CHttpSessionOptions::TranslateSessionOptions(HTTP_SESSION_OPTIONS option, CURLoption& curlOption,
                                                  const char*& name)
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

long CHttpSessionOptions::SetOption(CURL* curl, unsigned& libraryError, HTTP_SESSION_OPTIONS option,
                                    const HttpSessionOptionValue& value, SecureString<std::string>& cookieText)
{
    CURLoption curlOption{};
    const char* name = nullptr;
    if (!TranslateSessionOptions(option, curlOption, name))
    {
        VQC_LOG_RETURN_CODE('E', "TranslateSessionOptions", HTTP_SESSION_ERROR_BAD_PARAMETER, nullptr, "bad option: %d",
                            static_cast<int>(option));
        return HTTP_SESSION_ERROR_BAD_PARAMETER;
    }
    // libcurl's own description of the option supplies the argument type; the result is null for
    // an id this libcurl does not know.
    const curl_easyoption* description = curl_easy_option_by_id(curlOption);
    CURLcode code = CURLE_OK;
    // At most one of these three is non-null, since the variant holds one alternative at a time.
    // Each case below tests the one it needs.
    const auto* number = std::get_if<long>(&value);
    const auto* pointer = std::get_if<const void*>(&value);
    const auto* cookie = std::get_if<HttpSessionCookie>(&value);
    // A missing description is treated as CURLOT_BLOB, which has no case here and so ends in the
    // default branch as a failure.
    switch (description != nullptr ? description->type : CURLOT_BLOB)
    {
    case CURLOT_LONG:
    // Options with a fixed set of values or a bit mask are passed as a long too, so both types
    // share this branch.
    case CURLOT_VALUES:
        if (number == nullptr)
        {
            VQC_LOG_DEBUG('E', "Option %s takes a number", name);
            return HTTP_SESSION_ERROR_BAD_PARAMETER;
        }
        code = curl_easy_setopt(curl, curlOption, *number);
        break;
    case CURLOT_STRING:
        // A cookie given as name and value is joined, so "sid" and "42" become "sid=42". A cookie
        // given as a plain pointer falls through and is passed on like any other string.
        if (option == HTTP_SESSION_OPTION_COOKIE && cookie != nullptr)
        {
            // Assigned to the caller's storage before c_str() is taken, so libcurl is not handed a
            // pointer into a temporary. The previous text is replaced even if libcurl then refuses
            // the option.
            cookieText = SecureString<std::string>(cookie->name + "=" + cookie->value);
            code = curl_easy_setopt(curl, curlOption, cookieText.c_str());
            break;
        }
        [[fallthrough]];
    // The pointer itself is passed, not what it points to. libcurl does not copy header or resolve
    // lists, so the caller must keep them alive during the transfer. For COPYPOSTFIELDS the data
    // is copied during this call, so a body that may contain NUL bytes needs POSTFIELDSIZE set
    // first.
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
        // The variant carries callbacks as const void*, so the constness is removed and the value
        // converted to a function pointer, which is what libcurl reads from its arguments. Nothing
        // here checks the signature; it must match the one libcurl defines for the option.
        code = curl_easy_setopt(curl, curlOption, reinterpret_cast<void (*)()>(const_cast<void*>(*pointer)));
        break;
    default:
        VQC_LOG_DEBUG('E', "unhandled CURLoption %d", static_cast<int>(curlOption));
        // Sets a code instead of returning, so that the shared failure path below logs it and
        // fills libraryError.
        code = CURLE_FAILED_INIT;
        break;
    }
    if (code != CURLE_OK)
    {
        VQC_LOG_RETURN_CODE('E', "curl_easy_setopt", HTTP_SESSION_ERROR_SET_OPTION, curl_easy_strerror(code), "%s",
                            name);
        // Set only on this path; a bad id or a value of the wrong kind returns earlier and leaves
        // libraryError unchanged.
        libraryError = static_cast<unsigned>(code);
        return HTTP_SESSION_ERROR_SET_OPTION;
    }
    return 0;
}

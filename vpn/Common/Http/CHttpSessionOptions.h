#pragma once

#include <curl/curl.h>

#include <string>

#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Http/HttpSessionTypes.h"

// The options of the probe session (HTTP_SESSION_OPTIONS) as libcurl options: the
// table of ids, the libcurl option and the name the session logs for each, and the
// setting of one option with a value of the kind libcurl takes for it.
class CHttpSessionOptions
{
public:
    // The libcurl option of an id and its name; false (logged, name "!BAD OPTION!")
    // for an invalid id.
    static bool TranslateSessionOptions(HTTP_SESSION_OPTIONS option, CURLoption& curlOption, const char*& name);
    // Sets option on curl. HTTP_SESSION_ERROR_BAD_PARAMETER for an invalid id or a
    // value of the wrong kind; HTTP_SESSION_ERROR_SET_OPTION (libraryError set) when
    // libcurl refuses. COOKIE joins its name and value into cookieText, which must
    // outlive the handle's use of it.
    [[nodiscard]] static long SetOption(CURL* curl, unsigned& libraryError, HTTP_SESSION_OPTIONS option,
                                        const HttpSessionOptionValue& value, SecureString<std::string>& cookieText);
};

#pragma once

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <string>
#include <variant>

// The names and shapes shared by IHttpSession, its libcurl implementation and the
// probe.

// Option ids of IHttpSession::SetOption; each sets the libcurl option of the same
// name (TLS12_CIPHERS sets CURLOPT_SSL_CIPHER_LIST). Every other id is invalid.
enum HTTP_SESSION_OPTIONS : unsigned
{
    HTTP_SESSION_OPTION_CONNECTTIMEOUT = 4,
    HTTP_SESSION_OPTION_FOLLOWLOCATION = 5,
    HTTP_SESSION_OPTION_FORBID_REUSE = 6,
    HTTP_SESSION_OPTION_COOKIEFILE = 7,
    HTTP_SESSION_OPTION_COOKIE = 8,
    HTTP_SESSION_OPTION_WRITEFUNCTION = 9,
    HTTP_SESSION_OPTION_WRITEDATA = 10,
    HTTP_SESSION_OPTION_HEADERFUNCTION = 11,
    HTTP_SESSION_OPTION_HEADERDATA = 12,
    HTTP_SESSION_OPTION_PROGRESSFUNCTION = 13,
    HTTP_SESSION_OPTION_PROGRESSDATA = 14,
    HTTP_SESSION_OPTION_NOPROGRESS = 15,
    HTTP_SESSION_OPTION_SSL_CTX_FUNCTION = 16,
    HTTP_SESSION_OPTION_SSL_CTX_DATA = 17,
    HTTP_SESSION_OPTION_USERAGENT = 18,
    HTTP_SESSION_OPTION_BUFFERSIZE = 19,
    HTTP_SESSION_OPTION_PROXY = 20,
    HTTP_SESSION_OPTION_PROXYPORT = 21,
    HTTP_SESSION_OPTION_PORT = 22,
    HTTP_SESSION_OPTION_SSL_VERIFYPEER = 23,
    HTTP_SESSION_OPTION_SSL_VERIFYHOST = 24,
    HTTP_SESSION_OPTION_URL = 25,
    HTTP_SESSION_OPTION_HTTPHEADER = 26,
    HTTP_SESSION_OPTION_SSLVERSION = 27,
    HTTP_SESSION_OPTION_ERRORBUFFER = 28,
    HTTP_SESSION_OPTION_VERBOSE = 29,
    HTTP_SESSION_OPTION_STDERR = 30,
    HTTP_SESSION_OPTION_NOSIGNAL = 31,
    HTTP_SESSION_OPTION_PROXYUSERNAME = 32,
    HTTP_SESSION_OPTION_PROXYPASSWORD = 33,
    HTTP_SESSION_OPTION_HTTPGET = 35,
    HTTP_SESSION_OPTION_POST = 36,
    HTTP_SESSION_OPTION_COPYPOSTFIELDS = 37,
    HTTP_SESSION_OPTION_POSTFIELDSIZE = 38,
    HTTP_SESSION_OPTION_LOW_SPEED_LIMIT = 39,
    HTTP_SESSION_OPTION_LOW_SPEED_TIME = 40,
    HTTP_SESSION_OPTION_FAILONERROR = 42,
    HTTP_SESSION_OPTION_DEBUGFUNCTION = 43,
    HTTP_SESSION_OPTION_RESOLVE = 44,
    HTTP_SESSION_OPTION_TLS12_CIPHERS = 45,
    HTTP_SESSION_OPTION_TLS13_CIPHERS = 46,
};

// What IHttpSession::HttpQueryHeaders reads of the last response.
enum HTTP_SESSION_QUERY_TYPE : unsigned
{
    HTTP_SESSION_QUERY_STATUS_CODE = 0,
    HTTP_SESSION_QUERY_CONTENT_LENGTH = 1,
    HTTP_SESSION_QUERY_LOCATION = 2,
    HTTP_SESSION_QUERY_RAW_HEADERS = 3,
    HTTP_SESSION_QUERY_NOT_IMPLEMENTED = 4,
};

// The verb of a request: POST, or GET for any other value.
enum HTTP_SESSION_VERB : unsigned
{
    HTTP_SESSION_VERB_GET = 0,
    HTTP_SESSION_VERB_POST = 1,
};

// Bits of IHttpSession::OpenRequest's flags; other bits have no effect.
enum HTTP_SESSION_REQUEST_FLAGS : unsigned
{
    // The connection may be reused after the request; without it, it is closed.
    HTTP_SESSION_REQUEST_KEEP_CONNECTION = 0x01,
    // Redirects are not followed; without it, they are.
    HTTP_SESSION_REQUEST_NO_REDIRECT = 0x10,
};

// How the session's creator wants a server certificate judged; the session hands
// the value to its verification function and never switches the check off itself.
using HTTP_CERT_TRUST_MODE = unsigned;

// Which certificate a verification is about.
enum eCertContextID : unsigned
{
    CERT_CONTEXT_SERVER = 1, // the gateway's TLS server certificate
};

// Judges a server certificate: 0 to accept it; otherwise a failure, with the reason
// bits of the refusal in reasons.
using HttpSessionVerifyFunction = long (*)(void* context, const X509_STORE_CTX* store, eCertContextID certContext,
                                           const std::string& host, HTTP_CERT_TRUST_MODE trustMode,
                                           const std::string& thumbprint, unsigned& reasons);

// libcurl's transfer progress callback; a non-zero result aborts the transfer.
using HttpSessionProgressFunction = curl_xferinfo_callback;

// The COOKIE option's name and value, which the session joins with "=".
struct HttpSessionCookie
{
    std::string name;
    std::string value;
};

// One SetOption value: an integer for the integer options, a pointer for the text,
// list, data and callback options (a callback passed as its address), or the
// cookie's two texts for COOKIE.
using HttpSessionOptionValue = std::variant<long, const void*, HttpSessionCookie>;

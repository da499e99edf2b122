#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Http/CCurlMulti.h"
#include "Common/Http/CCurlReply.h"
#include "Common/Http/CCurlResolvePin.h"

class CAbortToken;
class CClientCertSigner;

// One request of the gateway transport on its easy handle, once the transport has
// prepared it: the pinned address (CCurlResolvePin), the POST body copy, the
// transfer with its bounded retry run by the transport's multi handle
// (CCurlMulti), what ends the requests besides their own time-outs (the abort
// token of the request they work for and a deadline), the reply libcurl delivers
// (CCurlReply) and what libcurl made of the exchange. The transport turns the
// outcome into its response and status. The POST copy is zero-filled at the end
// of every request. Only the transport's thread enters; the token may be aborted
// on any thread, which ends the transfer under way (see CCurlMulti).
class CCurlExchange
{
public:
    // What became of the last transfer.
    struct Outcome
    {
        enum Kind
        {
            // A reply that libcurl did not count as an HTTP error.
            REPLY,
            // The server answered 400 or above: code is its status.
            HTTP_ERROR,
            // A proxy did not open the tunnel: code is its answer.
            PROXY_REFUSED,
            // The handshake's certificate check refused the server: status is its verdict.
            CERTIFICATE_REFUSED,
            // No usable reply: status is the transport's code (logged).
            FAILED
        };
        Kind kind = FAILED;
        long code = 0;
        long status = 0;
    };

    CCurlExchange() = default;
    ~CCurlExchange();
    CCurlExchange(const CCurlExchange&) = delete;
    CCurlExchange& operator=(const CCurlExchange&) = delete;

    // The buffer libcurl writes its error texts into, for as long as the exchange lives.
    char* ErrorBuffer() { return m_errorBuffer; }
    CCurlReply& Reply() { return m_reply; }
    CCurlResolvePin& Pin() { return m_pin; }
    CCurlMulti& Multi() { return m_multi; }
    // The server-certificate verdict of the handshake under way; 0 accepted.
    void SetCertificateError(long error) { m_storedCertError = error; }

    // The copy of body, with its terminating zero, that libcurl posts.
    // CTRANSPORT_ERROR_SET_POSTREQ (logged) when libcurl refuses it.
    [[nodiscard]] long SetPostBody(CURL* curl, const std::string& body, const std::string& tag);
    void WipePostBody();

    // What ends every later request, retries included: abort (null: none) once
    // aborted, and deadline (time_point::max(): none) with a time-out; libcurl's
    // own time-outs still hold.
    void SetRequestEnd(std::shared_ptr<const CAbortToken> abort, std::chrono::steady_clock::time_point deadline);

    // Runs the transfer, again after a time-out or a 500, 502, 503 or 504 while
    // retries are left, less than sm_uiTotalRetryTime passed and the deadline is
    // not reached, never after a refused certificate or the abort. An aborted
    // transfer fails with CTRANSPORT_ERROR_USER_CANCELED, logged once as a
    // cancel. throughProxy: the request goes through a proxy.
    Outcome Perform(CURL* curl, const std::string& tag, bool throughProxy, const CClientCertSigner& signer,
                    std::uint32_t bodyLimit);

    // libcurl result to transport status; the signer's error flags refine 35, a
    // body past bodyLimit refines 23; the abort (42) is the user's cancel.
    long MapCurlError(CURLcode code, const CClientCertSigner& signer, std::uint32_t bodyLimit) const;

    static constexpr unsigned int sm_uiMaxRetries = 3;
    static constexpr unsigned int sm_uiTotalRetryTime = 24000;

private:
    // The transfer with the bounded retry, none past deadline; result receives the
    // last libcurl result. 0, or the failure of reading the status code.
    [[nodiscard]] long performWithRetry(CURL* curl, const std::string& tag, CURLcode& result,
                                        const CClientCertSigner& signer, std::uint32_t bodyLimit,
                                        std::chrono::steady_clock::time_point deadline);
    Outcome classify(CURL* curl, CURLcode result, const std::string& tag, bool throughProxy,
                     const CClientCertSigner& signer, std::uint32_t bodyLimit) const;

    CCurlMulti m_multi;
    CCurlResolvePin m_pin;
    CCurlReply m_reply;
    std::vector<char> m_postBody;
    unsigned int m_retriesLeft = sm_uiMaxRetries;
    long m_storedCertError = 0;
    std::shared_ptr<const CAbortToken> m_pAbort;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};

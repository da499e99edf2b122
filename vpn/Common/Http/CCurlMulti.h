#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>

class CAbortToken;

// The libcurl multi handle that runs the gateway transport's transfers, one at a
// time, each until it ends, its abort token is aborted or its deadline passes.
//
// The handle lives as long as the transport's easy handle: its connection cache is
// the one libcurl's easy interface keeps per easy handle, so a connection the
// server keeps open is used again by the next request, and a new easy handle (a
// duplicate that offers a client certificate) gets a new multi handle and so new
// connections (Renew).
//
// The abort is the token of the request the transfer works for, which only goes
// forward. While a transfer runs it registers a wake with the token (libcurl's
// wake-up of the poll the loop waits in); the loop asks the token before every
// step, and so does the progress callback (XferInfoCB, installed on the easy
// handle) inside libcurl: a transfer waiting for a silent server ends at once,
// and one begun after the abort ends before it contacts anyone.
//
// Only the transport's thread enters (Run, Renew, and the callback inside Run);
// the token's wake, from the aborting thread, touches the handle only while Run
// has it registered, so never while Renew replaces the handle.
class CCurlMulti
{
public:
    CCurlMulti() = default;
    ~CCurlMulti() = default;
    CCurlMulti(const CCurlMulti&) = delete;
    CCurlMulti& operator=(const CCurlMulti&) = delete;

    // A new multi handle in place of the old one (at first there is none): no
    // connection of the old one is used again. CTRANSPORT_ERROR_INIT (logged) when
    // libcurl cannot make one; the old one then stays.
    [[nodiscard]] long Renew();

    // Runs curl's transfer until it ends, abort (null: none) is aborted or the
    // deadline passes; returns libcurl's result: CURLE_ABORTED_BY_CALLBACK once
    // aborted (aborted before, nothing is sent), CURLE_OPERATION_TIMEDOUT at the
    // deadline, CURLE_FAILED_INIT (logged) when the multi handle fails.
    CURLcode Run(CURL* curl, const CAbortToken* abort, std::chrono::steady_clock::time_point deadline);

    // libcurl's progress callback; object is the CCurlMulti. Non-zero (the
    // transfer ends with CURLE_ABORTED_BY_CALLBACK) once the token of the transfer
    // under way is aborted.
    static int XferInfoCB(void* object, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded) noexcept;

private:
    struct MultiDeleter
    {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };
    using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

    // The loop of Run once the easy handle is in the multi handle.
    CURLcode drive(CURLM* multi, CURL* curl, std::chrono::steady_clock::time_point deadline);
    bool aborted() const;

    MultiHandle m_pMulti;
    // The token of the transfer under way (set by Run for as long as it runs).
    const CAbortToken* m_pAbort = nullptr;
};

#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

// The libcurl multi handle that runs the gateway transport's transfers, one at a
// time, and the abort that ends one at once from any thread.
//
// The handle lives as long as the transport's easy handle: its connection cache is
// the one libcurl's easy interface keeps per easy handle, so a connection the
// server keeps open is used again by the next request, and a new easy handle (a
// duplicate that offers a client certificate) gets a new multi handle and so new
// connections (Renew).
//
// The abort is a flag that the transfer loop reads before every step and that the
// progress callback (XferInfoCB, installed on the easy handle) returns inside
// libcurl, with libcurl's wake-up of the poll the loop waits in, so that a
// transfer waiting for a silent server ends at once. The flag stays until
// ResetAbort: every later transfer ends before it contacts anyone.
//
// Run, Renew and ResetAbort belong to the transport's thread; Abort may come
// from any thread, at any time.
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

    // Runs curl's transfer until it ends, the abort comes or the deadline
    // passes; returns libcurl's result: CURLE_ABORTED_BY_CALLBACK once aborted
    // (before the transfer starts, nothing is sent), CURLE_OPERATION_TIMEDOUT at
    // the deadline, CURLE_FAILED_INIT (logged) when the multi handle fails.
    CURLcode Run(CURL* curl, std::chrono::steady_clock::time_point deadline);

    // Any thread: the transfer under way ends at once, and every later one
    // before it starts, until ResetAbort.
    void Abort();
    void ResetAbort();

    // libcurl's progress callback; object is the CCurlMulti. Non-zero (the
    // transfer ends with CURLE_ABORTED_BY_CALLBACK) once aborted.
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

    // Guards the handle against Abort's wake-up while Renew replaces it; the
    // transport's thread, the only one that replaces it, reads it without.
    std::mutex m_lock;
    MultiHandle m_pMulti;
    std::atomic<bool> m_bAborted{false};
};

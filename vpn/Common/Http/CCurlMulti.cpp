#include "Common/Http/CCurlMulti.h"

#include <algorithm>
#include <optional>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CTestPoints.h"
#include "StatusCodes.h"

namespace
{
// The longest single wait in the poll. libcurl ends it earlier for its own
// time-outs, socket activity and the abort's wake-up; this only bounds it.
constexpr std::chrono::milliseconds kLongestWait{1000};
} // namespace

long CCurlMulti::Renew()
{
    MultiHandle multi(curl_multi_init());
    if (!multi)
    {
        VQC_LOG_RETURN_CODE('E', "curl_multi_init", CTRANSPORT_ERROR_INIT, nullptr, nullptr);
        return CTRANSPORT_ERROR_INIT;
    }
    m_pMulti.swap(multi);
    return 0;
}

CURLcode CCurlMulti::Run(CURL* curl, const CAbortToken* abort, std::chrono::steady_clock::time_point deadline)
{
    CURLM* multi = m_pMulti.get();
    // The abort wakes the poll for as long as the transfer runs; the wake-up is
    // the one call libcurl allows from another thread. Without it the progress
    // callback still ends the transfer, at libcurl's next progress call.
    std::optional<CAbortToken::Wait> wait;
    if (abort != nullptr)
    {
        wait.emplace(*abort,
                     [multi]
                     {
                         if (const CURLMcode code = curl_multi_wakeup(multi); code != CURLM_OK)
                         {
                             VQC_LOG_RETURN_CODE_AS("AbortRequest", 'W', "curl_multi_wakeup",
                                                    static_cast<unsigned>(code), curl_multi_strerror(code), nullptr);
                         }
                     });
        if (wait->aborted())
        {
            return CURLE_ABORTED_BY_CALLBACK;
        }
    }
    if (const CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK)
    {
        VQC_LOG_RETURN_CODE_AS("SendRequest", 'E', "curl_multi_add_handle", static_cast<unsigned>(added),
                               curl_multi_strerror(added), nullptr);
        return CURLE_FAILED_INIT;
    }
    m_pAbort = abort;
    const CURLcode result = drive(multi, curl, deadline);
    m_pAbort = nullptr;
    // Taking the handle out ends a transfer still under way and closes its
    // connection; a finished one leaves its connection in the cache.
    if (const CURLMcode removed = curl_multi_remove_handle(multi, curl); removed != CURLM_OK)
    {
        VQC_LOG_RETURN_CODE_AS("SendRequest", 'E', "curl_multi_remove_handle", static_cast<unsigned>(removed),
                               curl_multi_strerror(removed), nullptr);
    }
    return result;
}

CURLcode CCurlMulti::drive(CURLM* multi, CURL* curl, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        // Inside the transfer, before the loop looks at the abort.
        CTestPoints::reach("CCurlMulti.transferring");
        if (aborted())
        {
            return CURLE_ABORTED_BY_CALLBACK;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
        {
            return CURLE_OPERATION_TIMEDOUT;
        }
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK)
        {
            VQC_LOG_RETURN_CODE_AS("SendRequest", 'E', "curl_multi_perform", static_cast<unsigned>(code),
                                   curl_multi_strerror(code), nullptr);
            return CURLE_FAILED_INIT;
        }
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued))
        {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            {
                return message->data.result;
            }
        }
        const auto wait = std::min(kLongestWait, std::chrono::ceil<std::chrono::milliseconds>(left));
        if (const CURLMcode code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
            code != CURLM_OK)
        {
            VQC_LOG_RETURN_CODE_AS("SendRequest", 'E', "curl_multi_poll", static_cast<unsigned>(code),
                                   curl_multi_strerror(code), nullptr);
            return CURLE_FAILED_INIT;
        }
    }
}

bool CCurlMulti::aborted() const
{
    return m_pAbort != nullptr && m_pAbort->isAborted();
}

int CCurlMulti::XferInfoCB(void* object, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    const auto* multi = static_cast<const CCurlMulti*>(object);
    return multi != nullptr && multi->aborted() ? 1 : 0;
}

/*
 * Runs one prepared HTTP request on a caller's easy handle and reduces what libcurl reports to one
 * Outcome. SetPostBody and SetRequestEnd store what the transfer needs before Perform starts it.
 * Perform lets performWithRetry repeat the transfer, then tests for a cancel, a refused
 * certificate and finally, through classify, the proxy, HTTP and transport results, in that order.
 * The certificate verdict reaches it through a member that is set while the transfer runs.
 * MapCurlError turns the libcurl codes left over into transport status codes.
 */
#include "Common/Http/CCurlExchange.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "Common/Http/CClientCertSigner.h"
#include "StatusCodes.h"

namespace
{
// Of the server errors only these four are repeated; a 501 or a 404 ends the request at once.
bool retriedStatus(long responseCode)
{
    return responseCode == 500 || responseCode == 502 || responseCode == 503 || responseCode == 504;
}
} // namespace

CCurlExchange::~CCurlExchange()
{
    WipePostBody();
}

// libcurl keeps only the pointer given to CURLOPT_POSTFIELDS, so m_postBody must stay unchanged
// until the transfer, with its retries, has ended.
long CCurlExchange::SetPostBody(CURL* curl, const std::string& body, const std::string& tag)
{
    // The old body is wiped while size() still covers it. If a 99-character body (100 bytes with
    // its zero) were simply replaced by one of 9, bytes 10 to 99 could stay in the spare capacity,
    // where a later wipe by size() does not reach.
    WipePostBody();
    const SecureString<std::string> copy(body);
    // The terminating zero lets libcurl measure the body itself when no explicit size is set.
    m_postBody.assign(copy.c_str(), copy.c_str() + copy.length() + 1);
    const CURLcode code = curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_postBody.data());
    if (code != CURLE_OK)
    {
        VQC_LOG_RETURN_CODE_AS("SendRequest", 'E', "curl_easy_setopt", CTRANSPORT_ERROR_SET_POSTREQ, nullptr,
                               "CURL error '%d' is '%s'. %s.", code, curl_easy_strerror(code), tag.c_str());
        return CTRANSPORT_ERROR_SET_POSTREQ;
    }
    return 0;
}

// Overwrites the bytes but keeps the vector's size and storage, so the pointer libcurl holds does
// not dangle.
void CCurlExchange::WipePostBody()
{
    SecureWipe(m_postBody.data(), m_postBody.size());
}

// The shared pointer keeps the token alive while m_multi.Run works with the raw pointer.
void CCurlExchange::SetRequestEnd(std::shared_ptr<const CAbortToken> abort,
                                  std::chrono::steady_clock::time_point deadline)
{
    m_pAbort = std::move(abort);
    m_deadline = deadline;
}

CCurlExchange::Outcome CCurlExchange::Perform(CURL* curl, const std::string& tag, bool throughProxy,
                                              const CClientCertSigner& signer, std::uint32_t bodyLimit)
{
    // A verdict left by an earlier request would make this one look refused.
    m_storedCertError = 0;
    CURLcode result = CURLE_OK;
    Outcome outcome;
    outcome.status = performWithRetry(curl, tag, result, signer, bodyLimit, m_deadline);
    // Non-zero here means that the status code could not be read; the outcome keeps its default
    // kind, FAILED.
    if (outcome.status != 0)
    {
        return outcome;
    }
    if (result == CURLE_ABORTED_BY_CALLBACK)
    {
        // The user's cancel, not a failure of the peer: one line, whatever the
        // transfer had reached.
        m_storedCertError = 0;
        outcome.status = MapCurlError(result, signer, bodyLimit);
        VQC_LOG_RETURN_CODE_AS("SendRequest", 'I', "AbortRequest", outcome.status, nullptr, "Request canceled. %s.",
                               tag.c_str());
        return outcome;
    }
    // Tested before classify, which would report only libcurl's general handshake failure and lose
    // the exact verdict.
    if (m_storedCertError != 0)
    {
        outcome.kind = Outcome::CERTIFICATE_REFUSED;
        outcome.status = m_storedCertError;
        m_storedCertError = 0;
        return outcome;
    }
    return classify(curl, result, tag, throughProxy, signer, bodyLimit);
}

long CCurlExchange::performWithRetry(CURL* curl, const std::string& tag, CURLcode& result,
                                     const CClientCertSigner& signer, std::uint32_t bodyLimit,
                                     std::chrono::steady_clock::time_point deadline)
{
    // Three retries follow the first attempt, so at most four transfers run.
    m_retriesLeft = sm_uiMaxRetries;
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        // Each attempt collects its own reply; an earlier attempt's lines never
        // mix into the reply that is handed on.
        m_reply.Clear();
        result = m_multi.Run(curl, m_pAbort.get(), deadline);
        if (result == CURLE_ABORTED_BY_CALLBACK)
        {
            // Perform reports the cancel; libcurl's text adds nothing to it.
            SecureWipe(m_errorBuffer, sizeof(m_errorBuffer));
            return 0;
        }
        if (result != CURLE_OK && m_errorBuffer[0] != '\0')
        {
            VQC_LOG_RETURN_CODE('E', "curl_easy_perform", result, nullptr, "CURL error '%d' is '%s'. %s.", result,
                                m_errorBuffer, tag.c_str());
            // Emptying the buffer keeps this text from being logged again after a later attempt
            // that leaves none.
            SecureWipe(m_errorBuffer, sizeof(m_errorBuffer));
        }
        if (m_storedCertError != 0)
        {
            return 0;
        }
        const auto now = std::chrono::steady_clock::now();
        // The time is checked between attempts and does not cut one short. If attempts time out at
        // 10, 20 and 30 seconds, the third is the last although one retry is left, as 30000 ms is
        // past the 24000 ms budget. The deadline test also stops a repeat of the time-out that Run
        // returns at the deadline.
        if (m_retriesLeft == 0 || now - start >= std::chrono::milliseconds(sm_uiTotalRetryTime) || now >= deadline)
        {
            return 0;
        }
        if (result == CURLE_OPERATION_TIMEDOUT)
        {
            --m_retriesLeft;
            continue;
        }
        // The status is looked at only when libcurl itself counted it as an error; a 503 delivered
        // with CURLE_OK is handed on as a reply.
        if (result != CURLE_HTTP_RETURNED_ERROR)
        {
            return 0;
        }
        long responseCode = 0;
        if (const CURLcode code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode); code != CURLE_OK)
        {
            const long status = MapCurlError(code, signer, bodyLimit);
            VQC_LOG_RETURN_CODE('E', "curl_easy_getinfo", status, nullptr, "%s.", tag.c_str());
            return status;
        }
        if (!retriedStatus(responseCode))
        {
            return 0;
        }
        --m_retriesLeft;
    }
}

CCurlExchange::Outcome CCurlExchange::classify(CURL* curl, CURLcode result, const std::string& tag, bool throughProxy,
                                               const CClientCertSigner& signer, std::uint32_t bodyLimit) const
{
    // These lines are the transport's takeOutcome's.
    constexpr const char* function = "takeOutcome";
    Outcome outcome;
    long connectCode = 0;
    // A proxy's refusal comes first, since the mapped libcurl code would hide its answer: a 407 to
    // CONNECT gives PROXY_REFUSED with code 407. A 200 means the tunnel opened, so the failure
    // lies beyond it, and 0 means no CONNECT answer came.
    if (result != CURLE_OK && throughProxy &&
        curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK && connectCode != 0 &&
        (connectCode < 200 || connectCode > 299))
    {
        outcome.kind = Outcome::PROXY_REFUSED;
        outcome.code = connectCode;
        return outcome;
    }
    if (result == CURLE_HTTP_RETURNED_ERROR)
    {
        long responseCode = 0;
        if (const CURLcode code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode); code != CURLE_OK)
        {
            outcome.status = MapCurlError(code, signer, bodyLimit);
            VQC_LOG_RETURN_CODE_AS(function, 'E', "curl_easy_getinfo", outcome.status, nullptr, "%s.", tag.c_str());
            return outcome;
        }
        // Without a status the result falls through to MapCurlError, which has no case for it and
        // gives CTRANSPORT_ERROR_CONN_UNKNOWN.
        if (responseCode != 0)
        {
            outcome.kind = Outcome::HTTP_ERROR;
            outcome.code = responseCode;
            return outcome;
        }
    }
    if (result != CURLE_OK)
    {
        outcome.status = MapCurlError(result, signer, bodyLimit);
        VQC_LOG_RETURN_CODE_AS(function, 'E', "curl_easy_perform", outcome.status, nullptr,
                               "CURL error '%d' is '%s'. %s.", result, curl_easy_strerror(result), tag.c_str());
        return outcome;
    }
    outcome.kind = Outcome::REPLY;
    return outcome;
}

long CCurlExchange::MapCurlError(CURLcode code, const CClientCertSigner& signer, std::uint32_t bodyLimit) const
{
    // These lines are the transport's mapCurlError's.
    constexpr const char* function = "mapCurlError";
    switch (code)
    {
    case CURLE_OK:
        return 0;
    case CURLE_FAILED_INIT:
        return CTRANSPORT_ERROR_INIT;
    case CURLE_URL_MALFORMAT:
        return CTRANSPORT_ERROR_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
        return CTRANSPORT_ERROR_HOST_RESOLUTION;
    case CURLE_COULDNT_CONNECT:
        return CTRANSPORT_ERROR_CONNECT_FAILED;
    case CURLE_PARTIAL_FILE:
        return CTRANSPORT_ERROR_PARTIAL_DATA;
    case CURLE_WRITE_ERROR:
        // The reply is cleared only when an attempt starts, so the flag still describes the last
        // one. With a limit of 1000 and 900 bytes kept, a delivery of 200 sets it; a write error
        // without it, such as failed memory, counts as a parse failure.
        if (m_reply.TooLarge())
        {
            VQC_LOG_DEBUG_AS(function, 'E', "Response body larger than %u bytes refused", bodyLimit);
            return CTRANSPORT_ERROR_INSUFFICIENT_BUFFER;
        }
        return CTRANSPORT_ERROR_PARSE_RESPONSE;
    case CURLE_OPERATION_TIMEDOUT:
        return CTRANSPORT_ERROR_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
        // libcurl reports a failed client signature as a plain handshake error, so the signer's
        // flags supply the cause. If both are set, the signing failure wins.
        if (signer.SignHashFailed())
        {
            VQC_LOG_DEBUG_AS(function, 'I', "user cert SignHash error");
            return CTRANSPORT_ERROR_USER_CERT_SIGNHASH;
        }
        if (signer.CertPasswordFailed())
        {
            VQC_LOG_DEBUG_AS(function, 'I', "user cert password error");
            return CTRANSPORT_ERROR_USER_CERT_PASSWORD;
        }
        return CTRANSPORT_ERROR_SSL_HANDSHAKE;
    case CURLE_GOT_NOTHING:
        return CTRANSPORT_ERROR_EMPTY_REPLY;
    case CURLE_SEND_ERROR:
        return CTRANSPORT_ERROR_SEND_FAILED;
    case CURLE_RECV_ERROR:
        return CTRANSPORT_ERROR_RECV;
    case CURLE_SSL_CERTPROBLEM:
        return CTRANSPORT_ERROR_USER_CERT;
    case CURLE_SSL_CIPHER:
        return CTRANSPORT_ERROR_CIPHER_LIST;
    case CURLE_PEER_FAILED_VERIFICATION:
        return CTRANSPORT_ERROR_PEER_CERT;
    case CURLE_ABORTED_BY_CALLBACK:
        return CTRANSPORT_ERROR_USER_CANCELED;
    default:
        return CTRANSPORT_ERROR_CONN_UNKNOWN;
    }
}

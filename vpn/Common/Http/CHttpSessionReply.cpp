/*
 * Collects what a transfer delivers and answers queries about it afterwards. Header lines go both
 * into a raw text and into a lookup table, while body data is first counted against a limit and
 * then stored or written by a separate call. StartTransfer must run before each transfer to reset
 * the body state. Numeric queries are read from the curl handle, text queries from the collected
 * headers.
 */
#include "Common/Http/CHttpSessionReply.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "StatusCodes.h"

bool CHttpSessionReply::CaseInsensitiveLess::operator()(const std::string& left, const std::string& right) const
{
    return ::strcasecmp(left.c_str(), right.c_str()) < 0;
}

// The headers are not reset, so a Location from an earlier response can still be found until a
// later one replaces it.
void CHttpSessionReply::StartTransfer()
{
    m_download.clear();
    m_bodyBytes = 0;
    m_tooLarge = false;
}

bool CHttpSessionReply::KeepHeaderLine(const char* data, std::size_t length) noexcept
{
    try
    {
        // Bounded by length, because libcurl does not NUL-terminate header data.
        const std::string line(data, ::strnlen(data, length));
        m_rawHeaders += line;
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
        {
            const std::string name = CStringUtils::removeLeadingAndTrailingWhitespaces(line.substr(0, colon));
            const std::string value = CStringUtils::removeLeadingAndTrailingWhitespaces(line.substr(colon + 1));
            m_headers.insert_or_assign(name, value);
        }
    }
    catch (const std::bad_alloc&)
    {
        // The transfer ends with a write error, which its outcome reports.
        return false;
    }
    return true;
}

bool CHttpSessionReply::CountBody(std::size_t length) noexcept
{
    // Subtracting keeps the test free of overflow, and m_bodyBytes never exceeds the limit, so the
    // difference cannot wrap. With 16777000 bytes counted, 216 more are accepted and 217 are
    // refused.
    if (length > sm_maxBodyBytes - m_bodyBytes)
    {
        m_tooLarge = true;
        return false;
    }
    m_bodyBytes += length;
    return true;
}

bool CHttpSessionReply::KeepInMemory(const char* data, std::size_t length) noexcept
{
    try
    {
        m_download.insert(m_download.end(), data, data + length);
    }
    catch (const std::bad_alloc&)
    {
        // Nothing is logged here, which would need memory too: the transfer ends
        // with a write error, which its outcome reports.
        return false;
    }
    return true;
}

void CHttpSessionReply::WriteToFile(const char* data, std::size_t size, std::size_t count) noexcept
{
    if (m_pDestinationFile != nullptr && data != nullptr)
    {
        std::fwrite(data, size, count, m_pDestinationFile);
    }
}

// A null buffer works as a length query: for "/a" it sets *size to 3. On success *size is left
// unchanged.
long CHttpSessionReply::copyText(const std::string& text, void* buffer, unsigned* size)
{
    if (buffer == nullptr || *size < text.length() + 1)
    {
        *size = static_cast<unsigned>(text.length() + 1);
        return HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, text.c_str(), text.length() + 1);
    return 0;
}

long CHttpSessionReply::HttpQueryHeaders(CURL* curl, unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, void* buffer,
                                         unsigned* size) const
{
    // Checked first because both helpers dereference size.
    if (size == nullptr)
    {
        return HTTP_SESSION_ERROR_BAD_PARAMETER;
    }
    switch (type)
    {
    case HTTP_SESSION_QUERY_STATUS_CODE:
    case HTTP_SESSION_QUERY_CONTENT_LENGTH:
        return queryNumber(curl, libraryError, type, buffer, size);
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
    // Reached only by a value outside the handled enumerators, since the switch has no default.
    VQC_LOG_DEBUG_AS("TranslateQueryType", 'E', "Invalid type: %d", static_cast<int>(type));
    return HTTP_SESSION_ERROR_BAD_PARAMETER;
}

long CHttpSessionReply::queryNumber(CURL* curl, unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, void* buffer,
                                    unsigned* size)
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
        code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        value = static_cast<std::uint64_t>(status);
    }
    else
    {
        // libcurl gives -1 for an unknown length, which the cast turns into the largest 64-bit
        // value.
        curl_off_t length = 0;
        code = curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        value = static_cast<std::uint64_t>(length);
    }
    if (code != CURLE_OK)
    {
        libraryError = static_cast<unsigned>(code);
        return HTTP_SESSION_ERROR_QUERY_INFO;
    }
    // Copied bytewise, so the caller's buffer needs no particular alignment.
    std::memcpy(buffer, &value, sizeof(value));
    return 0;
}

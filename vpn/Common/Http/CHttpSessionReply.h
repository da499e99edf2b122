#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Common/Http/HttpSessionTypes.h"

// The responses of a probe session as the transfer delivers them: every header
// line in arrival order for the session's life, the header table (name to value,
// the last line of a name winning, names compared without regard to case), and
// the body of each transfer, counted against sm_maxBodyBytes and dropped, kept in
// memory or written to a stdio file. Answers the session's questions about the
// last response. One thread at a time, the session's.
class CHttpSessionReply
{
public:
    // The most body bytes one transfer may receive, kept, written or dropped: far
    // above what a probe or a download of the session meets.
    static constexpr std::size_t sm_maxBodyBytes = 16 * 1024 * 1024;

    // Before each transfer: no body yet, and an empty memory download.
    void StartTransfer();
    // One header line (up to its first NUL): the raw text and, with a colon, the
    // table; false when the memory cannot be had.
    bool KeepHeaderLine(const char* data, std::size_t length) noexcept;
    // Counts a body delivery; false (the transfer then stops) when it passes the limit.
    bool CountBody(std::size_t length) noexcept;
    // A counted delivery into memory; false when the memory cannot be had.
    bool KeepInMemory(const char* data, std::size_t length) noexcept;
    // A counted delivery into the destination file, when there is one.
    void WriteToFile(const char* data, std::size_t size, std::size_t count) noexcept;
    bool TooLarge() const { return m_tooLarge; }

    // The open stdio file of SetDestinationFileHandle (not owned).
    void SetDestinationFile(FILE* file) { m_pDestinationFile = file; }
    const std::vector<unsigned char>& Download() const { return m_download; }
    const std::string& RawHeaders() const { return m_rawHeaders; }

    // The status code or content length of curl's last transfer (8-byte buffer),
    // the "Location" value, or the raw header text, copied with its NUL; a buffer
    // too small gives HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER with *size the length
    // needed.
    [[nodiscard]] long HttpQueryHeaders(CURL* curl, unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type, void* buffer,
                                        unsigned* size) const;

private:
    // Header names compare without regard to case, as HTTP defines them.
    struct CaseInsensitiveLess
    {
        bool operator()(const std::string& left, const std::string& right) const;
    };

    [[nodiscard]] static long queryNumber(CURL* curl, unsigned& libraryError, HTTP_SESSION_QUERY_TYPE type,
                                          void* buffer, unsigned* size);
    [[nodiscard]] static long copyText(const std::string& text, void* buffer, unsigned* size);

    std::string m_rawHeaders;
    std::map<std::string, std::string, CaseInsensitiveLess> m_headers;
    std::vector<unsigned char> m_download;
    FILE* m_pDestinationFile = nullptr;
    std::size_t m_bodyBytes = 0;
    bool m_tooLarge = false;
};

/*
 * Writes the HTTP/1.0 request texts of the SCEP operations and takes the raw answers apart. The
 * create functions pass through make_http_get_string, which uses POST only for a PKI message to a
 * peer whose cached capabilities allow it, so GetCaps has to run first for POST to be chosen. In
 * the other direction, scep_analyze_http_response records status, kind and payload position in the
 * reply, and the payload counts only when the result is not negative.
 */
#include "CommonCrypt/SCEP/libscep/ScepHttp.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <strings.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "CommonCrypt/SCEP/libscep/ScepLogging.h"
#include "CommonCrypt/SCEP/libscep/ScepTypes.h"

namespace
{
constexpr const char* kDefaultIdentifier = "CAIdentifier";

struct BioFree
{
    // Frees the whole chain from the given BIO on, so one owner is enough for a filter and the
    // memory BIO behind it.
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix does not match, since its terminator differs from the next
    // prefix character.
    return ::strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The value after the first space of a header line.
std::string afterFirstSpace(const std::string& line)
{
    const std::size_t space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

void http_reply_cleanup(scep_http_reply_t& reply)
{
    reply = scep_http_reply_t();
}

std::string make_http_get_string(const scep_peer_t* peer, const char* operation, const std::string& message)
{
    if (peer == nullptr || operation == nullptr)
    {
        return {};
    }
    // Both conditions are needed: the other operations stay GET even when the CA supports POST.
    const bool post =
        (peer->capabilities & SCEP_CAPS_POSTPKIOPERATION) != 0 && std::strcmp(operation, "PKIOperation") == 0;
    const std::string header = "Content-Length: " + std::to_string(post ? message.size() : 0);
    // A plain-HTTP proxy is given the absolute URL; inside a TLS tunnel the origin
    // form applies.
    std::string target;
    if (!peer->proxyHost.empty() && peer->transport == SCEP_TRANSPORT_HTTP)
    {
        target = "http://" + peer->host;
        const unsigned int port = scep_peer_port_effective(peer);
        // Port 80 is implied by the scheme and left out; port 8080 adds ":8080".
        if (port != 80)
        {
            target += ":" + std::to_string(port);
        }
    }
    target += scep_peer_cgi_get(peer);
    std::string text;
    if (post)
    {
        text = "POST " + target + "?operation=" + operation + " HTTP/1.0\r\n" + header + "\r\n\r\n";
        // Appended by length, so DER containing zero bytes arrives whole and agrees with the
        // Content-Length above.
        text += message;
    }
    else
    {
        // The message goes into the URL as it is given, so scep_pkcs_create_msg has to encode
        // binary data beforehand.
        text =
            "GET " + target + "?operation=" + operation + "&message=" + message + " HTTP/1.0\r\n" + header + "\r\n\r\n";
    }
    return text;
}

std::string scep_GetCaps_create_msg(const scep_peer_t* peer, const char* identifier)
{
    return make_http_get_string(peer, "GetCACaps", identifier != nullptr ? identifier : kDefaultIdentifier);
}

std::string scep_GetCaCert_create_msg(const scep_peer_t* peer, const char* identifier)
{
    return make_http_get_string(peer, "GetCACert", identifier != nullptr ? identifier : kDefaultIdentifier);
}

std::string scep_GetNextCaCert_create_msg(const scep_peer_t* peer, const char* identifier)
{
    return make_http_get_string(peer, "GetNextCACert", identifier != nullptr ? identifier : kDefaultIdentifier);
}

std::string scep_GetCRL_light_create_msg(const scep_peer_t* peer, const char* identifier)
{
    return make_http_get_string(peer, "GetCRL", identifier != nullptr ? identifier : kDefaultIdentifier);
}

// Gives the raw DER to a CA that takes POST; otherwise the DER becomes base64 and is then escaped
// for the URL. An empty text means failure, and scep_send_p7_nonblock then sends nothing.
std::string scep_pkcs_create_msg(const scep_peer_t* peer, const unsigned char* der, std::size_t length)
{
    if (peer == nullptr || der == nullptr || length == 0)
    {
        return {};
    }
    if ((peer->capabilities & SCEP_CAPS_POSTPKIOPERATION) != 0)
    {
        return make_http_get_string(peer, "PKIOperation", std::string(reinterpret_cast<const char*>(der), length));
    }
    std::string encoded;
    if (base64_encode(der, length, encoded) != 3)
    {
        return {};
    }
    return make_http_get_string(peer, "PKIOperation",
                                url_encode(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size()));
}

int base64_encode(const unsigned char* bytes, std::size_t length, std::string& out)
{
    scep_log(SCEP_LOG_INFO, "applying base64 encoding");
    out.clear();
    BioPtr memory(BIO_new(BIO_s_mem()));
    BIO* base64 = BIO_new(BIO_f_base64());
    if (memory == nullptr || base64 == nullptr)
    {
        // The memory BIO has an owner already, but the filter has none until the chain is built,
        // so it is freed by hand; BIO_free accepts null.
        BIO_free(base64);
        scep_log(SCEP_LOG_ERROR, "could not malloc");
        return 0;
    }
    // release() hands the memory BIO to the chain, which owner then frees as a whole; keeping both
    // owners would free it twice.
    BIO* chain = BIO_push(base64, memory.release());
    BioPtr owner(chain);
    // The flush writes the last incomplete group with its padding and the closing newline. Three
    // bytes come out as four characters and a newline, so size is 5.
    if ((length > 0 && BIO_write(chain, bytes, static_cast<int>(length)) != static_cast<int>(length)) ||
        BIO_flush(chain) != 1)
    {
        scep_log(SCEP_LOG_ERROR, "failed to flush.");
        return 0;
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(BIO_next(chain), &data);
    // data points into the memory BIO, so the text is copied before owner frees the chain.
    out.assign(data, static_cast<std::size_t>(size));
    scep_log(SCEP_LOG_INFO, "base64 encoded size: %d bytes", static_cast<int>(size));
    return 3;
}

int base64_decode(const char* text, std::size_t length, std::vector<unsigned char>& out)
{
    out.clear();
    if (text == nullptr || length == 0)
    {
        return 0;
    }
    BIO* base64 = BIO_new(BIO_f_base64());
    // Reads the caller's text in place without copying it, so the text has to stay valid until the
    // read below is done. The filter runs in its line mode and expects lines ended by newlines, as
    // base64_encode writes them.
    BIO* memory = BIO_new_mem_buf(text, static_cast<int>(length));
    if (base64 == nullptr || memory == nullptr)
    {
        BIO_free(base64);
        BIO_free(memory);
        return 0;
    }
    BioPtr chain(BIO_push(base64, memory));
    // Decoded data is shorter than its text (four characters give at most three bytes), so this
    // size is enough; the vector is cut to the real count afterwards.
    out.resize(length);
    const int count = BIO_read(chain.get(), out.data(), static_cast<int>(out.size()));
    out.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return count > 0 ? count : 0;
}

// Escapes the base64 characters that would be misread in a query, and the minus sign; other bytes
// pass unchanged. "a+b=" becomes "a%2Bb%3D".
std::string url_encode(const unsigned char* bytes, std::size_t length)
{
    std::string out;
    out.reserve(length + length / 16);
    for (std::size_t index = 0; index < length; ++index)
    {
        switch (bytes[index])
        {
        case '\n':
            out += "%0A";
            break;
        case '+':
            out += "%2B";
            break;
        case '-':
            out += "%2D";
            break;
        case '=':
            out += "%3D";
            break;
        default:
            out += static_cast<char>(bytes[index]);
            break;
        }
    }
    return out;
}

// Returns the payload length, or -1 when the answer cannot be used. 0 is a valid result, so
// callers test for a negative value.
int scep_analyze_http_response(scep_http_reply_t& reply, int expectedKind)
{
    if (reply.raw.empty())
    {
        return -1;
    }
    const std::string& raw = reply.raw;
    const std::string statusLine = raw.substr(0, raw.find_first_of("\r\n"));
    if (!statusLine.empty())
    {
        scep_log(SCEP_LOG_INFO, "Http response is <%s>", statusLine.c_str());
    }
    const std::size_t firstSpace = statusLine.find(' ');
    if (!contains(statusLine.substr(0, firstSpace), "HTTP/"))
    {
        scep_log(SCEP_LOG_ERROR, "Bad http response (no HTTP/ string).");
        return -1;
    }
    reply.status = -1;
    if (firstSpace != std::string::npos)
    {
        const std::string rest = statusLine.substr(firstSpace + 1);
        const std::string word = rest.substr(0, rest.find(' '));
        int status = -1;
        // Reads the leading digits of the second word: "HTTP/1.0 200 OK" gives 200. A word that
        // does not start with a number, or a negative one, is refused.
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), status);
        if (error != std::errc() || end == word.data() || status < 0)
        {
            scep_log(SCEP_LOG_ERROR, "Bad http response (no return code).");
            return -1;
        }
        reply.status = status;
    }
    std::size_t headEnd = raw.find("\r\n\r\n");
    // If nothing was found, this sum wraps around and means nothing; it is replaced by the next
    // search or left unused by the return below.
    std::size_t bodyStart = headEnd + 4;
    if (headEnd == std::string::npos)
    {
        headEnd = raw.find("\n\n");
        bodyStart = headEnd + 2;
    }
    if (headEnd == std::string::npos)
    {
        headEnd = raw.find("\n\r\n\r");
        bodyStart = headEnd + 4;
    }
    if (headEnd == std::string::npos)
    {
        scep_log(SCEP_LOG_ERROR, "Bad http response (no data).");
        return -1;
    }
    scep_log(SCEP_LOG_INFO, "server returned status code %d", reply.status);

    std::string contentType;
    long announcedLength = -1;
    const std::string head = raw.substr(0, headEnd);
    std::size_t lineStart = 0;
    while (lineStart < head.size())
    {
        std::size_t lineEnd = head.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string::npos)
        {
            lineEnd = head.size();
        }
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        // Moves past one line-end character only, so CRLF yields an empty line in between, which
        // is skipped. The status line passes through the loop too but matches neither header.
        lineStart = lineEnd + 1;
        if (line.empty())
        {
            continue;
        }
        scep_log(SCEP_LOG_INFO, "header info: <%s>", line.c_str());
        if (startsWithNoCase(line, "Content-Type"))
        {
            contentType = afterFirstSpace(line);
        }
        else if (startsWithNoCase(line, "Content-Length"))
        {
            const std::string value = afterFirstSpace(line);
            long length = -1;
            if (std::from_chars(value.data(), value.data() + value.size(), length).ec == std::errc())
            {
                announcedLength = length;
            }
        }
    }

    // Only the capabilities answer may come without a content type.
    const bool required = expectedKind != SCEP_REPLY_GETCACAPS;
    if (required && contentType.empty())
    {
        scep_log(SCEP_LOG_ERROR, "No mime-type found in reply!");
        scep_log(SCEP_LOG_ERROR, "wrong MIME content type");
        return -1;
    }
    bool qualifies = true;
    const bool caRaCerts = contains(contentType, "application/x-x509-ca-ra-cert") ||
                           contains(contentType, "application/x-x509-ra-ca-certs");
    switch (expectedKind)
    {
    case SCEP_REPLY_GETCACERT:
        if (contains(contentType, "application/x-x509-ca-cert"))
        {
            reply.kind = SCEP_KIND_CA_CERT;
            scep_log(SCEP_LOG_INFO, "MIME header: %s", "application/x-x509-ca-cert");
        }
        else if (caRaCerts)
        {
            reply.kind = SCEP_KIND_CA_RA_CERTS;
            scep_log(SCEP_LOG_INFO, "MIME header: %s", "application/x-x509-ca-ra-cert");
        }
        else
        {
            qualifies = false;
        }
        break;
    case SCEP_REPLY_GETCRL:
        // Another content type is not refused here. A GetCRL request sent by
        // scep_request_send_and_poll uses the same selector, and its answer is a wrapped message,
        // not a bare CRL.
        if (contains(contentType, "application/pkix-crl"))
        {
            reply.kind = SCEP_KIND_CRL;
            scep_log(SCEP_LOG_INFO, "MIME header: %s", "application/pkix-crl");
        }
        break;
    case SCEP_REPLY_GETCACAPS:
        break;
    case SCEP_REPLY_GETNEXTCACERT:
        qualifies = caRaCerts;
        reply.kind = caRaCerts ? SCEP_KIND_CA_RA_CERTS : reply.kind;
        break;
    default:
        qualifies = contains(contentType, "application/x-pki-message");
        if (qualifies)
        {
            reply.kind = SCEP_KIND_PKI_MESSAGE;
            scep_log(SCEP_LOG_INFO, "MIME header: %s\n", "application/x-pki-message");
        }
        break;
    }
    if (!qualifies)
    {
        scep_log(SCEP_LOG_ERROR, "wrong MIME content type");
        return -1;
    }
    // Kept as an offset into raw, so raw must not change while the payload is in use.
    reply.payloadOffset = bodyStart;
    reply.payloadLength = static_cast<int>(raw.size() - bodyStart);
    // A mismatch is only logged, and the bytes received count: 100 announced and 90 received give
    // 90.
    if (announcedLength >= 0 && announcedLength != reply.payloadLength)
    {
        scep_log(SCEP_LOG_ERROR, "Header Content-Length lied! (payload is %d)", reply.payloadLength);
    }
    if (reply.payloadLength == 0)
    {
        scep_log(SCEP_LOG_ERROR, "WARNING: payload len says it is 0 (this may be OK for some exchanges)");
    }
    return reply.payloadLength;
}

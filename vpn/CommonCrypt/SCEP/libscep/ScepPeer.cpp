/*
 * Holds what is known about one CA endpoint and works out from it where to connect and which URL
 * to ask for. A peer comes from scep_url_to_peer or is filled through the setters, which return 3
 * on success and 0 on refusal. Unset values stay 0 or empty in the record; the "effective" getters
 * and scep_peer_cgi_get put the defaults in when asked, so code that reads the fields directly
 * must expect them unset. scep_peer_url_get and scep_get_dest_info build on those getters.
 */
#include "CommonCrypt/SCEP/libscep/ScepPeer.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "CommonCrypt/CDataCrypt.h"
#include "CommonCrypt/SCEP/libscep/ScepLogging.h"
#include "CommonCrypt/SCEP/libscep/ScepTypes.h"

namespace
{
constexpr unsigned int kHttpPort = 80;
constexpr unsigned int kHttpsPort = 443;

// A text shorter than the prefix does not match, because the comparison meets its terminator
// first.
bool startsWithNoCase(const std::string& text, const char* prefix)
{
    return ::strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Enciphers a secret with the process-wide key; false when that cannot be done.
bool encipher(const char* text, std::vector<unsigned char>& out)
{
    long status = 0;
    CDataCrypt crypt(status);
    if (status != 0)
    {
        return false;
    }
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    if (crypt.EncryptStringAlloc(text, bytes, length) != 0)
    {
        return false;
    }
    // Copied out before the buffer goes back to the object that allocated it.
    out.assign(bytes, bytes + length);
    (void)crypt.CryptMemFree(bytes, true);
    return true;
}
} // namespace

ScepPeerPtr scep_peer_new()
{
    return std::make_unique<scep_peer_t>();
}

ScepPeerPtr scep_url_to_peer(const char* url)
{
    if (url == nullptr)
    {
        return nullptr;
    }
    const std::string text(url);
    const std::size_t firstSlash = text.find('/');
    // The piece keeps its colon, as in "https:". Without a slash it is the whole text, so an
    // unknown scheme is logged before the missing slash is refused.
    const std::string scheme = text.substr(0, firstSlash);
    int transport = SCEP_TRANSPORT_HTTP;
    if (startsWithNoCase(scheme, "https:"))
    {
        transport = SCEP_TRANSPORT_HTTPS;
    }
    else if (!startsWithNoCase(scheme, "http:"))
    {
        scep_log(SCEP_LOG_ERROR, "Unknown transport %s", scheme.c_str());
        return nullptr;
    }
    if (firstSlash == std::string::npos)
    {
        return nullptr;
    }
    // The host part is the next piece, or the one after the empty piece of "//".
    std::size_t hostStart = firstSlash + 1;
    if (hostStart < text.size() && text[hostStart] == '/')
    {
        ++hostStart;
    }
    const std::size_t hostEnd = text.find('/', hostStart);
    const std::string hostPart =
        text.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    if (hostPart.empty())
    {
        return nullptr;
    }
    if (hostPart.find('@') != std::string::npos)
    {
        scep_log(SCEP_LOG_ERROR, "username and password encoding in the url is not yet supported.");
        return nullptr;
    }
    auto peer = scep_peer_new();
    peer->transport = transport;
    // In "host:8080" the colon is at index 4, which gives the host "host" and the digits "8080".
    // Without a colon, substr takes the whole part and the port stays 0, the mark for the scheme's
    // default.
    const std::size_t colon = hostPart.find(':');
    peer->host = hostPart.substr(0, colon);
    if (colon != std::string::npos)
    {
        const char* first = hostPart.data() + colon + 1;
        const char* last = hostPart.data() + hostPart.size();
        unsigned int port = 0;
        const auto [end, error] = std::from_chars(first, last, port);
        // The number must fill the rest of the host part: "80x" stops before the end, an empty
        // port is no number, and a value too large for the type gives an error. An explicit 0 is
        // refused because 0 is stored to mean "not named".
        if (error != std::errc() || end != last || port == 0 || port > 65535)
        {
            scep_log(SCEP_LOG_ERROR, "Bad port in url: %s", hostPart.c_str());
            return nullptr;
        }
        peer->port = port;
    }
    if (peer->host.empty())
    {
        return nullptr;
    }
    // A lone "/" after the host counts as no path, so the default CGI path applies. Otherwise the
    // path is stored with its leading slash.
    if (hostEnd != std::string::npos && hostEnd + 1 < text.size())
    {
        peer->cgiPath = text.substr(hostEnd);
    }
    return peer;
}

int scep_peer_host_set(scep_peer_t* peer, const char* host, unsigned int port)
{
    if (peer == nullptr || host == nullptr || *host == '\0')
    {
        return 0;
    }
    peer->host = host;
    peer->port = port;
    return 3;
}

const char* scep_peer_host_get(const scep_peer_t* peer, unsigned int* port)
{
    if (peer == nullptr)
    {
        return nullptr;
    }
    if (port != nullptr)
    {
        *port = peer->port;
    }
    // The pointer refers to the peer's own string and holds only until the host is changed or the
    // peer is destroyed.
    return peer->host.c_str();
}

int scep_peer_proxy_set(scep_peer_t* peer, const char* host, unsigned int port, const char* user, const char* password)
{
    if (peer == nullptr || host == nullptr || *host == '\0')
    {
        return 0;
    }
    std::vector<unsigned char> enciphered;
    // Enciphering comes before the first assignment, so that a failure leaves the old proxy
    // settings whole. With a null or empty password the vector stays empty, and the assignment
    // below then clears a password stored earlier.
    if (password != nullptr && *password != '\0' && !encipher(password, enciphered))
    {
        scep_log(SCEP_LOG_ERROR, "cannot encipher the proxy password");
        return 0;
    }
    peer->proxyHost = host;
    peer->proxyPort = port;
    peer->proxyUser = user != nullptr ? user : "";
    peer->proxyPasswordEnciphered = std::move(enciphered);
    return 3;
}

SecureString<std::string> scep_peer_proxy_password_get(const scep_peer_t* peer)
{
    if (peer == nullptr || peer->proxyPasswordEnciphered.empty())
    {
        return {};
    }
    long status = 0;
    CDataCrypt crypt(status);
    char* text = nullptr;
    unsigned int length = 0;
    // The constructor's status is tested first, so a cipher object that failed to set up is not
    // used. The caller gets the same empty result as for a peer without a password.
    if (status != 0 ||
        crypt.DecryptStringAlloc(peer->proxyPasswordEnciphered.data(),
                                 static_cast<unsigned int>(peer->proxyPasswordEnciphered.size()), text, length) != 0)
    {
        return {};
    }
    SecureString<std::string> password(text);
    (void)crypt.CryptMemFree(text, true);
    return password;
}

int scep_peer_transport_set(scep_peer_t* peer, int transport)
{
    if (peer == nullptr || (transport != SCEP_TRANSPORT_HTTP && transport != SCEP_TRANSPORT_HTTPS))
    {
        return 0;
    }
    peer->transport = transport;
    return 3;
}

int scep_peer_transport_get(const scep_peer_t* peer)
{
    return peer != nullptr ? peer->transport : 0;
}

int scep_peer_timeout_set(scep_peer_t* peer, int seconds)
{
    if (peer == nullptr)
    {
        return 0;
    }
    peer->timeout = seconds;
    return 3;
}

int scep_peer_timeout_effective(const scep_peer_t* peer)
{
    return peer != nullptr && peer->timeout > 0 ? peer->timeout : SCEP_DEFAULT_TIMEOUT_SECONDS;
}

int scep_peer_cgi_set(scep_peer_t* peer, const char* path)
{
    if (peer == nullptr)
    {
        return 0;
    }
    // A null or empty path keeps the present one, so the call returns 3 if a path was already
    // there and 0 if there is still none.
    if (path != nullptr && *path != '\0')
    {
        peer->cgiPath = path;
    }
    return peer->cgiPath.empty() ? 0 : 3;
}

const char* scep_peer_cgi_get(const scep_peer_t* peer)
{
    return peer != nullptr && !peer->cgiPath.empty() ? peer->cgiPath.c_str() : SCEP_DEFAULT_CGI_PATH;
}

int scep_peer_caps_add(scep_peer_t* peer, int bits)
{
    if (peer == nullptr)
    {
        return 0;
    }
    // Bits are only added; asking a CA again does not take back a capability recorded before.
    peer->capabilities |= bits;
    return 3;
}

int scep_peer_caps_get(const scep_peer_t* peer)
{
    return peer != nullptr ? peer->capabilities : 0;
}

unsigned int scep_peer_port_effective(const scep_peer_t* peer)
{
    if (peer == nullptr)
    {
        return 0;
    }
    if (peer->port != 0)
    {
        return peer->port;
    }
    return peer->transport == SCEP_TRANSPORT_HTTPS ? kHttpsPort : kHttpPort;
}

int scep_peer_url_get(const scep_peer_t* peer, char* buffer, int size)
{
    if (peer == nullptr)
    {
        return 0;
    }
    const bool tls = peer->transport == SCEP_TRANSPORT_HTTPS;
    std::string url = tls ? "https://" : "http://";
    url += peer->host;
    const unsigned int port = scep_peer_port_effective(peer);
    if (port != (tls ? kHttpsPort : kHttpPort))
    {
        url += ":" + std::to_string(port);
    }
    // The path follows the host or port directly, so one given to scep_peer_cgi_set needs its own
    // leading slash.
    url += scep_peer_cgi_get(peer);
    if (buffer != nullptr && size > 0)
    {
        // For a URL of 20 characters and a size of 10, 9 characters are copied, the terminator
        // goes to index 9 and 21 is returned. A result greater than size therefore tells the
        // caller that the text was cut.
        const std::size_t count = std::min(url.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, url.data(), count);
        buffer[count] = '\0';
    }
    return static_cast<int>(url.size()) + 1;
}

int scep_get_dest_info(const scep_peer_t* peer, scep_dest_info_t& info)
{
    if (peer == nullptr || peer->host.empty())
    {
        return 0;
    }
    // This describes the CA's transport even when a proxy is used; host and port then name the
    // proxy, and the CA's own address has to be taken from the peer.
    info.tls = peer->transport == SCEP_TRANSPORT_HTTPS;
    info.viaProxy = !peer->proxyHost.empty();
    info.host = info.viaProxy ? peer->proxyHost : peer->host;
    // A proxy without a port gets 80 whatever the CA's transport is.
    info.port = info.viaProxy ? (peer->proxyPort != 0 ? peer->proxyPort : kHttpPort) : scep_peer_port_effective(peer);
    info.timeout = scep_peer_timeout_effective(peer);
    return 3;
}

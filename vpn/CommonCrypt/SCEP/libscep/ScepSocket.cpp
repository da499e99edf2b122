/*
 * Carries one request to a server over blocking TCP, if needed through a CONNECT tunnel and under
 * TLS, and reads the answer back. scep_send_msg runs the steps in the order they need: connect,
 * tunnel in plain text, TLS handshake, send. The functions share one scep_connection_t, whose
 * session pointer decides the path: while it is null, bytes go straight to the socket, afterwards
 * through OpenSSL. A failed step leaves the cleanup to the connection's destructor.
 */
#include "CommonCrypt/SCEP/libscep/ScepSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/SCEP/libscep/ScepLogging.h"

namespace
{
constexpr std::size_t kReadChunk = 1024;
constexpr int kExtraEmptyReads = 3;
// Bounds the CONNECT answer, so a proxy that never sends the blank line is given up after 8192
// bytes.
constexpr std::size_t kMaxTunnelReplyBytes = 8192;

int effectiveTimeout(int timeout)
{
    return timeout > 0 ? timeout : SCEP_DEFAULT_TIMEOUT_SECONDS;
}

// One read of at most size bytes: the count, 0 at the end of the stream, -1 on error.
long readSome(scep_connection_t& connection, char* buffer, std::size_t size)
{
    if (connection.session != nullptr)
    {
        const int count = SSL_read(connection.session, buffer, static_cast<int>(size));
        if (count > 0)
        {
            return count;
        }
        // SSL_get_error has to be asked straight after the read, as it looks at the thread's error
        // queue. A closed TLS stream becomes 0, which matches recv; everything else, a receive
        // time-out included, becomes -1.
        const int error = SSL_get_error(connection.session, count);
        return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    long count = 0;
    do
    {
        count = ::recv(connection.socket, buffer, size, 0);
    } while (count < 0 && errno == EINTR);
    return count;
}
} // namespace

// The session goes first because SSL_shutdown may still write its closing alert to the socket.
// SSL_set_fd does not hand over the descriptor, so it is closed here. SSL_CTX_free accepts null
// and a socket of -1 is skipped, so a connection given up at any step can be destroyed.
scep_connection_t::~scep_connection_t()
{
    if (session != nullptr)
    {
        SSL_shutdown(session);
        SSL_free(session);
    }
    SSL_CTX_free(context);
    if (socket != -1 && ::close(socket) != 0)
    {
        scep_log(SCEP_LOG_ERROR, "%s", std::strerror(errno));
    }
}

ScepConnectionPtr scep_open_connection(const char* host, unsigned int port, int timeout)
{
    if (host == nullptr)
    {
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = ::getaddrinfo(host, service.c_str(), &hints, &addresses);
    if (resolved != 0 || addresses == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "unknown host '%s' getaddrinfo %s", host, ::gai_strerror(resolved));
        return nullptr;
    }
    sockaddr_in address{};
    // Only the first resolved address is used, copied out before the list is freed. The AF_INET
    // hint makes it a sockaddr_in.
    std::memcpy(&address, addresses->ai_addr, sizeof(address));
    ::freeaddrinfo(addresses);

    // From here on an early return destroys the connection, which closes the socket if one was
    // opened.
    auto connection = std::make_unique<scep_connection_t>();
    connection->socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection->socket < 0)
    {
        scep_log(SCEP_LOG_ERROR, "cannot open socket: %s", std::strerror(errno));
        return nullptr;
    }
    timeval limit{};
    limit.tv_sec = effectiveTimeout(timeout);
    // Set before connect, since on Linux the send time-out also limits how long connect may block.
    if (::setsockopt(connection->socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0)
    {
        scep_log(SCEP_LOG_ERROR, "Error setting Snd Timeout for Blocking: %s", std::strerror(errno));
        return nullptr;
    }
    if (::setsockopt(connection->socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) != 0)
    {
        scep_log(SCEP_LOG_ERROR, "Error setting Timeout for Blocking: %s", std::strerror(errno));
        return nullptr;
    }
    if (::connect(connection->socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        scep_log(SCEP_LOG_ERROR, "cannot connect socket: %s", std::strerror(errno));
        return nullptr;
    }
    return connection;
}

int scep_open_tunnel(scep_connection_t& connection, const std::string& host, unsigned int port, int timeout)
{
    const std::string authority = host + ":" + std::to_string(port);
    const std::string request = "CONNECT " + authority + " HTTP/1.0\r\nHost: " + authority + "\r\n\r\n";
    if (scep_send_message(connection, request) != request.size())
    {
        return 0;
    }
    // The proxy's answer ends with its blank line; nothing of the tunnel follows
    // before our own handshake, so reading byte by byte takes nothing too much.
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos)
    {
        char byte = 0;
        if (answer.size() >= kMaxTunnelReplyBytes || scep_wait_for_data(connection, timeout) <= 0 ||
            readSome(connection, &byte, 1) != 1)
        {
            scep_log(SCEP_LOG_ERROR, "no answer from the proxy to CONNECT %s", authority.c_str());
            return 0;
        }
        answer += byte;
    }
    const std::string statusLine = answer.substr(0, answer.find("\r\n"));
    // For "HTTP/1.0 200 OK" the first space is at position 8, so the three characters from
    // position 9 are compared with 200; a status such as 407 ends the tunnel attempt.
    const std::size_t space = statusLine.find(' ');
    if (space == std::string::npos || statusLine.compare(space + 1, 3, "200") != 0)
    {
        scep_log(SCEP_LOG_ERROR, "proxy refused CONNECT %s: %s", authority.c_str(), statusLine.c_str());
        return 0;
    }
    return 3;
}

int scep_start_tls(scep_connection_t& connection, const std::string& host)
{
    COpensslUtility::InitOpenSSL(false);
    connection.context = SSL_CTX_new(TLS_client_method());
    if (connection.context == nullptr || SSL_CTX_set_default_verify_paths(connection.context) != 1 ||
        SSL_CTX_set_min_proto_version(connection.context, TLS1_2_VERSION) != 1)
    {
        scep_log(SCEP_LOG_ERROR, "cannot set up TLS");
        scep_log_openssl_err();
        return 0;
    }
    SSL_CTX_set_verify(connection.context, SSL_VERIFY_PEER, nullptr);
    // The CA ends each answer by closing the connection.
    SSL_CTX_set_options(connection.context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // SSL_new copies the context's settings, so the verify mode, minimum version and options must
    // be set before it.
    connection.session = SSL_new(connection.context);
    in6_addr address{};
    // The converted address is not used; inet_pton only tells whether host is a literal. The
    // 16-byte in6_addr has room for either form.
    const bool literal =
        ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
    // A name is checked against the certificate's DNS names (and sent as SNI), an
    // address against its IP addresses.
    const bool named = connection.session != nullptr &&
                       (literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection.session), host.c_str()) == 1
                                : SSL_set1_host(connection.session, host.c_str()) == 1 &&
                                      SSL_set_tlsext_host_name(connection.session, host.c_str()) == 1);
    if (!named || SSL_set_fd(connection.session, connection.socket) != 1)
    {
        scep_log(SCEP_LOG_ERROR, "cannot set up TLS");
        scep_log_openssl_err();
        return 0;
    }
    if (SSL_connect(connection.session) != 1)
    {
        const long verify = SSL_get_verify_result(connection.session);
        scep_log(SCEP_LOG_ERROR, "TLS handshake with %s failed: %s", host.c_str(),
                 verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "handshake error");
        scep_log_openssl_err();
        // Errors left in the thread's queue could make SSL_get_error misjudge a later TLS call.
        ERR_clear_error();
        return 0;
    }
    return 3;
}

void scep_close_connection(ScepConnectionPtr& connection)
{
    connection.reset();
}

std::size_t scep_send_message(scep_connection_t& connection, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        long count = 0;
        if (connection.session != nullptr)
        {
            count = SSL_write(connection.session, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        }
        else
        {
            do
            {
                // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a
                // SIGPIPE that could end the process. A short send is normal; the outer loop
                // continues from sent.
                count = ::send(connection.socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            } while (count < 0 && errno == EINTR);
        }
        if (count <= 0)
        {
            if (sent == 0)
            {
                scep_log(SCEP_LOG_ERROR, "cannot send: %s", std::strerror(errno));
            }
            break;
        }
        sent += static_cast<std::size_t>(count);
    }
    return sent;
}

std::size_t scep_read_response(scep_connection_t& connection, std::string& out)
{
    out.clear();
    char buffer[kReadChunk];
    int emptyReads = 0;
    for (;;)
    {
        const long count = readSome(connection, buffer, sizeof(buffer));
        // An end of stream is final only once data has arrived or after three repeats, so an empty
        // answer takes four reads. Errors are not repeated.
        if (count == 0 && out.empty() && emptyReads < kExtraEmptyReads)
        {
            ++emptyReads;
            continue;
        }
        if (count <= 0)
        {
            // The end of the stream, or a read error or receive time-out: the
            // answer ends here with what was read.
            break;
        }
        // Checked before appending, so out never exceeds the limit: 1048000 bytes held plus 1024
        // read make 1049024, over 1048576, and the whole answer is dropped.
        if (out.size() + static_cast<std::size_t>(count) > SCEP_MAX_REPLY_BYTES)
        {
            scep_log(SCEP_LOG_ERROR, "reply larger than %zu bytes refused", SCEP_MAX_REPLY_BYTES);
            out.clear();
            return 0;
        }
        out.append(buffer, static_cast<std::size_t>(count));
    }
    return out.size();
}

int scep_wait_for_data(scep_connection_t& connection, int timeout)
{
    // Bytes that OpenSSL has already decrypted are no longer in the socket, so poll could wait for
    // data that is already here.
    if (connection.session != nullptr && SSL_pending(connection.session) > 0)
    {
        return 1;
    }
    pollfd entry{connection.socket, POLLIN, 0};
    int ready = 0;
    do
    {
        ready = ::poll(&entry, 1, effectiveTimeout(timeout) * 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
    {
        scep_log(SCEP_LOG_ERROR, "select failed: %s", std::strerror(errno));
        return ready;
    }
    if (ready == 0)
    {
        scep_log(SCEP_LOG_ERROR, "select timed out");
        return 0;
    }
    int available = 0;
    // poll also reports a closed stream as readable; FIONREAD then finds 0 bytes and the wait ends
    // with -1.
    if (::ioctl(connection.socket, FIONREAD, &available) != 0 || available <= 0)
    {
        scep_log(SCEP_LOG_ERROR, "select said we have data, but we don't?");
        return -1;
    }
    return ready;
}

void scep_sleep(int seconds)
{
    if (seconds > 0)
    {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
}

ScepConnectionPtr scep_send_msg(const scep_peer_t* peer, const std::string& bytes)
{
    scep_dest_info_t destination;
    if (peer == nullptr || bytes.empty() || scep_get_dest_info(peer, destination) != 3)
    {
        return nullptr;
    }
    ScepConnectionPtr connection =
        scep_open_connection(destination.host.c_str(), destination.port, destination.timeout);
    if (connection == nullptr)
    {
        return nullptr;
    }
    if (destination.tls)
    {
        // With a proxy the socket leads to destination.host, while the tunnel and the certificate
        // check name peer->host. The tunnel must stand before the handshake, or the TLS bytes
        // would go to the proxy itself.
        if ((destination.viaProxy &&
             scep_open_tunnel(*connection, peer->host, scep_peer_port_effective(peer), destination.timeout) != 3) ||
            scep_start_tls(*connection, peer->host) != 3)
        {
            return nullptr;
        }
    }
    // A partial send counts as failure: returning null closes the connection, so no caller waits
    // for an answer to half a request.
    if (scep_send_message(*connection, bytes) != bytes.size())
    {
        scep_log(SCEP_LOG_ERROR, "Bytes sent wasn't what we asked to be sent.");
        return nullptr;
    }
    scep_log(SCEP_LOG_INFO, "Sent %d bytes", static_cast<int>(bytes.size()));
    return connection;
}

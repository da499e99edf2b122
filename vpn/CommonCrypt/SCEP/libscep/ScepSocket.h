#pragma once

// The blocking TCP (and TLS) client of the SCEP library. Every wait is bounded:
// a time-out of 0 or less means the library's default. Answers are read whole up
// to SCEP_MAX_REPLY_BYTES; a longer one is refused.

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "CommonCrypt/SCEP/libscep/ScepPeer.h"

// The largest answer the library reads.
constexpr std::size_t SCEP_MAX_REPLY_BYTES = 1024 * 1024;

// One open connection: the socket and, over TLS, its session.
struct scep_connection_t
{
    scep_connection_t() = default;
    ~scep_connection_t();
    scep_connection_t(const scep_connection_t&) = delete;
    scep_connection_t& operator=(const scep_connection_t&) = delete;

    int socket = -1;
    SSL_CTX* context = nullptr;
    SSL* session = nullptr;
};
using ScepConnectionPtr = std::unique_ptr<scep_connection_t>;

// Resolves the host (IPv4), connects with send and receive time-outs of
// timeout seconds (the default for 0 or less); none on failure (logged).
ScepConnectionPtr scep_open_connection(const char* host, unsigned int port, int timeout);
// Asks an open connection to a proxy for a tunnel to host:port (CONNECT); 3 or 0.
int scep_open_tunnel(scep_connection_t& connection, const std::string& host, unsigned int port, int timeout);
// Runs a TLS handshake over the connection, verifying the server certificate
// against the default trust store and the host name; 3 or 0.
int scep_start_tls(scep_connection_t& connection, const std::string& host);
// Closes the connection and empties the pointer.
void scep_close_connection(ScepConnectionPtr& connection);
// Sends until everything is sent or a send fails; the number sent.
std::size_t scep_send_message(scep_connection_t& connection, const std::string& bytes);
// Reads until the peer closes the stream (an end before the first byte is tried
// three more times). Returns the count read, or 0 when nothing was read or the
// answer passed SCEP_MAX_REPLY_BYTES (out is then empty).
std::size_t scep_read_response(scep_connection_t& connection, std::string& out);
// Waits until the connection is readable, at most timeout seconds (the default for
// 0 or less): positive when readable, 0 on time-out, negative on failure.
int scep_wait_for_data(scep_connection_t& connection, int timeout);
void scep_sleep(int seconds);

// Connects to the peer's destination (through a tunnel and TLS for "https:") with
// its time-out and sends all bytes; the open connection, or none (logged).
ScepConnectionPtr scep_send_msg(const scep_peer_t* peer, const std::string& bytes);

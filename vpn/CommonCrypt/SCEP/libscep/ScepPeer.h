#pragma once

// The CA endpoint of the SCEP library: host, port, transport, proxy, CGI path,
// time-out and the capabilities the CA offered.
//
// An "https:" URL is reached over TLS (port 443 unless the URL names one); the
// server certificate is verified against the system's trust store (OpenSSL's
// default paths, which SSL_CERT_FILE and SSL_CERT_DIR can point elsewhere) and the
// host name. A time-out of 0 or less means the library's default, never an
// unlimited wait. The proxy password is held only enciphered (the process-wide
// obfuscation manager must exist to set one); no request carries the proxy user
// or password.

#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"

// The CGI path used when a peer has none.
inline constexpr const char* SCEP_DEFAULT_CGI_PATH = "/cgi-bin/pkiclient.exe";
// The time-out in seconds that applies when a peer's time-out is 0 or less.
constexpr int SCEP_DEFAULT_TIMEOUT_SECONDS = 30;

struct scep_peer_t
{
    std::string host;
    unsigned int port = 0;
    int transport = 0;
    std::string proxyHost;
    unsigned int proxyPort = 0;
    std::string proxyUser;
    std::vector<unsigned char> proxyPasswordEnciphered;
    std::string cgiPath;
    int timeout = 0;
    int capabilities = 0;
};
using ScepPeerPtr = std::unique_ptr<scep_peer_t>;

// Where a connection goes: the proxy when one is set, else the CA.
struct scep_dest_info_t
{
    std::string host;
    unsigned int port = 0;
    int timeout = 0;
    // True when TLS runs to the CA (through a CONNECT tunnel when host is a proxy).
    bool tls = false;
    bool viaProxy = false;
};

ScepPeerPtr scep_peer_new();
// A peer from "http://host[:port][/path]" or "https://…"; none for another scheme,
// an empty host, user information in the host part, a bad port, or no URL.
ScepPeerPtr scep_url_to_peer(const char* url);

// A non-empty host is required; a port of 0 means the scheme's default. 3 or 0.
int scep_peer_host_set(scep_peer_t* peer, const char* host, unsigned int port);
const char* scep_peer_host_get(const scep_peer_t* peer, unsigned int* port);
// A non-empty proxy host is required; user and password are kept when not empty
// (the password enciphered). 3, or 0 with the peer unchanged.
int scep_peer_proxy_set(scep_peer_t* peer, const char* host, unsigned int port, const char* user, const char* password);
// The deciphered proxy password; empty when none is set.
SecureString<std::string> scep_peer_proxy_password_get(const scep_peer_t* peer);
// 0 (HTTP) and 1 (HTTPS) are accepted; 3 or 0.
int scep_peer_transport_set(scep_peer_t* peer, int transport);
int scep_peer_transport_get(const scep_peer_t* peer);
int scep_peer_timeout_set(scep_peer_t* peer, int seconds);
// The time-out that applies: the peer's, or the default when it is 0 or less.
int scep_peer_timeout_effective(const scep_peer_t* peer);
int scep_peer_cgi_set(scep_peer_t* peer, const char* path);
// The CGI path, or the default.
const char* scep_peer_cgi_get(const scep_peer_t* peer);
int scep_peer_caps_add(scep_peer_t* peer, int bits);
int scep_peer_caps_get(const scep_peer_t* peer);
// The port that applies: the peer's, or the scheme's default (80 or 443).
unsigned int scep_peer_port_effective(const scep_peer_t* peer);

// "http://" or "https://", the host, ":port" when not the scheme's default and the
// CGI path, cut to size - 1 characters and terminated; returns the untruncated
// length plus one (the room needed when buffer is null).
int scep_peer_url_get(const scep_peer_t* peer, char* buffer, int size);
// Where to connect; 3, or 0 for a null peer or no host.
int scep_get_dest_info(const scep_peer_t* peer, scep_dest_info_t& info);

#pragma once

#include <string>

// A URL value: scheme, host, port text and path (query included). An IPv6 host is
// kept without brackets and written in brackets when composed.
class URL
{
public:
    enum URL_PROTOCOL
    {
        URL_PROTOCOL_HTTP = 0,
        URL_PROTOCOL_HTTPS = 1,
        URL_PROTOCOL_LDAP = 2,
        URL_PROTOCOL_FILE = 3,
        // The text had no scheme.
        URL_PROTOCOL_NONE = 4,
        // Unset or unknown.
        URL_PROTOCOL_UNKNOWN = 5,
    };

    // Unknown protocol, no host or port, path "/".
    URL();
    // rc receives the result of setURL(text); a failure is logged.
    URL(long& rc, const std::string& text);
    URL(const URL& other) = default;
    URL& operator=(const URL& other) = default;
    // setURL(text), the status dropped.
    URL& operator=(const std::string& text);

    // Parses "[scheme://]host[:port][/path][?query]" or a path alone ("/..."), which
    // replaces only the path. Returns URL_ERROR_BAD_PROTOCOL, URL_ERROR_BAD_URL (also
    // for a host-and-port part holding user information or a fragment: '@' or '#') or
    // URL_ERROR_BAD_URL_PORT on failure, with host and port left empty.
    [[nodiscard]] long setURL(const std::string& text);
    // Applies a redirect location: an absolute URL (with a scheme) replaces this one, a
    // text starting with '/' replaces the path, anything else replaces the last segment
    // of the path. An absolute location that does not parse is returned and changes nothing.
    [[nodiscard]] long setLocation(const std::string& location);
    // Empties everything (the path is wiped first) and sets the protocol to unknown.
    void clear();
    void setHost(const std::string& host) { m_host = host; }
    void setPort(unsigned short port) { m_port = std::to_string(port); }
    // Stores the text as it is (no check): the caller has checked or parsed it.
    void setPortText(const std::string& port) { m_port = port; }
    void setPath(const std::string& path) { m_path = path; }
    void setProtocol(URL_PROTOCOL protocol) { m_protocol = protocol; }
    std::string getHost() const { return m_host; }
    std::string getPort() const { return m_port; }
    std::string getPath() const { return m_path; }
    URL_PROTOCOL getProtocol() const { return m_protocol; }

    // The host, in square brackets when it is an IPv6 address.
    std::string getHostFragment() const;
    // Host fragment and ":port"; without a port, the protocol's default port when asked for.
    std::string getHostAndPort(bool withDefaultPort) const;
    // "scheme://host[:port]" for the given protocol; empty for an unknown protocol or no host.
    std::string getHostURL(URL_PROTOCOL protocol) const;
    // getHostURL followed by the path.
    std::string getURL(URL_PROTOCOL protocol) const;
    std::string getNetworkLocation() const { return getURL(m_protocol); }
    std::string getStoredURL() const { return getURL(m_protocol); }
    // getHostURL in lower case followed by the path as it is.
    std::string getNormalizedURL(URL_PROTOCOL protocol) const;
    std::string getNormalizedStoredURL() const { return getNormalizedURL(m_protocol); }

    // The protocol whose scheme text ("https://") equals the text ignoring case; 4 for an
    // empty text, 5 for an unknown one.
    static URL_PROTOCOL MapStringToProtocol(std::string text);
    // The scheme text of a protocol; empty (and logged) for a value above 5.
    static std::string MapProtocolToString(URL_PROTOCOL protocol);
    // Digits only: 1 to 65535, or exactly "0".
    static bool isValidPort(const std::string& port);

    // Same protocol, port text and path; hosts equal ignoring case.
    bool operator==(const URL& other) const;

    static const char* const sm_ptstrProtocol[];
    static const char* const sm_ptstrDefaultPort[];

private:
    URL_PROTOCOL m_protocol;
    std::string m_host;
    std::string m_port;
    std::string m_path;
};

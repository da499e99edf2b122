/*
 * Splits a URL text into protocol, host, port and path, and builds texts from these parts again.
 * The parsing is done by setURL, which the text constructor, the assignment and the absolute case
 * of setLocation use. The query stays in the path, and an IPv6 host is stored without brackets,
 * which getHostFragment adds back for the builders. Parsing reports a code, while getHostURL,
 * getURL and getNormalizedURL return an empty string when there is no URL to build.
 */
#include "Common/Foundation/Utility/URL.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cctype>
#include <charconv>
#include <string_view>
#include <utility>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "StatusCodes.h"

namespace
{
const unsigned int kProtocolCount = 6;

// True when the text starts with a scheme ("name://"), the form of an absolute location.
bool HasScheme(const std::string& text)
{
    const std::size_t end = text.find("://");
    if (end == std::string::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    {
        return false;
    }
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end),
                       [](unsigned char c) { return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.'; });
}

// Lower case over the whole text: a NUL byte must not cut it short, or distinct
// URLs and schemes would compare equal.
std::string ToLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

// A protocol value indexes both tables, so their order and kProtocolCount must change together. An
// empty port entry means no default port.
const char* const URL::sm_ptstrProtocol[] = {"http://", "https://", "ldap://", "file://", "", ""};
const char* const URL::sm_ptstrDefaultPort[] = {"80", "443", "389", "", "", ""};

URL::URL() : m_protocol(URL_PROTOCOL_UNKNOWN), m_path("/") {}

URL::URL(long& rc, const std::string& text) : m_protocol(URL_PROTOCOL_UNKNOWN)
{
    rc = setURL(text);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "URL::setURL", static_cast<unsigned>(rc), nullptr, "parameter=%s", text.c_str());
    }
}

URL& URL::operator=(const std::string& text)
{
    // An assignment cannot report; callers that need the outcome call setURL.
    static_cast<void>(setURL(text));
    return *this;
}

long URL::setURL(const std::string& text)
{
    // A bare path replaces only the path; protocol, host and port stay.
    if (!text.empty() && text[0] == '/')
    {
        m_path = text;
        return 0;
    }
    // From here on a failure leaves the host empty, so getHostURL returns an empty string, though
    // protocol and path may already be set.
    clear();

    // The pieces are views of the text; only what is stored is copied.
    const std::string_view whole = text;
    const std::string_view beforeQuery = whole.substr(0, whole.find('?'));
    std::size_t hostStart = 0;
    const std::size_t schemeEnd = beforeQuery.find("://");
    if (schemeEnd == std::string_view::npos)
    {
        m_protocol = URL_PROTOCOL_NONE;
    }
    else
    {
        m_protocol = MapStringToProtocol(std::string(beforeQuery.substr(0, schemeEnd + 3)));
        if (m_protocol == URL_PROTOCOL_UNKNOWN)
        {
            VQC_LOG_DEBUG('E', "Unknown protocol");
            return URL_ERROR_BAD_PROTOCOL;
        }
        hostStart = schemeEnd + 3;
    }
    if (hostStart == whole.size())
    {
        return URL_ERROR_BAD_URL;
    }

    // The host part ends at the path or at the query, which both stay in the path.
    std::string_view hostPart;
    const std::size_t pathStart = whole.find_first_of("/?", hostStart);
    if (pathStart == std::string_view::npos)
    {
        hostPart = whole.substr(hostStart);
    }
    else
    {
        hostPart = whole.substr(hostStart, pathStart - hostStart);
        m_path.assign(whole.substr(pathStart));
    }
    // User information ("user@host") or a fragment ("host#@other") makes no host or
    // port; the text is not logged, as user information may hold a password.
    if (hostPart.find_first_of("@#") != std::string_view::npos)
    {
        VQC_LOG_DEBUG('E', "User information or fragment in the host part of a URL");
        return URL_ERROR_BAD_URL;
    }

    // The address tests read C strings: a NUL byte in the text ends them there.
    const auto isIPv6 = [](std::string_view candidate)
    { return CIPAddr::IsIPv6Address(std::string(candidate).c_str()); };
    std::string_view host = hostPart;
    std::string_view port;
    bool hasPort = false;
    // "[::1]:8443" splits into host "[::1]" and port "8443". Without a colon after the bracket,
    // any further text stays in host and fails the bracket test below.
    const std::size_t bracket = hostPart.rfind(']');
    if (bracket != std::string_view::npos)
    {
        if (bracket + 1 < hostPart.size() && hostPart[bracket + 1] == ':')
        {
            host = hostPart.substr(0, bracket + 1);
            port = hostPart.substr(bracket + 2);
            hasPort = true;
        }
    }
    else if (const std::size_t colon = hostPart.rfind(':'); colon != std::string_view::npos)
    {
        // The last colon starts a port unless the whole part is an IPv6 address. "fe80::1" passes,
        // its last colon (index 5) being the second of "::" (index 4). "fe80::1:443" has its last
        // colon at index 7 and could be an address with or without a port, so it is refused.
        if (!isIPv6(hostPart))
        {
            host = hostPart.substr(0, colon);
            port = hostPart.substr(colon + 1);
            hasPort = true;
        }
        else if (const std::size_t doubleColon = hostPart.find("::");
                 doubleColon != std::string_view::npos && colon != doubleColon + 1)
        {
            VQC_LOG_DEBUG('E', "Ambiguous host part in URL %s", text.c_str());
            return URL_ERROR_BAD_URL;
        }
    }

    if (bracket != std::string_view::npos || host.find('[') != std::string_view::npos)
    {
        if (host.size() < 2 || host.front() != '[' || host.find(']') != host.size() - 1)
        {
            return URL_ERROR_BAD_URL;
        }
        host = host.substr(1, host.size() - 2);
        if (!isIPv6(host))
        {
            VQC_LOG_DEBUG('E', "Expected IPv6 address between brackets in URL %s", text.c_str());
            return URL_ERROR_BAD_URL;
        }
    }
    // hasPort tells "host:", refused for its empty port, from "host", which needs none.
    if (hasPort && !isValidPort(std::string(port)))
    {
        return URL_ERROR_BAD_URL_PORT;
    }
    if (host.empty())
    {
        return URL_ERROR_BAD_URL;
    }
    m_host.assign(host);
    m_port.assign(port);
    return 0;
}

long URL::setLocation(const std::string& location)
{
    if (HasScheme(location))
    {
        // Parsed into a separate object, so a bad location leaves this URL unchanged, which setURL
        // alone would not do.
        URL target;
        long rc = target.setURL(location);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "URL::setURL", static_cast<unsigned>(rc), nullptr, nullptr);
            return rc;
        }
        *this = target;
        return 0;
    }
    if (!location.empty() && location[0] == '/')
    {
        m_path = location;
        return 0;
    }
    // A relative location replaces the last segment of the path, never part of its
    // query; without a segment it starts the path, so it cannot run into the host.
    const std::string base = m_path.substr(0, m_path.find('?'));
    // With the path "/a/b?x=/y" the location "c" gives "/a/c"; with "?q" it gives "/c".
    const std::size_t lastSlash = base.rfind('/');
    m_path = lastSlash == std::string::npos ? "/" + location : base.substr(0, lastSlash + 1) + location;
    return 0;
}

void URL::clear()
{
    m_host.clear();
    m_port.clear();
    // The wipe must come before clear(), which sets the length to 0 and need not erase the
    // characters.
    SecureWipe(m_path.data(), m_path.size());
    m_path.clear();
    m_protocol = URL_PROTOCOL_UNKNOWN;
}

std::string URL::getHostFragment() const
{
    // Brackets keep the colons of the address apart from the one before a port, as in "[::1]:443".
    if (CIPAddr::IsIPv6Address(m_host.c_str()))
    {
        return "[" + m_host + "]";
    }
    return m_host;
}

// A stored port wins over the default. For host h without one, the default adds "h:443" for https
// and nothing for file.
std::string URL::getHostAndPort(bool withDefaultPort) const
{
    std::string text = getHostFragment();
    if (!m_port.empty())
    {
        text += ":" + m_port;
    }
    else if (withDefaultPort && static_cast<unsigned int>(m_protocol) < kProtocolCount &&
             *sm_ptstrDefaultPort[m_protocol] != '\0')
    {
        text += std::string(":") + sm_ptstrDefaultPort[m_protocol];
    }
    return text;
}

// The argument, not the stored protocol, picks the prefix, and a default port is never added.
std::string URL::getHostURL(URL_PROTOCOL protocol) const
{
    if (protocol == URL_PROTOCOL_UNKNOWN || m_host.empty())
    {
        return std::string();
    }
    std::string text = MapProtocolToString(protocol) + getHostFragment();
    if (!m_port.empty())
    {
        text += ":" + m_port;
    }
    return text;
}

std::string URL::getURL(URL_PROTOCOL protocol) const
{
    std::string hostURL = getHostURL(protocol);
    if (hostURL.empty())
    {
        return hostURL;
    }
    return hostURL + m_path;
}

std::string URL::getNormalizedURL(URL_PROTOCOL protocol) const
{
    std::string hostURL = getHostURL(protocol);
    if (hostURL.empty())
    {
        return hostURL;
    }
    return ToLower(std::move(hostURL)).append(m_path);
}

URL::URL_PROTOCOL URL::MapStringToProtocol(std::string text)
{
    text = ToLower(text);
    for (unsigned int i = 0; i < kProtocolCount; ++i)
    {
        if (text == sm_ptstrProtocol[i])
        {
            return static_cast<URL_PROTOCOL>(i);
        }
    }
    return URL_PROTOCOL_UNKNOWN;
}

std::string URL::MapProtocolToString(URL_PROTOCOL protocol)
{
    if (static_cast<unsigned int>(protocol) >= kProtocolCount)
    {
        VQC_LOG_DEBUG('E', "Invalid protocol %u", static_cast<unsigned int>(protocol));
        return std::string();
    }
    return sm_ptstrProtocol[protocol];
}

bool URL::isValidPort(const std::string& port)
{
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    {
        return false;
    }
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size())
    {
        return false;
    }
    // Zero must be the single digit "0", so "00" fails; "0080" passes as 80, and 65536 is too
    // large.
    return value == 0 ? port == "0" : value <= 65535;
}

// Ports compare as text: "080" differs from "80", and an explicit 443 on https differs from no
// port.
bool URL::operator==(const URL& other) const
{
    return m_protocol == other.m_protocol && boost::algorithm::iequals(m_host, other.m_host) &&
           m_port == other.m_port && m_path == other.m_path;
}

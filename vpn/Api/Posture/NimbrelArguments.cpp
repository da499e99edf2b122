/*
 * Turns the attempt's data into the values a posture run needs, for two consumers: the launcher
 * asks for single values to give to the library, while the legacy stub gets them as one finished
 * argument vector. Missing optional values come back empty, and each consumer decides whether to
 * leave the option out or to give up. Nothing is cached except two mode flags, so the other values
 * follow the attempt's data at the time of the call.
 */
#include "Api/Posture/NimbrelArguments.h"

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Posture/IPostureHost.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/ProxyRecord/ProxyIfc.h"

// These strings are built during static initialization, so another file's static initializer must
// not rely on them.
const std::string NimbrelArguments::NimbrelTokenTag = "#nimbreltoken=";
const std::string NimbrelArguments::ClientProgram = "/opt/varek/qorvelclient/bin/mirvakui";

namespace
{
constexpr const char* kMasked = "****";
constexpr const char* kProtectionSwitch = " -protection zenprobe";
} // namespace

// Keeps references to the data and the host, so an object must not outlive either; the launcher
// makes one for each launch.
NimbrelArguments::NimbrelArguments(const ConnectIfcData& data, IPostureHost& host)
    : m_data(data), m_host(host), m_startBeforeLogon(host.isOperatingMode(OM_START_BEFORE_LOGON)),
      m_fips(host.isOperatingMode(OM_FIPS))
{
}

std::string NimbrelArguments::proxyHostData() const
{
    const ProxyIfc* proxy = m_data.getProxy();
    return proxy != nullptr ? proxy->getProxyHostData() : std::string();
}

std::string NimbrelArguments::gatewayAddressURL() const
{
    URL url;
    const CIPAddr& primary = m_data.getPrimaryHostAddr();
    const CIPAddr& secondary = m_data.getSecondaryHostAddr();
    // Having a primary address is not enough, it must also be in use. With a primary that is not
    // in use and no secondary, the host from the gateway URL is taken.
    if (m_data.hasPrimaryHostAddr() && m_data.getUsePrimaryAddress())
    {
        url.setHost(primary.getIPAddrStr());
    }
    else if (m_data.hasSecondaryHostAddr())
    {
        url.setHost(secondary.getIPAddrStr());
    }
    else
    {
        url.setHost(m_data.getHost());
    }
    url.setPortText(m_data.getPort());
    return url.getURL(URL::URL_PROTOCOL_HTTPS);
}

std::string NimbrelArguments::gatewayHostName() const
{
    const std::string host = m_data.getHost();
    if (CIPAddr::IsIPv6Address(host.c_str()) || CIPAddr::IsIPv4Address(host.c_str()))
    {
        return {};
    }
    return host;
}

std::string NimbrelArguments::group() const
{
    const std::string location = m_data.getOrigLocation();
    // "/eng" gives "eng". The check for empty text is needed because substr(1) throws on an empty
    // string.
    return location.empty() ? location : location.substr(1);
}

std::string NimbrelArguments::resultURL() const
{
    const std::string location = m_data.getNimbrelResultUrl();
    const std::string attemptURL = m_data.getURL();
    if (location.empty() || attemptURL.empty())
    {
        return {};
    }
    long status = 0;
    URL url(status, attemptURL);
    // Only the location is replaced, so the result goes to the host of the attempt's URL.
    if (status != 0 || url.setLocation(location) != 0)
    {
        return {};
    }
    return url.getURL(URL::URL_PROTOCOL_HTTPS);
}

// The result is one string with blanks in it and holds the posture token, so it must be masked
// wherever it is logged. Before logon it also ends in " -protection zenprobe".
std::string NimbrelArguments::clientCommand(const std::string& gatewayURL) const
{
    std::string command =
        ClientProgram + " -connect " + gatewayURL + " -connectparam " + NimbrelTokenTag + m_data.getNimbrelToken();
    if (m_startBeforeLogon)
    {
        command += kProtectionSwitch;
    }
    return command;
}

// An empty vector means failure. It cannot be mistaken for a result, which starts with at least
// six elements. Unlike the library launch, a missing server certificate hash only leaves its
// option out.
std::vector<std::string> NimbrelArguments::buildStubArguments() const
{
    const std::string& ticket = m_data.getNimbrelTicket();
    const std::string url = resultURL();
    if (!m_data.hasNimbrelData() || ticket.empty() || url.empty())
    {
        return {};
    }
    std::vector<std::string> arguments = {"-ticket", ticket, "-stub", "0", "-group", group()};
    if (m_data.hasServerCertHash())
    {
        arguments.insert(arguments.end(), {"-server-certhash", "sha1:" + m_data.getServerCertThumbprint()});
    }
    const std::string clientThumbprint = m_host.getClientCertThumbprint();
    if (!clientThumbprint.empty())
    {
        arguments.insert(arguments.end(), {"-client-certhash", "sha1:" + clientThumbprint});
    }
    // The whole client command is a single element: no shell splits it, so its blanks need no
    // quoting.
    arguments.insert(arguments.end(), {"-url", url, "-vpnclient", clientCommand(m_data.getURL())});
    if (m_startBeforeLogon)
    {
        arguments.insert(arguments.end(), {"-protection", "zenprobe"});
    }
    const std::string proxy = proxyHostData();
    if (!proxy.empty())
    {
        arguments.insert(arguments.end(), {"-proxy", proxy});
    }
    arguments.emplace_back("-langselen");
    return arguments;
}

std::string NimbrelArguments::loggableStubArguments(const std::vector<std::string>& arguments)
{
    std::string text;
    bool maskNext = false;
    for (const std::string& argument : arguments)
    {
        if (!text.empty())
        {
            text += ' ';
        }
        text += '"';
        text += maskNext ? kMasked : argument;
        text += '"';
        // Set after the current argument was written, so it applies to the next one: "-ticket",
        // "T1", "-stub" is logged as "-ticket" "****" "-stub". A new option with a secret value
        // has to be added here.
        maskNext = argument == "-ticket" || argument == "-vpnclient";
    }
    return text;
}

#pragma once

// Helpers of the proxy tests: the proxy variables of this process's environment
// set for one scope, and a discovery object whose address families, feasible
// addresses and DNS servers the test chooses.

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Proxy/CProxyCommonInfo.h"
#include "Common/ProxyRecord/CLinuxProxyUtility.h"
#include "StatusCodes.h"

namespace proxy_test
{

// Sets the proxy variables (every one not given is unset, so the machine's own
// settings never leak in) and the environment source; restores both when it goes.
// Each test binary is its own process, so the change is seen by this test only.
class ScopedProxyEnvironment
{
public:
    using Variables = std::map<std::string, std::string>;

    ScopedProxyEnvironment(std::initializer_list<Variables::value_type> values)
        : ScopedProxyEnvironment(Variables(values))
    {
    }
    explicit ScopedProxyEnvironment(const Variables& values = {})
    {
        for (const char* name : kNames)
        {
            const char* old = std::getenv(name);
            m_saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
            const auto given = values.find(name);
            if (given != values.end())
            {
                ::setenv(name, given->second.c_str(), 1);
            }
            else
            {
                ::unsetenv(name);
            }
        }
        m_savedSource = CLinuxProxyUtility::sm_proxySource;
        CLinuxProxyUtility::sm_proxySource = CLinuxProxyUtility::PROXY_SOURCE_ENV;
    }
    ~ScopedProxyEnvironment()
    {
        for (const auto& [name, value] : m_saved)
        {
            if (value)
            {
                ::setenv(name.c_str(), value->c_str(), 1);
            }
            else
            {
                ::unsetenv(name.c_str());
            }
        }
        CLinuxProxyUtility::sm_proxySource = m_savedSource;
    }
    ScopedProxyEnvironment(const ScopedProxyEnvironment&) = delete;
    ScopedProxyEnvironment& operator=(const ScopedProxyEnvironment&) = delete;

private:
    static constexpr const char* kNames[] = {"https_proxy", "no_proxy",  "pac_proxy",  "auto_proxy", "HTTPS_PROXY",
                                             "NO_PROXY",    "PAC_PROXY", "AUTO_PROXY", "http_proxy", "HTTP_PROXY"};
    std::map<std::string, std::optional<std::string>> m_saved;
    int m_savedSource = 0;
};

// Discovery whose accepted families, refused addresses and DNS servers are set
// by the test.
class TestProxies : public CProxyCommonInfo
{
public:
    explicit TestProxies(ADDR_FAMILY primary = ADDR_FAMILY_ANY, ADDR_FAMILY secondary = ADDR_FAMILY_NONE)
        : m_primary(primary), m_secondary(secondary)
    {
    }

    bool IsProxyConnectionFeasible(const CIPAddr& address) override
    {
        return m_refused.count(address.getIPAddrStr()) == 0;
    }
    long GetProxySupportedIPProtocols(ADDR_FAMILY& primary, ADDR_FAMILY& secondary) override
    {
        primary = m_primary;
        secondary = m_secondary;
        return 0;
    }
    long GetDnsServersForNameResolution(CIPAddrList& servers) override
    {
        servers.clear();
        if (m_dnsServers.empty())
        {
            return GLOBAL_ERROR_NOT_IMPLEMENTED;
        }
        for (const std::string& text : m_dnsServers)
        {
            long result = 0;
            servers.push_back(CIPAddr(result, text.c_str()));
        }
        return 0;
    }

    // Address texts (as CIPAddr prints them) a connection to which is not feasible.
    std::set<std::string> m_refused;
    // The servers for the own DNS client; none means the host's default servers.
    std::vector<std::string> m_dnsServers;

private:
    ADDR_FAMILY m_primary;
    ADDR_FAMILY m_secondary;
};

// The list as "host|address|port|L or R" texts, for comparing whole lists.
inline std::vector<std::string> describe(const CProxyServerList& list)
{
    std::vector<std::string> entries;
    for (const CProxyServer& server : list.GetProxyServers())
    {
        entries.push_back(server.m_tstrHostName + "|" +
                          (server.m_ipAddr.isZero() ? "" : server.m_ipAddr.getIPAddrStr()) + "|" +
                          std::to_string(server.m_port) + "|" + (server.m_bLocal ? "L" : "R"));
    }
    return entries;
}

} // namespace proxy_test

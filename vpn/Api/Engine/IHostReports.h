#pragma once

#include <string>
#include <vector>

class ProxyIfc;

// The engine's hosts and headend selection as the agent model, the headend
// selection's results, the connection manager and the engine's parts reach them:
// the default and management-tunnel hosts, the start of a selection, its result
// and its ordered host list. ClientIfcInternal implements it, GuardedEngine for
// the parts on other threads.
class IHostReports
{
public:
    virtual ~IHostReports() = default;

    virtual std::string getDefaultHostName() = 0;
    virtual std::string getMgmtTunnelHostname() = 0;
    virtual void setDefaultHost(std::string& host) = 0;
    virtual void startAHS(unsigned int requestType, const ProxyIfc& proxy) = 0;
    virtual void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                                 const std::string& text) = 0;
    virtual std::vector<std::string> getAHSHostList() = 0;
    virtual bool IsAHSCachingRestricted() = 0;
    virtual bool isAHSHasRun() = 0;
};

#pragma once

// Runs queries of the own DNS client to their end on a loop of this thread, and
// starts the scripted responder and dnsmasq, inside a PrivateNamespace child.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CTimerList.h"
#include "Common/Network/CDNSRequest.h"
#include "Common/Network/IDNSRequestCB.h"
#include "NetNamespace.h"
#include "StatusCodes.h"

namespace vqc_test
{

// The owner of one request: counts completions and hands out its servers.
class DnsOwner : public IDNSRequestCB
{
public:
    void OnDNSRequestComplete(long status, const std::string& name, const DnsResponseList& records) override
    {
        ++completions;
        this->status = status;
        this->name = name;
        this->records = records;
    }
    long GetDnsServers(CIPAddrList& out) override
    {
        out = servers;
        return serversStatus;
    }

    int completions = 0;
    long status = -1;
    std::string name;
    DnsResponseList records;
    CIPAddrList servers;
    long serversStatus = 0;
};

struct DnsOutcome
{
    long started = -1;
    int completions = 0;
    long status = -1;
    std::string name;
    DnsResponseList records;

    std::string firstAddress() const { return records.empty() ? "" : records.front().address.getIPAddrStr(); }
};

struct DnsQuery
{
    std::string name;
    unsigned type = 1;
    std::vector<std::string> servers;
    unsigned perRequestTimeout = 1;
    unsigned globalTimeout = 0;
    bool useCache = false;
    bool stopAtFirstAnswer = false;
    bool useHostsFile = false;
    // Servers from the host's interfaces instead of the owner's.
    bool defaultServers = false;
};

// One step of a loop; a loop that fails cannot end the test's wait.
inline void step(CExecutionContext& context)
{
    if (context.WaitOnTimersAndEvents(false) != 0)
    {
        throw std::runtime_error("the loop failed");
    }
}

// Steps the loop until no timer of it runs any more, so that a completion after
// the first would be seen.
inline void drainTimers(CExecutionContext& context)
{
    unsigned long ms = 0;
    while (context.GetTimerList().TimeToExpired(ms) == 0 && ms != 0xFFFFFFFF)
    {
        step(context);
    }
}

// Runs one query on a fresh loop until its completion, then drains the loop's timers.
inline DnsOutcome runQuery(const DnsQuery& query)
{
    CExecutionContext* context = nullptr;
    if (CExecutionContext::CreateMultitonInstance(context, CExecutionContext::HOST_LOCATOR) != 0)
    {
        throw std::runtime_error("no execution context");
    }
    DnsOutcome outcome;
    {
        DnsOwner owner;
        for (const std::string& text : query.servers)
        {
            long rc = 0;
            owner.servers.push_back(CIPAddr(rc, text.c_str()));
        }
        owner.serversStatus = query.defaultServers ? GLOBAL_ERROR_NOT_IMPLEMENTED : 0;
        long rc = 0;
        CDNSRequest request(rc, CExecutionContext::HOST_LOCATOR);
        outcome.started = request.Query(query.name, query.type, query.perRequestTimeout, query.globalTimeout, &owner,
                                        query.useCache, query.stopAtFirstAnswer, query.useHostsFile, "");
        while (outcome.started == 0 && owner.completions == 0)
        {
            step(*context);
        }
        drainTimers(*context);
        outcome.completions = owner.completions;
        outcome.status = owner.status;
        outcome.name = owner.name;
        outcome.records = owner.records;
    }
    context->releaseInstance();
    return outcome;
}

// The scripted responder of tests/peers on the given loopback addresses.
class DnsResponder
{
public:
    DnsResponder(const std::vector<std::string>& addresses, const std::string& script)
    {
        char path[] = "/tmp/vqc-dns-log-XXXXXX";
        const int fd = ::mkstemp(path);
        ::close(fd);
        m_log = path;
        std::vector<std::string> argv = {
            "/usr/bin/python3", std::string(VQC_PEERS_DIR) + "/dns_responder.py", "--script", script, "--log", m_log};
        for (const std::string& address : addresses)
        {
            argv.push_back("--listen");
            argv.push_back(address);
        }
        m_process = std::make_unique<ChildProcess>(argv);
        if (!m_process->waitForLine("ready"))
        {
            throw std::runtime_error("the DNS responder did not start");
        }
    }
    ~DnsResponder() { ::unlink(m_log.c_str()); }

    // The queries received so far, one JSON line each; stops the responder first so
    // that every line is written.
    std::string stopAndReadLog()
    {
        m_process->stop();
        return readFile(m_log);
    }

private:
    std::string m_log;
    std::unique_ptr<ChildProcess> m_process;
};

// dnsmasq on 127.0.0.4 with the given host records ("name,address[,address]").
class Dnsmasq
{
public:
    explicit Dnsmasq(const std::vector<std::string>& hostRecords)
    {
        std::vector<std::string> argv = {"/usr/sbin/dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null",
                                         "--no-resolv",       "--no-hosts",           "--listen-address=127.0.0.4",
                                         "--bind-interfaces", "--local=/test/",       "--port=53",
                                         "--log-facility=-",  "--user=root",          "--pid-file="};
        for (const std::string& record : hostRecords)
        {
            argv.push_back("--host-record=" + record);
        }
        m_process = std::make_unique<ChildProcess>(argv, true);
        if (!m_process->waitForLine("started"))
        {
            const int status = m_process->stop();
            throw std::runtime_error("dnsmasq did not start (wait status " + std::to_string(status) +
                                     "): " + m_process->read());
        }
    }

private:
    std::unique_ptr<ChildProcess> m_process;
};

} // namespace vqc_test

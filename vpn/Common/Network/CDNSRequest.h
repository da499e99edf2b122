#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/ITimerCB.h"
#include "Common/IPC/ISocketTransportCB.h"
#include "Common/Network/DnsRecords.h"

class CCEvent;
class CTimer;
class CUdpTransport;
class CUDPDNS;
class IDNSRequestCB;

// The own DNS client: resolves one name to its A or AAAA records, or one address to
// its name (PTR), by asking DNS servers over UDP port 53 itself. It runs on one
// execution context: Query starts the work, the context's socket completions,
// timers and retry event drive it, and the result arrives through
// IDNSRequestCB::OnDNSRequestComplete exactly once per started query.
//
// On the way it answers from "/etc/hosts", from a process-wide cache of earlier
// answers, asks the servers one after another (per-request time-out each, a global
// time-out over all), skips servers without a route, and asks last the servers that
// recently timed out for the same question. Only a reply whose identifier and
// question match the query is taken; any other datagram is ignored and the wait
// goes on. Identifiers come from the kernel's random source.
//
// A request is used for one query and destroyed by its owner after the completion
// (never inside it). CancelRequest and destruction end a query without completion.
// Cache items keep their expiry time, not a timer, so they never depend on the
// loop of the request that stored them.
class CDNSRequest : public ISocketTransportCB, private ITimerCB
{
public:
    enum STATE : unsigned
    {
        STATE_IDLE = 0,
        STATE_WAITING = 1,
        STATE_ANSWERED = 2,
        STATE_FAILED = 3,
        STATE_REQUEST_TIMED_OUT = 4,
        STATE_GLOBALLY_TIMED_OUT = 5,
        STATE_CANCELLED = 6,
    };

    static constexpr unsigned QUERY_BUFFER_SIZE = 512;
    static constexpr unsigned READ_BUFFER_SIZE = 2048;
    static constexpr unsigned short DNS_PORT = 53;
    static constexpr std::size_t sm_sizeTimeoutHistoryMaxLen = 16;

    // Acquires the execution context of id and makes the transport, the retry event
    // and the three timers on it. result: 0, EXECUTIONCONTEXT_ERROR_NO_INSTANCE
    // without a context, or the first creation failure (the object must then go).
    CDNSRequest(long& result, CExecutionContext::INSTANCE_ID id);
    // Ends a query still under way without completion, then releases everything.
    ~CDNSRequest() override;
    CDNSRequest(const CDNSRequest&) = delete;
    CDNSRequest& operator=(const CDNSRequest&) = delete;

    // Starts a query. name: a host name (anything from a first ":" on is dropped) for
    // type 1 or 28, or an address text for type 12. Time-outs in seconds; a global
    // time-out of 0 becomes servers x perRequestTimeout + 1. interfaceName, when not
    // empty, binds the socket to that interface.
    // 0: under way, or already completed through the callback (hosts file, cache).
    // Otherwise nothing was started and no completion follows:
    // DNSREQUEST_ERROR_NULL_POINTER without callback, DNSREQUEST_ERROR_BAD_PARAMETER
    // for a time-out of 0, an empty name or a type that does not fit the name,
    // DNSREQUEST_ERROR_NO_DNS_RESOLVERS without servers,
    // DNSREQUEST_ERROR_DNSSERVER_UNREACHABLE when no server has a route, or the
    // failure of the servers' source or of the first attempt.
    [[nodiscard]] long Query(const std::string& name, unsigned type, unsigned perRequestTimeout, unsigned globalTimeout,
                             IDNSRequestCB* callback, bool useCache, bool stopAtFirstAnswer, bool useHostsFile,
                             const std::string& interfaceName);
    // While waiting for a reply: ends the query without completion. Otherwise nothing.
    void CancelRequest();

    STATE GetState() const { return m_state; }

    // Empties the process-wide answer cache.
    static void ClearCache();
    static void DeallocateResponseList(DnsResponseList& list);

    void OnTransportInitiateComplete(long status) override;
    void OnSocketReadComplete(long status, unsigned char* buffer, unsigned int bytes, void* userContext) override;
    void OnSocketWriteComplete(long status, unsigned char* buffer, unsigned int bytes, void* userContext) override;

private:
    enum TIMER_ID : unsigned long
    {
        PER_REQUEST_TIMER = 1,
        GLOBAL_TIMER = 2,
        TERMINATE_TIMER = 3,
    };

    struct _CACHE_ITEM
    {
        unsigned type = 0;
        std::string name;
        CIPAddr server;
        DnsResponseList answer;
        std::chrono::steady_clock::time_point expiry;
    };

    struct TIMEOUT_HISTORY_ITEM
    {
        unsigned type = 0;
        std::string name;
        CIPAddr server;
    };

    void OnTimerExpired(void* userData, unsigned long timerId) override;
    static void retryCallbackHandler(void* context, int eventData);

    static long convertAddressToPtrDnsQueryString(const CIPAddr& address, std::string& name);
    long queryHostsFile(DnsResponseList& records) const;
    static long getDefaultDnsServers(CIPAddrList& servers);
    void prioritizeDNSServers(const CIPAddrList& servers);
    long performDNSRequest();
    bool getFromCache(DnsResponseList& records) const;
    long prepareRequest();
    long closeRequest();
    // Parses a datagram: ours is false for one whose identifier or question is not
    // this query's. For ours: 0 with the records, or the failure its RCODE means.
    long processResponse(const unsigned char* data, unsigned length, DnsResponseList& records, bool& ours) const;
    long saveToCache(const DnsResponseList& records) const;
    void onDnsRequestTimeout() const;
    void onDnsServerReachable() const;
    void startTerminateTimer();
    long setRetryEvent();
    void stopAllTimers();
    // The one completion: stops the timers and calls the owner, once.
    void onDNSRequestComplete(long status, const DnsResponseList& records);
    // After a failed attempt: the next server, or the end with status.
    void retryOrEnd(long status, bool errorAnswer, bool& end, long& endStatus);
    const CIPAddr& currentServer() const;
    const char* typeWord() const;

    static std::list<_CACHE_ITEM> sm_cache;
    static std::list<TIMEOUT_HISTORY_ITEM> sm_TimeoutHistory;
    static CManualLock sm_cacheLock;

    // Declared first so that it is released after everything that lives on it.
    CInstanceSmartPtr<CExecutionContext> m_context;
    bool m_bStopAtFirstAnswer = false;
    bool m_bUseCache = false;
    std::unique_ptr<CTimer> m_perRequestTimer;
    std::unique_ptr<CTimer> m_globalTimer;
    std::unique_ptr<CTimer> m_terminateTimer;
    unsigned m_perRequestTimeout = 5;
    unsigned m_globalTimeout = 30;
    std::unique_ptr<CUdpTransport> m_transport;
    std::unique_ptr<unsigned char[]> m_readBuffer;
    std::array<unsigned char, QUERY_BUFFER_SIZE> m_queryBuffer{};
    unsigned m_queryLength = 0;
    unsigned short m_queryId = 0;
    unsigned m_queryType = 0;
    std::string m_queryName;
    CIPAddr m_reverseAddress;
    CIPAddrList m_servers;
    std::size_t m_serverIndex = 0;
    IDNSRequestCB* m_callback = nullptr;
    std::unique_ptr<CCEvent> m_retryEvent;
    STATE m_state = STATE_IDLE;
    std::string m_interfaceName;
    // Set by the completion, a cancel or destruction: nothing is reported after it.
    bool m_bFinished = false;
};

/*
 * Resolves a host name to addresses, or an address to a name, by asking one DNS server after
 * another over UDP. Query checks its input, tries the hosts file, orders the servers and starts
 * the first attempt through performDNSRequest, which looks in the cache before it sends. From
 * there the socket, timer and retry-event callbacks drive the request: OnSocketReadComplete judges
 * each outcome and either moves to the next server or ends. Results go to the caller through
 * onDNSRequestComplete, which m_bFinished limits to one report. The answer cache and the timeout
 * history are static, so all requests share them under sm_cacheLock.
 */
#include "Common/Network/CDNSRequest.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/IP/CSocketSupportBase.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "Common/IPC/CUdpTransport.h"
#include "Common/Network/CNetInterface.h"
#include "Common/Network/CUDPDNS.h"
#include "Common/Network/IDNSRequestCB.h"
#include "StatusCodes.h"

namespace
{
const char kHostsFile[] = "/etc/hosts";
constexpr std::size_t kMaxHostsLine = 255;
// How long a request that could not be ended normally waits before the terminate timer ends it:
// one second.
constexpr unsigned kTerminateDelayMs = 1000;
constexpr unsigned short kRecursionDesired = 1;

bool isAddressText(const std::string& text)
{
    return CIPAddr::IsIPv4Address(text.c_str()) || CIPAddr::IsIPv6Address(text.c_str());
}
} // namespace

// Both lists are keyed by query type, name and server, and are read and changed only with
// sm_cacheLock held.
std::list<CDNSRequest::_CACHE_ITEM> CDNSRequest::sm_cache;
std::list<CDNSRequest::TIMEOUT_HISTORY_ITEM> CDNSRequest::sm_TimeoutHistory;
CManualLock CDNSRequest::sm_cacheLock;

// Stops at the first failure and leaves the members after it null. Query tests for this, and as
// the terminate timer is created last, its presence shows that construction got that far.
CDNSRequest::CDNSRequest(long& result, CExecutionContext::INSTANCE_ID id) : m_context(id)
{
    if (!m_context)
    {
        result = EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<CExecutionContext>", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return;
    }
    m_transport = std::make_unique<CUdpTransport>(result, id, this);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUdpTransport", static_cast<unsigned>(result), nullptr, nullptr);
        return;
    }
    m_retryEvent =
        std::make_unique<CCEvent>(result, &m_context->GetEventList(), CCEvent::PERSISTENT,
                                  &CDNSRequest::retryCallbackHandler, this, 0, -1, CCEvent::READ_HANDLE, "DNS retry");
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent", static_cast<unsigned>(result), nullptr, nullptr);
        return;
    }
    const std::pair<std::unique_ptr<CTimer>*, const char*> timers[] = {{&m_perRequestTimer, "per-request timer"},
                                                                       {&m_globalTimer, "global timer"},
                                                                       {&m_terminateTimer, "terminate timer"}};
    // Ids are given out by counting up from PER_REQUEST_TIMER, so the order of the array has to
    // match the timer ids that OnTimerExpired switches on.
    unsigned long timerId = PER_REQUEST_TIMER;
    for (const auto& [timer, name] : timers)
    {
        *timer = std::make_unique<CTimer>(result, &m_context->GetTimerList(), static_cast<ITimerCB*>(this), nullptr,
                                          timerId++);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimer", static_cast<unsigned>(result), nullptr, "%s", name);
            return;
        }
    }
}

CDNSRequest::~CDNSRequest()
{
    // Set first so that completions caused by the teardown return at once and no result is
    // reported from a destructor. The timers are gone before closeRequest runs; if that fails,
    // startTerminateTimer finds no timer and its call to onDNSRequestComplete stops at this flag.
    m_bFinished = true;
    m_perRequestTimer.reset();
    m_globalTimer.reset();
    m_terminateTimer.reset();
    if (m_transport)
    {
        const long result = closeRequest();
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CDNSRequest::closeRequest", static_cast<unsigned>(result), nullptr, nullptr);
        }
        m_transport.reset();
    }
    m_retryEvent.reset();
}

void CDNSRequest::DeallocateResponseList(DnsResponseList& list)
{
    list.clear();
}

// Drops the cached answers of all requests. The timeout history stays, so servers that timed out
// earlier are still tried last.
void CDNSRequest::ClearCache()
{
    CAutoLock lock(sm_cacheLock);
    sm_cache.clear();
}

// Gives an empty address when the index is past the list, as it is before Query has filled it. The
// reference points into m_servers, so it is good only until that list changes.
const CIPAddr& CDNSRequest::currentServer() const
{
    static const CIPAddr none;
    return m_serverIndex < m_servers.size() ? m_servers[m_serverIndex] : none;
}

const char* CDNSRequest::typeWord() const
{
    switch (m_queryType)
    {
    case DNS_TYPE_A:
        return "A";
    case DNS_TYPE_AAAA:
        return "AAAA";
    case DNS_TYPE_PTR:
        return "PTR";
    default:
        return "unknown";
    }
}

// A return of 0 means the outcome goes to the callback, which may already have run before Query
// returns if the hosts file or the cache had the answer. Timeouts are in seconds. The query type
// and name must be set before the hosts file, the server ordering and the cache are used, because
// all three match on them.
long CDNSRequest::Query(const std::string& name, unsigned type, unsigned perRequestTimeout, unsigned globalTimeout,
                        IDNSRequestCB* callback, bool useCache, bool stopAtFirstAnswer, bool useHostsFile,
                        const std::string& interfaceName)
{
    if (callback == nullptr)
    {
        return DNSREQUEST_ERROR_NULL_POINTER;
    }
    if (perRequestTimeout == 0 || name.empty())
    {
        return DNSREQUEST_ERROR_BAD_PARAMETER;
    }
    if (!m_transport || !m_retryEvent || !m_terminateTimer)
    {
        return DNSREQUEST_ERROR_NOT_INITIALIZED;
    }
    m_interfaceName = interfaceName;

    if (isAddressText(name) && m_reverseAddress.setIPAddress(name.c_str()) == 0)
    {
        if (type != DNS_TYPE_PTR)
        {
            VQC_LOG_DEBUG('W', "Invalid query type (%u), expected %u", type, static_cast<unsigned>(DNS_TYPE_PTR));
            return DNSREQUEST_ERROR_BAD_PARAMETER;
        }
        // From here on m_queryName is the reverse name, not the address. The cache, the logs and
        // the callback all see that form.
        const long result = convertAddressToPtrDnsQueryString(m_reverseAddress, m_queryName);
        if (result != 0)
        {
            return result;
        }
    }
    else
    {
        if (type != DNS_TYPE_A && type != DNS_TYPE_AAAA)
        {
            VQC_LOG_DEBUG('W', "Invalid query type (%u), expected %u or %u", type, static_cast<unsigned>(DNS_TYPE_A),
                          static_cast<unsigned>(DNS_TYPE_AAAA));
            return DNSREQUEST_ERROR_BAD_PARAMETER;
        }
        // A port suffix is cut off at the first colon: "host:8443" becomes "host", while ":53"
        // leaves nothing and is refused. Without a colon, find gives npos and the whole name is
        // kept.
        m_queryName = name.substr(0, name.find(':'));
        if (m_queryName.empty())
        {
            return DNSREQUEST_ERROR_BAD_PARAMETER;
        }
    }
    m_queryType = type;
    m_callback = callback;

    // A hit is reported without asking for any server. Any failure here, even an unreadable file,
    // just falls through to DNS.
    if (useHostsFile)
    {
        DnsResponseList records;
        if (queryHostsFile(records) == 0)
        {
            m_state = STATE_ANSWERED;
            onDNSRequestComplete(0, records);
            return 0;
        }
    }

    CIPAddrList servers;
    long result = callback->GetDnsServers(servers);
    // This one code lets the callback leave the choice of servers to the system's network
    // interfaces. Any other error from it ends the query.
    if (result == GLOBAL_ERROR_NOT_IMPLEMENTED)
    {
        result = getDefaultDnsServers(servers);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CDNSRequest::getDefaultDnsServers", static_cast<unsigned>(result), nullptr,
                                nullptr);
            return result;
        }
    }
    else if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "IDNSRequestCB::GetDnsServers", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    if (servers.empty())
    {
        return DNSREQUEST_ERROR_NO_DNS_RESOLVERS;
    }
    // Has to follow the setting of m_queryType and m_queryName, since the history is matched on
    // both.
    prioritizeDNSServers(servers);

    m_perRequestTimeout = perRequestTimeout;
    // With no global limit given, each server gets its full turn plus one second: 3 servers at 5
    // seconds make 3 * 5 + 1 = 16, so the last attempt can time out by itself before the global
    // timer does.
    m_globalTimeout =
        globalTimeout != 0 ? globalTimeout : static_cast<unsigned>(servers.size()) * perRequestTimeout + 1;
    m_bUseCache = useCache;
    m_bStopAtFirstAnswer = stopAtFirstAnswer;
    m_serverIndex = 0;
    result = performDNSRequest();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDNSRequest::performDNSRequest", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    if (m_bFinished)
    {
        // Answered from the cache.
        return 0;
    }
    // Started once, after the first attempt is under way. Retries do not restart it, so it limits
    // the whole request and not a single server.
    result = m_globalTimer->StartTimer(static_cast<unsigned long>(m_globalTimeout) * 1000);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", static_cast<unsigned>(result), nullptr, "global timer");
        // The failure is the answer: the attempt under way is withdrawn silently.
        m_bFinished = true;
        stopAllTimers();
        if (closeRequest() != 0)
        {
            VQC_LOG_DEBUG('W', "CDNSRequest::closeRequest failed");
        }
        return result;
    }
    return 0;
}

// Acts only while an attempt is waiting for its answer, and makes no callback. The flag is set
// before the transport is closed, so the read completion caused by closing is ignored.
void CDNSRequest::CancelRequest()
{
    if (m_state != STATE_WAITING)
    {
        return;
    }
    m_state = STATE_CANCELLED;
    m_bFinished = true;
    const long result = closeRequest();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CDNSRequest::closeRequest", static_cast<unsigned>(result), nullptr, nullptr);
    }
    m_state = STATE_IDLE;
    // Comes after closeRequest because a failed close starts the terminate timer, which must not
    // fire for a cancelled request.
    stopAllTimers();
}

long CDNSRequest::convertAddressToPtrDnsQueryString(const CIPAddr& address, std::string& name)
{
    static const char kHex[] = "0123456789abcdef";
    name.clear();
    const unsigned char* bytes = address.getIPAddrBytes();
    if (!address.isIPv6())
    {
        unsigned parts[4] = {};
        const std::string text = address.getIPAddrStr();
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) != 4)
        {
            return IPADDR_ERROR_BAD_PARAMETER;
        }
        for (int i = 3; i >= 0; --i)
        {
            name += std::to_string(parts[i]) + ".";
        }
        name += "in-addr.arpa";
        return 0;
    }
    // Goes from the last byte to the first and puts the low half of each byte first, so a byte
    // 0x2a adds "a.2." and the result has 32 digits before the suffix.
    for (int i = 15; i >= 0; --i)
    {
        name.push_back(kHex[bytes[i] & 0x0F]);
        name.push_back('.');
        name.push_back(kHex[bytes[i] >> 4]);
        name.push_back('.');
    }
    name += "ip6.arpa";
    return 0;
}

long CDNSRequest::queryHostsFile(DnsResponseList& records) const
{
    records.clear();
    if (m_queryType != DNS_TYPE_A && m_queryType != DNS_TYPE_AAAA && m_queryType != DNS_TYPE_PTR)
    {
        return DNSREQUEST_ERROR_NOT_INITIALIZED;
    }
    std::ifstream hosts(kHostsFile);
    if (!hosts)
    {
        return DNSREQUEST_ERROR_FILE_OPEN_FAILED;
    }
    std::string line;
    while (std::getline(hosts, line))
    {
        // A line too long for a hosts entry is skipped, not taken as the end of the file.
        if (line.size() > kMaxHostsLine)
        {
            continue;
        }
        std::istringstream words(line);
        std::string addressText;
        std::string hostName;
        // Comment lines drop out here without a special test, as a first word starting with '#' is
        // not an address. Blank lines fail the extraction.
        if (!(words >> addressText >> hostName) || !isAddressText(addressText))
        {
            continue;
        }
        CIPAddr address;
        if (address.setIPAddress(addressText.c_str()) != 0)
        {
            continue;
        }
        _DNS_RESPONSE_RECORD record;
        record.type = m_queryType;
        record.ttl = 0;
        if (m_queryType == DNS_TYPE_PTR)
        {
            if (!(address == m_reverseAddress))
            {
                continue;
            }
            record.text = hostName;
        }
        else
        {
            const bool wantIPv6 = m_queryType == DNS_TYPE_AAAA;
            if (address.isIPv6() != wantIPv6 || strcasecmp(hostName.c_str(), m_queryName.c_str()) != 0)
            {
                continue;
            }
            record.address = address;
        }
        records.push_back(std::move(record));
        return 0;
    }
    // The loop ends in the same way at the end of the file and on a read error; bad() tells the
    // two apart.
    return hosts.bad() ? DNSREQUEST_ERROR_FILE_READ_FAILED : DNSREQUEST_ERROR_HOST_NOT_FOUND;
}

// Collects the servers of the active interfaces in the order they are listed. Nothing removes
// repeats, so a server found on two interfaces gets two turns and counts twice in the default
// global timeout.
long CDNSRequest::getDefaultDnsServers(CIPAddrList& servers)
{
    long result = 0;
    CNetInterface interfaces(result, nullptr);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    std::vector<CNetInterfaceBase::CInterfaceInfo> records;
    result = interfaces.EnumerateActiveInterfaces(records, false);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface::EnumerateActiveInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    for (const auto& record : records)
    {
        for (const CIPAddr& server : record.dnsServers)
        {
            // A server is taken only from a record whose own address is of the same family, so an
            // IPv6 server listed beside an IPv4 address is passed over.
            if (server.isIPv6() == record.address.isIPv6())
            {
                servers.push_back(server);
            }
        }
    }
    return 0;
}

// Moves servers that timed out before for this same type and name to the end, without dropping
// them. The history runs from oldest to newest, so the latest entry ends up last: servers A, B, C
// with history B, A become A, C, B and then C, B, A.
void CDNSRequest::prioritizeDNSServers(const CIPAddrList& servers)
{
    CAutoLock lock(sm_cacheLock);
    m_servers = servers;
    for (const TIMEOUT_HISTORY_ITEM& item : sm_TimeoutHistory)
    {
        if (item.type != m_queryType || item.name != m_queryName)
        {
            continue;
        }
        const auto found = std::find(m_servers.begin(), m_servers.end(), item.server);
        if (found != m_servers.end())
        {
            // Copied first, because erase makes the iterator invalid.
            const CIPAddr server = *found;
            m_servers.erase(found);
            m_servers.push_back(server);
        }
    }
}

// Also removes every expired entry, for all names. The server is part of the key, so an answer
// from one server is not used while another is current. On a miss the caller's list is left as it
// was.
bool CDNSRequest::getFromCache(DnsResponseList& records) const
{
    CAutoLock lock(sm_cacheLock);
    const auto now = std::chrono::steady_clock::now();
    sm_cache.remove_if([&](const _CACHE_ITEM& item) { return item.expiry <= now; });
    for (const _CACHE_ITEM& item : sm_cache)
    {
        if (item.type == m_queryType && item.name == m_queryName && item.server == currentServer())
        {
            records = item.answer;
            return true;
        }
    }
    return false;
}

// An entry lives as long as its shortest-lived record: TTLs of 300 and 60 give 60 seconds. If a
// valid entry exists it is kept and its expiry is not extended.
long CDNSRequest::saveToCache(const DnsResponseList& records) const
{
    DnsResponseList cached;
    if (getFromCache(cached))
    {
        return 0;
    }
    if (records.empty())
    {
        return DNSREQUEST_ERROR_BAD_PARAMETER;
    }
    std::uint32_t lifetime = records.front().ttl;
    for (const _DNS_RESPONSE_RECORD& record : records)
    {
        lifetime = std::min(lifetime, record.ttl);
    }
    // A TTL of 0 forbids caching, which counts as success.
    if (lifetime == 0)
    {
        return 0;
    }
    _CACHE_ITEM item;
    item.type = m_queryType;
    item.name = m_queryName;
    item.server = currentServer();
    item.answer = records;
    item.expiry = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
    // Taken only now because getFromCache above takes the same lock itself.
    CAutoLock lock(sm_cacheLock);
    sm_cache.push_back(std::move(item));
    return 0;
}

// Remembers that the current server timed out for this type and name, for prioritizeDNSServers to
// use in later requests. Other names are not affected. A known entry keeps its place, and the
// oldest one is dropped when the list grows past its limit.
void CDNSRequest::onDnsRequestTimeout() const
{
    CAutoLock lock(sm_cacheLock);
    const CIPAddr& server = currentServer();
    const bool known =
        std::any_of(sm_TimeoutHistory.begin(), sm_TimeoutHistory.end(),
                    [&](const TIMEOUT_HISTORY_ITEM& item)
                    { return item.type == m_queryType && item.name == m_queryName && item.server == server; });
    if (known)
    {
        return;
    }
    sm_TimeoutHistory.push_back(TIMEOUT_HISTORY_ITEM{m_queryType, m_queryName, server});
    if (sm_TimeoutHistory.size() > sm_sizeTimeoutHistoryMaxLen)
    {
        sm_TimeoutHistory.pop_front();
    }
}

// Takes back what onDnsRequestTimeout recorded. Error answers lead here too, since they also prove
// that the server responds. Removing one entry is enough because that method adds no duplicates.
void CDNSRequest::onDnsServerReachable() const
{
    CAutoLock lock(sm_cacheLock);
    const CIPAddr& server = currentServer();
    const auto found =
        std::find_if(sm_TimeoutHistory.begin(), sm_TimeoutHistory.end(),
                     [&](const TIMEOUT_HISTORY_ITEM& item)
                     { return item.type == m_queryType && item.name == m_queryName && item.server == server; });
    if (found != sm_TimeoutHistory.end())
    {
        sm_TimeoutHistory.erase(found);
    }
}

long CDNSRequest::prepareRequest()
{
    m_queryBuffer.fill(0);
    m_queryLength = 0;
    CUDPDNS query(0, true);
    // Holds the name of the step about to run, so the single log call below can report whichever
    // one failed.
    const char* failed = "CUDPDNS::initHeader";
    long result = query.InitHeader(kRecursionDesired, 1, 0, 0, 0);
    if (result == 0)
    {
        failed = "CUDPDNS::AddQueryRecord";
        result = query.AddQueryRecord(m_queryType, m_queryName);
    }
    if (result == 0)
    {
        failed = "CUDPDNS::Format";
        result = query.Flatten(m_queryBuffer.data(), QUERY_BUFFER_SIZE, m_queryLength);
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', failed, static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    if (m_queryLength == 0)
    {
        VQC_LOG_DEBUG('E', "Unexpected packet length");
        return DNSREQUEST_ERROR_UNEXPECTED;
    }
    // processResponse compares this identifier with the one in each datagram to tell answers to
    // this attempt from others.
    return query.GetIdentifier(m_queryId);
}

// Ends the current attempt. The read buffer is gone afterwards and performDNSRequest allocates a
// new one. If the termination fails, the terminate timer is started so that an unfinished request
// still reaches an end.
long CDNSRequest::closeRequest()
{
    m_readBuffer.reset();
    const long result = m_transport->terminateConnection();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUdpTransport::terminateConnection", static_cast<unsigned>(result), nullptr, nullptr);
        startTerminateTimer();
        m_state = STATE_IDLE;
    }
    return result;
}

// Runs one attempt against the server at m_serverIndex; Query makes the first and the retry event
// the later ones. Returns 0 when the attempt is waiting or the cache had the answer, in which case
// m_bFinished is already set.
long CDNSRequest::performDNSRequest()
{
    DnsResponseList cached;
    if (m_bUseCache && getFromCache(cached))
    {
        m_state = STATE_ANSWERED;
        onDNSRequestComplete(0, cached);
        return 0;
    }
    if (m_serverIndex >= m_servers.size())
    {
        return DNSREQUEST_ERROR_INVALID_DNSSERVER_INDEX;
    }
    // Passes over servers for which the system finds no source address, without spending a timeout
    // on them or adding them to the history. If the first two of three fail, the index stops at 2.
    for (;;)
    {
        CIPAddr source;
        if (CSocketSupportBase::DetermineSourceAddress(currentServer(), source) == 0)
        {
            break;
        }
        VQC_LOG_DEBUG('W', "DNS server %s is not reachable, skip", currentServer().getIPAddrStr());
        if (++m_serverIndex >= m_servers.size())
        {
            return DNSREQUEST_ERROR_DNSSERVER_UNREACHABLE;
        }
    }
    long result = prepareRequest();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDNSRequest::prepareRequest", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    result = closeRequest();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDNSRequest::closeRequest", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    m_state = STATE_IDLE;
    m_transport->setPartialReadMode(true);
    result = m_transport->connectTransport(currentServer(), DNS_PORT, nullptr, 0, "", m_interfaceName);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUdpTransport::connectTransport", static_cast<unsigned>(result), nullptr, nullptr);
    }
    // The steps below run only while result is 0, so a failure in any of them reaches the shared
    // cleanup. The read is posted before the query is sent, so a quick reply finds it pending.
    if (result == 0)
    {
        m_readBuffer = std::make_unique<unsigned char[]>(READ_BUFFER_SIZE);
        result = m_transport->readSocket(m_readBuffer.get(), READ_BUFFER_SIZE, nullptr);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CUdpTransport::readSocket", static_cast<unsigned>(result), nullptr, nullptr);
        }
    }
    if (result == 0)
    {
        result = m_transport->writeSocket(m_queryBuffer.data(), m_queryLength, nullptr);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CUdpTransport::writeSocket", static_cast<unsigned>(result), nullptr,
                                "DNS server %s", currentServer().getIPAddrStr());
        }
    }
    if (result == 0)
    {
        result = m_perRequestTimer->StartTimer(static_cast<unsigned long>(m_perRequestTimeout) * 1000);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", static_cast<unsigned>(result), nullptr, "per-request timer");
        }
    }
    // The state is still idle, so OnSocketReadComplete ignores the termination of the read posted
    // above, and the caller learns of the failure from the return value.
    if (result != 0)
    {
        if (m_perRequestTimer->StopTimer() != 0)
        {
            VQC_LOG_DEBUG('E', "CTimer::StopTimer failed");
        }
        if (closeRequest() != 0)
        {
            VQC_LOG_DEBUG('W', "CDNSRequest::closeRequest failed");
        }
        return result;
    }
    // Set only once everything is running. From now on CancelRequest takes effect, and a
    // terminated read counts as a failure of the request.
    m_state = STATE_WAITING;
    return 0;
}

// The caller has to look at ours before the return value: a datagram that does not belong to this
// query gives 0 with ours false and no records.
long CDNSRequest::processResponse(const unsigned char* data, unsigned length, DnsResponseList& records,
                                  bool& ours) const
{
    ours = false;
    records.clear();
    CUDPDNS reply(0, false);
    // The parse result is held back until the identifier is checked. A malformed datagram with
    // another identifier is merely ignored, while one with ours fails the attempt.
    const long parsed = reply.Unflatten(data, length);
    unsigned short identifier = 0;
    if (reply.GetIdentifier(identifier) != 0 || identifier != m_queryId)
    {
        return 0;
    }
    if (parsed != 0)
    {
        ours = true;
        VQC_LOG_RETURN_CODE('E', "CUDPDNS::Parse", static_cast<unsigned>(parsed), nullptr, nullptr);
        return parsed;
    }
    // The reply must repeat the one question that was asked. The count is tested first, so
    // question is not dereferenced when there is none. Sizes are compared because strncasecmp
    // stops at the length of our name and would accept a longer name that begins with it.
    const _DNS_QUERY* question = reply.getQueryInfoByIndex(0);
    if (reply.getQueryCount() != 1 || question->type != m_queryType || question->qclass != DNS_CLASS_IN ||
        reply.GetText(question->name).size() != m_queryName.size() ||
        strncasecmp(reply.GetText(question->name).data(), m_queryName.data(), m_queryName.size()) != 0)
    {
        return 0;
    }
    ours = true;
    unsigned char rcode = 0;
    const long result = reply.ExtractResponse(m_queryType, records, rcode);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUDPDNS::ExtractResponse", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    switch (rcode)
    {
    case 0:
        // Success without usable records gets its own code, which lets OnSocketReadComplete try
        // another server without logging a failure.
        return records.empty() ? DNSREQUEST_ERROR_EMPTY_RESPONSE : 0;
    case 1:
        return DNSREQUEST_ERROR_FORMAT_ERROR;
    case 2:
        return DNSREQUEST_ERROR_SERVER_FAIL;
    case 3:
        return DNSREQUEST_ERROR_NO_SUCH_NAME;
    case 4:
        return DNSREQUEST_ERROR_NOT_IMPLEMENTED;
    case 5:
        return DNSREQUEST_ERROR_REFUSED;
    default:
        return DNSREQUEST_ERROR_CANNOT_RESOLVE;
    }
}

// Moves on to the next server, or sets end and endStatus, which are otherwise left untouched. With
// two servers, index 0 moves to 1 and index 1 ends the request. Stopping at the first answer
// applies to error answers only; after a timeout the next server is still tried.
void CDNSRequest::retryOrEnd(long status, bool errorAnswer, bool& end, long& endStatus)
{
    if (m_serverIndex + 1 >= m_servers.size() || (errorAnswer && m_bStopAtFirstAnswer))
    {
        end = true;
        endStatus = status;
        return;
    }
    ++m_serverIndex;
    // The next attempt starts from the event and not from here, so OnSocketReadComplete can first
    // close the old one.
    const long result = setRetryEvent();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CDNSRequst::setRetryEvent", static_cast<unsigned>(result), nullptr, nullptr);
        end = true;
        endStatus = result;
    }
}

// Decides how an attempt ended. Timeouts arrive here as well: OnTimerExpired sets a timed-out
// state and closes the transport, and the pending read then completes with the terminated status.
void CDNSRequest::OnSocketReadComplete(long status, unsigned char* buffer, unsigned int bytes, void* /*userContext*/)
{
    if (m_bFinished)
    {
        return;
    }
    if (status == SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED && m_state == STATE_IDLE)
    {
        // An attempt being torn down by this request itself.
        return;
    }
    DnsResponseList records;
    long answer = 0;
    bool ours = true;
    if (status == 0 && buffer != nullptr && bytes != 0)
    {
        answer = processResponse(buffer, bytes, records, ours);
        // A stray datagram only renews the read. The per-request timer keeps running, so such
        // traffic cannot stretch the attempt. If the read cannot be renewed, status holds the
        // error and is handled below as a transport failure.
        if (!ours)
        {
            VQC_LOG_DEBUG('W', "Ignoring a datagram that does not answer the [%s] query %s from DNS server %s",
                          typeWord(), m_queryName.c_str(), currentServer().getIPAddrStr());
            status = m_transport->readSocket(m_readBuffer.get(), READ_BUFFER_SIZE, nullptr);
            if (status == 0)
            {
                return;
            }
            VQC_LOG_RETURN_CODE('E', "CUdpTransport::readSocket", static_cast<unsigned>(status), nullptr, nullptr);
        }
    }
    if (m_perRequestTimer->StopTimer() != 0)
    {
        VQC_LOG_DEBUG('E', "CTimer::StopTimer failed");
    }

    bool end = false;
    long endStatus = 0;
    if (status != 0)
    {
        if (status != SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED)
        {
            VQC_LOG_RETURN_CODE('E', "CSocketTransport::readSocket", static_cast<unsigned>(status), nullptr, nullptr);
        }
        if (m_state == STATE_REQUEST_TIMED_OUT || m_state == STATE_GLOBALLY_TIMED_OUT)
        {
            const bool global = m_state == STATE_GLOBALLY_TIMED_OUT;
            // Must come before retryOrEnd, which advances the index; currentServer() still has to
            // be the server that timed out.
            onDnsRequestTimeout();
            VQC_LOG_DEBUG(
                'W', "Timeout (%s) while trying to resolve [%s] query %s via DNS server %s (timeout interval = %u sec)",
                global ? "global" : "per request", typeWord(), m_queryName.c_str(), currentServer().getIPAddrStr(),
                global ? m_globalTimeout : m_perRequestTimeout);
            if (global)
            {
                end = true;
                endStatus = DNSREQUEST_ERROR_TIMEOUT;
            }
            else
            {
                retryOrEnd(DNSREQUEST_ERROR_TIMEOUT, false, end, endStatus);
            }
        }
        else
        {
            // A transport error that is not a timeout ends the request without trying the
            // remaining servers.
            m_state = STATE_FAILED;
            end = true;
            endStatus = status;
        }
    }
    else if (buffer == nullptr || bytes == 0)
    {
        m_state = STATE_FAILED;
        end = true;
        endStatus = DNSREQUEST_ERROR_NULL_POINTER;
    }
    else if (answer == 0)
    {
        m_state = STATE_ANSWERED;
        onDnsServerReachable();
        const long saved = saveToCache(records);
        if (saved != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CDNSRequest::saveToCache", static_cast<unsigned>(saved), nullptr, nullptr);
        }
        end = true;
    }
    else
    {
        if (answer != DNSREQUEST_ERROR_EMPTY_RESPONSE)
        {
            VQC_LOG_RETURN_CODE('W', "CDNSRequest::processResponse", static_cast<unsigned>(answer), nullptr,
                                "Failed to resolve [%s] query %s via DNS server %s", typeWord(), m_queryName.c_str(),
                                currentServer().getIPAddrStr());
        }
        // Anything collected before the error is dropped, so a failed request reports an empty
        // list.
        records.clear();
        m_state = STATE_FAILED;
        onDnsServerReachable();
        retryOrEnd(answer, true, end, endStatus);
    }

    // The attempt is over: its transport is closed (a termination closed it already).
    if (status != SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED && closeRequest() != 0)
    {
        VQC_LOG_DEBUG('W', "CDNSRequest::closeRequest failed");
    }
    m_state = STATE_IDLE;
    // Reported last, after the attempt is closed and the state is idle. When a retry was scheduled
    // instead, end is false and the request goes on with the retry event.
    if (end)
    {
        onDNSRequestComplete(endStatus, records);
    }
}

void CDNSRequest::OnSocketWriteComplete(long status, unsigned char* /*buffer*/, unsigned int /*bytes*/,
                                        void* /*userContext*/)
{
    // A sent query needs no action, as the outcome arrives through the read.
    if (status == 0 || status == SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED)
    {
        return;
    }
    VQC_LOG_RETURN_CODE('E', "CSocketTransport::writeSocket", static_cast<unsigned>(status), nullptr, nullptr);
    // The pending read ends with the termination status and, while waiting, ends the request.
    if (closeRequest() != 0)
    {
        VQC_LOG_DEBUG('W', "CDNSRequest::closeRequest failed");
    }
}

// Nothing waits for this call; performDNSRequest goes by the return value of connectTransport.
void CDNSRequest::OnTransportInitiateComplete(long /*status*/) {}

void CDNSRequest::OnTimerExpired(void* /*userData*/, unsigned long timerId)
{
    switch (timerId)
    {
    case PER_REQUEST_TIMER:
    case GLOBAL_TIMER:
    {
        if (m_bFinished)
        {
            return;
        }
        // The state has to be set before closing, because the read completion caused by
        // closeRequest reads it to tell a timeout from other failures and to choose between the
        // next server and the end.
        m_state = timerId == PER_REQUEST_TIMER ? STATE_REQUEST_TIMED_OUT : STATE_GLOBALLY_TIMED_OUT;
        if (closeRequest() != 0)
        {
            VQC_LOG_DEBUG('W', "CDNSRequest::closeRequest failed");
        }
        if (!m_bFinished)
        {
            m_state = STATE_IDLE;
        }
        // Reached when closing brought no completion that ended the request, for instance because
        // no read was pending between two attempts. The terminate timer then ends it.
        if (timerId == GLOBAL_TIMER && !m_bFinished)
        {
            startTerminateTimer();
        }
        return;
    }
    case TERMINATE_TIMER:
        onDNSRequestComplete(DNSREQUEST_ERROR_UNEXPECTED, {});
        return;
    default:
        VQC_LOG_RETURN_CODE('E', "CDNSRequest::OnTimerExpired", static_cast<unsigned>(DNSREQUEST_ERROR_BAD_PARAMETER),
                            nullptr, "timer id %lu", timerId);
        return;
    }
}

// Last resort for ending a request that has no read completion to rely on. If the timer is absent
// or does not start, the request ends at once with the same status the timer would have reported.
void CDNSRequest::startTerminateTimer()
{
    const long result =
        m_terminateTimer ? m_terminateTimer->StartTimer(kTerminateDelayMs) : DNSREQUEST_ERROR_UNEXPECTED;
    if (result != 0)
    {
        if (m_terminateTimer)
        {
            VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", static_cast<unsigned>(result), nullptr, "terminate timer");
        }
        onDNSRequestComplete(DNSREQUEST_ERROR_UNEXPECTED, {});
    }
}

long CDNSRequest::setRetryEvent()
{
    if (!m_retryEvent)
    {
        return DNSREQUEST_ERROR_UNEXPECTED;
    }
    const long result = m_retryEvent->SetEvent(true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", static_cast<unsigned>(result), nullptr, nullptr);
    }
    return result;
}

// Runs the next attempt after retryOrEnd has advanced the index. The context is the request
// itself, as passed to the event in the constructor.
void CDNSRequest::retryCallbackHandler(void* context, int /*eventData*/)
{
    auto* self = static_cast<CDNSRequest*>(context);
    if (self == nullptr)
    {
        VQC_LOG_DEBUG('I', "Failed to cast CDNSRequest in event callback handler");
        return;
    }
    // The event may still arrive after the request has ended, and no new attempt may start then.
    if (self->m_bFinished)
    {
        return;
    }
    const long result = self->performDNSRequest();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDNSRequest::performDNSRequest", static_cast<unsigned>(result), nullptr, nullptr);
        // There is no caller to return the error to, so the terminate timer ends the request. The
        // callback gets DNSREQUEST_ERROR_UNEXPECTED, and the real code appears only in the log.
        self->startTerminateTimer();
    }
}

void CDNSRequest::stopAllTimers()
{
    for (CTimer* timer : {m_globalTimer.get(), m_perRequestTimer.get(), m_terminateTimer.get()})
    {
        if (timer != nullptr && timer->StopTimer() != 0)
        {
            VQC_LOG_DEBUG('E', "CTimer::StopTimer failed");
        }
    }
}

// The flag is set and the timers are stopped before the callback runs, so a late timer or socket
// completion cannot report a second result. For reverse lookups the name passed on is the
// in-addr.arpa or ip6.arpa form.
void CDNSRequest::onDNSRequestComplete(long status, const DnsResponseList& records)
{
    if (m_bFinished)
    {
        return;
    }
    m_bFinished = true;
    stopAllTimers();
    if (m_callback != nullptr)
    {
        m_callback->OnDNSRequestComplete(status, m_queryName, records);
    }
}

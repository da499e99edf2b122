/*
 * Holds the state of one connect attempt: its hosts, its conversation with the gateway, its IKE
 * connection information and the values posted to it. The conversation is created on first use and
 * replaced or dropped through setConnectIfc, which ties it to the request's abort token. Posted
 * values wait under m_postedLock until a take method moves them into m_data, which these methods
 * use without a lock. What must outlast the attempt, such as the aggregate authentication state
 * and the connection type, is kept in the RequestHistory.
 */
#include "Api/ConnectMgr/Attempt/Attempt.h"

#include <utility>

#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/LocalEnrollmentRequest.h"
#include "Api/Gateway/CConnectIfcFactory.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/ProxyRecord/ProxyIfc.h"

Attempt::Attempt(IConnectIfcCB& callbacks, RequestHistory& history, const RequestStart& start)
    : m_callbacks(callbacks), m_history(history), m_hosts(start.connectHost, start.backupHosts),
      m_connectGroup(start.connectGroup), m_freshConnection(start.freshConnection),
      m_groupListOnly(start.groupListOnly), m_pRequest(start.request)
{
}

// Carries over just the current host, its FQDN, the last connect type and the failure mark; this
// attempt's conversation, posted values and retry count stay its own.
void Attempt::keepOutcomeOf(Attempt& ended)
{
    m_hosts.setConnectHostCurrent(ended.hosts().GetConnectHostCurrent());
    m_hosts.SetConnectHostFqdn(ended.hosts().getConnectHostFqdn());
    m_lastConnectType = ended.getLastConnectType();
    m_connectRequestFailed = ended.isConnectRequestFailed();
}

// A pending group change also counts as a stop, even though the request itself goes on.
bool Attempt::isStopped() const
{
    return m_pRequest->isStopped() || m_groupChangePending;
}

long Attempt::runEndLogout(std::shared_ptr<const CAbortToken> end, std::chrono::steady_clock::time_point deadline,
                           const std::function<long()>& logout)
{
    // The lock is held until runLogout returns, so setConnectIfc on another thread waits. Nothing
    // the logout waits for may need this lock, or both would block for good.
    std::unique_lock<std::mutex> guard(m_connectIfcLock);
    if (m_pConnectIfc == nullptr)
    {
        // No conversation to share: the logout goes through the agent, or nowhere.
        guard.unlock();
        return logout();
    }
    // The conversation stays in place until its logout has returned.
    return m_pConnectIfc->runLogout(std::move(end), deadline, logout);
}

AggAuth& Attempt::aggAuth()
{
    return m_history.aggAuth();
}

bool Attempt::isAggAuthEnabled()
{
    return m_history.aggAuth().isAggAuthInUse();
}

Attempt::~Attempt()
{
    // Ends the conversation while the attempt's other members still exist.
    setConnectIfc(nullptr);
    SecureString<std::string>::Reset(m_ikeConnectionInfo.authToken);
}

// Returns null when creation fails, and the next call tries again. The protocol type is read only
// at creation, so a later change takes effect once the old conversation has been dropped. The
// attempt keeps ownership: the pointer is good until the next setConnectIfc.
IConnectIfc* Attempt::getConnectIfc()
{
    if (m_pConnectIfc == nullptr)
    {
        long result = 0;
        setConnectIfc(CConnectIfcFactory::CreateConnectIfc(result, m_data.getProtocolType(), &m_callbacks));
        if (m_pConnectIfc == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc", result, nullptr, nullptr);
        }
    }
    return m_pConnectIfc.get();
}

void Attempt::setConnectIfc(std::unique_ptr<IConnectIfc> conversation)
{
    {
        std::lock_guard<std::mutex> guard(m_connectIfcLock);
        m_pConnectIfc.swap(conversation);
        if (m_pConnectIfc != nullptr)
        {
            // Its requests end at once once the request is cancelled (or from the
            // start, when it was cancelled already).
            m_pConnectIfc->setAbortToken(m_pRequest->shareAbortToken());
        }
    }
    // The old conversation (now in conversation) goes after the lock is released:
    // its teardown may take a while, and the posture library's thread would wait.
}

// The lock keeps the conversation from being destroyed between the null test and the call.
bool Attempt::isWaitingForPostureToken()
{
    std::lock_guard<std::mutex> guard(m_connectIfcLock);
    return m_pConnectIfc != nullptr && m_pConnectIfc->isWaitingForNimbrelToken();
}

void Attempt::makeLocalEnrollmentRequest()
{
    m_pLocalRequest = std::make_unique<LocalEnrollmentRequest>(m_pLiveEnrollmentRequests);
}

int Attempt::connectionType() const
{
    return m_history.connectionType();
}

void Attempt::setConnectionType(int type)
{
    m_history.setConnectionType(type);
}

bool Attempt::isLocalEnrollmentPending() const
{
    return m_pLiveEnrollmentRequests->load() > 0;
}

bool Attempt::takeReplyRetry()
{
    // Tested before counting: with a limit of 3, say, three calls return true and the fourth is
    // refused.
    if (m_replyRetries >= kMaxReplyRetries)
    {
        VQC_LOG_DEBUG('E', "The gateway asked for a new connection %d times in one request; giving up.",
                      m_replyRetries);
        return false;
    }
    ++m_replyRetries;
    return true;
}

IKE_CONNECTION_INFO Attempt::getIkeConnectionInfo()
{
    std::lock_guard<std::mutex> guard(m_ikeConnectionInfoLock);
    return m_ikeConnectionInfo;
}

void Attempt::setIkeConnectionInfo(IKE_CONNECTION_INFO info)
{
    std::lock_guard<std::mutex> guard(m_ikeConnectionInfoLock);
    // The old token is reset explicitly first, since the assignment below would merely replace it.
    SecureString<std::string>::Reset(m_ikeConnectionInfo.authToken);
    m_ikeConnectionInfo = std::move(info);
}

void Attempt::postProxy(const ProxyIfc& proxy)
{
    // Copied before locking to keep the locked part short. A second post before takePosted
    // replaces the first.
    auto answer = std::make_shared<const ProxyIfc>(proxy);
    std::lock_guard<std::mutex> guard(m_postedLock);
    m_pPostedProxy = std::move(answer);
}

void Attempt::postAgentSsoLogoutUrl(const std::string& url)
{
    std::lock_guard<std::mutex> guard(m_postedLock);
    m_postedAgentSsoLogoutUrl = url;
}

void Attempt::takePosted()
{
    takePostedAgentSsoLogoutUrl();
    std::shared_ptr<const ProxyIfc> proxy;
    {
        // Swapping empties the posted place, so each record is taken once and one posted later
        // waits for the next call.
        std::lock_guard<std::mutex> guard(m_postedLock);
        proxy.swap(m_pPostedProxy);
    }
    if (proxy != nullptr)
    {
        // The attempt's data takes the new record over.
        m_data.setProxy(new ProxyIfc(*proxy));
    }
}

void Attempt::takePostedAgentSsoLogoutUrl()
{
    std::optional<std::string> url;
    {
        std::lock_guard<std::mutex> guard(m_postedLock);
        url.swap(m_postedAgentSsoLogoutUrl);
    }
    // An empty URL that was posted is still applied; only the absence of a post leaves the data
    // alone.
    if (url.has_value())
    {
        setAgentSsoLogoutUrl(*url);
    }
}

void Attempt::setAgentSsoLogoutUrl(const std::string& url)
{
    m_data.setSsoLogoutUrl(url);
    m_data.setSsoLogoutFinalUrl(url);
    m_data.setSsoBrowserMode("external");
}

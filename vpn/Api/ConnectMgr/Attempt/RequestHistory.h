#pragma once

#include <ctime>
#include <string>

#include "Api/ConnectMgr/AgentNotifyConnectResponse.h"

// What one connection attempt leaves for the ones after it: the agent's answer to
// the last connect-host notice (a reconnect compares the gateway's address with
// it, a failure report reads its proxy hints), whether the last local enrollment
// left an IPsec attempt (the next request then starts from the host the user
// asked for), the host the last attempt failed at and when (a retry of it within
// 3 seconds is delayed), and the tunnel group the dialogue remembers. The manager
// keeps it; each attempt reaches it through Attempt::history(). It belongs to the
// manager's thread.
class RequestHistory
{
public:
    RequestHistory() = default;
    RequestHistory(const RequestHistory&) = delete;
    RequestHistory& operator=(const RequestHistory&) = delete;

    AgentNotifyConnectResponse& agentNotifyResponse() { return m_agentNotifyResponse; }
    bool leftIpsecForLocalEnrollment() const { return m_localEnrollmentLeftIpsec; }
    void setLeftIpsecForLocalEnrollment(bool left) { m_localEnrollmentLeftIpsec = left; }

    void recordFailedAttempt(const std::string& host, std::time_t now)
    {
        m_lastFailedHost = host;
        m_lastConnectFailureTime = now;
    }
    bool failedRecently(const std::string& host, std::time_t now) const
    {
        return host == m_lastFailedHost && now - m_lastConnectFailureTime < 3;
    }
    const std::string& getAggAuthCachedConnectGroup() const { return m_aggAuthCachedConnectGroup; }
    void setAggAuthCachedConnectGroup(const std::string& group) { m_aggAuthCachedConnectGroup = group; }

private:
    AgentNotifyConnectResponse m_agentNotifyResponse;
    bool m_localEnrollmentLeftIpsec = false;
    std::string m_lastFailedHost;
    std::time_t m_lastConnectFailureTime = 0;
    std::string m_aggAuthCachedConnectGroup;
};

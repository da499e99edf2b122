#pragma once

#include "Api/ConnectMgr/AgentNotifyConnectResponse.h"

// What one connection attempt leaves for the ones after it: the agent's answer to
// the last connect-host notice (a reconnect compares the gateway's address with
// it, a failure report reads its proxy hints) and whether the last local
// enrollment left an IPsec attempt (the next request then starts from the host the
// user asked for). The manager keeps it; each attempt reaches it through
// Attempt::history(). It belongs to the manager's thread.
class RequestHistory
{
public:
    RequestHistory() = default;
    RequestHistory(const RequestHistory&) = delete;
    RequestHistory& operator=(const RequestHistory&) = delete;

    AgentNotifyConnectResponse& agentNotifyResponse() { return m_agentNotifyResponse; }
    bool leftIpsecForLocalEnrollment() const { return m_localEnrollmentLeftIpsec; }
    void setLeftIpsecForLocalEnrollment(bool left) { m_localEnrollmentLeftIpsec = left; }

private:
    AgentNotifyConnectResponse m_agentNotifyResponse;
    bool m_localEnrollmentLeftIpsec = false;
};

#pragma once

#include <atomic>
#include <ctime>
#include <string>
#include <utility>

#include "Api/ConnectMgr/AgentNotifyConnectResponse.h"
#include "Api/Gateway/AggAuth.h"
#include "Api/Model/ConnectPromptInfo.h"

// What one connection attempt leaves for the ones after it: the aggregate-
// authentication record (its marker, the gateway's opaque value, the session and
// group values live as long as the manager, as the gateway expects them echoed
// from one request to the next until a logout resets them), the agent's answer to
// the last connect-host notice (a reconnect compares the gateway's address with
// it, a failure report reads its proxy hints), whether the last local enrollment
// left an IPsec attempt (the next request then starts from the host the user
// asked for), the host the last attempt failed at and when (a retry of it within
// 3 seconds is delayed), the tunnel group the dialogue remembers, which of the
// gateway's addresses the next connection contacts (a good tunnel at the
// secondary one keeps it), the hidden inputs of the last form, the profile name
// handed to the agent in place of the gateway's (the downloader's arguments read
// it), how the last attempt failed until the failure notice takes it, whether
// it ended with its conversation open, and the last attempt's path (a new
// request first ends an IPsec tunnel it left). The
// manager keeps it; each attempt reaches it through Attempt::history(). It
// belongs to the manager's thread, except the failure kind and the path, which
// any thread may read.
class RequestHistory
{
public:
    RequestHistory() = default;
    RequestHistory(const RequestHistory&) = delete;
    RequestHistory& operator=(const RequestHistory&) = delete;

    // The aggregate-authentication record; its marker may be asked from any thread.
    AggAuth& aggAuth() { return m_aggAuth; }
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

    // Whether the gateway's primary (or else its secondary) address is contacted.
    bool usePrimaryAddress() const { return m_usePrimaryAddress; }
    void setUsePrimaryAddress(bool primary) { m_usePrimaryAddress = primary; }
    // The hidden inputs of the last form.
    ConnectPromptInfo& hiddenPrompt() { return m_hiddenPrompt; }
    const ConnectPromptInfo& hiddenPrompt() const { return m_hiddenPrompt; }
    // The profile name handed to the agent in place of the gateway's.
    std::string& alternativeProfileName() { return m_alternativeProfileName; }
    // How the attempt failed, for the agent's report: 0 none, 1 the gateway could
    // not be reached, 2 ended by the dialogue.
    int connectFailureKind() const { return m_connectFailureKind; }
    void setConnectFailureKind(int kind) { m_connectFailureKind = kind; }
    int takeConnectFailureKind() { return m_connectFailureKind.exchange(0); }
    // Whether the last attempt ended with its gateway conversation open: the next
    // request then starts what the manager keeps beside the attempt again.
    void setConversationLeftOpen() { m_conversationLeftOpen = true; }
    bool takeConversationLeftOpen() { return std::exchange(m_conversationLeftOpen, false); }
    // The path of the last attempt (Attempt::kConnectionType*, 0 before the first).
    int connectionType() const { return m_connectionType; }
    void setConnectionType(int type) { m_connectionType = type; }

private:
    AggAuth m_aggAuth;
    AgentNotifyConnectResponse m_agentNotifyResponse;
    bool m_localEnrollmentLeftIpsec = false;
    std::string m_lastFailedHost;
    std::time_t m_lastConnectFailureTime = 0;
    std::string m_aggAuthCachedConnectGroup;
    bool m_usePrimaryAddress = true;
    ConnectPromptInfo m_hiddenPrompt{""};
    std::string m_alternativeProfileName;
    std::atomic<int> m_connectFailureKind{0};
    bool m_conversationLeftOpen = false;
    // Also written on the application's thread (connect request, disconnect).
    std::atomic<int> m_connectionType{0};
};

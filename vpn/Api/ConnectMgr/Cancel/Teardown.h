#pragma once

#include <chrono>
#include <string>

class AgentReplies;
class AttemptContext;
class GatewayLink;
class IConnectMgrAgent;
class IpsecRelay;
class SsoSession;
class TokenPages;

// The end of an attempt before its tunnel, as every road and the cancel need it:
// the logout of the gateway session with its reason, the reset of the attempt's
// objects, the road's own disconnect, the notice of a cancel or a failure to the
// agent, and the report of a failed attempt. It continues no attempt.
class Teardown
{
public:
    // The longest the gateway's logout of an ending request may take, redirects
    // included: a cancel's, the clean-up of a request's end, a failed attempt's. A
    // silent gateway holds no end back by more (a gateway that answers within it is
    // logged out). The application's leaving waits for the clean-ups taken at most
    // as long.
    static constexpr std::chrono::milliseconds kLogoutLimit{750};

    Teardown(AttemptContext& context, IConnectMgrAgent& agent, AgentReplies& replies, TokenPages& tokenPages,
             SsoSession& ssoSession, GatewayLink& link, IpsecRelay& relay);
    Teardown(const Teardown&) = delete;
    Teardown& operator=(const Teardown&) = delete;

    // Tells the agent that the attempt was cancelled (or failed, when the agent
    // reported a failure).
    [[nodiscard]] long sendCancelNotice();
    // Ends the gateway session with the reason: a logout document with aggregate
    // authentication (through the agent on the IPsec road), else the
    // conversation's logout. Nothing without network connectivity.
    [[nodiscard]] long requestLogout(const std::string& reason);
    // The logout of an ending request (a cancel's, the clean-up of its end, a
    // failed attempt's): requestLogout under an end of its own within kLogoutLimit
    // from now, redirects included, although the request's token may be aborted
    // (Attempt::runEndLogout). Its status.
    [[nodiscard]] long requestLogoutWithinTheBound(const std::string& reason);
    // Ends the aggregate-authentication session with a logout document giving the
    // reason: on the SSL road on the open connection (the status of the send), on
    // the IPsec road through the agent; on any other road nothing is sent and the
    // result is 0.
    [[nodiscard]] long sendAggAuthLogout(const std::string& reason);
    // The attempt's data is cleared: the agent's connection-interface request the
    // SSL road left due is made, and the aggregate-authentication values go.
    void cleanAfterConnect();
    // Drops the conversation, the prompt, the attempt's data, banner and local
    // request, and what resetBesideAttempt drops.
    void resetConnection(bool clearSuppressPopups);
    // Drops what the manager keeps beside the attempt: the token manager's state,
    // the pending preference changes and the alternative profile; with
    // clearSuppressPopups the pop-ups are shown again.
    void resetBesideAttempt(bool clearSuppressPopups);
    // The road's part of a disconnect: an IPsec attempt's tunnel is asked down
    // (CONNECTMGR_ERROR_UNKNOWN when that fails) and the attempt has no road.
    [[nodiscard]] long resetConnectMgr();
    // The end of an attempt that failed after login: the gateway is told the reason
    // (logout, within kLogoutLimit), a single-sign-on session is logged out and the
    // conversation goes.
    void endAttempt(const std::string& logoutReason);
    // The agent's tunnel under negotiation ends and the attempt has no road.
    void resetIpsecConnectionType();
    // The end of a failed attempt: the failure recorded, the agent told, the
    // Always On proxy notices and DISCONNECTED. The agent hears of contactedUrl, the
    // URL whose reply failed the attempt, or, when that is empty, of host's address.
    void reportFailedAttempt(const std::string& host, const std::string& contactedUrl = "");

private:
    AttemptContext& m_context;
    IConnectMgrAgent& m_agent;
    AgentReplies& m_replies;
    TokenPages& m_tokenPages;
    SsoSession& m_ssoSession;
    GatewayLink& m_link;
    IpsecRelay& m_relay;
};

#pragma once

#include <string>

class AgentReplies;
class AttemptContext;
class GatewayLink;
class IpsecRelay;
class SsoSession;
class TokenPages;

// The end of an attempt before its tunnel: the user's cancel of a running
// authentication (at once, or deferred to the manager's thread), the logout of
// the gateway session with its reason, the reset of the attempt's objects, the
// road's own disconnect, and the end of an attempt that failed after login.
class CancelAndLogout
{
public:
    CancelAndLogout(AttemptContext& context, AgentReplies& replies, TokenPages& tokenPages, SsoSession& ssoSession,
                    GatewayLink& link, IpsecRelay& relay);
    CancelAndLogout(const CancelAndLogout&) = delete;
    CancelAndLogout& operator=(const CancelAndLogout&) = delete;

    // Cancels the running authentication once per request: with defer the rest
    // runs as the cancel event on the manager's thread (handleDeferredCancel);
    // otherwise at once: logout (SSL with aggregate authentication), the agent's
    // disconnect, DISCONNECTED, and the cancel notice to the agent.
    [[nodiscard]] long cancelUserAuth(bool defer);
    // The cancel's event on the manager's thread.
    void handleDeferredCancel();
    // Tells the agent that the attempt was cancelled (or failed, when the agent
    // reported a failure).
    [[nodiscard]] long sendCancelNotice();
    // Ends the gateway session with the reason: a logout document with aggregate
    // authentication (through the agent on the IPsec road), else the
    // conversation's logout. Nothing without network connectivity.
    [[nodiscard]] long requestLogout(const std::string& reason);
    // Ends the aggregate-authentication session with a logout document giving the
    // reason: on the SSL road on the open connection (the status of the send), on
    // the IPsec road through the agent; on any other road nothing is sent and the
    // result is 0.
    [[nodiscard]] long sendAggAuthLogout(const std::string& reason);
    // Drops the conversation, the prompt, the token manager's state, the pending
    // preference changes, the attempt's data, banner, local request and
    // alternative profile; with clearSuppressPopups the pop-ups are shown again.
    void resetConnection(bool clearSuppressPopups);
    // The road's part of a disconnect: an IPsec attempt's tunnel is asked down
    // (CONNECTMGR_ERROR_UNKNOWN when that fails) and the attempt has no road.
    [[nodiscard]] long resetConnectMgr();
    // The end of an attempt that failed after login: the gateway is told the reason
    // (logout), a single-sign-on session is logged out and the conversation goes.
    void endAttempt(const std::string& logoutReason);

private:
    // Empties the single-sign-on values unless the gateway gave a session cookie;
    // on the attempt's own thread (a deferred cancel does it in its event).
    void cleanupSsoDataOfUnauthenticated();

    AttemptContext& m_context;
    AgentReplies& m_replies;
    TokenPages& m_tokenPages;
    SsoSession& m_ssoSession;
    GatewayLink& m_link;
    IpsecRelay& m_relay;
};

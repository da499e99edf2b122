#pragma once

#include <string>

class AgentReplies;
class AttemptContext;
class ConnectPromptInfo;

// The answers to the agent's pending request of an IPsec attempt that are no
// dialogue of their own: the EAP credentials of a prompt (its password checked
// against the verification), the stored single-sign-on poll document, and the
// logout document. Every step of the IPsec road uses it; it continues no attempt.
class IpsecRelay
{
public:
    IpsecRelay(AttemptContext& context, AgentReplies& replies);
    IpsecRelay(const IpsecRelay&) = delete;
    IpsecRelay& operator=(const IpsecRelay&) = delete;

    // The EAP answer's password and its verification must match (else the prompt
    // comes back without them).
    bool userInputValidEap(ConnectPromptInfo& prompt);
    // The EAP credentials of the prompt to the agent.
    void generateResponseIkev2(ConnectPromptInfo& prompt);
    // One single-sign-on poll of the IPsec road: the stored poll document goes to
    // the agent as the reply to its pending request (or the EAP answers of the
    // current prompt). Always 0: the gateway's answer comes as a new request.
    [[nodiscard]] long resendAuthPollRequestIkev2();
    // The logout on the IPsec road: the document relayed by the agent (its status,
    // the attempt's credentials emptied) with aggregate authentication, else the
    // EAP answer of the user's current prompt (0).
    [[nodiscard]] long sendAggAuthLogoutIkev2(const std::string& document);

private:
    AttemptContext& m_context;
    AgentReplies& m_replies;
};

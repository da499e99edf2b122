#pragma once

#include <string>

class AgentReplies;
class AttemptContext;
class AttemptPosture;
class AttemptTimers;
class LocalKLPolicyInfo;
class ProfileSync;
class UserAuthenticationTlv;

// The agent's auth-complete step of an IPsec attempt: the gateway accepted the
// user; the client takes the gateway's addresses and the profile it names (with
// the banner of an EAP login), runs the updates the local policy and the gateway
// ask for, reloads the preferences and lets the tunnel come up. The agent is
// answered with the step's status.
class IpsecCompletion
{
public:
    IpsecCompletion(AttemptContext& context, ProfileSync& profileSync, AttemptPosture& posture, AgentReplies& replies,
                    AttemptTimers& timers);
    IpsecCompletion(const IpsecCompletion&) = delete;
    IpsecCompletion& operator=(const IpsecCompletion&) = delete;

    // Completes the authentication and replies to the agent with its status.
    [[nodiscard]] long processAuthCompleteRequest(const UserAuthenticationTlv& request);

private:
    // The step's status for the agent.
    [[nodiscard]] long completeAuthentication(const UserAuthenticationTlv& request);
    // The request's values: the gateway's addresses, and the profile named by the
    // gateway's configuration (aggregate authentication) or by the request with
    // the completion data and the banner of an EAP login (shown; declined ends the
    // step with CONNECTMGR_ERROR_USER_REJECTED_BANNER).
    [[nodiscard]] long readAuthComplete(const UserAuthenticationTlv& request, bool aggAuth, std::string& profileUri,
                                        std::string& profileHash, std::string& primary, std::string& secondary);
    // The updates: the profile's check when the local policy bypasses the
    // downloader, else the downloader of an aggregate-authentication attempt,
    // whose wait the request's cancel ends.
    [[nodiscard]] long runUpdates(const LocalKLPolicyInfo& policy, bool aggAuth, const std::string& profileName,
                                  const std::string& profileHash);

    AttemptContext& m_context;
    ProfileSync& m_profileSync;
    AttemptPosture& m_posture;
    AgentReplies& m_replies;
    AttemptTimers& m_timers;
};

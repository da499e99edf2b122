#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Api/Certificates/ICertSigningReplies.h"

class AttemptContext;
class CCertificateInfoTlv;
class IConnectMgrAgent;
class UserAuthenticationTlv;

// The agent's pending user-authentication request of an IPsec attempt and the
// replies to it. At most one request is pending; a newer one replaces it
// unanswered. Each reply is built from the pending request's response
// information (so that it travels as the answer to it), enciphered, and consumes
// the request whatever its outcome. The manager's thread, the API IPC thread and
// the thread that submits the user's answers all reach it.
class AgentReplies : public ICertSigningReplies
{
public:
    AgentReplies(AttemptContext& context, IConnectMgrAgent& agent);
    AgentReplies(const AgentReplies&) = delete;
    AgentReplies& operator=(const AgentReplies&) = delete;

    // The request becomes the pending one (a pending one is replaced, logged).
    void setPendingUserAuthRequest(std::shared_ptr<UserAuthenticationTlv> request);
    // Whether a user-authentication request waits for its reply.
    bool hasPendingUserAuthRequest();

    // Replies to the pending request (CONNECTMGR_ERROR_NOT_INITIALIZED, nothing
    // sent, without one). The request is consumed whatever the outcome.
    [[nodiscard]] long sendAggAuthResponseToAgent(const std::string& document, bool certificate, bool bannerAccepted,
                                                  bool aggAuthCertificate);
    [[nodiscard]] long sendEapCredentialsResponseToAgent(const std::string& identity, const std::string& password);
    // After a successful reply that is not the aggregate-authentication one, the
    // thumbprint becomes the user's remembered client certificate.
    [[nodiscard]] long sendCertThumbprintResponseToAgent(const CCertificateInfoTlv& info, bool aggAuth);
    [[nodiscard]] long sendCertThumbprintFailureResponseToAgent(long status, bool aggAuth);
    [[nodiscard]] long sendCertSigningResponseToAgent(const std::vector<unsigned char>& signature,
                                                      const CCertificateInfoTlv& info) override;
    [[nodiscard]] long sendCertSigningFailureResponseToAgent(long status) override;
    [[nodiscard]] long sendAuthCompleteResponseToAgent(long status);
    [[nodiscard]] long sendServerCertResponseToAgent(long status);
    // Frames the reply and hands it to the agent link.
    [[nodiscard]] long sendUserAuthenticationTlvToAgent(UserAuthenticationTlv& reply);

private:
    // Takes the pending request out (null when none), for exactly one reply.
    std::shared_ptr<UserAuthenticationTlv> takePendingUserAuthRequest();
    // Builds the reply to the pending request, fills it and sends it.
    template <typename Fill> [[nodiscard]] long replyToAgent(const char* setterName, Fill fill);

    AttemptContext& m_context;
    IConnectMgrAgent& m_agent;
    // A handler keeps its own reference to the request it reads, so a reply sent
    // meanwhile from another thread cannot free it under the handler.
    std::mutex m_pendingLock;
    std::shared_ptr<UserAuthenticationTlv> m_pAgentRequestInfo;
};

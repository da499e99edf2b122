#pragma once

class AgentReplies;
class AttemptCertificates;
class AttemptContext;
class AttemptDriver;
class AttemptPosture;
class CIpcMessage;

// The agent's messages for the connection manager (user authentication 24, the
// downloader's arguments 25 and 38, redirect 28, certificate expiry 34), taken on
// the thread that runs them: the manager's table of them. Each is dispatched by
// its id, a user-authentication request becomes the pending request
// (AgentReplies) and goes to the drive's road of its kind, tested in a fixed
// order: a relayed gateway document, the EAP credentials, the certificate
// requests and the auth-complete step. Nothing of any of them reaches the user
// after the request's cancel (AttemptDriver says what the agent gets then).
class AttemptAgentMessages
{
public:
    AttemptAgentMessages(AttemptContext& context, AttemptDriver& drive, AgentReplies& replies,
                         AttemptCertificates& certificates, AttemptPosture& posture);
    AttemptAgentMessages(const AttemptAgentMessages&) = delete;
    AttemptAgentMessages& operator=(const AttemptAgentMessages&) = delete;

    // Whether the message is handled on the manager's thread (not the downloader's
    // argument requests, which are answered at once).
    static bool shouldSendToThread(const CIpcMessage& message);
    // Dispatch by message id; a failing handler is logged under its name.
    [[nodiscard]] long processIpcMessage(const CIpcMessage& message);
    [[nodiscard]] long processUserAuthenticationIpcMessage(const CIpcMessage& message);
    // The redirect: the attempt's URL and addresses become the new gateway's, whose
    // certificate thumbprint is forgotten.
    [[nodiscard]] long processRedirectIpcMessage(const CIpcMessage& message);
    // The agent's warning that the client certificate with the message's thumbprint
    // expires soon: the user is warned as after a gateway login.
    [[nodiscard]] long processWarnCertExpiryIpcMessage(const CIpcMessage& message);

private:
    AttemptContext& m_context;
    AttemptDriver& m_drive;
    AgentReplies& m_replies;
    AttemptCertificates& m_certificates;
    AttemptPosture& m_posture;
};

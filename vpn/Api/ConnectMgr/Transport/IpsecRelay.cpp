/*
 * Answers the agent's pending request with what the attempt already holds: a stored document or
 * the credentials of the current prompt. With aggregate authentication, poll and logout hand a
 * document to AgentReplies and then empty the credentials map. Without it, both check the prompt
 * with userInputValidEap and send it with generateResponseIkev2 only if that succeeds.
 */
#include "Api/ConnectMgr/Transport/IpsecRelay.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "StatusCodes.h"

IpsecRelay::IpsecRelay(AttemptContext& context, AgentReplies& replies) : m_context(context), m_replies(replies) {}

bool IpsecRelay::userInputValidEap(ConnectPromptInfo& prompt)
{
    PromptEntry* password = prompt.getPromptEntry(PromptEntry::Password);
    PromptEntry* verify = prompt.getPromptEntry("verify_password");
    // A prompt that lacks either field has nothing to compare and counts as valid; only two
    // present and different values are refused.
    if (password == nullptr || verify == nullptr || password->getTrueValue() == verify->getTrueValue())
    {
        return true;
    }
    VQC_LOG_DEBUG('E', "Invalid user input.");
    m_context.notice("Passwords do not match.", MsgType_Error);
    m_context.data().clearCredentialsMap();
    password->setValue("");
    verify->setValue("");
    // The emptied prompt becomes the current one again. Since the callers send nothing after
    // false, the agent's request stays pending for the corrected input.
    m_context.setUserPrompt(prompt);
    return false;
}

void IpsecRelay::generateResponseIkev2(ConnectPromptInfo& prompt)
{
    // Credentials are taken only from an EAP prompt; for another type nothing is sent and the
    // pending request is not consumed.
    if (prompt.getConnectPromptType() != ConnectPromptType_Eap)
    {
        VQC_LOG_DEBUG('E', "Invalid prompt type [%d] when credentials returned",
                      static_cast<int>(prompt.getConnectPromptType()));
        return;
    }
    std::string identity;
    std::string password;
    for (const PromptEntry* entry : prompt.getListPromptEntry())
    {
        if (entry == nullptr)
        {
            continue;
        }
        if (entry->getPromptName() == PromptEntry::Username)
        {
            identity = entry->getTrueValue();
        }
        else if (entry->getPromptName() == PromptEntry::Password)
        {
            // If the prompt has several password entries the last one counts, and the earlier
            // value is wiped before it is overwritten.
            SecureString<std::string>::Reset(password);
            password = entry->getTrueValue();
        }
    }
    const long status = m_replies.sendEapCredentialsResponseToAgent(identity, password);
    // Wiped before the status is looked at, so the local password is cleared after a failed reply
    // too.
    SecureString<std::string>::Reset(password);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendEapCredentialsResponseToAgent", status, nullptr, nullptr);
    }
}

long IpsecRelay::resendAuthPollRequestIkev2()
{
    if (m_context.attempt().isAggAuthEnabled())
    {
        // The poll document stays stored: every later poll sends it again.
        const long status =
            m_replies.sendAggAuthResponseToAgent(m_context.data().getAggAuthRequest(), false, true, false);
        m_context.data().clearCredentialsMap();
        if (status != 0)
        {
            // Logged for the answer it relays, as every relayed answer's failed hand-over.
            VQC_LOG_RETURN_CODE_AS("sendResponseIkev2", 'E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr,
                                   nullptr);
        }
        return 0;
    }
    ConnectPromptInfo prompt = m_context.getConnectPromptInfo();
    if (userInputValidEap(prompt))
    {
        generateResponseIkev2(prompt);
    }
    // Also reached when the passwords differ and nothing was sent.
    return 0;
}

long IpsecRelay::sendAggAuthLogoutIkev2(const std::string& document)
{
    ConnectPromptInfo prompt = m_context.getConnectPromptInfo();
    if (!m_context.attempt().isAggAuthEnabled())
    {
        // Without aggregate authentication the session ends with the EAP answer
        // to the agent's pending request.
        if (userInputValidEap(prompt))
        {
            generateResponseIkev2(prompt);
        }
        return 0;
    }
    // The agent relays the document to the gateway in its reply to the pending
    // request; a relay that failed is reported, not hidden.
    const long status = m_replies.sendAggAuthResponseToAgent(document, false, true, false);
    // Emptied whether or not the relay succeeded, so the credentials do not outlast the logout
    // attempt.
    m_context.data().clearCredentialsMap();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
    }
    return status;
}

#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"

// The answers to a relayed form pass the SSL road's checks before the agent
// relays them to the gateway.

bool ConnectMgr::checkRelayedAnswers(ConnectPromptInfo& prompt, CredentialList& answers)
{
    const bool valid = m_answers.userInputValid(answers);
    if (valid && m_checks.confirmPostureToken())
    {
        if (m_connectIfcData.getProcessedNimbrelData())
        {
            // The gateway learns the posture run's token with the answers.
            answers.emplace_back("zen-probe-token", m_connectIfcData.getNimbrelToken());
        }
        if (prompt.getResponseError() == UserResponseError_None)
        {
            return true;
        }
        m_answers.answerResponseError(prompt.getResponseError());
        return false;
    }
    // As on the SSL road a refused answer ends the attempt rather than asking
    // again (an application that answers the same way would go round for ever).
    // The agent gives up its IKE exchange first: the application may close its
    // link as soon as it learns that the attempt ended.
    if (!valid)
    {
        VQC_LOG_DEBUG('E', "Invalid user input.");
        m_attempt.setConnectFailureKind(2);
    }
    m_connectIfcData.clearCredentialsMap();
    if (const long status = m_cancel.resetConnectMgr(); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::resetConnectMgr", status, nullptr, nullptr);
    }
    m_requestSetup.reportFailedAttempt(getConnectHost());
    m_cancel.resetConnection(false);
    return false;
}

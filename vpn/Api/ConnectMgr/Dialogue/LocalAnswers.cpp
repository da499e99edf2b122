#include "Api/ConnectMgr/Dialogue/LocalAnswers.h"

#include "Api/Certificates/CertObj.h"
#include "Api/Certificates/LocalRequest.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Forms/DialogueChecks.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"

LocalAnswers::LocalAnswers(AttemptContext& context, Teardown& teardown, DialogueChecks& checks)
    : m_context(context), m_teardown(teardown), m_checks(checks)
{
}

StepOutcome LocalAnswers::answerLocally(Attempt& attempt, ConnectPromptInfo& prompt)
{
    if (prompt.useEnrollmentCA())
    {
        if (m_checks.offersLocalEnrollment())
        {
            return startLocalEnrollment(attempt, prompt);
        }
        // Without the authority's address the form's answers go to the gateway
        // (the token manager, which is for the other answers, did not take them).
        attempt.setLastConnectType(prompt.getConnectPromptType());
    }
    if (attempt.localRequest() == nullptr)
    {
        return StepOutcome::next(StepId::SendToGateway);
    }
    // The PIN of a multiple-certificate signing key goes with that reply instead.
    if (attempt.localRequest()->m_requestType == LocalRequest::CERT_STORE_PASSWORD &&
        !attempt.data().isMultiCertRequired())
    {
        return answerClientCertPin(attempt, prompt);
    }
    if (attempt.localRequest()->m_requestType == LocalRequest::CERT_ENROLLMENT && attempt.localRequest()->m_mark == 0)
    {
        return answerImportPassword(attempt, prompt);
    }
    return StepOutcome::next(StepId::SendToGateway);
}

StepOutcome LocalAnswers::startLocalEnrollment(Attempt& attempt, ConnectPromptInfo& prompt)
{
    prompt.clearPasswordData();
    const bool ipsec = attempt.connectionType() == Attempt::kConnectionTypeIpsec;
    attempt.history().setLeftIpsecForLocalEnrollment(false);
    if (!m_context.showLinuxCertWarning())
    {
        VQC_LOG_DEBUG('W', "User rejected the server certificate");
        attempt.history().setConnectFailureKind(2);
        if (ipsec)
        {
            m_teardown.resetIpsecConnectionType();
        }
        return StepOutcome::failed(0, true);
    }
    // Pending before the IPsec tunnel is asked down, so that the agent's
    // DISCONNECTED can never be taken for the end of the attempt.
    attempt.makeLocalEnrollmentRequest();
    if (attempt.isAggAuthEnabled())
    {
        if (ipsec)
        {
            leaveIpsecForLocalEnrollment(attempt);
        }
        else if (const long status = m_teardown.sendAggAuthLogout("Local CA in use."); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthLogout", status, nullptr, nullptr);
        }
        // The enrollment runs as a plain form exchange.
        attempt.data().setAggAuthRequest("");
        attempt.data().setAggAuthMarker("");
        attempt.aggAuth().clearAggAuthMarker();
    }
    // The choice is the last answer given once the enrollment goes ahead.
    attempt.setLastConnectType(prompt.getConnectPromptType());
    attempt.data().setLocation(attempt.data().getEnrollmentCAHref());
    static_cast<void>(attempt.data().setOpcode(ConnectIfcData::OP_GET));
    // The IPsec road has no open connection to the gateway: a new one is made.
    return StepOutcome::sendAnswers(!ipsec);
}

StepOutcome LocalAnswers::answerImportPassword(Attempt& attempt, ConnectPromptInfo& prompt)
{
    if (const PromptEntry* entry = prompt.getPromptEntry(DialogueTags::PasswordTag); entry != nullptr)
    {
        attempt.localRequest()->m_password = entry->getTrueValue();
    }
    if (const PromptEntry* entry = prompt.getPromptEntry(DialogueTags::CertStorePswdTag); entry != nullptr)
    {
        attempt.localRequest()->m_certStorePassword = entry->getTrueValue();
    }
    prompt.clearPasswordData();
    attempt.data().clearCredentialsMap();
    // The reply that needed the password is still the attempt's: it is imported again.
    return StepOutcome::next(StepId::ExamineReply);
}

StepOutcome LocalAnswers::answerClientCertPin(Attempt& attempt, ConnectPromptInfo& prompt)
{
    attempt.localRequest().reset();
    const PromptEntry* entry = prompt.getPromptEntry(DialogueTags::CertStorePswdTag);
    if (CertObj* cert = attempt.data().getClientAuthCert(); cert != nullptr && entry != nullptr)
    {
        cert->setCertPin(entry->getTrueValue());
    }
    prompt.clearPasswordData();
    // The handshake that asked for the PIN is made again with it.
    attempt.setConnectIfc(nullptr);
    return StepOutcome::connectSsl(attempt.data().getURLObject().getHostFragment(), false, 1);
}

void LocalAnswers::leaveIpsecForLocalEnrollment(Attempt& attempt)
{
    // The agent reports the tunnel's end; the engine holds that DISCONNECTED back
    // while the enrollment request is pending, so the attempt goes on.
    m_context.forgetVpnDisconnectReason();
    if (const long status = m_teardown.resetConnectMgr(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::Disconnect", status, nullptr, nullptr);
    }
    attempt.setConnectionType(Attempt::kConnectionTypeSsl);
    attempt.history().setLeftIpsecForLocalEnrollment(true);
}

#include "Api/ConnectMgr/Dialogue/LocalAnswers.h"

#include <memory>

#include "Api/Certificates/CertObj.h"
#include "Api/Certificates/LocalRequest.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Dialogue/Answers.h"
#include "Api/ConnectMgr/Dialogue/ReplyLoop.h"
#include "Api/ConnectMgr/Ssl/SslRoad.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"

LocalAnswers::LocalAnswers(AttemptContext& context, Teardown& teardown, Answers& answers, ReplyLoop& replyLoop,
                           SslRoad& sslRoad)
    : m_context(context), m_teardown(teardown), m_answers(answers), m_replyLoop(replyLoop), m_sslRoad(sslRoad)
{
}

bool LocalAnswers::answerLocally(ConnectPromptInfo& prompt)
{
    if (prompt.useEnrollmentCA() && startLocalEnrollment(prompt))
    {
        return true;
    }
    if (m_context.attempt().localRequest() == nullptr)
    {
        return false;
    }
    // The PIN of a multiple-certificate signing key goes with that reply instead.
    if (m_context.attempt().localRequest()->m_requestType == LocalRequest::CERT_STORE_PASSWORD &&
        !m_context.data().isMultiCertRequired())
    {
        answerClientCertPin(prompt);
        return true;
    }
    if (m_context.attempt().localRequest()->m_requestType == LocalRequest::CERT_ENROLLMENT &&
        m_context.attempt().localRequest()->m_mark == 0)
    {
        answerImportPassword(prompt);
        return true;
    }
    return false;
}

bool LocalAnswers::startLocalEnrollment(ConnectPromptInfo& prompt)
{
    if (!m_context.data().hasEnrollmentCAHref())
    {
        VQC_LOG_DEBUG('W', "CA Enrollment URL is not available as expected.");
        return false;
    }
    prompt.clearPasswordData();
    const bool ipsec = m_context.attempt().connectionType() == Attempt::kConnectionTypeIpsec;
    m_context.attempt().setLeftIpsecForLocalEnrollment(false);
    if (!m_context.showLinuxCertWarning())
    {
        VQC_LOG_DEBUG('W', "User rejected the server certificate");
        m_context.attempt().setConnectFailureKind(2);
        if (ipsec)
        {
            m_teardown.resetIpsecConnectionType();
        }
        m_teardown.reportFailedAttempt(m_context.request().getConnectHost());
        m_teardown.resetConnection(true);
        return true;
    }
    // Pending before the IPsec tunnel is asked down, so that the agent's
    // DISCONNECTED can never be taken for the end of the attempt.
    m_context.attempt().makeLocalEnrollmentRequest();
    if (m_context.attempt().isAggAuthEnabled())
    {
        if (ipsec)
        {
            leaveIpsecForLocalEnrollment();
        }
        else if (const long status = m_teardown.sendAggAuthLogout("Local CA in use."); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthLogout", status, nullptr, nullptr);
        }
        // The enrollment runs as a plain form exchange.
        m_context.data().setAggAuthRequest("");
        m_context.data().setAggAuthMarker("");
        m_context.aggAuth().clearAggAuthMarker();
    }
    m_context.data().setLocation(m_context.data().getEnrollmentCAHref());
    static_cast<void>(m_context.data().setOpcode(ConnectIfcData::OP_GET));
    // The IPsec road has no open connection to the gateway: a new one is made.
    m_answers.sendAndExamine(!ipsec);
    return true;
}

void LocalAnswers::answerImportPassword(ConnectPromptInfo& prompt)
{
    if (const PromptEntry* entry = prompt.getPromptEntry(DialogueTags::PasswordTag); entry != nullptr)
    {
        m_context.attempt().localRequest()->m_password = entry->getTrueValue();
    }
    if (const PromptEntry* entry = prompt.getPromptEntry(DialogueTags::CertStorePswdTag); entry != nullptr)
    {
        m_context.attempt().localRequest()->m_certStorePassword = entry->getTrueValue();
    }
    prompt.clearPasswordData();
    m_context.data().clearCredentialsMap();
    // The reply that needed the password is still the attempt's: it is imported again.
    if (!m_replyLoop.processIfcData())
    {
        m_teardown.reportFailedAttempt(m_context.request().getConnectHost());
        m_teardown.resetConnection(false);
    }
}

void LocalAnswers::answerClientCertPin(ConnectPromptInfo& prompt)
{
    m_context.attempt().localRequest().reset();
    const PromptEntry* entry = prompt.getPromptEntry(DialogueTags::CertStorePswdTag);
    if (CertObj* cert = m_context.data().getClientAuthCert(); cert != nullptr && entry != nullptr)
    {
        cert->setCertPin(entry->getTrueValue());
    }
    prompt.clearPasswordData();
    // The handshake that asked for the PIN is made again with it.
    m_context.attempt().setConnectIfc(nullptr);
    if (!m_sslRoad.connect(m_context.data().getURLObject().getHostFragment(), false, 1))
    {
        VQC_LOG_DEBUG('E', "ConnectMgr::connect failed");
        m_teardown.reportFailedAttempt(m_context.request().getConnectHost());
        m_teardown.resetConnection(false);
    }
}

void LocalAnswers::leaveIpsecForLocalEnrollment()
{
    // The agent reports the tunnel's end; the engine holds that DISCONNECTED back
    // while the enrollment request is pending, so the attempt goes on.
    m_context.request().setVpnDisconnectReason(VPN_DISCONNECT_REASON_NONE);
    if (const long status = m_teardown.resetConnectMgr(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::Disconnect", status, nullptr, nullptr);
    }
    m_context.attempt().setConnectionType(Attempt::kConnectionTypeSsl);
    m_context.attempt().setLeftIpsecForLocalEnrollment(true);
}

#include "Api/ConnectMgr/Dialogue/Answers.h"

#include <memory>
#include <string>

#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/CredentialList.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/Forms/DialogueChecks.h"
#include "Api/ConnectMgr/Forms/FormAnswers.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Api/ConnectMgr/Sso/BrowserLogin.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Logging/LogMacros.h"

namespace
{
// Whether the request never reached the gateway, so that it is made again as it
// was to the same gateway: on its other address (the host unreachable), or
// through the proxy once it has its credentials. An empty reply is not counted,
// also where it is classified as an unreachable host (the reply to a GET): the
// request reached the gateway, which closed the connection.
bool isToBeMadeAgain(const ConnectIfcData& data)
{
    if (data.getLastErrorCode() == CTRANSPORT_ERROR_EMPTY_REPLY)
    {
        return false;
    }
    return data.getResponseType() == ConnectIfcData::RT_HOST_UNREACHABLE ||
           data.getResponseType() == ConnectIfcData::RT_REQUEST_PROXY_AUTH;
}
} // namespace

Answers::Answers(AttemptContext& context, FormAnswers& formAnswers, TokenPages& tokenPages, CertificateSteps& certSteps,
                 DialogueChecks& checks, BrowserLogin& browserLogin, GatewayLink& link)
    : m_context(context), m_formAnswers(formAnswers), m_tokenPages(tokenPages), m_certSteps(certSteps),
      m_checks(checks), m_browserLogin(browserLogin), m_link(link)
{
}

StepOutcome Answers::sendResponse(Attempt& attempt, ConnectPromptInfo& prompt, bool tokenPage)
{
    if (attempt.conversation() == nullptr)
    {
        // An answer that comes after its attempt ended has nowhere to go.
        VQC_LOG_DEBUG('W', "No gateway conversation for the user's answer; it is dropped.");
        return StepOutcome::done();
    }
    if (prompt.isCanceled())
    {
        VQC_LOG_DEBUG('I', "The user cancelled the prompt.");
        attempt.history().setConnectFailureKind(2);
        return StepOutcome::failed();
    }
    if (std::shared_ptr<UserPreferences> preferences = m_context.getUserPreferences(); preferences != nullptr)
    {
        PromptTexts::setAutomaticPreferences(*preferences, prompt);
    }
    // The gateway's certificate authority chosen: the enrollment is decided first,
    // and the token manager is for the other answers.
    if (!prompt.useEnrollmentCA() && !m_tokenPages.prepareAnswer(prompt, tokenPage))
    {
        return StepOutcome::failed();
    }
    return StepOutcome::next(StepId::AnswerLocally);
}

StepOutcome Answers::sendToGateway(Attempt& attempt, ConnectPromptInfo& prompt)
{
    if (prompt.getConnectPromptType() == ConnectPromptType_ProxyAuthentication)
    {
        // The credentials go into the attempt's proxy record, never to the gateway.
        // The proxy refused the tunnel the open connection asked for: the request
        // is made again on a new connection, whose CONNECT carries them.
        m_formAnswers.generateResponse(attempt.data(), prompt);
        prompt.clearPasswordData();
        return StepOutcome::sendAnswers(false);
    }
    StepOutcome prepared = prepareRequest(attempt, prompt);
    if (prepared.is(StepId::SendAnswers))
    {
        // The answers are in the request now; the prompt that held them stays alive
        // for the whole exchange that follows (up to the tunnel).
        prompt.clearPasswordData();
    }
    return prepared;
}

StepOutcome Answers::prepareRequest(Attempt& attempt, ConnectPromptInfo& prompt)
{
    if (attempt.data().isMultiCertRequired())
    {
        // Without a reply the signing key's PIN prompt is shown.
        return m_certSteps.prepareMultiCertReply(prompt) ? StepOutcome::sendAnswers(true) : StepOutcome::needsMore();
    }
    if (attempt.isAggAuthEnabled())
    {
        return prepareAuthReply(attempt, prompt);
    }
    m_formAnswers.generateResponse(attempt.data(), prompt);
    return StepOutcome::sendAnswers(true);
}

StepOutcome Answers::prepareAuthReply(Attempt& attempt, ConnectPromptInfo& prompt)
{
    // The answers go as an auth-reply document in the request body; the list of
    // answers is wiped once it is written.
    CredentialList answers;
    m_formAnswers.collectFormAnswers(prompt, answers);
    if (!m_formAnswers.userInputValid(answers))
    {
        m_formAnswers.showPromptAgainAfterRefusedInput();
        return StepOutcome::needsMore();
    }
    if (!m_checks.confirmPostureToken())
    {
        return StepOutcome::failed();
    }
    if (attempt.data().getProcessedNimbrelData())
    {
        // The gateway learns the posture run's token with the answers.
        answers.emplace_back("zen-probe-token", attempt.data().getNimbrelToken());
    }
    if (prompt.getResponseError() != UserResponseError_None)
    {
        return m_formAnswers.answerResponseError(prompt.getResponseError())
                   ? StepOutcome::needsMore()
                   : StepOutcome::cancel(m_context.isUsingEventModel());
    }
    switch (m_browserLogin.answerBySingleSignOn(prompt, answers))
    {
    case BrowserLogin::Answer::Taken:
        return StepOutcome::needsMore();
    case BrowserLogin::Answer::CancelRequest:
        return StepOutcome::cancel(m_context.isUsingEventModel());
    case BrowserLogin::Answer::NotTaken:
        break;
    }
    std::string document;
    attempt.aggAuth().CreateAuthReplyXML(answers, document, nullptr);
    attempt.data().setAggAuthRequest(document);
    document.replace(0, document.size(), document.size(), '\0');
    static_cast<void>(attempt.data().setOpcode(ConnectIfcData::OP_POST));
    return StepOutcome::sendAnswers(true);
}

StepOutcome Answers::sendAnswers(Attempt& attempt, bool onOpenConnection)
{
    const long status = m_link.doConnectIfcConnect(onOpenConnection);
    // The answers went with the request: neither they nor the document that carried
    // them are kept for the next page, which brings answers of its own (a new
    // connection the reply asks for carries the document the reply leads to).
    forgetSentAnswers(attempt);
    if (status != 0)
    {
        // Nothing was sent: no reply is there to examine.
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::doConnectIfcConnect", status, nullptr, nullptr);
        return StepOutcome::failed();
    }
    return StepOutcome::next(StepId::ExamineReply);
}

void Answers::forgetSentAnswers(Attempt& attempt)
{
    if (isToBeMadeAgain(attempt.data()))
    {
        return;
    }
    attempt.data().clearCredentialsMap();
    attempt.data().clearAggAuthData();
}

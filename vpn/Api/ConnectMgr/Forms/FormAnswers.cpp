/*
 * Turns a submitted form into the gateway's next request, or back into a prompt when the answers
 * cannot be used. Answers travel either in the URL's query or in the credentials of the attempt's
 * data, which keep the first value given for a name; that rule decides the order in which values
 * are added and when the credentials must be emptied. A pending local certificate request takes
 * its passwords from the same form. Refused input and failures reported by the user interface show
 * the current prompt again, the latter only when another group can be chosen.
 */
#include "Api/ConnectMgr/Forms/FormAnswers.h"

#include <list>

#include "Api/Certificates/LocalRequest.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/CredentialList.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CURIUtility.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
// Whether the answers of the prompt hold a secret that must not travel in a URL.
bool holdsSecret(const ConnectPromptInfo& prompt)
{
    for (const PromptEntry* entry : prompt.getListPromptEntry())
    {
        // The entry's type decides, not its name. A single sign-on entry counts as a secret just
        // like a password.
        if (entry != nullptr && (entry->getPromptType() == Prompt_Password || entry->getPromptType() == Prompt_SSO))
        {
            return true;
        }
    }
    return false;
}

// Whether the group list of the prompt offers more than one group.
bool offersAnotherGroup(const ConnectPromptInfo& prompt)
{
    // This counts the group attributes of the entry, not the options of its list as the group
    // check in DialogueChecks does.
    const PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList);
    return group != nullptr && group->GetGroupAttributesCount() > 1;
}
} // namespace

FormAnswers::FormAnswers(AttemptContext& context, IConnectMgrAgent& agent, SsoSession& ssoSession)
    : m_context(context), m_agent(agent), m_ssoSession(ssoSession)
{
}

void FormAnswers::showPromptAgainAfterRefusedInput()
{
    VQC_LOG_DEBUG('W', "Invalid user input.");
    // The credentials keep a name's first value, so refused answers left here would win over the
    // corrected ones.
    m_context.data().clearCredentialsMap();
    // The prompt as the user submitted it, its password values already wiped: the
    // notice of the refusal tells what to change.
    ConnectPromptInfo current = m_context.getConnectPromptInfo();
    m_context.data().setUserPromptDisplayed();
    m_context.setUserPrompt(current);
}

// For example, a request that is not a POST and has only a text entry puts the answer in the
// query. Add a password entry and asQuery turns false, so all the answers of the form go into the
// credentials instead.
void FormAnswers::generateResponse(ConnectIfcData& data, ConnectPromptInfo& prompt)
{
    std::list<std::string> names;
    prompt.getListPromptNames(names);
    const ConnectPromptType type = prompt.getConnectPromptType();
    const bool pendingPasswordRequest =
        m_context.attempt().localRequest() != nullptr &&
        m_context.attempt().localRequest()->m_requestType == LocalRequest::CERT_STORE_PASSWORD;
    // The query form is for answers without secrets: a password goes in the
    // request's body, which the conversation always POSTs.
    const bool asQuery =
        (data.getOpcode() != ConnectIfcData::OP_POST || pendingPasswordRequest) && !holdsSecret(prompt);
    // Only these connect types pass their entries on as answers. A proxy prompt's entries go to
    // the proxy object below and are not added to the request.
    if (type == ConnectPromptType_Eap || type == ConnectPromptType_SsoEmbeddedBrowser ||
        type == ConnectPromptType_CancelKeepsAuthentication)
    {
        addPromptAnswers(data, prompt, names, asQuery, pendingPasswordRequest);
    }
    if (type == ConnectPromptType_ProxyAuthentication)
    {
        answerProxyPrompt(data, prompt);
    }
    // The user's choice is taken over only when both the gateway's link and the offer in the
    // prompt are there; otherwise the earlier setting stays.
    if (data.hasEnrollmentCAHref() && prompt.hasEnrollmentCA())
    {
        data.setUseEnrollmentCA(prompt.useEnrollmentCA());
    }
    if (data.getOpcode() == ConnectIfcData::OP_POST)
    {
        // A hidden input never replaces the user's answer of the same name.
        for (const PromptEntry* hidden : m_context.attempt().history().hiddenPrompt().getListPromptEntry())
        {
            if (prompt.getPromptEntry(hidden->getPromptName()) == nullptr)
            {
                data.addCredential(hidden->getPromptName(), hidden->getTrueValue());
            }
        }
    }
}

void FormAnswers::addPromptAnswers(ConnectIfcData& data, ConnectPromptInfo& prompt, const std::list<std::string>& names,
                                   bool asQuery, bool pendingPasswordRequest)
{
    SecureString<std::string> query;
    for (const std::string& name : names)
    {
        const PromptEntry* entry = prompt.getPromptEntry(name);
        // The banner is only text to read, so it is not sent as an answer.
        if (entry == nullptr || name == PromptEntry::Banner)
        {
            continue;
        }
        if (m_context.attempt().localRequest() != nullptr && name == DialogueTags::CertStorePswdTag)
        {
            m_context.attempt().localRequest()->m_certStorePassword = entry->getTrueValue();
            if (pendingPasswordRequest)
            {
                // The answer to the certificate password prompt stays with the
                // request; it never reaches the gateway, nor does anything
                // asked before it.
                SecureString<std::string>::Reset(query);
                continue;
            }
        }
        // The password is copied for the local request and, unlike the answer to a certificate
        // password prompt, still goes on to the gateway with the others.
        if (m_context.attempt().localRequest() != nullptr && name == DialogueTags::PasswordTag)
        {
            m_context.attempt().localRequest()->m_password = entry->getTrueValue();
        }
        if (asQuery)
        {
            SecureString<std::string> encoded;
            CURIUtility::URIEncode(entry->getTrueValue(), encoded);
            std::string& text = query;
            // The separator is left out before the first pair: username "ann" and group "eng"
            // become "username=ann&group=eng". Values are encoded, while names are used as they
            // are.
            text += (text.empty() ? "" : "&") + name + "=" + static_cast<const std::string&>(encoded);
        }
        else
        {
            data.addCredential(name, entry->getTrueValue());
        }
    }
    // An empty query leaves the location unchanged, so no bare question mark is added.
    if (const std::string& text = query; !text.empty())
    {
        data.setLocation(data.getLocation() + "?" + text);
    }
}

void FormAnswers::answerProxyPrompt(ConnectIfcData& data, ConnectPromptInfo& prompt)
{
    if (data.hasProxy())
    {
        // The answers must be in the proxy object before the agent is given it, or the agent would
        // receive the proxy without them.
        data.getProxy()->transferFromConnectPromptInfo(prompt);
        m_agent.setProxy(*data.getProxy());
    }
    else
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::generateResponse", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Gateway error: prompt type set as proxy when interface has not requested it.  "
                            "Interface may have been reset.");
    }
}

// Shows the reason for a refusal itself, so a caller that gets false has no message left to give.
bool FormAnswers::userInputValid(const CredentialList& answers)
{
    const long status = m_context.aggAuth().verifyCredentials(answers);
    if (status == 0)
    {
        return true;
    }
    const char* text = nullptr;
    switch (status)
    {
    case AGGAUTH_ERROR_PASSWORDS_DONT_MATCH:
        text = "Passwords do not match.";
        break;
    case AGGAUTH_ERROR_PASSWORD_TOO_SHORT:
        text = "The new password is too short.";
        break;
    case AGGAUTH_ERROR_PINS_DONT_MATCH:
        text = "The PINs do not match.";
        break;
    case AGGAUTH_ERROR_PIN_TOO_SHORT:
        text = "The new PIN is too short.";
        break;
    case AGGAUTH_ERROR_PIN_TOO_LONG:
        text = "The new PIN is too long.";
        break;
    case AGGAUTH_ERROR_PIN_INVALID_CHARACTERS:
        text = "The new PIN contains invalid characters.";
        break;
    // An unknown status still gets a general text, so text is not null when the notice is shown.
    default:
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::userInputValid", status, nullptr, "Unexpected error code.");
        text = "Failed to verify user credentials.";
        break;
    }
    m_context.notice(text, MsgType_Error);
    return false;
}

void FormAnswers::getAuthErrInfoFromUserResponseError(UserResponseError error, std::string& text, int& code)
{
    struct Row
    {
        int error;
        int code;
        const char* text;
    };
    // The codes cannot be computed from the errors, as they have gaps: error 6 gives 1008 but
    // error 7 gives 1010. Error 5 gives 1007 and the navigation time-out text.
    static const Row kRows[] = {
        {0, 0, "No error"},
        {2, 1004, "Authentication failed due to problem verifying server certificate."},
        {3, 1005, "Authentication failed due to problem navigating to the single sign-on URL."},
        {4, 1006, "Authentication failed due to problem retrieving the single sign-on cookie."},
        {5, 1007, "Authentication failed due to navigation timeout."},
        {6, 1008, "You are missing the required libraries for the authentication method you requested."},
        {7, 1010, "Authentication failed due to problem retrieving the client certificate."},
        {8, 1011, "Authentication failed due to aborted connection."}};
    for (const Row& row : kRows)
    {
        if (row.error == static_cast<int>(error))
        {
            text = row.text;
            code = row.code;
            return;
        }
    }
    // Reached for an error without a row, such as 1, which therefore yields code 1001.
    text = "Authentication failed due to unexpected error.";
    code = 1001;
}

void FormAnswers::collectFormAnswers(const ConnectPromptInfo& prompt, CredentialList& answers)
{
    // The answers pass through the attempt's credentials, which keep a name's
    // first value (a hidden input never replaces the user's answer) and give them
    // in name order; the credentials are emptied once read.
    ConnectIfcData& data = m_context.data();
    // The user's entries go in before the hidden ones because the first value wins: with "eng"
    // from the user and "all" from a hidden input of the same name, "eng" is kept.
    for (const PromptEntry* entry : prompt.getListPromptEntry())
    {
        if (entry != nullptr && entry->getPromptName() != PromptEntry::Banner)
        {
            data.addCredential(entry->getPromptName(), entry->getTrueValue());
        }
    }
    for (const PromptEntry* hidden : m_context.attempt().history().hiddenPrompt().getListPromptEntry())
    {
        data.addCredential(hidden->getPromptName(), hidden->getTrueValue());
    }
    std::list<std::string> names;
    data.getCredentialNames(names);
    for (const std::string& name : names)
    {
        answers.emplace_back(name, data.getCredentialValue(name));
    }
    // Values left behind would take precedence over the ones generateResponse adds afterwards.
    data.clearCredentialsMap();
}

// True means that the prompt is shown again for another choice. False means that only the notice
// was shown.
bool FormAnswers::answerResponseError(UserResponseError error)
{
    std::string text;
    int code = 0;
    getAuthErrInfoFromUserResponseError(error, text, code);
    VQC_LOG_DEBUG('E', "The user interface reported failure %d with its answer: %s", static_cast<int>(error),
                  text.c_str());
    // The prompt as the user last had it, its password values already wiped.
    ConnectPromptInfo current = m_context.getConnectPromptInfo();
    // The notice comes before the group test, so the user learns the reason even when no prompt
    // follows.
    m_context.noticeClearingPending(text, MsgType_Error);
    if (!offersAnotherGroup(current))
    {
        return false;
    }
    // The login entries and the session's data are dropped together, so choosing another group
    // does not start from the remains of the failed browser login.
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser))
    {
        current.removeMatchingPromptEntry(Prompt_SSO);
        m_ssoSession.cleanupSsoData();
    }
    current.setAuthenticationError(code);
    current.setAuthenticationErrorMessage(text);
    // Reset so that the failure just handled is not reported again with the user's next answer;
    // the prompt keeps the error only as its code and text.
    current.setResponseError(UserResponseError_None);
    m_context.data().setUserPromptDisplayed();
    m_context.setUserPrompt(current);
    return true;
}

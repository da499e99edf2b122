/*
 * Carries a filled-in prompt into the connection attempt and deals with answers that cannot be
 * used. generateResponse writes them into the ConnectIfcData, as a query on the location or as
 * credentials, while collectFormAnswers gathers them into a plain list of the type userInputValid
 * checks. Both add the inputs of m_hiddenPrompt under the same rule, so a change to one belongs in
 * the other too. answerResponseError takes the failure path: it turns the error into a text and
 * code, tells the user, then either cancels the attempt or shows the prompt again.
 */
#include <list>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Sso/SingleSignOn.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CURIUtility.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

// The user's answers to a gateway prompt, moved into the attempt: query
// parameters of the form dialogue, the credentials of the next document, or the
// proxy credentials (the agent model keeps a copy); the checks and texts of refused answers, and answers that
// carry a failure of the user interface.

namespace
{
// Whether the answers of the prompt hold a secret that must not travel in a URL.
bool holdsSecret(const ConnectPromptInfo& prompt)
{
    for (const PromptEntry* entry : prompt.getListPromptEntry())
    {
        // A single sign-on entry counts as a secret just like a password; one such entry is enough
        // to keep the whole form out of the URL.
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
    const PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList);
    // A prompt without a group list, or with just one group, gives false; two groups give true.
    // answerResponseError relies on this to decide whether a retry makes sense.
    return group != nullptr && group->GetGroupAttributesCount() > 1;
}
} // namespace

// The prompt type selects the form branch or the proxy branch; the enrollment choice and the
// hidden inputs are handled afterwards, whatever the type.
void ConnectMgr::generateResponse(ConnectIfcData& data, ConnectPromptInfo& prompt)
{
    std::list<std::string> names;
    prompt.getListPromptNames(names);
    const ConnectPromptType type = prompt.getConnectPromptType();
    // True while a local request waits for the certificate store password. It permits the query
    // form even when the opcode is OP_POST, provided the prompt holds no secret.
    const bool pendingPasswordRequest =
        m_pLocalRequest != nullptr && m_pLocalRequest->m_requestType == LocalRequest::CERT_STORE_PASSWORD;
    // The query form is for answers without secrets: a password goes in the
    // request's body, which the conversation always POSTs.
    const bool asQuery =
        (data.getOpcode() != ConnectIfcData::OP_POST || pendingPasswordRequest) && !holdsSecret(prompt);
    if (type == ConnectPromptType_Eap || type == ConnectPromptType_SsoEmbeddedBrowser ||
        type == ConnectPromptType_CancelKeepsAuthentication)
    {
        // Held in a SecureString, as is each encoded value, because the text is built from what
        // the user typed.
        SecureString<std::string> query;
        for (const std::string& name : names)
        {
            const PromptEntry* entry = prompt.getPromptEntry(name);
            // The banner is text shown to the user, not an answer, so it is left out of both
            // forms.
            if (entry == nullptr || name == PromptEntry::Banner)
            {
                continue;
            }
            if (m_pLocalRequest != nullptr && name == CertStorePswdTag)
            {
                m_pLocalRequest->m_certStorePassword = entry->getTrueValue();
                if (pendingPasswordRequest)
                {
                    // The answer to the certificate password prompt stays with the
                    // request; it never reaches the gateway, nor does anything
                    // asked before it.
                    SecureString<std::string>::Reset(query);
                    continue;
                }
            }
            if (m_pLocalRequest != nullptr && name == PasswordTag)
            {
                // This is an additional copy for the local request; unlike the pending certificate
                // password, the answer still goes on to the gateway below.
                m_pLocalRequest->m_password = entry->getTrueValue();
            }
            if (asQuery)
            {
                SecureString<std::string> encoded;
                CURIUtility::URIEncode(entry->getTrueValue(), encoded);
                // Appending through this reference changes query itself. Only values are encoded,
                // so names must already be fit for a URL. Answers user=ann and group=dev build
                // "user=ann", then "user=ann&group=dev".
                std::string& text = query;
                text += (text.empty() ? "" : "&") + name + "=" + static_cast<const std::string&>(encoded);
            }
            else
            {
                data.addCredential(name, entry->getTrueValue());
            }
        }
        // With no answers collected the location stays as it was, without a bare "?". Otherwise
        // "/login" becomes "/login?user=ann&group=dev"; the location must not have a query of its
        // own yet.
        if (const std::string& text = query; !text.empty())
        {
            data.setLocation(data.getLocation() + "?" + text);
        }
    }
    if (type == ConnectPromptType_ProxyAuthentication)
    {
        if (data.hasProxy())
        {
            // The answers go into the proxy object first, so that the agent is handed the
            // completed credentials.
            data.getProxy()->transferFromConnectPromptInfo(prompt);
            m_agentIfc.setProxy(*data.getProxy());
        }
        else
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::generateResponse", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                "Gateway error: prompt type set as proxy when interface has not requested it.  "
                                "Interface may have been reset.");
        }
    }
    // The choice is taken over only if the attempt has an enrollment address and the prompt
    // offered the option; otherwise the earlier setting stands.
    if (data.hasEnrollmentCAHref() && prompt.hasEnrollmentCA())
    {
        data.setUseEnrollmentCA(prompt.useEnrollmentCA());
    }
    if (data.getOpcode() == ConnectIfcData::OP_POST)
    {
        // A hidden input never replaces the user's answer of the same name.
        for (const PromptEntry* hidden : m_hiddenPrompt.getListPromptEntry())
        {
            // The test is on the name alone: a visible entry left empty still wins over the hidden
            // value.
            if (prompt.getPromptEntry(hidden->getPromptName()) == nullptr)
            {
                data.addCredential(hidden->getPromptName(), hidden->getTrueValue());
            }
        }
    }
}

// Returns true silently when the check passes; otherwise shows the user exactly one error notice
// and returns false.
bool ConnectMgr::userInputValid(const CredentialList& answers)
{
    const long status = m_aggAuth.verifyCredentials(answers);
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
    default:
        // An unknown status is logged with its number, since the user sees only a general text.
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::userInputValid", status, nullptr, "Unexpected error code.");
        text = "Failed to verify user credentials.";
        break;
    }
    m_clientIfc.notice(text, MsgType_Error);
    return false;
}

void ConnectMgr::getAuthErrInfoFromUserResponseError(UserResponseError error, std::string& text, int& code)
{
    struct Row
    {
        int error;
        int code;
        const char* text;
    };
    // A table is needed because the codes follow no fixed offset: 6 gives 1008, but 7 gives 1010.
    // Value 1 has no row and ends at the fallback, code 1001.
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
    text = "Authentication failed due to unexpected error.";
    code = 1001;
}

// Appends to the list without clearing it, visible answers first, and leaves the prompts
// unchanged.
void ConnectMgr::collectFormAnswers(const ConnectPromptInfo& prompt, CredentialList& answers) const
{
    for (const PromptEntry* entry : prompt.getListPromptEntry())
    {
        if (entry != nullptr && entry->getPromptName() != PromptEntry::Banner)
        {
            answers.emplace_back(entry->getPromptName(), entry->getTrueValue());
        }
    }
    for (const PromptEntry* hidden : m_hiddenPrompt.getListPromptEntry())
    {
        if (prompt.getPromptEntry(hidden->getPromptName()) == nullptr)
        {
            answers.emplace_back(hidden->getPromptName(), hidden->getTrueValue());
        }
    }
}

void ConnectMgr::answerResponseError(UserResponseError error)
{
    std::string text;
    int code = 0;
    getAuthErrInfoFromUserResponseError(error, text, code);
    VQC_LOG_DEBUG('E', "The user interface reported failure %d with its answer: %s", static_cast<int>(error),
                  text.c_str());
    // The prompt as the user last had it, its password values already wiped.
    ConnectPromptInfo current = m_clientIfc.getConnectPromptInfo();
    m_clientIfc.notice(text, MsgType_Error);
    // Without another group to pick, showing the prompt again offers no way forward, so the
    // attempt is cancelled; a failed cancel is only logged.
    if (!offersAnotherGroup(current))
    {
        if (const long status = cancelUserAuth(m_context.isUsingEventModel()); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
        return;
    }
    if (isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser))
    {
        // The sign-on entry and its stored data are dropped together, so the next try does not
        // start from the failed one.
        current.removeMatchingPromptEntry(Prompt_SSO);
        m_sso.cleanupSsoData();
    }
    // The edits touch a local copy and reach the user only through setUserPrompt at the end. Error
    // 5, for example, puts code 1007 and the navigation timeout text into the prompt.
    current.setAuthenticationError(code);
    current.setAuthenticationErrorMessage(text);
    current.setResponseError(UserResponseError_None);
    m_connectIfcData.setUserPromptDisplayed();
    m_clientIfc.setUserPrompt(current);
}

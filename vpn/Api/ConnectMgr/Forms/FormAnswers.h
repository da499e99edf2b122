#pragma once

#include <list>
#include <string>

#include "Api/Model/ConnectPromptInfoBase.h"

class AttemptContext;
class ConnectIfcData;
class ConnectPromptInfo;
class CredentialList;
class IConnectMgrAgent;
class SsoSession;

// The user's answers to a gateway form on their way into the attempt's next
// request, as both roads need them: the answers collected in name order with the
// form's hidden inputs, checked, moved into the request (query parameters, the
// credentials of the body, the proxy record), and the prompt shown again when
// they were refused or when the user interface reported a failure with them.
// It sends nothing and continues no attempt.
class FormAnswers
{
public:
    FormAnswers(AttemptContext& context, IConnectMgrAgent& agent, SsoSession& ssoSession);
    FormAnswers(const FormAnswers&) = delete;
    FormAnswers& operator=(const FormAnswers&) = delete;

    // Moves the answers of a form prompt into the attempt: without a secret among
    // them and unless the document is posted, as query parameters of the form's
    // location; otherwise into the credentials the next request carries in its
    // body (never in a URL), with the form's hidden inputs when posted. A local
    // request keeps its password answers; the answer to the certificate password
    // prompt never leaves it. Proxy answers go into the attempt's proxy record.
    void generateResponse(ConnectIfcData& data, ConnectPromptInfo& prompt);
    // AggAuth::verifyCredentials of the answers; a refusal is shown as an error
    // notice with its text and gives false.
    bool userInputValid(const CredentialList& answers);
    // The answers of an auth-reply document in name order: every entry of prompt
    // but its banner, and the form's hidden inputs, except one named like an entry
    // of prompt (a hidden value never replaces the user's answer).
    void collectFormAnswers(const ConnectPromptInfo& prompt, CredentialList& answers);
    // An answer that carries the user interface's failure (an embedded browser or
    // a certificate step): nothing goes to the gateway. The failure's text is shown
    // as an error; when the user's prompt offers another group it comes back with
    // the failure's code and text (without its single-sign-on entries after an
    // embedded login). False when no group is left to choose: the request is then
    // to be cancelled.
    bool answerResponseError(UserResponseError error);
    // The authentication error code and text of a failure the user interface reported.
    static void getAuthErrInfoFromUserResponseError(UserResponseError error, std::string& text, int& code);
    // Input that userInputValid refused: nothing goes to the gateway; the prompt
    // the user submitted is shown again and the attempt goes on.
    void showPromptAgainAfterRefusedInput();

private:
    // The answered entries of an EAP, embedded-browser or keep-authentication
    // prompt: as the request's query or its credentials; the certificate-store and
    // enrollment passwords stay with the local request.
    void addPromptAnswers(ConnectIfcData& data, ConnectPromptInfo& prompt, const std::list<std::string>& names,
                          bool asQuery, bool pendingPasswordRequest);
    // The proxy's credentials go to the attempt's proxy and to the agent.
    void answerProxyPrompt(ConnectIfcData& data, ConnectPromptInfo& prompt);

    AttemptContext& m_context;
    IConnectMgrAgent& m_agent;
    SsoSession& m_ssoSession;
};

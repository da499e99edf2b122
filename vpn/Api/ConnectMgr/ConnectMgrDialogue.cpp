#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"

// The user's side of the authentication dialogue: whether a form that carries
// the gateway's authentication error is shown for another answer or only shows
// the error (also after a login in an embedded browser), the banner question, and
// the logout of the aggregate-authentication session.

namespace
{
// A certificate authentication that timed out: with the gateway's enrollment
// authority on offer the user may enrol instead.
constexpr int kCertAuthTimedOut = 86;
// Errors that end the attempt whatever the form holds: the gateway refused the
// connection (9), or the client must be updated first (112).
constexpr int kConnectionRefused = 9;
constexpr int kUpdateNeeded = 112;
// An error meant for the application: the form stays shown for another answer.
constexpr int kErrorForApplication = 91;

bool offersSeveralGroups(const PromptEntry& entry)
{
    return entry.getPromptType() == Prompt_Combo && entry.getValueOptions().size() > 1;
}

bool offersSeveralGroups(const ConnectPromptInfo& prompt)
{
    const PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList);
    return group != nullptr && offersSeveralGroups(*group);
}
} // namespace

bool ConnectMgr::keepsPromptWithAuthError(const ConnectPromptInfo& prompt)
{
    const int error = prompt.getAuthenticationError();
    if (error == kConnectionRefused || error == kUpdateNeeded)
    {
        return false;
    }
    if (error == kErrorForApplication)
    {
        return true;
    }
    const std::list<PromptEntry*>& entries = prompt.getListPromptEntry();
    if (entries.empty())
    {
        return prompt.hasEnrollmentCA() && error == kCertAuthTimedOut;
    }
    if (entries.size() > 1)
    {
        return true;
    }
    const PromptEntry& only = *entries.front();
    if (only.getPromptName() == PromptEntry::Password || offersSeveralGroups(only))
    {
        return true;
    }
    return !m_context.isOperatingMode(OM_ALWAYS_ON) && prompt.hasEnrollmentCA();
}

bool ConnectMgr::processEmbeddedSsoAuthError(ConnectPromptInfo& prompt, bool& ok)
{
    const int error = prompt.getAuthenticationError();
    if (error == kConnectionRefused || error == kUpdateNeeded || error == kErrorForApplication ||
        !isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser))
    {
        return false;
    }
    std::string message = prompt.getAuthenticationErrorMessage();
    if (message.empty())
    {
        message = "Authentication failed due to unexpected error.";
        errorNotice(message, false, "");
    }
    else if (prompt.countPromptEntry() == 0)
    {
        errorNotice(message, false, "");
    }
    // The browser login is not offered again: the user may pick another group.
    ok = offersSeveralGroups(prompt);
    prompt.removeMatchingPromptEntry(Prompt_SSO);
    prompt.setAuthenticationErrorMessage(message);
    prompt.setResponseError(UserResponseError_None);
    return true;
}

long ConnectMgr::bannerRequest(const std::string& banner, bool /*flag*/)
{
    m_clientIfc.setBanner(banner);
    return waitForUserResponse();
}

long ConnectMgr::sendAggAuthLogoutIkev2(const std::string& document)
{
    ConnectPromptInfo prompt = m_clientIfc.getConnectPromptInfo();
    if (!isAggAuthEnabled())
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
    const long status = m_agentReplies.sendAggAuthResponseToAgent(document, false, true, false);
    m_connectIfcData.clearCredentialsMap();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
    }
    return status;
}

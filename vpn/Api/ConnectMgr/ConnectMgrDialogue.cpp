#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"

// The user's side of the authentication dialogue: whether a form that carries
// the gateway's authentication error is shown for another answer or only shows
// the error, the banner question, and the logout of the aggregate-authentication
// session.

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
    return !m_clientIfc.isOperatingMode(OM_ALWAYS_ON) && prompt.hasEnrollmentCA();
}

long ConnectMgr::bannerRequest(const std::string& banner, bool /*flag*/)
{
    m_clientIfc.setBanner(banner);
    return waitForUserResponse();
}

long ConnectMgr::sendAggAuthLogout(const std::string& reason)
{
    const SecureString<std::string> document(m_aggAuth.CreateLogoutXML(reason));
    m_connectIfcData.setAggAuthRequest(document);
    switch (m_connectionType)
    {
    case kConnectionTypeSsl:
        if (const long status = doConnectIfcConnect(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::doConnectIfcConnect", status, nullptr, nullptr);
            return status;
        }
        return 0;
    case kConnectionTypeIpsec:
        // The agent relays the document to the gateway in its reply to the pending request.
        return sendAggAuthResponseToAgent(document, false, true, false);
    default:
        VQC_LOG_DEBUG('E', "Unknown Connection Type (%d)", m_connectionType);
        return 0;
    }
}

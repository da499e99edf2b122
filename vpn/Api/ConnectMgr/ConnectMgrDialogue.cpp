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

long ConnectMgr::bannerRequest(const std::string& banner, bool /*flag*/)
{
    bool accepted = false;
    return m_context.askBanner(banner, accepted);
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

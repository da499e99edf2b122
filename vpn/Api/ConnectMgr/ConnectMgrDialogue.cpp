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

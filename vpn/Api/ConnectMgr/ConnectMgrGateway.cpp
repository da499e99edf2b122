#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/CertificateSteps.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Gateway/CConnectIfcFactory.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The attempt's gateway conversation: the agent's answer to the connect notice,
// the requests to the gateway, the groups of the init document, and the report of
// what the gateway's reply means for the attempt.

IConnectIfc* ConnectMgr::getConnectIfc()
{
    return m_attempt.getConnectIfc();
}

std::string ConnectMgr::getAggAuthCachedConnectGroup()
{
    return m_request.getAggAuthCachedConnectGroup();
}

bool ConnectMgr::processIfcData()
{
    return m_replyLoop.processIfcData();
}

void ConnectMgr::sendResponse(ConnectPromptInfo& prompt)
{
    m_answers.sendResponse(prompt);
}

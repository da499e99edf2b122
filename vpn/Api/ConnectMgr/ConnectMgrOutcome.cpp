#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/CertificateSteps.h"
#include "Api/ConnectMgr/Dialogue/PromptTexts.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/Sso/SingleSignOn.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Api/Gateway/CConfigCookie.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

// What an attempt does once a reply was read and classified: the session
// cookie with the banner and the tunnel, or the prompt handed to the user and
// the answer sent back to the gateway.

namespace
{
// Replaces the event in slot by a new unnamed one; on failure the slot is empty.
long renewEvent(CCEvent*& slot)
{
    long status = 0;
    delete slot;
    slot = new CCEvent(status, -1, CCEvent::READ_HANDLE, nullptr);
    if (status != 0)
    {
        delete slot;
        slot = nullptr;
    }
    return status;
}

} // namespace

long ConnectMgr::waitForUserResponse()
{
    if (!m_context.isUsingEventModel())
    {
        if (m_clientIfc.isUserResponseSet())
        {
            return 0;
        }
        m_clientIfc.notice("Programming error: Banner response has not been set.", MsgType_Warn);
        VQC_LOG_DEBUG('E', "Programming error: Banner response has not been set.");
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    CCEvent* event = nullptr;
    {
        CAutoLock guard(m_lock);
        if (m_clientIfc.isEventShutdown())
        {
            VQC_LOG_DEBUG('E', "Unexpected: Events is shutdown.");
            return GLOBAL_ERROR_UNEXPECTED;
        }
        if (const long status = renewEvent(m_pUserResponseEvent); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
            return status;
        }
        event = m_pUserResponseEvent;
    }
    // No time limit: the wait ends with the answer, or when the loop stops.
    long status = 0;
    while (!m_clientIfc.isUserResponseSet())
    {
        status = event->WaitEvent(kMaxLoopWaitMs, false, false);
        if (status != EVENT_ERROR_WAIT_TIMEOUT)
        {
            break;
        }
        status = 0;
    }
    {
        CAutoLock guard(m_lock);
        delete m_pUserResponseEvent;
        m_pUserResponseEvent = nullptr;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", status, nullptr, nullptr);
    }
    return status;
}

/*
 * Ends a connect request and keeps the flags that tell other code how far it has come. In the
 * event model the end of a request is handed to the manager's thread; otherwise the clean-up runs
 * at once on the calling thread. The Linux certificate warning follows the same pattern, with a
 * pending flag set before its event. Error texts go to the client interface as errors or warnings.
 */
#include <unistd.h>

#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Sso/SingleSignOn.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The SSL path of an attempt up to the gateway: the connect-host notice, the end
// of a request, the report of a failed attempt to the agent, and the small
// request flags. The agent's answer, the gateway requests and the examination of
// the gateway's replies are in ConnectMgrGateway.cpp.

void ConnectMgr::setConnectRequestComplete(bool useEventModel)
{
    // Held to the end of the method, so that others taking this lock do not see the clean-up and
    // active flags half changed.
    CAutoLock guard(m_lock);
    // Set before the event is raised, so that the thread handling it already finds the clean-up
    // marked.
    m_request.setConnectRequestCleanup(true);
    VQC_LOG_DEBUG('I', "Connect request complete. Proceeding to cleanup.");
    if (useEventModel)
    {
        // On success the flag stays set after this call. If the event cannot be raised no clean-up
        // will follow from it, so the mark is withdrawn.
        if (!activateConnectEvent(EVENT_DISCONNECTED))
        {
            m_request.setConnectRequestCleanup(false);
        }
    }
    else
    {
        m_attempt.setAgentConnectIfcRequestPending(false);
        m_connectIfcData.clearAggAuthData();
        m_sso.handleSsoLogout();
        // A failed cancel is only logged, and the remaining clean-up steps still run.
        if (long status = cancelUserAuth(false); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
        m_posture.freeNimbrelApi("DISCONNECTED state received");
        m_request.setConnectRequestCleanup(false);
    }
    m_clientIfc.setStandaloneConnection(false);
    // Cleared last and in both models, since canConnect refuses new requests for as long as it is
    // set.
    m_request.setConnectRequestActive(false);
}

bool ConnectMgr::isConnectRequestCleanup()
{
    return m_request.isConnectRequestCleanup();
}

void ConnectMgr::setConnectRequestCleanup(bool cleanup)
{
    m_request.setConnectRequestCleanup(cleanup);
}

bool ConnectMgr::isConnectRequestFailed()
{
    return m_request.isConnectRequestFailed();
}

void ConnectMgr::setConnectRequestFailed(bool failed)
{
    m_request.setConnectRequestFailed(failed);
}

bool ConnectMgr::isAuthCancelled()
{
    return m_request.isAuthCancelled();
}

void ConnectMgr::setAuthCancelled(bool cancelled)
{
    m_request.setAuthCancelled(cancelled);
}

bool ConnectMgr::isLastConnectType(ConnectPromptType type)
{
    return m_request.isLastConnectType(type);
}

void ConnectMgr::setLastConnectType(ConnectPromptType type)
{
    m_request.setLastConnectType(type);
}

// The smaller clean-up: it drops the pending agent request and the authentication data but leaves
// single sign-on and the posture module alone.
void ConnectMgr::cleanAfterConnect()
{
    m_attempt.setAgentConnectIfcRequestPending(false);
    m_connectIfcData.clearAggAuthData();
}

void ConnectMgr::errorNotice(const std::string& text, bool asWarning, const std::string& detail)
{
    // The detail goes out first and as information. With a detail and asWarning false, the client
    // gets an info notice and then the error.
    if (!detail.empty())
    {
        m_clientIfc.notice(detail, MsgType_Info);
    }
    if (!asWarning)
    {
        m_clientIfc.notice(text, MsgType_Error);
        return;
    }
    // The mode has to be set before the warning is sent, so that it is already in force when the
    // notice arrives.
    if (m_clientIfc.suppressConnectionErrorPopups())
    {
        m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
    m_clientIfc.notice(text, MsgType_Warn);
}

std::string ConnectMgr::getNextBackupServer()
{
    return m_request.getNextBackupServer();
}

// processResponseStringFromSG uses this answer to choose between the two reply formats.
bool ConnectMgr::isAggAuthEnabled()
{
    return m_aggAuth.isAggAuthInUse();
}

void ConnectMgr::ShowUserLinuxCertWarning(bool useEventModel)
{
    // Without the event model the question is asked right here, and the caller waits for the
    // user's answer.
    if (!useEventModel)
    {
        m_clientIfc.linuxCertImportWarnUserResponse(showLinuxCertWarning());
        return;
    }
    // The warning waits for the user on the manager's thread, not on the caller's.
    m_linuxCertWarningPending = true;
    if (!activateConnectEvent(EVENT_CERT_WARNING))
    {
        // No thread will ask the user now, so the mark is taken back and the answer false is given
        // at once; otherwise no answer would come.
        m_linuxCertWarningPending = false;
        m_clientIfc.linuxCertImportWarnUserResponse(false);
    }
}

/*
 * Lets the dialogue go on at once when there is no posture token or the token is already verified,
 * and otherwise has it checked over the current conversation. While the scan still runs, its
 * progress text is shown first. A failed check notifies the user, marks the response as a posture
 * failure and clears the posture data and the collected answers, so that they are not used again.
 */
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

// Checks of the dialogue's later steps: the posture token the gateway must have
// confirmed before the answers go out.

namespace
{
// The posture library's state while its scan still runs.
constexpr ConnectIfcData::NimbrelApiStateType kPostureScanRunning = 1;
} // namespace

bool ConnectMgr::confirmPostureToken()
{
    if (!m_connectIfcData.hasNimbrelToken() || m_connectIfcData.isNimbrelTokenVerified())
    {
        return true;
    }
    VQC_LOG_DEBUG('I', "Validating Nimbrel Token");
    if (const std::string scan = m_connectIfcData.getZenprobeText();
        m_connectIfcData.getNimbrelApiState() == kPostureScanRunning &&
        scan != ConnectIfcData::kDefaultNimbrelErrorText)
    {
        m_clientIfc.notice(scan, MsgType_Info);
        VQC_LOG_DEBUG('I', "Zenprobe still in progress after authentication");
    }
    else
    {
        VQC_LOG_DEBUG('I', "Zenprobe already complete after authentication");
    }
    IConnectIfc* conversation = getConnectIfc();
    const long status = conversation != nullptr ? conversation->checkNimbrelTokenValidity(m_connectIfcData)
                                                : CONNECTMGR_ERROR_UNEXPECTED;
    // A status of 0 is not enough, the verified flag must be set as well. Without a conversation
    // the status is CONNECTMGR_ERROR_UNEXPECTED, so that case fails here too.
    if (status != 0 || !m_connectIfcData.isNimbrelTokenVerified())
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::checkNimbrelTokenValidity", status, nullptr,
                            "Nimbrel Token Validation failed.");
        m_clientIfc.notice("An error has occurred while running Zenprobe. Please attempt to connect again.",
                           MsgType_Error);
        m_connectIfcData.setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
        m_connectIfcData.clearNimbrelData();
        m_connectIfcData.clearCredentialsMap();
        return false;
    }
    VQC_LOG_DEBUG('I', "Nimbrel Token validated successfully");
    return true;
}

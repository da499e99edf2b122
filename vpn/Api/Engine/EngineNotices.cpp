/*
 * Carries the engine's messages to the event manager after deciding whether, and how strongly,
 * each may be shown. A user notice goes through translation, the shutdown check, logging and the
 * suppression rules, and a flag kept from the last delivered notice with text feeds the decision
 * on the next. Exit notices and window hints pass the same shutdown check and then go straight on.
 * The exit text and the interface token share one string, so storing an exit text and consuming
 * the token affect each other.
 */
#include "Api/Engine/EngineNotices.h"

#include <cstdlib>

#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Model/StateTexts.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/MsgCatalog.h"

namespace
{
// The attach-failure notice is shown once per process.
bool sm_agentAttachMessageShown = false;

const char* flag(bool value)
{
    return value ? "TRUE" : "FALSE";
}
} // namespace

EngineNotices::EngineNotices(IEngineService& service, const std::unique_ptr<EventMgr>& eventMgr,
                             const std::unique_ptr<AgentIfc>& agentIfc)
    : m_service(service), m_pEventMgr(eventMgr), m_pAgentIfc(agentIfc)
{
}

// Works on the caller's object: a lowered type is written back into data before the event manager
// gets it.
void EngineNotices::notice(CUserNoticeData& data)
{
    std::string text = data.m_text;
    // The text resolved here serves the log and the empty test below; the event manager is handed
    // data itself.
    if (data.m_pMsgWithArg != nullptr)
    {
        MsgCatalog::getMessage(*data.m_pMsgWithArg, text, true);
    }
    // Taken from the real text, because the masked form is "****" even for an empty notice.
    bool empty = text.empty();
    const std::string logged = data.m_bSensitive ? "****" : text;
    if (m_service.isEventShutdown())
    {
        VQC_LOG_DEBUG('W',
                      "Notice received while API service not ready, message '%s', type '%s', Clear last "
                      "msg '%s', Force '%s', State msg '%s', Sensitive msg '%s'",
                      logged.c_str(), StateTexts::getNoticeTypeText(data.m_type).c_str(),
                      flag(data.m_bClearLastMessage), flag(data.m_bForce), flag(data.m_bStateMessage),
                      flag(data.m_bSensitive));
        return;
    }
    CAppLog::LogMessage(MID_QVXAPI_I_NOTICE, StateTexts::getNoticeTypeText(data.m_type).c_str(), logged.c_str());
    bool display = true;
    bool suppressed = m_service.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    if (suppressed)
    {
        // A plain alert becomes a warning and is therefore shown. A sensitive alert keeps its
        // type, so unless forced it falls to the next test and is shown only as a state message
        // that follows another state message.
        if (data.m_type == MsgType_Error ||
            (!data.m_bSensitive && (data.m_type == MsgType_Alert || data.m_type == MsgType_Ephemeral_Alert)))
        {
            data.m_type = MsgType_Warn;
        }
        if (!data.m_bForce && data.m_type != MsgType_Warn && data.m_type != MsgType_Critical)
        {
            display = m_bPrevNoticeWasStateMsg && data.m_bStateMessage;
        }
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 3,
                        "Notice: message '%s', type '%s', Clear last msg '%s', Force '%s', State msg '%s', "
                        "Sensitive msg '%s', Error suppressed mode '%s', Previous msg a state msg '%s', "
                        "Permit display of msg '%s'",
                        logged.c_str(), StateTexts::getNoticeTypeText(data.m_type).c_str(),
                        flag(data.m_bClearLastMessage), flag(data.m_bForce), flag(data.m_bStateMessage),
                        flag(data.m_bSensitive), flag(suppressed), flag(m_bPrevNoticeWasStateMsg), flag(display));
    }
    if (!display)
    {
        return;
    }
    // Clearing has to come before adding, or it would wipe out the new message as well.
    if (data.m_bClearLastMessage)
    {
        m_pEventMgr->clearMessage();
    }
    m_pEventMgr->addMessage(data);
    // A notice without text leaves the flag as it was, and so does one held back, which has
    // returned above.
    if (!empty)
    {
        m_bPrevNoticeWasStateMsg = data.m_bStateMessage;
    }
}

void EngineNotices::ExitNotice(const std::string& text, int exitCode)
{
    // Stored before the shutdown check, so the text is kept, and isInterfaceTokenLeft() is true
    // for it, even when the notice goes no further.
    MsgCatalog::getMessage(text.c_str(), m_exitNoticeText);
    VQC_LOG_DEBUG('I', "%s", m_exitNoticeText.c_str());
    if (m_service.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Exit notice received when API service not ready.\n%s", m_exitNoticeText.c_str());
        return;
    }
    m_pEventMgr->setExitNotice(m_exitNoticeText, exitCode);
}

void EngineNotices::ExitNoticeCB(int exitCode)
{
    VQC_LOG_DEBUG('I', "Exiting application");
    std::exit(exitCode);
}

void EngineNotices::setWMHint(WMHint hint, WMHintReason reason)
{
    if (m_service.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Received when API service not ready.");
        return;
    }
    m_pEventMgr->setWMHint(hint, reason);
}

void EngineNotices::displayAgentAttachMessage()
{
    if (m_pAgentIfc == nullptr || m_pAgentIfc->isConnectedToAgent() || sm_agentAttachMessageShown)
    {
        return;
    }
    // Set before the notice is sent, so a notice dropped during shutdown also counts as the one
    // showing.
    sm_agentAttachMessageShown = true;
    CUserNoticeData data(std::string("Unable to proceed.\nCannot contact the VPN service."), MsgType_Error, true, false,
                         false, false);
    notice(data);
}

bool EngineNotices::consumeInterfaceToken(bool standalone)
{
    // Works once: clearing the string makes the next comparison fail, and it also lets
    // isInterfaceTokenLeft() turn false.
    if (m_exitNoticeText == "Unknown" && standalone)
    {
        m_exitNoticeText.clear();
        return true;
    }
    return false;
}

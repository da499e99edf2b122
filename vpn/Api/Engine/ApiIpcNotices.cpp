// ApiIpc notices from the agent: user messages and termination requests.

#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/ApiIpc.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CUserMessageTlv.h"
#include "Common/TLV/CTerminateTlv.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// Turns an agent notice into one sendNotice call on the owner. The text comes from a list of
// message parts or, without one, from a single text with optional arguments. Nothing is sent when
// the notice can't be parsed, when its kind is 6, when the owner suppresses it, or when the single
// text can't be read.
void ApiIpc::processUserMessage(CIpcMessage* message)
{
    long result = 0;
    CUserMessageTlv notice(result, *message);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUserMessageTlv::CUserMessageTlv", result, nullptr, nullptr);
        return;
    }
    std::uint16_t kind = 0;
    result = notice.getMessageType(kind);
    // A missing type attribute is tolerated without a log line and another failure is merely
    // logged; in both cases the switch below gets 0 and the notice goes out as MsgType_Info with
    // flag false.
    if (result != 0 && result != TLV_ERROR_NO_ATTRIBUTE)
    {
        VQC_LOG_RETURN_CODE('E', "CUserMessageTlv::getMessageType", result, nullptr, nullptr);
    }
    MessageType type = MsgType_Info;
    bool flag = false;
    switch (result == 0 ? kind : 0)
    {
    case 1:
        type = MsgType_Error;
        flag = true;
        break;
    case 2:
        type = MsgType_Warn;
        break;
    case 4:
        type = MsgType_Status;
        break;
    case 5:
    case 7:
    {
        type = MsgType_Error;
        bool alwaysOn = m_pOwner->isOperatingMode(OM_ALWAYS_ON);
        // With always-on off, the owner's suppression setting decides alone. With it on, the last
        // connect type must also be 0 and the network state must not require web authentication.
        bool suppress = m_pOwner->suppressConnectionErrorPopups() &&
                        (!alwaysOn || (m_pOwner->isLastConnectType(static_cast<ConnectPromptType>(0)) &&
                                       m_pOwner->getCurrentNetEnvState() != NETENV_WEB_AUTH_REQUIRED));
        if (suppress)
        {
            // The owner may drop the notice here, before the mode is touched. Otherwise the mode
            // is set and the notice still reaches sendNotice, which then runs with the mode
            // already in force.
            if (m_pOwner->suppressTerminateErrorPopup(kind))
            {
                return;
            }
            m_pOwner->setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
        else
        {
            m_pOwner->unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
        break;
    }
    case 6:
        return;
    case 8:
        type = MsgType_Alert;
        break;
    case 9:
        type = MsgType_Ephemeral_Alert;
        break;
    case 10:
        type = MsgType_Critical;
        break;
    default:
        break;
    }

    std::uint16_t count = 0;
    // A count that fails or is 0 falls through to the single-text form below.
    if (notice.GetMessageCount(count) == 0 && count > 0)
    {
        std::string text;
        for (unsigned index = 0; index < count; ++index)
        {
            std::string part;
            bool translate = false;
            if (notice.GetMessage(index, part, translate) != 0)
            {
                // A part that can't be read doesn't stop the notice: parts "A", unreadable, "B"
                // give "A(missing value)B", joined without separators.
                part = "(missing value)";
            }
            else if (translate)
            {
                std::string translated;
                MsgCatalog::getMessage(part.c_str(), translated);
                part = translated;
            }
            text += part;
        }
        m_pOwner->sendNotice(text, type, flag);
        return;
    }
    std::uint16_t arguments = 0;
    if (notice.getArgumentCount(arguments) != 0)
    {
        arguments = 0;
    }
    std::string text;
    result = notice.getMessageText(text);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUserMessageTlv::getMessageText", result, nullptr, nullptr);
        return;
    }
    if (arguments == 0)
    {
        m_pOwner->sendNotice(text, type, flag);
        return;
    }
    MsgWithArg withArguments(text.c_str());
    for (unsigned index = 0; index < arguments; ++index)
    {
        std::string argument;
        if (notice.getMessageArg(index, argument) != 0)
        {
            // The placeholder holds the position: with three arguments and an unreadable second
            // one, the third is still added third.
            argument = "(missing value)";
        }
        withArguments.addArgument(argument);
    }
    m_pOwner->sendNotice(withArguments, type, flag);
}

// Maps the agent's reason to a text and one of three outcomes: leave later, leave now, or report a
// failure and stay to attach again.
void ApiIpc::processTerminate(CIpcMessage* message)
{
    enum Disposition
    {
        EXIT_AFTER_DELAY,
        EXIT_NOW,
        FAILURE_AND_REATTACH
    };
    long result = 0;
    CTerminateTlv terminate(result, *message);
    std::string text;
    // These starting values serve a message that can't be parsed: the client exits at once with
    // code 0.
    Disposition disposition = EXIT_NOW;
    int exitCode = 0;
    CTerminateTlv::REASON_CODE reason = CTerminateTlv::REASON_UNKNOWN;
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTerminateTlv::CTerminateTlv", result, nullptr, nullptr);
        text = "Exiting. Messaging problems during VPN service shutdown.";
    }
    else
    {
        result = terminate.GetReasonCode(reason);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CTerminateTlv::GetReasonCode", result, nullptr, nullptr);
        }
        // The limit is read straight into the member; a failure is logged and the termination goes
        // on.
        result = terminate.GetDelayLimit(m_terminationDelayLimit);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CTerminateTlv::GetDelayLimit", result, nullptr, nullptr);
        }
        disposition = EXIT_AFTER_DELAY;
        switch (reason)
        {
        case CTerminateTlv::REASON_SYSTEM_SHUTDOWN:
            text = "Exiting.  System shutting down.";
            break;
        case CTerminateTlv::REASON_SERVICE_FAILURE:
            text = "The VPN service has failed. Contact your help desk.";
            disposition = FAILURE_AND_REATTACH;
            break;
        case CTerminateTlv::REASON_SERVICE_STOPPED:
            text = "The VPN service was stopped";
            disposition = FAILURE_AND_REATTACH;
            m_bServiceStopped = true;
            break;
        case CTerminateTlv::REASON_USER_LOGOFF:
            text = "Exiting.  User logging off.";
            break;
        case CTerminateTlv::REASON_SOFTWARE_UPDATE:
            text = "Exiting.  Upgrade in progress.";
            break;
        case CTerminateTlv::REASON_SOFTWARE_UNINSTALL:
            text = "Exiting.  Uninstall in progress.";
            break;
        case CTerminateTlv::REASON_SBL_BYPASS:
            text = "Exiting. Bypassing start before logon.";
            // Goes into a member because this reason takes the delayed path; the local exitCode is
            // passed only to exitNotice and stays 0.
            m_terminationExitCode = 100001;
            break;
        case CTerminateTlv::REASON_USER_TUNNEL_STARTED:
            text = "Exiting. User tunnel started.";
            disposition = EXIT_NOW;
            break;
        // A reason without a case of its own counts as a failure, so the client tries to reattach
        // instead of exiting.
        default:
            text = "The VPN service shutdown for unspecified reason.";
            disposition = FAILURE_AND_REATTACH;
            break;
        }
    }
    VQC_LOG_DEBUG('I', "Processing Agent terminate reason '%d' as '%s'", static_cast<int>(reason), text.c_str());
    switch (disposition)
    {
    case EXIT_AFTER_DELAY:
        // Nothing exits here. The text and type are stored before m_bTerminationNoticePending is
        // set, so whoever acts on the flag finds them filled in.
        m_terminationText = text;
        m_terminationNoticeType = MsgType_Info;
        m_pOwner->setTerminateRequestPending(true);
        m_bTerminationNoticePending = true;
        break;
    case EXIT_NOW:
        m_pOwner->exitNotice(text, exitCode);
        break;
    case FAILURE_AND_REATTACH:
        m_pOwner->sendFailureNotice(text, WMHintReason_AgentUnreachable);
        // The restart is recorded as a deferred action, not carried out inside this handler.
        setDeferredIpcCallbackAction(RESTART_INIT_IPC_TIMER);
        break;
    }
}

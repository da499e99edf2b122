/*
 * Builds typed messages for the agent and puts their frames on the send queue, so a true result
 * means queued, not delivered or answered. The public methods share one path: test the link,
 * construct the message, check the status its constructor reports, then let queueMessage frame and
 * push it. The preference update has an extra stage that gathers its content from the preference
 * manager first. The session request also leaves a mark in the message reader, which ties the
 * request to the handling of its answer.
 */
#include "Api/Engine/AgentCommands.h"

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Engine/AgentConnector.h"
#include "Api/Engine/AgentMessageReader.h"
#include "Api/Engine/AgentSendQueue.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CPreferenceUpdateTlv.h"
#include "Common/TLV/CSessionCommandTlv.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "StatusCodes.h"

namespace
{
// Frames a typed message and hands the frame to the send queue; a framing failure
// is logged under framing, the message class's own getIpcMessage.
template <class Message>
bool queueMessage(AgentSendQueue& sendQueue, Message& typed, const char* framing, const char* failureText)
{
    // getIpcMessage hands back a raw pointer through this variable. It is wrapped in an
    // IpcMessagePtr at the push, which passes ownership to the queue; after a framing failure it
    // is not touched again.
    CIpcMessage* message = nullptr;
    long result = typed.getIpcMessage(message);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', framing, result, nullptr, nullptr);
        return false;
    }
    if (!sendQueue.push(IpcMessagePtr(message)))
    {
        VQC_LOG_DEBUG('E', "%s", failureText);
        return false;
    }
    return true;
}

// Fills the update from the manager; false after logging the failing step.
bool fillPreferenceUpdate(PreferenceMgr& manager, CPreferenceUpdateTlv& update)
{
    // Any failing step ends the fill with false, and the caller then sends nothing, so the agent
    // does not get a partly filled update from here.
    PreferenceInfo preferences;
    if (long rc = manager.getPreferenceInfo(PreferenceScopeBoth, preferences); rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS("requestPreferenceUpdate", 'E', "PreferenceMgr::getPreferenceInfo", rc, nullptr,
                               nullptr);
        return false;
    }
    // The count is taken from the same PreferenceInfo that the loop below walks. A change that
    // filters entries in the loop has to change this count too.
    if (long rc = update.setPreferenceCount(preferences.countPreferences()); rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS("requestPreferenceUpdate", 'E', "CPreferenceUpdateTlv::setPreferenceCount", rc, nullptr,
                               nullptr);
        return false;
    }
    if (long rc = update.SetProfileName(manager.getCurrentProfile()); rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS("requestPreferenceUpdate", 'E', "CPreferenceUpdateTlv::SetProfileName", rc, nullptr,
                               nullptr);
        return false;
    }
    std::list<std::pair<Preference*, unsigned>> sorted;
    preferences.getAllPreferencesSorted(sorted);
    for (const auto& [preference, level] : sorted)
    {
        // The numeric id and the value go into the message. The level that comes with the sorted
        // list is not sent; the order of the list is kept.
        if (long rc = update.addPreferenceSetting(static_cast<unsigned>(preference->getPreferenceId()),
                                                  preference->getPreferenceValue());
            rc != 0)
        {
            VQC_LOG_RETURN_CODE_AS("requestPreferenceUpdate", 'E', "CPreferenceUpdateTlv::addPreferenceSetting", rc,
                                   nullptr, nullptr);
            return false;
        }
    }
    std::string cache;
    // This value is read from the global scope alone, while the settings above come from both
    // scopes.
    if (long rc =
            manager.getAutomaticPreferenceValue(PreferenceScopeGlobal, AutoPreferenceHeadendSelectionCache, cache);
        rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS("requestPreferenceUpdate", 'E', "PreferenceMgr::getAutomaticPreferenceValue", rc,
                               nullptr, nullptr);
        return false;
    }
    // The count follows the cache: an empty string gives 0 and no setting is added below, other
    // text gives 1 and exactly one setting follows.
    if (long rc = update.setAutoPreferenceCount(cache.empty() ? 0 : 1); rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS("requestPreferenceUpdate", 'E', "CPreferenceUpdateTlv::setAutoPreferenceCount", rc,
                               nullptr, nullptr);
        return false;
    }
    if (!cache.empty())
    {
        if (long rc = update.addAutoPreferenceSetting(AutoPreferenceHeadendSelectionCache, cache); rc != 0)
        {
            VQC_LOG_RETURN_CODE_AS("requestPreferenceUpdate", 'E', "CPreferenceUpdateTlv::addAutoPreferenceSetting", rc,
                                   nullptr, nullptr);
            return false;
        }
    }
    return true;
}
} // namespace

AgentCommands::AgentCommands(AgentSendQueue& sendQueue, const AgentConnector& connector, AgentMessageReader& reader)
    : m_sendQueue(sendQueue), m_connector(connector), m_reader(reader)
{
}

bool AgentCommands::requestCurrentState()
{
    // The link is tested before anything is built, so a request made while detached fails at once
    // instead of waiting in the queue for a later attachment.
    if (!m_connector.isConnected())
    {
        VQC_LOG_DEBUG('E', "Not connected to Agent.");
        return false;
    }
    long result = 0;
    CStateTlv request(result, CIpcResponseInfo::GenericResponseCB());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStateTlv::CStateTlv", result, nullptr, nullptr);
        return false;
    }
    return queueMessage(m_sendQueue, request, "CStateTlv::getIpcMessage",
                        "ApiIpc::sendIpcMessage failed, unable to request current state");
}

bool AgentCommands::requestSessionInfo()
{
    if (!m_connector.isConnected())
    {
        VQC_LOG_DEBUG('E', "Not connected to Agent.");
        return false;
    }
    long result = 0;
    CSessionInfoTlv request(result, CIpcResponseInfo::GenericResponseCB());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSessionInfoTlv::CSessionInfoTlv", result, nullptr, nullptr);
        return false;
    }
    const bool queued = queueMessage(m_sendQueue, request, "CSessionInfoTlv::getIpcMessage",
                                     "ApiIpc::sendIpcMessage failed, unable to request session info");
    // The mark takes the outcome of the push, so a failed push also clears a mark left by an
    // earlier request. The early returns above leave the mark as it was.
    m_reader.setSessionInfoRequested(queued);
    return queued;
}

bool AgentCommands::sendCommand(IPC_MESSAGE_ID id)
{
    if (!m_connector.isConnected())
    {
        VQC_LOG_DEBUG('E', "Not connected to Agent.");
        return false;
    }
    long result = 0;
    // The constructor reports through result whether the command could be built for this id; a
    // non-zero status stops it before framing.
    CSessionCommandTlv command(result, id);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSessionCommandTlv::CSessionCommandTlv", result, nullptr, nullptr);
        return false;
    }
    return queueMessage(m_sendQueue, command, "CSessionCommandTlv::getIpcMessage",
                        "ApiIpc::sendIpcMessage failed, unable to send command");
}

bool AgentCommands::requestPreferenceUpdate()
{
    if (!m_connector.isConnected())
    {
        VQC_LOG_DEBUG('E', "Not connected to Agent.");
        return false;
    }
    // The smart pointer lives until the function returns, so the manager is held while the update
    // is filled from it. It tests false when there is no instance, and the request fails with a
    // logged status.
    CInstanceSmartPtr<PreferenceMgr> manager;
    if (!manager)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmrtPointer<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr,
                            nullptr);
        return false;
    }
    long result = 0;
    CPreferenceUpdateTlv update(result, CIpcResponseInfo::GenericResponseCB());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CPreferenceUpdateTlv::CPreferenceUpdateTlv", result, nullptr, nullptr);
    }
    // A constructor failure does not return above; it makes filled false here, and the
    // short-circuits then skip both the filling and the queueing.
    const bool filled = result == 0 && fillPreferenceUpdate(*manager, update);
    return filled && queueMessage(m_sendQueue, update, "CPreferenceUpdateTlv::getIpcMessage",
                                  "ApiIpc::sendIpcMessage failed, unable to request preference update");
}

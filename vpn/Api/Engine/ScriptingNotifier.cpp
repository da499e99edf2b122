/*
 * Passes state changes and session facts on to the scripting manager, holding the singleton for
 * one report at a time. The methods keep nothing between calls: a method puts its manager calls in
 * a lambda, and withManager runs it at once or logs and drops it. Some reports filter first, so an
 * unread code or an empty script name leaves the manager's earlier value alone. sessionInfo sets
 * the before-logon flag that activeHostDelivered reads back, so a host delivered earlier is judged
 * by the flag as it then stood.
 */
#include "Api/Engine/ScriptingNotifier.h"

#include <string>

#include "Api/Scripting/ScriptingMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "StatusCodes.h"

namespace
{
// Runs the report on the singleton, or logs its absence under the reporter's name.
template <class Report> void withManager(const char* reporter, Report&& report)
{
    CInstanceSmartPtr<CScriptingMgr> manager;
    if (!manager)
    {
        VQC_LOG_RETURN_CODE_AS(reporter, 'E', "CInstanceSmartPtr<CScriptingMgr>", SCRIPTINGMGR_ERROR_NO_INSTANCE,
                               nullptr, nullptr);
        return;
    }
    report(*manager);
}
} // namespace

void ScriptingNotifier::tunnelStateChange(STATE previousState, STATE newState)
{
    withManager(__func__, [&](CScriptingMgr& m) { m.TunnelStateChange(previousState, newState); });
}

void ScriptingNotifier::networkStateChange(NETENV_STATE netEnvState, bool canRemediateCaptivePortal)
{
    withManager(__func__, [&](CScriptingMgr& m) { m.NetworkStateChange(netEnvState, canRemediateCaptivePortal); });
}

void ScriptingNotifier::sessionInfo(const CSessionInfoTlv& info)
{
    std::string code = "xx";
    // A failed read must not reach SetInvokedBySBL: the preset "xx" differs from "vg" and would
    // clear a flag set by an earlier message.
    const bool codeRead = info.GetInvokedByCode(code) == 0;
    if (!codeRead)
    {
        VQC_LOG_DEBUG('W', "Unable to read the invoked-by code of the session information.");
    }
    std::string onConnect;
    std::string onDisconnect;
    // The statuses can be ignored because a name that is still empty afterwards is skipped below.
    static_cast<void>(info.GetOnConnectScriptName(onConnect));
    static_cast<void>(info.GetOnDisconnectScriptName(onDisconnect));
    withManager(__func__,
                [&](CScriptingMgr& m)
                {
                    if (codeRead)
                    {
                        m.SetInvokedBySBL(code == "vg");
                    }
                    if (!onConnect.empty())
                    {
                        m.SetOnConnectScriptName(onConnect);
                    }
                    if (!onDisconnect.empty())
                    {
                        m.SetOnDisconnectScriptName(onDisconnect);
                    }
                });
}

void ScriptingNotifier::fullAgentConnection(bool full)
{
    withManager(__func__, [&](CScriptingMgr& m) { m.SetFullAgentConnection(full); });
}

void ScriptingNotifier::activeHostDelivered()
{
    withManager(__func__,
                [](CScriptingMgr& m)
                {
                    if (m.IsInvokedBySBL())
                    {
                        m.PreferencesReloaded();
                    }
                });
}

/*
 * Carries the connection manager's calls into the engine, each as a small lambda run by
 * EngineGate's forward. The first argument names the call for the log, and the second is the
 * result the caller gets if the gate refuses entry. Setters have nothing to return, so their
 * lambdas give true and the result is dropped, which means a refused setter is silent to its
 * caller. Each call enters the gate separately, so the engine may change between two calls made in
 * a row.
 */
#include "Api/Engine/ConnectMgrHost.h"

#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/IClientEngine.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/SharedAccessLock.h"
#include "Common/Foundation/Logging/LogMacros.h"

void ConnectMgrHost::notice(const std::string& text, MessageType type)
{
    // The lambda captures by reference, which is sound because forward returns the lambda's result
    // and so has finished with it before text and type go out of scope.
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                // The notice object lives on the stack for this call alone, so the engine must not
                // keep a pointer to it after notice() returns.
                CUserNoticeData data(text, type, false, false, false, false);
                e.notice(data);
                return true;
            });
}

void ConnectMgrHost::sensitiveNotice(const std::string& text, MessageType type)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                // Same as notice() but for the last flag, which is true here. Calling plain
                // notice() with sensitive text would lose that mark.
                CUserNoticeData data(text, type, false, false, false, true);
                e.notice(data);
                return true;
            });
}

void ConnectMgrHost::noticeClearingPending(const std::string& text, MessageType type)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                // Here the first of the four flags is true and the rest stay false; the text and
                // type go through as in notice().
                CUserNoticeData data(text, type, true, false, false, false);
                e.notice(data);
                return true;
            });
}

void ConnectMgrHost::notice(MsgWithArg& message, MessageType type)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                // Hands over the address of the caller's message instead of a string, so the
                // message must stay alive until the engine's notice() returns.
                CUserNoticeData data(&message, type, false, false, false, false);
                e.notice(data);
                return true;
            });
}

void ConnectMgrHost::setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                              bool onlyUpdateUI)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                // The engine takes a sixth argument that this interface does not offer; calls made
                // through the host fix it at false.
                e.setState(state, previousState, subState, updateStateMessage, onlyUpdateUI, false);
                return true;
            });
}

VPNState ConnectMgrHost::getCurrentVPNState()
{
    // A refused call reads as UNKNOWN, so a caller must not take that value as proof of what the
    // engine's state is.
    return forward(__func__, UNKNOWN, [](IClientEngine& e) { return e.getCurrentVPNState(); });
}

NETENV_STATE ConnectMgrHost::getCurrentNetEnvState()
{
    // The fallback is the value-initialised enum, meaning the enumerator or value equal to zero.
    return forward(__func__, NETENV_STATE{}, [](IClientEngine& e) { return e.getCurrentNetEnvState(); });
}

// Builds the mode word by asking the engine about one bit at a time. A refused call gives 0, the
// same as an engine with no mode set.
std::uint32_t ConnectMgrHost::getOperatingModes()
{
    // One entry into the engine for the whole word.
    return forward(__func__, std::uint32_t{0},
                   [](IClientEngine& e)
                   {
                       std::uint32_t modes = 0;
                       // Doubling the bit visits each power of two from the first mode to the
                       // last, both included. This relies on the modes being single bits within
                       // that range: a mode added beyond OM_MANAGEMENT_TUNNEL would be left out
                       // until the bound is moved.
                       for (std::uint32_t bit = OM_FIPS; bit <= OM_MANAGEMENT_TUNNEL; bit <<= 1)
                       {
                           // Each mode that is on adds its own bit. If the engine reports just the
                           // modes with values 4 and 16, the word grows from 0 to 4 and then to
                           // 20.
                           modes |= e.isOperatingMode(static_cast<OperatingMode>(bit)) ? bit : 0;
                       }
                       return modes;
                   });
}

void ConnectMgrHost::setOperatingMode(OperatingMode mode)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.setOperatingMode(mode);
                return true;
            });
}

void ConnectMgrHost::unsetOperatingMode(OperatingMode mode)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.unsetOperatingMode(mode);
                return true;
            });
}

bool ConnectMgrHost::isUsingEventModel()
{
    // Falls back to true, unlike most yes-or-no calls here, so a refused caller carries on as
    // under the event model.
    return forward(__func__, true, [](IClientEngine& e) { return e.isUsingEventModel(); });
}

bool ConnectMgrHost::isEventShutdown()
{
    // A refused call reports shutdown. After close() the caller therefore sees an engine that is
    // going away and not one still taking events.
    return forward(__func__, true, [](IClientEngine& e) { return e.isEventShutdown(); });
}

void ConnectMgrHost::setStandaloneConnection(bool standalone)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.setStandaloneConnection(standalone);
                return true;
            });
}

bool ConnectMgrHost::suppressConnectionErrorPopups()
{
    // Refusal means no suppression, so error popups stay on by default.
    return forward(__func__, false, [](IClientEngine& e) { return e.suppressConnectionErrorPopups(); });
}

VPN_TUNNEL_SCOPE ConnectMgrHost::getVpnTunnelScope()
{
    // The user tunnel is the scope assumed when the engine cannot be asked.
    return forward(__func__, VPN_TUNNEL_SCOPE_USER, [](IClientEngine& e) { return e.getVpnTunnelScope(); });
}

ConnectPromptInfo ConnectMgrHost::getConnectPromptInfo()
{
    // A refused call gives a prompt built from an empty string, so the caller still gets a usable
    // object by value and not a null to test for.
    return forward(__func__, ConnectPromptInfo(""), [](IClientEngine& e) { return e.getConnectPromptInfo(); });
}

void ConnectMgrHost::resetConnectPromptPasswordData()
{
    forward(__func__, false,
            [](IClientEngine& e)
            {
                e.resetConnectPromptPasswordData();
                return true;
            });
}

void ConnectMgrHost::linuxCertImportWarnUserResponse(bool accepted)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.linuxCertImportWarnUserResponse(accepted);
                return true;
            });
}

std::string ConnectMgrHost::getCaptivePortalDetectedMsg()
{
    return forward(__func__, std::string(), [](IClientEngine& e) { return e.getCaptivePortalDetectedMsg(); });
}

void ConnectMgrHost::setUserPrompt(ConnectPromptInfo& prompt)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                // The prompt is passed on by reference, so whatever the engine changes in it shows
                // in the caller's object. On refusal it stays as it was.
                e.setUserPrompt(prompt);
                return true;
            });
}

void ConnectMgrHost::sendSSoLogoutPrompt(ConnectPromptInfo& prompt)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.sendSSoLogoutPrompt(prompt);
                return true;
            });
}

void ConnectMgrHost::setPreConnectReminder(const std::string& reminder)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.setPreConnectReminder(reminder);
                return true;
            });
}

void ConnectMgrHost::setBanner(const std::string& banner)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.setBanner(banner);
                return true;
            });
}

bool ConnectMgrHost::isUserResponseSet()
{
    return forward(__func__, false, [](IClientEngine& e) { return e.isUserResponseSet(); });
}

bool ConnectMgrHost::getUserResponse()
{
    // False can be a real no or a refused call, and this method alone cannot tell them apart.
    return forward(__func__, false, [](IClientEngine& e) { return e.getUserResponse(); });
}

void ConnectMgrHost::setCertWarning(const std::string& server, const std::list<std::string>& reasons,
                                    bool importAllowed)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.setCertWarning(server, reasons, importAllowed);
                return true;
            });
}

void ConnectMgrHost::setCertBlocked(const std::string& server)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.setCertBlocked(server);
                return true;
            });
}

bool ConnectMgrHost::getCertImportResponse()
{
    // A refused call counts as no, so an import is not taken as accepted by default.
    return forward(__func__, false, [](IClientEngine& e) { return e.getCertImportResponse(); });
}

void ConnectMgrHost::setLastVpnError(VPNError error)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.setLastVpnError(error);
                return true;
            });
}

std::string ConnectMgrHost::getDefaultHostName()
{
    return forward(__func__, std::string(), [](IClientEngine& e) { return e.getDefaultHostName(); });
}

void ConnectMgrHost::ExitNotice(const std::string& text, int exitCode)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.ExitNotice(text, exitCode);
                return true;
            });
}

void ConnectMgrHost::setWMHint(WMHint hint, WMHintReason reason)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.setWMHint(hint, reason);
                return true;
            });
}

void ConnectMgrHost::setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                // The raw pointer goes through without a null check or a change of ownership.
                e.setProxyAuthPrompts(proxy, text);
                return true;
            });
}

void ConnectMgrHost::refreshOperatingModeForCurrentNetStates()
{
    forward(__func__, false,
            [](IClientEngine& e)
            {
                e.refreshOperatingModeForCurrentNetStates();
                return true;
            });
}

void ConnectMgrHost::insertStateToConnectPrompt(ConnectPromptInfo& prompt)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                // The caller's prompt is filled in place; a refused call leaves it without the
                // state, and no result tells the caller so.
                e.insertStateToConnectPrompt(prompt);
                return true;
            });
}

long ConnectMgrHost::getLastDisconnectTime()
{
    // Zero is also what a refused call returns, so it cannot be told from a stored time of zero.
    return forward(__func__, 0L, [](IClientEngine& e) { return e.getLastDisconnectTime(); });
}

void ConnectMgrHost::resetLastDisconnectTime(long time)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                e.resetLastDisconnectTime(time);
                return true;
            });
}

std::string ConnectMgrHost::getMgmtTunnelHostname()
{
    return forward(__func__, std::string(), [](IClientEngine& e) { return e.getMgmtTunnelHostname(); });
}

void ConnectMgrHost::setDefaultHost(std::string& host)
{
    forward(__func__, false,
            [&](IClientEngine& e)
            {
                // The string is not const, so the engine may rewrite it and the caller would see
                // the new text.
                e.setDefaultHost(host);
                return true;
            });
}

std::vector<std::string> ConnectMgrHost::getAHSHostList()
{
    return forward(__func__, std::vector<std::string>(), [](IClientEngine& e) { return e.getAHSHostList(); });
}

/*
 * Copies the parameters of a connection attempt into the message through one table of setter names
 * and results. Building the table runs the setters; the loop after it looks for the first non-zero
 * status, logs it under the caller's function name and returns it. A value skipped because it is
 * empty counts as 0 and so passes the same check as a successful set. The process id and the
 * desktop come from the running process instead of the parameters.
 */
#include "Api/Engine/StartParamsMessage.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Api/ConnectMgr/StartParams.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/CStartParameters.h"
#include "StatusCodes.h"

// On failure the message is left partly filled, and not just up to the failed attribute: the later
// setters have run too by the time the statuses are checked.
long StartParamsMessage::fill(CStartParameters& message, const StartParams& params, const char* function)
{
    // Enciphered credentials travel with a 16-bit length.
    using EncipheredSetter = long (CStartParameters::*)(unsigned short, const unsigned char*);
    // Taking the setter as a member pointer lets the proxy's user, password and authority share
    // one length check.
    const auto enciphered = [&message](const std::vector<unsigned char>& bytes, EncipheredSetter setter)
    {
        // No bytes means no such credential, which is a success and not an error.
        if (bytes.empty())
        {
            return 0L;
        }
        // The size is tested before the cast: 65535 bytes still fit, while 65536 would turn into a
        // length of 0 and the setter would be told the wrong size.
        return bytes.size() > 0xFFFF ? TLV_ERROR_BAD_PARAMETER
                                     : (message.*setter)(static_cast<unsigned short>(bytes.size()), bytes.data());
    };
    // A record without data adds nothing.
    const auto certificate = [](long status) { return status == CERTIFICATEINFO_ERROR_NO_DATA ? 0L : status; };
    // With the code "tc" the environment is not consulted, even if the variable is set.
    const char* desktop = params.invokedByCode == "tc" ? nullptr : std::getenv("DISPLAY");
    // An unset or empty variable falls back to the literal text "DISPLAY", so the desktop
    // attribute is not empty: a value of ":0" is sent as ":0", while an empty value or the code
    // "tc" sends "DISPLAY". The copy into a string also frees the value from the environment's own
    // storage.
    const std::string display = desktop != nullptr && *desktop != '\0' ? desktop : "DISPLAY";
    // Braced initialisers are evaluated from left to right, so the attributes are set in the order
    // written. Entries without an emptiness test, such as the profile name and the session cookie,
    // go to their setter even when blank, and the setter's status decides. An authentication
    // method of 0 counts as not given.
    const std::pair<const char*, long> steps[] = {
        {"CStartParameters::SetProfileName", message.SetProfileName(params.profileName)},
        {"CStartParameters::SetVpnType", message.SetVpnType(params.vpnType)},
        {"CStartParameters::SetCfgModules", params.modules.empty() ? 0 : message.SetCfgModules(params.modules.c_str())},
        {"CStartParameters::SetCfgServerCertTp",
         params.serverCertHash.empty() ? 0 : message.SetCfgServerCertTp(params.serverCertHash.c_str())},
        {"CStartParameters::SetProxyString",
         params.proxyString.empty() ? 0 : message.SetProxyString(params.proxyString)},
        {"CStartParameters::SetProxyHost", params.proxyHost.empty() ? 0 : message.SetProxyHost(params.proxyHost)},
        {"CStartParameters::SetProxyPort", params.proxyPort.empty() ? 0 : message.SetProxyPort(params.proxyPort)},
        {"CStartParameters::SetProxyRealm", params.proxyRealm.empty() ? 0 : message.SetProxyRealm(params.proxyRealm)},
        {"CStartParameters::SetProxyType", message.SetProxyType(params.proxyType)},
        {"CStartParameters::SetProxyMessage",
         params.proxyMessage.empty() ? 0 : message.SetProxyMessage(params.proxyMessage)},
        {"CStartParameters::SetProxyEnUser", enciphered(params.encryptedProxyUser, &CStartParameters::SetProxyEnUser)},
        {"CStartParameters::SetProxyEnPswd",
         enciphered(params.encryptedProxyPassword, &CStartParameters::SetProxyEnPswd)},
        {"CStartParameters::SetProxyEnAuthority",
         enciphered(params.encryptedProxyAuthority, &CStartParameters::SetProxyEnAuthority)},
        {"CStartParameters::SetSGURL", message.SetSGURL(params.gatewayUrl.c_str())},
        {"CStartParameters::SetPrimarySGIPAddr", message.SetPrimarySGIPAddr(params.primaryAddress.c_str())},
        {"CStartParameters::SetSecondarySGIPAddr", message.SetSecondarySGIPAddr(params.secondaryAddress.c_str())},
        {"CStartParameters::SetSGCookie", message.SetSGCookie(params.sessionCookie.c_str())},
        {"CStartParameters::SetInvokedByCode", message.SetInvokedByCode(params.invokedByCode)},
        {"CStartParameters::SetInitiatorPID", message.SetInitiatorPID(static_cast<int>(getpid()))},
        {"CStartParameters::SetGUIDesktop", message.SetGUIDesktop(display.c_str())},
        {"CStartParameters::SetCertificateInfo", certificate(message.SetCertificateInfo(params.certificateInfo))},
        {"CStartParameters::SetAggAuthCertificateInfo",
         certificate(message.SetAggAuthCertificateInfo(params.aggAuthCertificateInfo))},
        {"CStartParameters::SetSGFriendlyHostName", message.SetSGFriendlyHostName(params.friendlyHostName)},
        {"CStartParameters::SetAuthMethod",
         params.userAuthMethod == 0 ? 0 : message.SetAuthMethod(static_cast<unsigned>(params.userAuthMethod))},
        {"CStartParameters::SetIkeIdentity",
         params.ikeIdentity.empty() ? 0 : message.SetIkeIdentity(params.ikeIdentity)}};
    for (const auto& [name, result] : steps)
    {
        // Later failures are not logged; the first one in table order stands for the whole fill.
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE_AS(function, 'E', name, result, nullptr, nullptr);
            return result;
        }
    }
    return 0;
}

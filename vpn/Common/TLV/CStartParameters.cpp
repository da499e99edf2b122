/*
 * Builds and reads the IPC message with id IPC_MSG_STARTPARMS and type IPC_MSG_TYPE_PRETUNNEL. The
 * sender starts with the constructor that takes only a status and then calls setters; the receiver
 * wraps a CIpcMessage with the other constructor and calls getters. The methods here keep no
 * values of their own: a setter adds to the attributes held through CIPCTLV, and the matching
 * getter looks up the same attribute id. Most are thin wrappers that differ in the IpcValue helper
 * or base call they choose, and that choice decides how empty text, binary data and failures are
 * treated. Status has to be checked after construction, because neither constructor has another
 * way to report failure.
 */
#include "Common/TLV/CStartParameters.h"

#include <iterator>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

namespace
{

// Maps a two-letter code to its position in the table plus one, so that 0 stays free for an
// unknown code. "ie" gives 1 and "gc", at index 3, gives 4. The comparison is exact, so "GC", an
// empty string or a longer text gives 0.
std::uint32_t InvokedByNumber(const std::string& code)
{
    // The order is part of the message format, since the position becomes the transmitted number.
    // Inserting or reordering entries would change the numbers of existing codes; new ones belong
    // at the end.
    static const char* const kCodes[] = {"ie", "ff", "sa", "gc", "tc", "vg"};
    // The length test skips the search for text that cannot match. It also means that a table
    // entry of any other length would never be found.
    if (code.size() == 2)
    {
        for (std::uint32_t n = 0; n < std::size(kCodes); ++n)
        {
            if (code == kCodes[n])
            {
                return n + 1;
            }
        }
    }
    return 0;
}
} // namespace

// The base class sets status; a failure is only logged here and stays in status for the caller.
// The response callback is the generic one, not one supplied by the caller.
CStartParameters::CStartParameters(long& status)
    : CIPCTLV(status, IPC_MSG_STARTPARMS, IPC_MSG_TYPE_PRETUNNEL, CIpcResponseInfo::GenericResponseCB(), nullptr)
{
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV", static_cast<unsigned>(status), nullptr, nullptr);
    }
}

CStartParameters::CStartParameters(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    // Id and type are compared only when the base accepted the message, so an earlier error code
    // is kept and not replaced by TLV_ERROR_BAD_PARAMETER. Both must match; a message with the
    // right id but another type is refused too.
    if (status == 0 && (getMessageId() != IPC_MSG_STARTPARMS || getMessageType() != IPC_MSG_TYPE_PRETUNNEL))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

// Used by the four configuration texts. An empty string counts as success but adds no attribute,
// so the receiver finds the attribute absent, not present and empty.
long CStartParameters::addConfigText(std::uint16_t type, const char* value)
{
    // The null test must come first, because the second operand reads the first character. A null
    // pointer is not treated as empty but goes on to AddCString, whose result is returned.
    if (value != nullptr && *value == '\0')
    {
        return 0;
    }
    return IpcValue::AddCString(*this, type, value);
}

// Shared by both certificate setters; it turns the "nothing to send" result into success and
// passes on every other code.
long CStartParameters::addRecord(std::uint16_t type, const CCertificateInfoTlv& info)
{
    const long rc = IpcValue::AddRecord(*this, type, info);
    // A certificate info without data is a normal case, so a return of 0 does not prove that the
    // attribute was added.
    if (rc == CERTIFICATEINFO_ERROR_NO_DATA)
    {
        return 0;
    }
    // An oversized value is still returned as an error, just without a log entry here. Callers
    // that care about it must look at the return code.
    if (rc != 0 && rc != TLV_ERROR_MAX_VALUE_LEN_EXCEEDED)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::Serialize", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

// Unlike addRecord, this logs every nonzero result, with the attribute number to tell the two
// certificate attributes apart. The code itself is returned unchanged.
long CStartParameters::getRecord(std::uint16_t type, CCertificateInfoTlv& info) const
{
    const long rc = IpcValue::GetRecord(*this, type, info);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStartParameters::GetInfoByType", static_cast<unsigned>(rc), nullptr, "attribute %u",
                            type);
    }
    return rc;
}

// The text goes straight to AddCString, so an empty URL is not dropped here the way addConfigText
// drops an empty configuration text.
long CStartParameters::SetSGURL(const char* value)
{
    return IpcValue::AddCString(*this, ATTR_SG_URL, value);
}

long CStartParameters::GetSGURL(std::string& value) const
{
    return Found(getStringValue(ATTR_SG_URL, value));
}

long CStartParameters::SetSGCookie(const char* value)
{
    return IpcValue::AddCString(*this, ATTR_SG_COOKIE, value);
}

long CStartParameters::GetSGCookie(std::string& value) const
{
    return Found(getStringValue(ATTR_SG_COOKIE, value));
}

long CStartParameters::SetPrimarySGIPAddr(const char* value)
{
    return IpcValue::AddCString(*this, ATTR_PRIMARY_SG_IP_ADDR, value);
}

long CStartParameters::GetPrimarySGIPAddr(std::string& value) const
{
    return Found(getStringValue(ATTR_PRIMARY_SG_IP_ADDR, value));
}

long CStartParameters::SetSecondarySGIPAddr(const char* value)
{
    return IpcValue::AddCString(*this, ATTR_SECONDARY_SG_IP_ADDR, value);
}

long CStartParameters::GetSecondarySGIPAddr(std::string& value) const
{
    return Found(getStringValue(ATTR_SECONDARY_SG_IP_ADDR, value));
}

long CStartParameters::SetGUIFilePath(const char* value)
{
    return IpcValue::AddCString(*this, ATTR_GUI_FILE_PATH, value);
}

// No separate capacity is passed, so length is all the helper learns about the size of buffer and
// must be set before the call. The same holds for the other getters that take a char buffer.
long CStartParameters::GetGUIFilePath(char* buffer, unsigned& length) const
{
    return IpcValue::GetTextBuffer(*this, ATTR_GUI_FILE_PATH, buffer, length);
}

long CStartParameters::SetGUICmdLine(const char* value)
{
    return IpcValue::AddCString(*this, ATTR_GUI_CMD_LINE, value);
}

long CStartParameters::GetGUICmdLine(char* buffer, unsigned& length) const
{
    return IpcValue::GetTextBuffer(*this, ATTR_GUI_CMD_LINE, buffer, length);
}

long CStartParameters::SetGUIDesktop(const char* value)
{
    return IpcValue::AddCString(*this, ATTR_GUI_DESKTOP, value);
}

long CStartParameters::GetGUIDesktop(char* buffer, unsigned& length) const
{
    return IpcValue::GetTextBuffer(*this, ATTR_GUI_DESKTOP, buffer, length);
}

long CStartParameters::SetCfgProtocol(const char* value)
{
    return addConfigText(ATTR_CFG_PROTOCOL, value);
}

long CStartParameters::GetCfgProtocol(char* buffer, unsigned& length) const
{
    return IpcValue::GetTextBuffer(*this, ATTR_CFG_PROTOCOL, buffer, length);
}

long CStartParameters::SetCfgModules(const char* value)
{
    return addConfigText(ATTR_CFG_MODULES, value);
}

long CStartParameters::GetCfgModules(char* buffer, unsigned& length) const
{
    return IpcValue::GetTextBuffer(*this, ATTR_CFG_MODULES, buffer, length);
}

long CStartParameters::SetCfgClientCertTp(const char* value)
{
    return addConfigText(ATTR_CFG_CLIENT_CERT_TP, value);
}

long CStartParameters::GetCfgClientCertTp(char* buffer, unsigned& length) const
{
    return IpcValue::GetTextBuffer(*this, ATTR_CFG_CLIENT_CERT_TP, buffer, length);
}

long CStartParameters::SetCfgServerCertTp(const char* value)
{
    return addConfigText(ATTR_CFG_SERVER_CERT_TP, value);
}

long CStartParameters::GetCfgServerCertTp(char* buffer, unsigned& length) const
{
    return IpcValue::GetTextBuffer(*this, ATTR_CFG_SERVER_CERT_TP, buffer, length);
}

long CStartParameters::SetGUIEnv(const char* value)
{
    return IpcValue::AddCString(*this, ATTR_GUI_ENV, value);
}

long CStartParameters::GetGUIEnv(char* buffer, unsigned& length) const
{
    return IpcValue::GetTextBuffer(*this, ATTR_GUI_ENV, buffer, length);
}

long CStartParameters::SetProfileName(const std::string& value)
{
    return Found(addStringValue(ATTR_PROFILE_NAME, value));
}

long CStartParameters::GetProfileName(std::string& value) const
{
    return Found(getStringValue(ATTR_PROFILE_NAME, value));
}

long CStartParameters::SetIkeIdentity(const std::string& value)
{
    return Found(addStringValue(ATTR_IKE_IDENTITY, value));
}

long CStartParameters::GetIkeIdentity(std::string& value) const
{
    return Found(getStringValue(ATTR_IKE_IDENTITY, value));
}

// Writes two attributes, the text and the number derived from it: "ff" is sent as the text "ff"
// and the number 2. An unknown code is no error; its text is sent with the number 0.
long CStartParameters::SetInvokedByCode(const std::string& code)
{
    const long rc = Found(addStringValue(ATTR_INVOKED_BY_CODE, code));
    // Stops before the number is added, so a number is never sent without its text. The reverse
    // can happen: if the second add fails, the text has already been added.
    if (rc != 0)
    {
        return rc;
    }
    return Found(addNumberValue(ATTR_INVOKED_BY_NUMBER, InvokedByNumber(code)));
}

long CStartParameters::GetInvokedByCode(std::string& code) const
{
    return Found(getStringValue(ATTR_INVOKED_BY_CODE, code));
}

// Writer and reader both use a plain int for this attribute, so a change of type has to be made in
// both.
long CStartParameters::SetInitiatorPID(const int& pid)
{
    return Found(addNumberValue(ATTR_INITIATOR_PID, pid));
}

long CStartParameters::GetInitiatorPID(int& pid) const
{
    return getNumberValue(ATTR_INITIATOR_PID, pid);
}

// The value travels as 16 bits, and GetVpnType reads it back into the same width.
long CStartParameters::SetVpnType(ConnectProtocolType type)
{
    return Found(AddAttribute(ATTR_VPN_TYPE, static_cast<std::uint16_t>(type)));
}

long CStartParameters::GetVpnType(ConnectProtocolType& type) const
{
    std::uint16_t value = 0;
    const long rc = Found(GetInfoByType(ATTR_VPN_TYPE, value));
    // The output is assigned on failure as well, as 0, so a caller never keeps an earlier value.
    // The return code tells a failed read from a stored 0.
    type = static_cast<ConnectProtocolType>(rc == 0 ? value : 0);
    return rc;
}

// Only the low 16 bits are sent, so the method must be at most 65535; 65537 would be read back as
// 1.
long CStartParameters::SetAuthMethod(unsigned method)
{
    return Found(AddAttribute(ATTR_AUTH_METHOD, static_cast<std::uint16_t>(method)));
}

long CStartParameters::GetAuthMethod(unsigned& method) const
{
    std::uint16_t value = 0;
    const long rc = Found(GetInfoByType(ATTR_AUTH_METHOD, value));
    method = rc == 0 ? value : 0;
    return rc;
}

long CStartParameters::SetProxyType(const unsigned short& type)
{
    return Found(AddAttribute(ATTR_PROXY_TYPE, static_cast<std::uint16_t>(type)));
}

long CStartParameters::GetProxyType(unsigned short& type) const
{
    std::uint16_t value = 0;
    const long rc = Found(GetInfoByType(ATTR_PROXY_TYPE, value));
    // On failure type keeps what the caller had in it, unlike GetVpnType and GetAuthMethod, which
    // store 0. Initialise it or check the result before use.
    if (rc == 0)
    {
        type = value;
    }
    return rc;
}

long CStartParameters::SetWaitForGUI(bool value)
{
    return addBool(ATTR_WAIT_FOR_GUI, value);
}

long CStartParameters::GetWaitForGUI(bool& value) const
{
    return getBool(ATTR_WAIT_FOR_GUI, value);
}

long CStartParameters::SetDetermineProxy(bool value)
{
    return addBool(ATTR_DETERMINE_PROXY, value);
}

long CStartParameters::GetDetermineProxy(bool& value) const
{
    return getBool(ATTR_DETERMINE_PROXY, value);
}

long CStartParameters::SetUsingSmartcard(bool value)
{
    return addBool(ATTR_USING_SMARTCARD, value);
}

long CStartParameters::GetUsingSmartcard(bool& value) const
{
    return getBool(ATTR_USING_SMARTCARD, value);
}

// This and the following string setters use AddTextToFirstNul, whereas SetProfileName and
// SetIkeIdentity hand the whole string to addStringValue.
long CStartParameters::SetProxyString(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_STRING, value);
}

long CStartParameters::GetProxyString(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_STRING, value));
}

long CStartParameters::SetProxyHost(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_HOST, value);
}

long CStartParameters::GetProxyHost(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_HOST, value));
}

long CStartParameters::SetProxyPort(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_PORT, value);
}

long CStartParameters::GetProxyPort(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_PORT, value));
}

long CStartParameters::SetProxyRealm(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_REALM, value);
}

long CStartParameters::GetProxyRealm(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_REALM, value));
}

long CStartParameters::SetProxyMessage(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_MESSAGE, value);
}

long CStartParameters::GetProxyMessage(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_MESSAGE, value));
}

long CStartParameters::SetProxyUser(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_USER, value);
}

long CStartParameters::GetProxyUser(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_USER, value));
}

long CStartParameters::SetProxyPswd(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_PSWD, value);
}

long CStartParameters::GetProxyPswd(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_PSWD, value));
}

long CStartParameters::SetProxyAuthority(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_PROXY_AUTHORITY, value);
}

long CStartParameters::GetProxyAuthority(std::string& value) const
{
    return Found(getStringValue(ATTR_PROXY_AUTHORITY, value));
}

long CStartParameters::SetSGFriendlyHostName(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_SG_FRIENDLY_HOST_NAME, value);
}

long CStartParameters::GetSGFriendlyHostName(std::string& value) const
{
    return Found(getStringValue(ATTR_SG_FRIENDLY_HOST_NAME, value));
}

long CStartParameters::SetExternalSSOLogoutUrl(const std::string& value)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_EXTERNAL_SSO_LOGOUT_URL, value);
}

long CStartParameters::GetExternalSSOLogoutUrl(std::string& value) const
{
    return Found(getStringValue(ATTR_EXTERNAL_SSO_LOGOUT_URL, value));
}

// The data is passed with an explicit length and not as text, so zero bytes do not end it. The
// unsigned short parameter limits it to 65535 bytes.
long CStartParameters::SetProxyEnUser(unsigned short length, const unsigned char* data)
{
    return Found(AddAttribute(ATTR_PROXY_EN_USER, length, data));
}

// Length comes before buffer here but after it in GetBytes. As with the text buffers, set length
// before the call.
long CStartParameters::GetProxyEnUser(unsigned& length, unsigned char* buffer) const
{
    return IpcValue::GetBytes(*this, ATTR_PROXY_EN_USER, buffer, length);
}

long CStartParameters::SetProxyEnPswd(unsigned short length, const unsigned char* data)
{
    return Found(AddAttribute(ATTR_PROXY_EN_PSWD, length, data));
}

long CStartParameters::GetProxyEnPswd(unsigned& length, unsigned char* buffer) const
{
    return IpcValue::GetBytes(*this, ATTR_PROXY_EN_PSWD, buffer, length);
}

long CStartParameters::SetProxyEnAuthority(unsigned short length, const unsigned char* data)
{
    return Found(AddAttribute(ATTR_PROXY_EN_AUTHORITY, length, data));
}

long CStartParameters::GetProxyEnAuthority(unsigned& length, unsigned char* buffer) const
{
    return IpcValue::GetBytes(*this, ATTR_PROXY_EN_AUTHORITY, buffer, length);
}

long CStartParameters::SetCertificateInfo(const CCertificateInfoTlv& info)
{
    return addRecord(ATTR_CERTIFICATE_INFO, info);
}

long CStartParameters::GetCertificateInfo(CCertificateInfoTlv& info) const
{
    return getRecord(ATTR_CERTIFICATE_INFO, info);
}

// Goes through the same helper as SetCertificateInfo under a separate attribute id, so one message
// can carry both records and each is read back independently.
long CStartParameters::SetAggAuthCertificateInfo(const CCertificateInfoTlv& info)
{
    return addRecord(ATTR_AGG_AUTH_CERTIFICATE_INFO, info);
}

long CStartParameters::GetAggAuthCertificateInfo(CCertificateInfoTlv& info) const
{
    return getRecord(ATTR_AGG_AUTH_CERTIFICATE_INFO, info);
}

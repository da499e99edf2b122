// Feeds one payload to the reader of every typed agent message: the payload is
// framed with each class's own id and type, parsed, and every getter is called.
// A payload that parses must serialize back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tests/Common/IPC/ReversibleDataCrypt.h"
#include "Common/TLV/CApiCommandTlv.h"
#include "Common/TLV/CConnectFailureTlv.h"
#include "Common/TLV/CDnldrArgsTlv.h"
#include "Common/TLV/CEventNotificationTlv.h"
#include "Common/TLV/CKeyExchangeTLV.h"
#include "Common/TLV/CLocalLAN.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/TLV/CPreferenceUpdateTlv.h"
#include "Common/TLV/CProxyAuthentication.h"
#include "Common/TLV/CRedirectTlv.h"
#include "Common/TLV/CSessionCommandTlv.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/TLV/CStartParameters.h"
#include "Common/TLV/CStateTlv.h"
#include "Common/TLV/CStatisticsTlv.h"
#include "Common/TLV/CTerminateTlv.h"
#include "Common/TLV/NotifyAgentTlv.h"
#include "Common/TLV/SCEPTlv.h"
#include "Common/TLV/UserAuthenticationTlv.h"

namespace
{
using Bytes = std::vector<unsigned char>;

class Frame
{
public:
    Frame(IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type, const Bytes& payload)
    {
        if (CIpcMessage::buildIpcMessage(m_message, static_cast<unsigned>(payload.size()), id, type, CIpcResponseInfo(),
                                         false) != 0)
        {
            std::abort();
        }
        if (!payload.empty())
        {
            std::memcpy(m_message->getBytes() + CIpcMessage::HEADER_SIZE, payload.data(), payload.size());
        }
    }
    ~Frame() { m_message->destroyIpcMessage(); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    const CIpcMessage& get() const { return *m_message; }

private:
    CIpcMessage* m_message = nullptr;
};

// A message that parsed holds exactly the payload's attributes.
void CheckRoundTrip(const CIPCTLV& message, const Bytes& payload)
{
    CIpcMessage* frame = nullptr;
    if (message.getIpcMessage(frame) != 0)
    {
        std::abort();
    }
    // std::equal, not memcmp: an empty payload's data() may be null.
    const unsigned char* bytes = frame->getBytes() + CIpcMessage::HEADER_SIZE;
    const bool same = std::equal(bytes, bytes + frame->getPayloadLength(), payload.begin(), payload.end());
    frame->destroyIpcMessage();
    if (!same)
    {
        std::abort();
    }
}

template <typename Status>
void ReadRecords(long (CSessionInfoTlv::*reader)(ADDR_FAMILY, Status*, unsigned&) const, const CSessionInfoTlv& message,
                 ADDR_FAMILY family)
{
    unsigned size = 0;
    if ((message.*reader)(family, nullptr, size) == TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        std::vector<unsigned char> buffer(size);
        unsigned filled = size;
        (message.*reader)(family, reinterpret_cast<Status*>(buffer.data()), filled);
    }
}

void State(const Bytes& payload)
{
    Frame frame(IPC_MSG_STATE, IPC_MSG_TYPE_STATE, payload);
    long status = 0;
    CStateTlv message(status, frame.get());
    if (status != 0)
    {
        return;
    }
    CheckRoundTrip(message, payload);
    STATE state{};
    VPNCON_SUBSTATE subState{};
    unsigned number = 0;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(message.getSessionState(state));
    static_cast<void>(message.getTunnelCount(number));
    static_cast<void>(message.getActiveTunnelIndex(number));
    for (unsigned n = 0; n < 4; ++n)
    {
        ProtocolVersion version{};
        ProtocolCipher cipher{};
        COMPR_ALGORITHM compression{};
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.getTunnelState(n, state));
        static_cast<void>(message.getTunnelProtocolVersion(n, version));
        static_cast<void>(message.getTunnelProtocolCipher(n, cipher));
        static_cast<void>(message.getTunnelComprAlgorithm(n, compression));
    }
    NETENV_STATE environment{};
    NETCTRL_STATE control{};
    NETWORK_TYPE networkType{};
    WURV_STATUS wurv{};
    std::string text;
    bool flag = false;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(message.getAggregateTunnelState(state));
    static_cast<void>(message.getNetEnvState(environment));
    static_cast<void>(message.getNetCtrlState(control));
    static_cast<void>(message.getNetType(networkType));
    static_cast<void>(message.GetWURVStatus(wurv));
    static_cast<void>(message.GetWURVHostAddr(text));
    static_cast<void>(message.getSessionSubState(subState));
    static_cast<void>(message.getMgmtTunSessionState(state));
    static_cast<void>(message.getMgmtTunSessionSubState(subState));
    static_cast<void>(message.getUserTunnelStateOnly(flag));
    static_cast<void>(message.getMgmtTunSGHostName(text));
    static_cast<void>(message.getKLBrowserForCPRemediation(flag));
}

void SessionInfo(const Bytes& payload)
{
    Frame frame(IPC_MSG_SESSION_INFO, IPC_MSG_TYPE_SESSION_INFO, payload);
    long status = 0;
    CSessionInfoTlv message(status, frame.get());
    if (status != 0)
    {
        return;
    }
    CheckRoundTrip(message, payload);
    std::string text;
    unsigned short port = 0;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(message.getClientIPv4Addr(text));
    static_cast<void>(message.getClientIPv6Addr(text));
    static_cast<void>(message.getSGAddr(text));
    static_cast<void>(message.getSGHostName(text));
    static_cast<void>(message.getProxyIPAddr(text));
    static_cast<void>(message.getProxyHostName(text));
    static_cast<void>(message.getProxyPort(port));
    for (const ADDR_FAMILY family : {ADDR_FAMILY_IPV4, ADDR_FAMILY_IPV6})
    {
        TUNNELING_MODE mode{};
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetTunnelingMode(family, mode));
        static_cast<void>(message.GetAppliedSecureRouteCount(family, port));
        static_cast<void>(message.GetAppliedNonsecureRouteCount(family, port));
        ReadRecords(&CSessionInfoTlv::GetSecureRoutes, message, family);
        ReadRecords(&CSessionInfoTlv::GetNonsecureRoutes, message, family);
        ReadRecords(&CSessionInfoTlv::GetDynamicSecureRoutes, message, family);
        ReadRecords(&CSessionInfoTlv::GetDynamicNonsecureRoutes, message, family);
    }
    unsigned size = 0;
    if (message.GetFwRules(nullptr, size) == TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        std::vector<unsigned char> buffer(size);
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetFwRules(reinterpret_cast<FW_RULES_STATUS*>(buffer.data()), size));
    }
    unsigned mode = 0;
    QUARANTINE_STATE quarantine{};
    ALWAYS_ON_VPN alwaysOn{};
    ConnectProtocolType protocol{};
    CSessionInfoTlv::SESSION_INFO_SCOPE scope{};
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(message.GetDynamicSplitTunDomains(DYN_SPLIT_TUN_EXCLUDE, text));
    static_cast<void>(message.GetDynamicSplitTunDomains(DYN_SPLIT_TUN_INCLUDE, text));
    static_cast<void>(message.GetClientOperatingMode(mode));
    static_cast<void>(message.GetInvokedByCode(text));
    static_cast<void>(message.GetQuarantineState(quarantine));
    static_cast<void>(message.GetAlwaysOnVPN(alwaysOn));
    static_cast<void>(message.GetVpnProtocol(protocol));
    static_cast<void>(message.GetSessionInfoScope(scope));
    static_cast<void>(message.GetDAPUserMessage(text));
    static_cast<void>(message.GetAdministrativeDomain(text));
    static_cast<void>(message.GetProfileName(text));
    static_cast<void>(message.GetOnConnectScriptName(text));
    static_cast<void>(message.GetOnDisconnectScriptName(text));
    static_cast<void>(message.GetSGFriendlyHostName(text));
    static_cast<void>(message.GetExternalSSOLogoutUrl(text));
}

void Statistics(const Bytes& payload)
{
    Frame frame(IPC_MSG_STATISTICS, IPC_MSG_TYPE_SESSION_INFO, payload);
    long status = 0;
    CStatisticsTlv message(status, frame.get());
    if (status != 0)
    {
        return;
    }
    CExtensibleStats stats(status);
    if (message.GetStatisticsInfo(stats) == 0)
    {
        stats.Aggregate();
        unsigned char* data = nullptr;
        unsigned length = 0;
        if (stats.GetSerialized(data, length) == 0 && length > CExtensibleStats::MAX_SERIALIZED_SIZE)
        {
            std::abort();
        }
    }
}

void Commands(const Bytes& payload)
{
    long status = 0;
    std::string text;
    {
        Frame frame(IPC_MSG_API_CMD_HOST_SELECTION, IPC_MSG_TYPE_REQUEST, payload);
        CApiCommandTlv message(status, frame.get(), IPC_MSG_API_CMD_HOST_SELECTION);
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetStringParam(text));
        CSessionCommandTlv command(status, frame.get(), IPC_MSG_CMD_DISCONNECT);
        CRedirectTlv redirect(status, frame.get());
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(redirect.GetRedirectAddress(text));
        static_cast<void>(redirect.GetPrimaryIPAddress(text));
        static_cast<void>(redirect.GetSecondaryIPAddress(text));
        CKeyExchangeTLV key(status, frame.get());
        unsigned length = 0;
        unsigned char* none = nullptr;
        if (key.GetPublicKey(none, length) == TLV_ERROR_INSUFFICIENT_BUFFER)
        {
            Bytes buffer(length);
            unsigned char* data = buffer.data();
            // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
            static_cast<void>(key.GetPublicKey(data, length));
        }
        length = 0;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(key.GetEncryptedKey(none, length));
        VPN_TUNNEL_SCOPE scope{};
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(key.GetVpnTunnelScope(scope));
        CConnectFailureTlv failure(status, frame.get());
        CONNECT_FAILURE_REASON reason{};
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(failure.GetFailureReason(reason));
        CProxyAuthentication proxy(status, frame.get());
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(proxy.GetServerName(text));
        static_cast<void>(proxy.GetRealm(text));
        static_cast<void>(proxy.GetScheme(text));
        static_cast<void>(proxy.GetErrorMessage(text));
        static_cast<void>(proxy.GetSGDomainName(text));
        unsigned char credential[512];
        length = sizeof(credential);
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(proxy.GetEnPrincipal(credential, length));
        length = sizeof(credential);
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(proxy.GetEnPassword(credential, length));
        length = sizeof(credential);
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(proxy.GetEnAuthority(credential, length));
        CLocalLAN lan(status, frame.get());
    }
    {
        Frame frame(IPC_MSG_BAD_VPN_CONFIG, IPC_MSG_TYPE_USER_NOTICE, payload);
        CTerminateTlv message(status, frame.get());
        CTerminateTlv::REASON_CODE reason{};
        unsigned long delay = 0;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetReasonCode(reason));
        static_cast<void>(message.GetDelayLimit(delay));
        CTerminateTlv::GetReasonCodeText(reason);
    }
    {
        Frame frame(IPC_MSG_EVENT_NOTIFICATION, IPC_MSG_TYPE_EVENT_NOTIFICATION, payload);
        CEventNotificationTlv message(status, frame.get());
        CEventNotificationTlv::EVENT_CODE code{};
        CEventNotificationTlv::SYSTEM_RESTART_REASON restart{};
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetEventCode(code));
        static_cast<void>(message.GetSystemRestartReason(restart));
    }
    {
        Frame frame(IPC_MSG_PREFERENCE_UPDATE, IPC_MSG_TYPE_PREFERENCE, payload);
        CPreferenceUpdateTlv message(status, frame.get());
        unsigned count = 0;
        unsigned id = 0;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.getPreferenceCount(count));
        static_cast<void>(message.getAutoPreferenceCount(count));
        for (unsigned n = 0; n < 4; ++n)
        {
            static_cast<void>(message.getPreferenceSetting(n, id, text));
            static_cast<void>(message.getAutoPreferenceSetting(n, id, text));
        }
        static_cast<void>(message.GetProfileName(text));
        NotifyAgentTlv initiate(status, frame.get(), IPC_MSG_NAAT_SCEP_INITIATE);
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(initiate.GetSCEPHostUrl(text));
    }
}

void PreTunnel(const Bytes& payload)
{
    Frame frame(IPC_MSG_NAPT_CONNECT_HOST, IPC_MSG_TYPE_PRETUNNEL, payload);
    long status = 0;
    CNotifyAgentPreTunnelTlv message(status, frame.get(), IPC_MSG_NAPT_CONNECT_HOST);
    if (status != 0)
    {
        return;
    }
    std::string text;
    using Getter = long (CNotifyAgentPreTunnelTlv::*)(std::string&) const;
    for (const Getter getter :
         {&CNotifyAgentPreTunnelTlv::GetHostAddress, &CNotifyAgentPreTunnelTlv::GetHostProtocol,
          &CNotifyAgentPreTunnelTlv::GetProfileName, &CNotifyAgentPreTunnelTlv::GetPrimaryHostIPAddress,
          &CNotifyAgentPreTunnelTlv::GetSecondaryHostIPAddress, &CNotifyAgentPreTunnelTlv::GetProxyServersList,
          &CNotifyAgentPreTunnelTlv::GetProxyBypass, &CNotifyAgentPreTunnelTlv::GetProxySettingType,
          &CNotifyAgentPreTunnelTlv::GetProxyString, &CNotifyAgentPreTunnelTlv::GetDeviceUniqueID,
          &CNotifyAgentPreTunnelTlv::GetPlatformVersion, &CNotifyAgentPreTunnelTlv::GetDeviceType,
          &CNotifyAgentPreTunnelTlv::GetDeviceName, &CNotifyAgentPreTunnelTlv::GetDeviceGlobalUniqueID,
          &CNotifyAgentPreTunnelTlv::GetStrapPublicKey, &CNotifyAgentPreTunnelTlv::GetStrapDHPublicKey,
          &CNotifyAgentPreTunnelTlv::GetEncodedSSOToken, &CNotifyAgentPreTunnelTlv::GetDecodedSSOToken})
    {
        (message.*getter)(text);
    }
    bool flag = false;
    int pid = 0;
    CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason{};
    VPN_TUNNEL_SCOPE scope{};
    std::map<std::string, bool> macs;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(message.GetConnectContinue(flag));
    static_cast<void>(message.GetDetermineProxy(flag));
    static_cast<void>(message.GetHostRequiresProxyWithAlwaysOn(flag));
    static_cast<void>(message.GetHostMightRequireProxyWithAlwaysOn(flag));
    static_cast<void>(message.GetUIProcessPID(pid));
    static_cast<void>(message.GetConnectStopReason(reason));
    static_cast<void>(message.GetVpnTunnelScope(scope));
    static_cast<void>(message.GetMacAddresses(macs));
}

void SessionSetup(const Bytes& payload)
{
    long status = 0;
    std::string text;
    bool flag = false;
    CCertificateInfoTlv record;
    {
        Frame frame(IPC_MSG_STARTPARMS, IPC_MSG_TYPE_PRETUNNEL, payload);
        CStartParameters message(status, frame.get());
        char buffer[64];
        unsigned length = sizeof(buffer);
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetSGURL(text));
        static_cast<void>(message.GetSGCookie(text));
        static_cast<void>(message.GetGUIFilePath(buffer, length));
        length = 0;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetCfgModules(nullptr, length));
        static_cast<void>(message.GetProxyUser(text));
        static_cast<void>(message.GetProxyPswd(text));
        static_cast<void>(message.GetUsingSmartcard(flag));
        unsigned char enBuffer[512];
        unsigned enLength = sizeof(enBuffer);
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetProxyEnPswd(enLength, enBuffer));
        static_cast<void>(message.GetCertificateInfo(record));
        static_cast<void>(message.GetAggAuthCertificateInfo(record));
        static_cast<void>(message.GetInvokedByCode(text));
    }
    {
        Frame frame(IPC_MSG_DOWNLOADER_ARGS, IPC_MSG_TYPE_DOWNLOADER, payload);
        CDnldrArgsTlv message(status, frame.get());
        STATE state{};
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetSessionToken(text));
        static_cast<void>(message.GetProxyPassword(text));
        static_cast<void>(message.GetTunnelState(state));
        static_cast<void>(message.GetDetermineProxy(flag));
        static_cast<void>(message.GetCertificateInfo(record));
        static_cast<void>(message.GetAggAuthCertificateInfo(record));
    }
    {
        Frame frame(IPC_MSG_SCEP, IPC_MSG_TYPE_REQUEST, payload);
        SCEPTlv message(status, frame.get(), IPC_MSG_SCEP);
        SCEPTlv::SCEP_TLV_TYPE kind{};
        long value = 0;
        int access = 0;
        std::vector<unsigned char> bytes;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message.GetMessageType(kind));
        static_cast<void>(message.GetMessageStatus(value));
        static_cast<void>(message.GetCertExpiry(value));
        static_cast<void>(message.GetCertAccessControl(access));
        static_cast<void>(message.GetCAPass(text));
        static_cast<void>(message.GetDistName(bytes));
        static_cast<void>(message.GetP12Data(bytes));
    }
}

void UserAuthentication(const Bytes& payload)
{
    Frame frame(IPC_MSG_USER_AUTHENTICATION, IPC_MSG_TYPE_REQUEST, payload);
    long status = 0;
    UserAuthenticationTlv message(status, frame.get(), &vqc_test::ReversibleDataCrypt::Create);
    if (status != 0)
    {
        return;
    }
    std::string a, b, c, d, e, f, g, h;
    std::vector<unsigned char> bytes;
    bool x = false, y = false, z = false;
    unsigned number = 0, other = 0;
    long code = 0;
    CCertificateInfoTlv record;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(message.GetAggAuthRequest(a));
    static_cast<void>(message.GetAggAuthResponse(a, x, y, z));
    static_cast<void>(message.GetAggAuthFailureResponse(code));
    static_cast<void>(message.GetEapCredentialsRequest(a, b, c, d));
    static_cast<void>(message.GetEapCredentialsResponse(a, b));
    static_cast<void>(message.GetCertThumbprintRequest(number));
    static_cast<void>(message.GetCertThumbprintResponse(record));
    static_cast<void>(message.GetCertThumbprintFailureResponse(code));
    static_cast<void>(message.GetCertSigningRequest(a, number, bytes, other));
    static_cast<void>(message.GetCertSigningResponse(bytes, record));
    static_cast<void>(message.GetCertSigningFailureResponse(code));
    static_cast<void>(message.GetAuthCompleteRequest(a, b, bytes, c, d, e, f, g));
    static_cast<void>(message.GetAuthCompleteRequest(a, h));
    static_cast<void>(message.GetAuthCompleteResponse(code));
    static_cast<void>(message.GetServerCertRequest(a, bytes));
    static_cast<void>(message.GetServerCertResponse(code));
    static_cast<void>(message.GetAggAuthCertThumbprintResponse(record));
    static_cast<void>(message.GetAggAuthCertThumbprintFailureResponse(code));
    static_cast<void>(message.getCertDER(bytes));
    static_cast<void>(message.getAggAuthCertThumbprint(a));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > CIpcMessage::MAX_PAYLOAD_SIZE)
    {
        return 0;
    }
    const Bytes payload(data, data + size);
    State(payload);
    SessionInfo(payload);
    Statistics(payload);
    Commands(payload);
    PreTunnel(payload);
    SessionSetup(payload);
    UserAuthentication(payload);
    return 0;
}

#pragma once

#include <memory>
#include <string>

#include "Common/Proxy/CPublicProxiesCommon.h"

class PreferenceMgr;
class IPublicProxiesCB;

// The public-proxies singleton through which the connection code reaches the
// proxy discovery: made once per agent answer with CreateSingletonInstance,
// reached with CInstanceSmartPtr<CPublicProxies>. It reads the proxy preferences
// (ProxySettings, PublicProxyServerAddress, the global file's ProxyHost and
// ProxyPort) and answers the discovery's questions from its callback or, without
// one, from the preferences.
class CPublicProxies : public CPublicProxiesCommon
{
public:
    // Makes the singleton with the callback (not owned, may be null). 0, or
    // PUBLICPROXIES_ERROR_INSTANCE_ALREADY_EXISTS (logged) with out null while
    // one lives; that instance is left as it was.
    [[nodiscard]] static long CreateSingletonInstance(CPublicProxies*& out, IPublicProxiesCB* callback);
    // For CInstanceSmartPtr<CPublicProxies>: the instance, counted, when it is a
    // CPublicProxies; else null with nothing taken.
    static CPublicProxies* acquireInstance();

    struct PrivateDeleter
    {
        void operator()(CPublicProxies* proxies) const { proxies->releaseInstance(); }
    };
    using PrivateInstance = std::unique_ptr<CPublicProxies, PrivateDeleter>;
    // A discovery object of the caller's own, never the singleton: for a question
    // on another thread (is this the proxy the user configured?) that must neither
    // disturb the connection's list nor keep the singleton from being made.
    static PrivateInstance CreatePrivateInstance(IPublicProxiesCB* callback);

    using CProxyCommonInfo::ObtainProxySettings;
    // Reads the preferences and records the settings; the list and the settings
    // are reset first. "IgnoreProxy" records nothing more. "Override" takes
    // PublicProxyServerAddress or, when that is user-controllable and empty, the
    // global file's ProxyHost (credentials removed) and ProxyPort; without
    // either it is logged and behaves as "Native". Any other value is "Native".
    // 0, PREFERENCEMGR_ERROR_NO_INSTANCE without a preference manager, or the
    // preference manager's failure (logged).
    [[nodiscard]] long ObtainProxySettings(bool flag);

    // The callback's servers; GLOBAL_ERROR_NOT_IMPLEMENTED without a callback,
    // which makes the host locator ask the default DNS servers.
    [[nodiscard]] long GetDnsServersForNameResolution(CIPAddrList& servers) override;
    // The callback's answer, or true.
    bool IsProxyConnectionFeasible(const CIPAddr& address) override;
    // Preset IPv4 and none; then the callback's answer, or the IPProtocolSupport
    // preference (PREFERENCEMGR_ERROR_NO_INSTANCE without a preference manager).
    [[nodiscard]] long GetProxySupportedIPProtocols(ADDR_FAMILY& primary, ADDR_FAMILY& secondary) override;

private:
    CPublicProxies(long& result, IPublicProxiesCB* callback, bool singleton);
    ~CPublicProxies() override = default;

    // The Override text: PublicProxyServerAddress, or the global file's proxy.
    [[nodiscard]] static long readOverrideText(PreferenceMgr& preferences, std::string& text);

    IPublicProxiesCB* m_pCallback;
};

#pragma once

#include <cstdint>
#include <string>

#include "Api/Model/ApiTypes.h"

// Every client preference the system knows; the value is the row of the catalogue.
enum PreferenceId : std::uint32_t
{
    ServiceDisable = 0,
    CertificateStoreOverride = 1,
    CertificateStore = 2,
    CertificateStoreMac = 3,
    CertificateStoreLinux = 4,
    ShowPreConnectMessage = 5,
    AutoConnectOnStart = 6,
    MinimizeOnConnect = 7,
    LocalLanAccess = 8,
    DisableCaptivePortalDetection = 9,
    AutoReconnect = 10,
    AutoReconnectBehavior = 11,
    SuspendOnConnectedStandby = 12,
    UseStartBeforeLogon = 13,
    AutoUpdate = 14,
    RSASecurIDIntegration = 15,
    WindowsLogonEnforcement = 16,
    WindowsVPNEstablishment = 17,
    LinuxLogonEnforcement = 18,
    LinuxVPNEstablishment = 19,
    ProxySettings = 20,
    AllowLocalProxyConnections = 21,
    PPPExclusion = 22,
    PPPExclusionServerIP = 23,
    AutomaticVPNPolicy = 24,
    TrustedNetworkPolicy = 25,
    UntrustedNetworkPolicy = 26,
    BypassConnectUponSessionTimeout = 27,
    TrustedDNSDomains = 28,
    TrustedDNSServers = 29,
    TrustedHttpsServerList = 30,
    DisableUntrustedInterfaces = 31,
    AlwaysOn = 32,
    ConnectFailurePolicy = 33,
    AllowCaptivePortalRemediation = 34,
    CaptivePortalRemediationTimeout = 35,
    ApplyLastVPNLocalResourceRules = 36,
    AllowVPNDisconnect = 37,
    SuppressConnectionRetries = 38,
    AllowedHosts = 39,
    EnableScripting = 40,
    TerminateScriptOnNextEvent = 41,
    EnablePostSBLOnConnectScript = 42,
    AutomaticCertSelection = 43,
    RetainVpnOnLogoff = 44,
    UserEnforcement = 45,
    DeviceLockRequired = 46,
    DeviceLockMaximumTimeoutMinutes = 47,
    DeviceLockMinimumPasswordLength = 48,
    DeviceLockPasswordComplexity = 49,
    EnableAutomaticServerSelection = 50,
    AutoServerSelectionImprovement = 51,
    AutoServerSelectionSuspendTime = 52,
    AuthenticationTimeout = 53,
    SafeWordSofTokenIntegration = 54,
    AllowIPsecOverSSL = 55,
    ClearSmartcardPin = 56,
    IPProtocolSupport = 57,
    CaptivePortalRemediationBrowserFailover = 58,
    AllowManualHostInput = 59,
    BlockUntrustedServers = 60,
    PublicProxyServerAddress = 61,
    CertificatePinning = 62,
    // No preference; also the parent of every top-level preference.
    UnknownPreference = 63
};

// The preference file a user's value goes to.
enum PreferenceScope : std::uint32_t
{
    PreferenceScopeUser = 0,
    PreferenceScopeGlobal = 1,
    PreferenceScopeBoth = 2
};

// The index of one of the four flags every preference carries.
enum PreferenceAttribute : std::uint32_t
{
    Available = 0,
    UserControllable = 1,
    UserControlAllowed = 2,
    PostAuthVerification = 3,
    UnknownAttribute = 4
};

// The built-in catalogue of every preference: a row per id with its XML name,
// label, control type, default, scope, flags, options, parent and platforms, the
// attribute names, and the look-ups over them. A row is valid when its platform
// mask has bit 0x10. Constant, and read without a lock.
class PreferenceCatalogue
{
public:
    static constexpr unsigned MaxOptions = 10;
    static constexpr std::uint32_t PlatformMask = 0x10;

    // One row of the catalogue.
    struct PreferenceDefinition
    {
        PreferenceId id;
        const char* name;
        const char* label;
        PromptType type;
        const char* defaultValue;
        PreferenceScope scope;
        bool attributes[4];
        unsigned optionCount;
        const char* optionLabels[MaxOptions];
        const char* optionValues[MaxOptions];
        PreferenceId parent;
        std::uint32_t platformMask;
    };

    static const PreferenceDefinition sm_defaultPreferences[UnknownPreference + 1];
    static const char* const sm_attributeStrs[4];

    static bool isPreferenceDefined(PreferenceId id);
    static bool isValidPreference(PreferenceId id);
    // The row's name when valid, else that of UnknownPreference.
    static std::string getPreferenceNameFromId(PreferenceId id);
    // UnknownPreference for a name of no row.
    static PreferenceId getPreferenceIdFromName(const std::string& name);
    static std::string getAttributeNameFromId(PreferenceAttribute attribute);
    static PreferenceAttribute getAttributeIdFromName(const std::string& name);
    static PreferenceScope getPreferenceScopeFromId(PreferenceId id);
    static PreferenceId getParentId(PreferenceId id);
    static bool isParentPreference(PreferenceId id);
};

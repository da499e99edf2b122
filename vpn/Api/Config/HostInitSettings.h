#pragma once

#include <list>
#include <memory>
#include <string>

#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceOverlay.h"
#include "Api/Config/ProfileSettingsMerge.h"
#include "Common/Foundation/Xml/NVAttributes.h"

class CertificateEnrollment;
class CertificateMatch;
class PreferenceInfo;
class SecureTNDServerList;

// The "ClientInitialization" section of one profile: a full preference set (every
// preference valid here, at its catalogue default until the profile sets it; kept
// as its changes to the shared defaults until the whole set is asked for), the
// certificate-match and enrollment sections, the trusted HTTPS servers, the global
// backup servers and certificate pins. The profile reader fills it through four
// callbacks in document order; values of elements that are no preference are kept
// in the name/value list. The profile manager also keeps one object as the merge
// of all profiles (mergeWith). No lock.
class HostInitSettings : private NVAttributes
{
public:
    HostInitSettings();
    virtual ~HostInitSettings();
    HostInitSettings(const HostInitSettings&) = delete;
    HostInitSettings& operator=(const HostInitSettings&) = delete;

    // Reader callbacks.
    void setActiveElement(const std::string& name);
    void setActiveElement(PreferenceId id);
    void setAttribute(const std::string& name, const std::string& value);
    void setActiveElementValue(const std::string& value);
    void setActiveElementValue(bool value);
    void setEndElement(const std::string& name);

    // The value is exactly "true"; false (logged for a valid id) when the set lacks it.
    bool isEnabled(PreferenceId id) const;
    bool isEnabled(PreferenceId id, PreferenceAttribute attribute) const;
    bool compareValue(PreferenceId id, const std::string& value) const;
    // Trusted DNS domains or servers are set.
    bool isTNDRulesConfigured() const;
    // A trusted HTTPS server list was read or merged in.
    bool isEnabledSecureTND() const { return m_pTrustedServers != nullptr; }
    // Rank of a trusted-network policy word: Connect 0, Pause 1, Disconnect 2, DoNothing 3, else 4.
    static unsigned getTNDPRL(const std::string& policy);
    // Decimal text as a number; 0 (with a warning) for a non-number or a negative number.
    static unsigned tstringToInt(const std::string& text);

    // Owned by the settings; null when the profile has no such section.
    CertificateMatch* getCertificateMatch() const { return m_pCertificateMatch.get(); }
    CertificateEnrollment* getCertificateEnrollment() const { return m_pCertificateEnrollment.get(); }
    // The whole preference set, built at the first call.
    PreferenceInfo* getPreferenceInfo() const { return m_preferences.full(); }
    SecureTNDServerList* getTrustedServerList() const { return m_pTrustedServers.get(); }
    const std::list<std::string>& getBackupServerList() const { return m_backupServers; }
    const std::list<std::string>& getCertificatePinList() const { return m_certificatePins; }

    void addBackupServer(std::string server);
    // Merges one profile's settings into these merged defaults (ProfileSettingsMerge,
    // which these settings own); other is only read.
    void mergeWith(HostInitSettings& other);
    // Replaces the trusted HTTPS server list by a copy of servers and sets the
    // TrustedHttpsServerList preference to its formatted value.
    void setTrustedServerList(const SecureTNDServerList& servers);
    // The preference of the set; empty when the set lacks it.
    PreferenceOverlay::Found findPreference(PreferenceId id) const;
    // Finds a preference of a set, logging a missing one that is valid here.
    static PreferenceOverlay::Found lookUp(const HostInitSettings& settings, PreferenceId id);
    // Back to a fresh object with a new default preference set; the name/value list stays.
    void Reset();
    // Frees the owned sections and the preference set; afterwards only Reset and destruction.
    void releaseResources();

    using NVAttributes::getAttributeValue;
    using NVAttributes::hasAttribute;

    static const std::string CertMatch;
    static const std::string CertEnrollment;
    static const std::string TrueString;
    static const std::string FalseString;
    static const std::string BackupServerList;
    static const std::string AutomaticVpnPolicy;
    static const std::string CertificatePinList;
    static const std::string sm_MobilePolicy;
    static const std::string sm_MobilePolicyMaximumTimeoutMinutes;
    static const std::string sm_MobilePolicyMinimumPasswordLength;
    static const std::string sm_MobilePolicyPasswordComplexity;
    static const std::string SecureTND;

private:
    void applyPreferenceAttribute(const std::string& name, const std::string& value);
    void endPreferenceElement(const std::string& name);
    // The preference to change; empty when the set lacks it.
    PreferenceOverlay::Edited editPreference(PreferenceId id);

    std::string m_activeElement;
    std::unique_ptr<CertificateMatch> m_pCertificateMatch;
    std::unique_ptr<CertificateEnrollment> m_pCertificateEnrollment;
    std::unique_ptr<SecureTNDServerList> m_pTrustedServers;
    std::list<std::string> m_backupServers;
    std::list<std::string> m_certificatePins;
    // Mutable: building the whole set on request changes no value.
    mutable PreferenceOverlay m_preferences;
    PreferenceId m_currentId = UnknownPreference;
    unsigned m_nextTopLevelPosition = 0;
    // The reader's place and latches, side by side: a profile's settings are kept for
    // each profile file.
    bool m_inCertificateMatch = false;
    bool m_inCertificateEnrollment = false;
    bool m_inTrustedServers = false;
    bool m_inMobilePolicy = false;
    bool m_deviceLockDone = false;
    ProfileSettingsMerge m_merge;
};

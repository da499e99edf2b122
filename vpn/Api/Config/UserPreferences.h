#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceInfo.h"
#include "Common/Foundation/Utility/CManualLock.h"

class Preference;
class SaxWriterIfc;

// The software-token type remembered for the user.
enum SDITokenType : int
{
    SDI_TOKEN_NONE = 0,
    SDI_TOKEN_HARDWARE = 1,
    SDI_TOKEN_SOFTWARE = 2,
};

// A value that a preference file keeps for the client itself.
enum AutoPreferenceId : int
{
    AutoPreferenceHeadendSelectionCache = 0,
};

// One preference file loaded into memory: the user's "<home>/.vpn/.kestrelink"
// (scope 0, or "<home>/.kestrelink" at its legacy place) or the machine's
// "<install root>/vpn/.kestrelink_global" (scope 1).
//
// It holds the automatic values that the client remembers by itself (last user
// names, host, group, proxy, token type, thumbprints, headend-selection cache) and
// the controllable preferences chosen by the user or an administrator. The local
// policy's caching restriction, given at construction, keeps values off the disk.
//
// Three copies of the content exist: the current automatic values and the working
// set (what the client now holds), the saved automatic values and the stored set
// (what was last read or written). storeAutomaticPreferences commits the current
// automatic values with the stored set; storeControllablePreferences commits the
// working set with the saved automatic values. Files are replaced atomically.
//
// Every operation takes the object's own recursive lock.
class UserPreferences
{
public:
    // Finds the file (the legacy place when only it has one) and loads it.
    // cachingRestriction holds one flag per RestrictPrefCachingOption.
    UserPreferences(PreferenceScope scope, const std::vector<bool>& cachingRestriction, const std::string& userName);
    virtual ~UserPreferences() = default;
    UserPreferences(const UserPreferences&) = delete;
    UserPreferences& operator=(const UserPreferences&) = delete;

    // The directory of a scope's file, ending in "/"; empty on failure.
    static std::string getPreferenceDir(PreferenceScope scope, const std::string& userName, bool legacy);
    // The file's text with its line feeds removed; empty when it is not a readable file.
    static std::string getPreferenceXml(const std::string& path);

    void loadPreferences();
    // When changes are pending, writes the current automatic values and the stored
    // set, and records them as saved, also when the write failed. False when the
    // write failed or the file has no directory.
    bool storeAutomaticPreferences();
    // When changes are pending, writes the saved automatic values and the working
    // set, which then becomes the stored set. True when nothing is pending.
    bool storeControllablePreferences();
    // Puts every automatic value back to its saved value and clears the pending flag.
    void clearPendingPreferences();
    void backupAutomaticPreferences();
    // Takes the headend-selection cache, from the first "SelectionEntry" element to
    // the end of the last, out of the cache element's text.
    void extractAHSCache(const std::string& text);

    bool hasUpdates() const;
    void hasUpdates(bool pending);

    // Offers a controllable preference to the working set; marks the file changed
    // when the set takes it.
    void setControllablePreference(const std::string& name, const std::string& value,
                                   std::map<std::string, std::string>& attributes, const std::string& parentName);
    // Runs action on the working set under this file's lock.
    template <class Action> auto withControllablePreferences(Action&& action)
    {
        CAutoLock lock(m_lock);
        return action(m_workingSet);
    }

    static void StoreControllablePreference(SaxWriterIfc& writer, const Preference& preference);
    static void StoreAttribute(SaxWriterIfc& writer, const std::string& name, const std::string& value);

    std::string getAutomaticPreferenceValue(AutoPreferenceId id) const;
    [[nodiscard]] long setAutomaticPreferenceValue(AutoPreferenceId id, const std::string& value);

    std::string getDefaultUser() const;
    void setDefaultUser(const std::string& value);
    std::string getDefaultSecondUser() const;
    void setDefaultSecondUser(const std::string& value);
    std::string getClientCertThumbprint() const;
    void setClientCertThumbprint(const std::string& value);
    bool hasClientCertThumbprint() const;
    std::list<std::string> getMultiClientCertThumbprints() const;
    void setMultiClientCertThumbprints(const std::list<std::string>& thumbprints);
    bool hasMultiClientCertThumbprints() const;
    std::string getServerCertThumbprint() const;
    void setServerCertThumbprint(const std::string& value);
    bool hasServerCertThumbprint() const;
    std::string getDefaultHostName() const;
    void setDefaultHostName(const std::string& value);
    std::string getDefaultHostAddress() const;
    void setDefaultHostAddress(const std::string& value);
    std::string getDefaultGroup() const;
    void setDefaultGroup(const std::string& value);
    std::string getProxyHost() const;
    void setProxyHost(const std::string& value);
    std::string getProxyPort() const;
    void setProxyPort(const std::string& value);
    enum SDITokenType getSDITokenType() const;
    void setSDITokenType(enum SDITokenType type);
    std::string getAHSCacheXML() const;
    void setAHSCacheXML(const std::string& value);

    // The element name "SDITokenType" below hides the enumeration inside this class,
    // which is therefore named with "enum".
    enum SDITokenType convertSDITokenType(const std::string& text) const;
    std::string convertSDITokenType(enum SDITokenType type) const;

    static const std::string DefaultUser;
    static const std::string DefaultSecondUser;
    static const std::string DefaultHost;
    static const std::string DefaultHostName;
    static const std::string DefaultHostAddress;
    static const std::string DefaultGroup;
    static const std::string ProxyHost;
    static const std::string ProxyPort;
    static const std::string SDITokenType;
    static const std::string NoSDIToken;
    static const std::string ClientCertThumbprint;
    static const std::string MultiClientCertThumbprints;
    static const std::string MultiClientCertThumbprintEntry;
    static const std::string ServerCertThumbprint;
    static const std::string HeadendSelectionCache;
    static const std::string ControllablePreferences;
    static const std::string KestrelinkPreferences;

private:
    // The automatic values of one moment: current or saved.
    struct AutomaticValues
    {
        std::string defaultUser;
        std::string defaultSecondUser;
        std::string clientCertThumbprint;
        std::list<std::string> clientCertThumbprints;
        std::string serverCertThumbprint;
        std::string defaultHostName;
        std::string defaultHostAddress;
        std::string defaultGroup;
        std::string proxyHost;
        std::string proxyPort;
        std::string tokenType;
        std::string headendSelectionCache;
    };

    bool isRestricted(std::initializer_list<RestrictPrefCachingOption> options) const;
    std::string getValue(const std::string& value) const;
    void setValue(std::string& field, const std::string& value,
                  std::initializer_list<RestrictPrefCachingOption> restrictingOptions);
    // Writes the file from the given automatic values and set.
    [[nodiscard]] long writePreferences(const AutomaticValues& values, const PreferenceInfo& controllable) const;

    bool m_pending = false;
    AutomaticValues m_current;
    AutomaticValues m_saved;
    std::string m_fileName;
    std::string m_directory;
    std::map<std::string, enum SDITokenType> m_tokenTypes;
    PreferenceInfo m_storedSet;
    PreferenceInfo m_workingSet;
    mutable CManualLock m_lock;
    std::vector<bool> m_cachingRestriction;
};

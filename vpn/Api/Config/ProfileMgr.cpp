/*
 * Keeps the loaded state of one tunnel scope in step with the profile files in its folder.
 * loadProfiles lists the files, asks haveProfilesChanged whether the cached data still fits, and
 * on a change drops everything and reads each file through loadProfile, which passes the entries
 * on to registerEntry. Once the files are read, the server texts are checked and the settings of
 * the parsed profiles are merged into the defaults. m_profiles owns the paths and settings that
 * the host table and the server lists refer to, so unloading runs in the reverse order. Host
 * look-ups are forwarded to m_lookup.
 */
#include "Api/Config/ProfileMgr.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PackedHostProfile.h"
#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/xml/XmlProfMgr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "StatusCodes.h"

namespace
{

const char* const kMgmtTunnelProfile = "VpnMgmtTunProfile.xml";

const std::string kProfileExtension = ".xml";

void logVerbose(const char* function, unsigned line, const char* text)
{
    // An empty component string means that this message is not wanted at level 3. The text is
    // passed as an argument of "%s", so a percent sign in it is not taken as a format.
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_KL_PROFILES, 3);
    if (!component.empty())
    {
        CAppLog::LogVerboseMessage(function, VQC_LOG_BASENAME, line, 'I', component, 3, "%s", text);
    }
}

} // namespace

// The first load runs inside the constructor, while m_defaultSettingsPristine is still true. If
// the folder holds no profiles, loadProfiles calls unloadProfiles, which then leaves the new
// default settings alone.
ProfileMgr::ProfileMgr(const std::weak_ptr<IProfilesCB>& callback, VPN_TUNNEL_SCOPE scope,
                       PROFILE_MONITOR_ACTION action)
    : m_callback(callback), m_scope(scope), m_pDefaultSettings(std::make_unique<HostInitSettings>())
{
    bool changed = false;
    // Loading logs each profile it refuses; a manager with no profiles is valid.
    static_cast<void>(loadProfiles(changed, action));
    // From here on callers can hold and change the default settings, so each later unload has to
    // reset them.
    m_defaultSettingsPristine = false;
}

ProfileMgr::~ProfileMgr()
{
    // Unloading would build fresh default settings only for them to be freed here.
    forgetProfiles();
}

// An empty result means that no storage-path instance was available; getProfileList then reports
// no files. The instance is released after the path is copied into dir, one release for each
// successful acquire.
std::string ProfileMgr::getProfileDir(VPN_TUNNEL_SCOPE scope)
{
    CStoragePath* paths = CStoragePath::acquireInstance();
    if (paths == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<StoragePath>", CSTORAGEPATH_ERROR_NO_INSTANCE, nullptr, nullptr);
        return {};
    }
    std::string dir = paths->GetVpnProfilesPath(scope) + "/";
    paths->releaseInstance();
    return dir;
}

// Appends the file to the list only if its name ends in ".xml", compared with case, so "a.XML" is
// left out. The management scope accepts a single file name and ignores other profiles in its
// folder.
void ProfileMgr::addProfile(std::list<std::string>& files, VPN_TUNNEL_SCOPE scope, std::string& dir, char* fileName)
{
    const std::string name = fileName;
    // The length test comes first because the subtraction is unsigned: for a name of 2 characters,
    // 2 - 4 would wrap to a huge position and compare would throw.
    if (name.size() < kProfileExtension.size() ||
        name.compare(name.size() - kProfileExtension.size(), kProfileExtension.size(), kProfileExtension) != 0)
    {
        return;
    }
    if (scope == VPN_TUNNEL_SCOPE_MANAGEMENT && name != kMgmtTunnelProfile)
    {
        return;
    }
    files.push_back(dir + name);
}

// The paths come in the order readdir gives, which is not sorted. loadProfiles reads them in that
// order, so it also decides which of two profiles wins a host name that both contain. Each path is
// the folder plus the file name, the same spelling that serves as key in m_profiles.
std::list<std::string> ProfileMgr::getProfileList(VPN_TUNNEL_SCOPE scope)
{
    std::list<std::string> files;
    std::string dir = getProfileDir(scope);
    if (dir.empty())
    {
        return files;
    }
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr)
    {
        // No folder means no profiles; any other failure hides profiles that exist.
        if (const int error = errno; error != ENOENT)
        {
            VQC_LOG_RETURN_CODE('E', "opendir", static_cast<unsigned>(error), nullptr,
                                "Profile folder %s cannot be read: %s", dir.c_str(), std::strerror(error));
        }
        return files;
    }
    while (dirent* entry = readdir(handle))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
        {
            continue;
        }
        addProfile(files, scope, dir, entry->d_name);
    }
    closedir(handle);
    return files;
}

// The callback hears of the load before the folder is read, and on each call, even if nothing
// turns out to have changed. The callback is held weakly: once its owner is gone, the load goes on
// without it.
long ProfileMgr::loadProfiles(bool& changed, PROFILE_MONITOR_ACTION action)
{
    if (auto callback = m_callback.lock())
    {
        callback->OnLoadingProfiles(action);
    }
    else
    {
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_KL_PROFILES, 3);
        if (!component.empty())
        {
            VQC_LOG_VERBOSE('W', component, 3, "No registered profiles callback, skipping OnLoadingProfiles call");
        }
    }
    changed = false;
    std::list<std::string> files = getProfileList(m_scope);
    if (files.empty())
    {
        unloadProfiles();
        VQC_LOG_DEBUG('I', "No profile is available.");
    }
    else
    {
        changed = haveProfilesChanged(files);
    }
    if (changed)
    {
        VQC_LOG_DEBUG('I', "Cached profile data is obsolete, will force reload.");
        // A reload has to start empty. loadProfile skips a path that is held with the same
        // modification time, and registerEntry would discard the entries of an unchanged profile
        // as duplicates of their own earlier copies.
        if (!m_firstLoad)
        {
            unloadProfiles();
            VQC_LOG_DEBUG('I', "Not first time profiles loaded, unloaded profiles");
            logVerbose("ProfileMgr::loadProfiles", __LINE__, "Reloading client profiles");
        }
        m_firstLoad = false;
        std::string loaded;
        for (std::string& path : files)
        {
            // A file that fails is logged and passed over, so one broken profile does not keep the
            // others from loading.
            if (loadProfile(path))
            {
                loaded += path + "\n";
            }
            else
            {
                VQC_LOG_RETURN_CODE('E', "ProfileMgr::loadProfile", PROFILEMGR_ERROR_UNEXPECTED, nullptr, "%s",
                                    path.c_str());
            }
        }
        // This has to wait until the last file is read, because it collects the settings and
        // registered entries of the whole load.
        eliminateInvalidHosts();
        VQC_LOG_DEBUG('I', "Loaded profiles:\n%s", loaded.c_str());
    }
    mergeDefaultHostInitSettings();
    return 0;
}

// Compares the folder's files with the parsed profiles by striking each known path off the list.
// With a.xml and b.xml loaded and a.xml, b.xml and c.xml in the folder, c.xml is left over and the
// answer is true. The list is taken by value so that its strings can be moved into the set.
bool ProfileMgr::haveProfilesChanged(std::list<std::string> files) const
{
    const auto parsed = [](const auto& profile) { return profile.second.settings != nullptr; };
    // This also holds for an empty map. With nothing parsed there is nothing to compare, and any
    // file at all is worth a load.
    if (std::none_of(m_profiles.begin(), m_profiles.end(), parsed))
    {
        return !files.empty();
    }
    std::set<std::string> listed(std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    // A profile that could not be parsed stays listed, so it is tried again.
    for (const auto& loaded : m_profiles)
    {
        if (!parsed(loaded))
        {
            continue;
        }
        const std::string& path = loaded.first;
        // Nothing erased means that a loaded profile is no longer in the folder.
        if (listed.erase(path) == 0)
        {
            return true;
        }
        if (!fileExists(path))
        {
            VQC_LOG_DEBUG('E', "File does not exist: %s", path.c_str());
            return true;
        }
        struct stat status
        {
        };
        if (stat(path.c_str(), &status) != 0)
        {
            continue;
        }
        // Any difference counts, not just a newer time, so replacing a file with an older copy is
        // noticed too.
        if (loaded.second.modificationTime != status.st_mtime)
        {
            return true;
        }
    }
    return !listed.empty();
}

// Reads one file into m_profiles and its entries into m_hosts. An unreadable file leaves no
// record; a file that fails to parse leaves one with null settings, which haveProfilesChanged, the
// merge and getHostInitSettings each test for.
bool ProfileMgr::loadProfile(std::string& path)
{
    if (!fileIsReadable(path))
    {
        VQC_LOG_DEBUG('E', "Profile is unreadable: %s", path.c_str());
        return false;
    }
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0)
    {
        const int error = errno;
        VQC_LOG_RETURN_CODE('E', "_tstat", static_cast<unsigned>(error), nullptr, "File: %s\nError: %s", path.c_str(),
                            std::strerror(error));
        return false;
    }
    // loadProfiles loads every profile into an unloaded manager: nothing of the
    // path's is held yet.
    auto [stored, added] = m_profiles.try_emplace(path);
    if (!added && stored->second.modificationTime == status.st_mtime)
    {
        return true;
    }
    // The record is brought into its failed state before parsing: if the parse fails, the early
    // return leaves the new time with null settings.
    stored->second.modificationTime = status.st_mtime;
    stored->second.settings.reset();

    // The parser reports to the reader through a pointer, so the reader is declared first and
    // outlives it.
    XmlProfMgr reader;
    XmlParser parser(&reader, true);
    if (parser.parseFile(path) != 0)
    {
        VQC_LOG_DEBUG('E', "Unable to parse the profile (%s). Host data may not available.", path.c_str());
        return false;
    }
    stored->second.settings = reader.takeHostInitSettings();
    for (const HostProfile& entry : reader.getHostProfiles())
    {
        // The entry is given the map's own key, not the caller's string. Keys of a std::map stay
        // in place until erased, whereas path belongs to a list that ends with loadProfiles. An
        // entry is added to the table even if registerEntry then refuses it.
        registerEntry(m_hosts.add(entry, stored->first), stored->first);
    }
    return true;
}

// The first usable entry of a name wins. An entry refused for its address does not take the name:
// if "A" comes first with an empty address and later with a full one, the later one is registered.
void ProfileMgr::registerEntry(ProfileHostTable::Index index, const std::string& path)
{
    const PackedHostProfile entry = m_hosts.packed(index);
    const std::string_view name = entry.hostName();
    if (m_hosts.findRegistered(name))
    {
        // The name is a view without a promised terminating zero, hence the explicit length in the
        // format.
        VQC_LOG_DEBUG('E', "Duplicate host <%.*s> found in the profile <%s>. Host discarded.",
                      static_cast<int>(name.size()), name.data(), path.c_str());
        return;
    }
    const std::string_view address = entry.hostAddress();
    if (address.empty())
    {
        VQC_LOG_DEBUG('W', "Invalid <HostEntry> in profile for <HostName> '%.*s': <HostAddress> is empty.",
                      static_cast<int>(name.size()), name.data());
        return;
    }
    // The limit itself is allowed: 1024 characters pass, 1025 do not.
    if (name.size() > kMaxHostTextLength || address.size() > kMaxHostTextLength)
    {
        VQC_LOG_DEBUG('W', "Invalid <HostEntry> in profile <%s>: host name or address longer than %zu characters.",
                      path.c_str(), kMaxHostTextLength);
        return;
    }
    m_hosts.registerEntry(index);
}

// The default settings are reset in place, not replaced, so pointers to that object remain valid
// across a reload.
void ProfileMgr::unloadProfiles()
{
    forgetProfiles();
    if (!m_defaultSettingsPristine)
    {
        m_pDefaultSettings->Reset();
    }
}

void ProfileMgr::forgetProfiles()
{
    // The server lists hold plain pointers to the profiles' settings, so they are cleared before
    // m_profiles frees those.
    m_serverLists.clear();
    // The entries go before the profiles, whose paths they point to.
    m_hosts.clear();
    m_profiles.clear();
}

// Merges the parsed profiles in path order, the order of the map. The automatic server selection
// is adjusted only when at least two profiles were merged; with one, the merged values stand as
// they are.
void ProfileMgr::mergeDefaultHostInitSettings()
{
    std::size_t merged = 0;
    for (const auto& profile : m_profiles)
    {
        // A profile that could not be parsed has no settings to merge.
        if (profile.second.settings != nullptr)
        {
            m_pDefaultSettings->mergeWith(*profile.second.settings);
            ++merged;
        }
    }
    if (merged < 2)
    {
        return;
    }
    Preference* preference = nullptr;
    if (m_pDefaultSettings->getPreferenceInfo() == nullptr ||
        !m_pDefaultSettings->getPreferenceInfo()->getPreference(EnableAutomaticServerSelection, preference))
    {
        VQC_LOG_DEBUG('E', "Unable to get preference EnableAutomaticServerSelection");
        return;
    }
    if (preference->getPreferenceValue() == PreferenceBase::PreferenceEnabled)
    {
        // setAttribute names no preference, so the active element has to be chosen first.
        m_pDefaultSettings->setActiveElement(EnableAutomaticServerSelection);
        m_pDefaultSettings->setAttribute(PreferenceBase::getAttributeNameFromId(UserControllable),
                                         PreferenceBase::PreferenceEnabled);
    }
}

// The operation signals success with 0. A failure is logged and the remaining files are still
// tried. The file to skip is compared with the last part of the path: "/p/a.xml" is skipped for
// "a.xml", but not for "/p/a.xml".
unsigned ProfileMgr::applyFileOperation(int (*op)(const char*), const std::string& opName,
                                        const std::list<std::string>& files, const std::string& fileToSkip) const
{
    unsigned count = 0;
    for (const std::string& path : files)
    {
        const auto slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name == fileToSkip)
        {
            continue;
        }
        const int result = op(path.c_str());
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', opName.c_str(), static_cast<unsigned>(result), nullptr, "Profile '%s'",
                                path.c_str());
            continue;
        }
        ++count;
    }
    return count;
}

void ProfileMgr::enforceSingleAlwaysOnProfile(const std::string& profileToKeep)
{
    if (profileToKeep.empty())
    {
        VQC_LOG_DEBUG('E', "name of profile to preserve is empty");
        return;
    }
    const std::list<std::string> files = getProfileList(m_scope);
    // With fewer than two files there is nothing to delete, whatever the name of the one that is
    // left.
    if (files.size() < 2)
    {
        return;
    }
    const bool keptExists =
        std::any_of(files.begin(), files.end(),
                    [&profileToKeep](const std::string& path)
                    {
                        const auto slash = path.rfind('/');
                        return path.substr(slash == std::string::npos ? 0 : slash + 1) == profileToKeep;
                    });
    if (!keptExists)
    {
        // Deleting every file but a missing one would leave no profile at all.
        VQC_LOG_DEBUG('E', "Profile to preserve (%s) is not installed, no profile deleted", profileToKeep.c_str());
        return;
    }
    PROFILE_MONITOR_ACTION action = NONE;
    if (auto callback = m_callback.lock())
    {
        // The callback is told before the first file is deleted, and its answer is the action that
        // the reload below reports. Without a callback the action stays NONE.
        action = callback->PrepForInBandProfileFileChanges(true);
    }
    else
    {
        VQC_LOG_DEBUG('E', "No registered profiles callback, skipping PrepForInBandProfileFileChanges call");
    }
    const unsigned count = applyFileOperation(unlink_file, "unlink_file", files, profileToKeep);
    if (count > 0)
    {
        VQC_LOG_DEBUG('I', "'%d' profile(s) deleted to enforce single Always On profile, reloading profile",
                      static_cast<int>(count));
    }
    else
    {
        VQC_LOG_DEBUG('E', "Expected profiles to be deleted but none were, reloading profile");
    }
    bool changed = false;
    // Loading logs each profile it refuses; a manager with no profiles is valid.
    static_cast<void>(loadProfiles(changed, action));
}

// RESTART gives "RESTART", or "RESTART(1)" with its number. The number still identifies a value
// that has no name here.
std::string ProfileMgr::ProfileMonitorActionToString(PROFILE_MONITOR_ACTION action, bool nameOnly)
{
    const char* name = action == NONE ? "NONE" : action == RESTART ? "RESTART" : "UNKNOWN";
    if (nameOnly)
    {
        return name;
    }
    return std::string(name) + "(" + std::to_string(static_cast<int>(action)) + ")";
}

// Both kinds of name are turned into a path, the key of m_profiles. An unknown host gives an empty
// path, which matches no profile and so ends at the default settings.
HostInitSettings* ProfileMgr::getHostInitSettings(const std::string& name, bool isProfileName) const
{
    if (name.empty())
    {
        return m_pDefaultSettings.get();
    }
    std::string path;
    if (isProfileName)
    {
        // A folder in the name is ignored: "/tmp/a.xml" is looked up as a.xml in the scope's own
        // folder.
        const auto slash = name.rfind('/');
        path = getProfileDir(m_scope) + (slash == std::string::npos ? name : name.substr(slash + 1));
    }
    else
    {
        path = getProfileNameFromHost(name);
    }
    auto found = m_profiles.find(path);
    if (found == m_profiles.end() || found->second.settings == nullptr)
    {
        VQC_LOG_DEBUG('I', "Profile (%s) not found. Using default settings.", path.c_str());
        return m_pDefaultSettings.get();
    }
    HostInitSettings* settings = found->second.settings.get();
    // If the merged defaults let the user control automatic server selection, a profile that does
    // not is brought into line before it is handed out. The method is const, yet this changes the
    // stored settings, and the change lasts until the profile is unloaded.
    if (PreferenceBase::isValidPreference(EnableAutomaticServerSelection) &&
        m_pDefaultSettings->isEnabled(EnableAutomaticServerSelection, UserControllable) &&
        !settings->isEnabled(EnableAutomaticServerSelection, UserControllable))
    {
        settings->setActiveElement(EnableAutomaticServerSelection);
        settings->setAttribute(PreferenceBase::getAttributeNameFromId(UserControllable),
                               PreferenceBase::PreferenceEnabled);
    }
    return settings;
}

// This and the look-ups below hold no state here: m_lookup reads m_hosts and m_serverLists
// directly, so a reload needs no step to refresh it.
HostProfile* ProfileMgr::getHostProfile(const std::string& hostName) const
{
    return m_lookup.getHostProfile(hostName);
}

std::string ProfileMgr::GetHostAddressFromName(const std::string& hostName) const
{
    return m_lookup.GetHostAddressFromName(hostName);
}

ConnectProtocolType ProfileMgr::getProtocolType(const std::string& hostName) const
{
    return m_lookup.getProtocolType(hostName);
}

std::string ProfileMgr::GetHostNameFromAddress(const std::string& address, ConnectProtocolType protocol) const
{
    return m_lookup.GetHostNameFromAddress(address, protocol);
}

std::string ProfileMgr::getHostNameOrEmtpyFromAddress(const std::string& address, ConnectProtocolType protocol) const
{
    return m_lookup.getHostNameOrEmtpyFromAddress(address, protocol);
}

std::string ProfileMgr::getProfileNameFromHost(const std::string& host) const
{
    return m_lookup.getProfileNameFromHost(host);
}

bool ProfileMgr::IsHostInProfile(const URL& url) const
{
    return m_lookup.IsHostInProfile(url);
}

long ProfileMgr::GetProfileNameFromAddress(const std::string& address, ConnectProtocolType protocol,
                                           std::string& profileName) const
{
    return m_lookup.GetProfileNameFromAddress(address, protocol, profileName);
}

long ProfileMgr::GetHostProfileFromList(const std::list<HostProfile*>* list, const std::string& host,
                                        ConnectProtocolType protocol, HostProfile*& found) const
{
    return m_lookup.GetHostProfileFromList(list, host, protocol, found);
}

// Passes on plain pointers while m_profiles keeps ownership; they are good until forgetProfiles.
// Profiles without settings are left out, so the receiver need not test for null.
void ProfileMgr::eliminateInvalidHosts()
{
    std::vector<const HostInitSettings*> settings;
    for (const auto& profile : m_profiles)
    {
        if (profile.second.settings != nullptr)
        {
            settings.push_back(profile.second.settings.get());
        }
    }
    m_serverLists.eliminateInvalidHosts(std::move(settings));
}

const std::list<std::string>& ProfileMgr::getServerList() const
{
    return m_serverLists.getServerList();
}

const std::list<std::string>& ProfileMgr::getLoadBalancingList() const
{
    return m_serverLists.getLoadBalancingList();
}

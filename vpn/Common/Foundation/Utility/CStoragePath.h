#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "AgentEnums.h"
#include "Common/Foundation/Utility/CAcquiredInstance.h"

// A per-user data subfolder under the home directory ("." + name).
enum PreferenceSubpath : int
{
    PREFERENCE_SUBPATH_VPN = 1,     // ".vpn"
    PREFERENCE_SUBPATH_POSTURE = 2, // ".orvidposture"
    PREFERENCE_SUBPATH_UI = 3,      // ".ui"
};

// Where the product lives on disk: the install root and its folders, the per-user
// data folders and the temporary folder. A process-wide singleton with an
// acquisition count; the paths never change once it exists.
//
// A per-user path is empty when the user has no password-database entry: callers
// must not build file names from an empty result.
class CStoragePath : public CAcquiredInstance<CStoragePath>
{
public:
    // Hands out the existing instance (count plus one), or creates it with a count of one.
    [[nodiscard]] static long CreateSingletonInstance(CStoragePath*& instance);
    // The instance's lock, made on first use and kept until the process ends.
    static CManualLock& getLock() { return instanceLock(); }

    // The install root "/opt/varek/qorvelclient/". The arguments are not used.
    std::string GetMainPath(long unused = 0, bool unusedFlag = false) const;
    std::string GetBinariesPath(long unused = 0) const;
    std::string GetVpnGlobalDataPath() const;
    // The profile folder of a tunnel scope, without a trailing "/".
    std::string GetVpnProfilesPath(VPN_TUNNEL_SCOPE scope) const;
    std::string GetPhoneHomeDataPath() const;
    std::string GetUIResourcesPath() const;
    // Not supported on this platform: empty, with a warning.
    std::string GetUILogPath() const;
    // The user's home directory + "/" (the real user's when userName is empty);
    // empty, with an error logged, when the user has no password-database entry.
    // The real user's entry is read once per instance (and again only when the
    // real user id changes); a named user's on every call.
    std::string GetUserProgramDataPath(const std::string& userName) const;
    // The home directory path, followed by "." + subfolder + "/" unless noSubfolder
    // is true or the subpath names no subfolder; empty as above.
    std::string GetUserDataPath(PreferenceSubpath subpath, const std::string& userName, bool noSubfolder) const;
    // GetUserDataPath when perUser is true, else GetVpnGlobalDataPath.
    std::string GetPreferencePath(bool perUser, PreferenceSubpath subpath, const std::string& userName,
                                  bool noSubfolder) const;
    // Sets path to "/tmp/": 0, or CSTORAGEPATH_ERROR_TEMPPATH_TOO_BIG when maxLength
    // is below its length (the path is set all the same).
    [[nodiscard]] long GetOSTempPath(std::string& path, unsigned long maxLength) const;

private:
    friend class CAcquiredInstance<CStoragePath>;
    // A creation that fails ends in its creator's std::unique_ptr.
    friend struct std::default_delete<CStoragePath>;

    explicit CStoragePath(long& status);
    ~CStoragePath() = default;
    CStoragePath(const CStoragePath&) = delete;
    CStoragePath& operator=(const CStoragePath&) = delete;

    std::string m_mainPath;
    // The real user's home directory as last read, with that user's id.
    mutable std::mutex m_homeLock;
    mutable std::optional<std::pair<uid_t, std::string>> m_realUserHome;
};

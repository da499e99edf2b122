/*
 * Builds the product's folder paths as strings from two bases, the fixed install root and a home
 * directory taken from the password database. The path functions do not touch the folders
 * themselves, so a returned path need not exist. Per-user paths run from GetPreferencePath through
 * GetUserDataPath to GetUserProgramDataPath, and an empty result there is passed up unchanged.
 * CreateSingletonInstance works under the instance lock, while a separate lock guards the cached
 * home directory.
 */
#include "Common/Foundation/Utility/CStoragePath.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "StatusCodes.h"

namespace
{
// Ends in "/", so the getters append folder names directly.
const char* const kInstallRoot = "/opt/varek/qorvelclient/";
const char* const kTempPath = "/tmp/";

const char* SubfolderName(PreferenceSubpath subpath)
{
    switch (subpath)
    {
    case PREFERENCE_SUBPATH_VPN:
        return "vpn";
    case PREFERENCE_SUBPATH_POSTURE:
        return "orvidposture";
    case PREFERENCE_SUBPATH_UI:
        return "ui";
    }
    // Any other value has no subfolder, and GetUserDataPath then returns the home path alone.
    return nullptr;
}

// The home directory of the named user (of the real user for an empty name);
// false when there is no password-database entry.
bool FindHomeDirectory(const std::string& userName, std::string& home)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(1024);
    while (true)
    {
        const int error = userName.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                           : getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit: the buffer doubles from 1024 bytes, at most ten
        // times, to 1048576.
        if (error != ERANGE || buffer.size() >= (1u << 20))
        {
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr)
    {
        return false;
    }
    // pw_dir points into the local buffer, so the text is copied out before that buffer is freed.
    home = found->pw_dir != nullptr ? found->pw_dir : "";
    return true;
}
} // namespace

CStoragePath::CStoragePath(long& status) : m_mainPath(kInstallRoot)
{
    status = 0;
}

long CStoragePath::CreateSingletonInstance(CStoragePath*& instance)
{
    // The lock is held from the check to registerInstance, so two first callers cannot both create
    // an instance.
    CAutoLock guard(getLock());
    if (hasInstance())
    {
        instance = acquireInstance();
        return 0;
    }
    long status = 0;
    std::unique_ptr<CStoragePath> created(new CStoragePath(status));
    if (status != 0)
    {
        instance = nullptr;
        VQC_LOG_RETURN_CODE('E', "CStoragePath::CStoragePath", status, nullptr, nullptr);
        return status;
    }
    // From here on the counted holders own it (CAcquiredInstance).
    instance = created.release();
    registerInstance(instance);
    return 0;
}

std::string CStoragePath::GetMainPath(long, bool) const
{
    return m_mainPath;
}

std::string CStoragePath::GetBinariesPath(long) const
{
    return m_mainPath + "bin/";
}

std::string CStoragePath::GetVpnGlobalDataPath() const
{
    return m_mainPath + "vpn" + "/";
}

std::string CStoragePath::GetVpnProfilesPath(VPN_TUNNEL_SCOPE scope) const
{
    return m_mainPath + "vpn/" + (scope == VPN_TUNNEL_SCOPE_MANAGEMENT ? "profile/mgmttun" : "profile");
}

std::string CStoragePath::GetPhoneHomeDataPath() const
{
    return m_mainPath + "Pelvandor" + "/" + "moduledata";
}

std::string CStoragePath::GetUIResourcesPath() const
{
    return "/opt/varek/qorvelclient/resources/";
}

std::string CStoragePath::GetUILogPath() const
{
    VQC_LOG_DEBUG('W',
                  "Call unsupported on CSIDL value provided to CStoragePath::GetUILogPath returned an empty string.");
    return "";
}

std::string CStoragePath::GetUserProgramDataPath(const std::string& userName) const
{
    std::string home;
    if (userName.empty())
    {
        // Every preference and profile path of a run starts here: read the
        // password database once, not for each path.
        const uid_t realUser = getuid();
        // Held across the lookup as well, so threads arriving together wait for one read instead
        // of each doing their own.
        std::lock_guard<std::mutex> guard(m_homeLock);
        if (m_realUserHome && m_realUserHome->first == realUser)
        {
            return m_realUserHome->second + "/";
        }
        // A failed lookup is not stored, so the next call tries again.
        if (FindHomeDirectory(userName, home))
        {
            m_realUserHome.emplace(realUser, home);
            return home + "/";
        }
    }
    else if (FindHomeDirectory(userName, home))
    {
        return home + "/";
    }
    VQC_LOG_DEBUG('E', "Error retrieving user pswd struct. User: %s",
                  userName.empty() ? "(current user)" : userName.c_str());
    return "";
}

std::string CStoragePath::GetUserDataPath(PreferenceSubpath subpath, const std::string& userName,
                                          bool noSubfolder) const
{
    std::string path = GetUserProgramDataPath(userName);
    const char* subfolder = SubfolderName(subpath);
    // An empty home path must stay empty: adding the subfolder would give a relative path such as
    // ".vpn/".
    if (path.empty() || noSubfolder || subfolder == nullptr)
    {
        return path;
    }
    return path + "." + subfolder + "/";
}

std::string CStoragePath::GetPreferencePath(bool perUser, PreferenceSubpath subpath, const std::string& userName,
                                            bool noSubfolder) const
{
    return perUser ? GetUserDataPath(subpath, userName, noSubfolder) : GetVpnGlobalDataPath();
}

long CStoragePath::GetOSTempPath(std::string& path, unsigned long maxLength) const
{
    path = kTempPath;
    // "/tmp/" has 5 characters, so a maxLength of 5 passes and 4 fails; no room for a closing NUL
    // is counted.
    return maxLength < path.size() ? CSTORAGEPATH_ERROR_TEMPPATH_TOO_BIG : 0;
}

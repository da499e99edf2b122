/*
 * Resolves the directory of a user's NSS database in three tries and returns at the first that
 * works: the existing nssdb directory, the Firefox profile, then a newly created nssdb directory.
 * The directory walk runs up to twice, first with creation off and then with it on, so a Firefox
 * profile is preferred to making a new directory. Each walk that reaches the last component also
 * sets its owner and mode, even when the directory was already there. The user's home, uid and gid
 * come from the password database, and no state is kept between calls.
 */
#include "CommonCrypt/Certificates/CNSSDatabasePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Common/Foundation/Conversion/CIniFile.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
// These names must spell the same path as kNssDbDir. The walk opens these, while the caller
// receives the text built from kNssDbDir, so changing one alone would prepare one directory and
// report another.
constexpr const char* kComponents[] = {".varek", "certificates", "nssdb"};

// Closes whatever descriptor fd holds when the scope ends. The owner may replace fd during its
// life, and a negative value means there is nothing to close.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
};

// The profile section of a profiles.ini, in the order of preference.
bool findProfileSection(const CIniFile& ini, CIniSection& section)
{
    if (ini.FindSectionWithAVP("Name", "default-release", section) || ini.FindSectionWithAVP("Default", "1", section))
    {
        return true;
    }
    CIniSection locked;
    std::string lockedDefault;
    // The Default value of a locked section is a profile path, not a section name, so it is looked
    // up again as the Path of a profile section.
    if (ini.FindSectionWithAVP("Locked", "1", locked) && locked.GetValue("Default", lockedDefault) &&
        ini.FindSectionWithAVP("Path", lockedDefault, section))
    {
        return true;
    }
    return ini.FindFirstSectionWithAttribute("Path", section);
}
} // namespace

long CNSSDatabasePath::GetCertDBPath(const std::string& userName, std::string& path)
{
    path.clear();
    if (userName.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    // getpwnam returns storage that a later password lookup may overwrite, so home, uid and gid
    // are copied out before anything else is called.
    const passwd* entry = ::getpwnam(userName.c_str());
    if (entry == nullptr || entry->pw_dir == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "getpwnam", CERTSTORE_ERROR_NULL_POINTER, nullptr, "%s", userName.c_str());
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    const std::string home = entry->pw_dir;
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;
    const std::string dbDir = home + kNssDbDir;
    // With creation off, any failure here, including one to set owner or mode, only moves the
    // search on to Firefox.
    if (prepareDirectory(home, uid, gid, false) == 0)
    {
        path = dbDir;
        return 0;
    }
    std::string profile = home + kFirefoxProfileRoot;
    if (FindFirefoxProfile(profile) == 0)
    {
        path = profile;
        return 0;
    }
    if (prepareDirectory(home, uid, gid, true) != 0)
    {
        VQC_LOG_DEBUG('E', "Failed to create nssdb directory: %s", dbDir.c_str());
        return CERTSTORE_ERROR_UNEXPECTED;
    }
    path = dbDir;
    return 0;
}

long CNSSDatabasePath::prepareDirectory(const std::string& home, uid_t uid, gid_t gid, bool create)
{
    const std::string dbDir = home + kNssDbDir;
    // The home directory itself may be a link, since O_NOFOLLOW is applied only to the components
    // below it.
    FdCloser current{::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (const char* component : kComponents)
    {
        if (current.fd < 0)
        {
            break;
        }
        // Opening relative to the held parent descriptor keeps the walk in the directory already
        // checked, even if the path is renamed meanwhile.
        int next = ::openat(current.fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create)
        {
            // EEXIST is accepted because another process may have created the directory since the
            // first openat; the second openat then checks what is really there.
            if (::mkdirat(current.fd, component, 0777) != 0 && errno != EEXIST)
            {
                VQC_LOG_RETURN_CODE('E', "mkdirat", static_cast<unsigned>(errno), nullptr, "%s: %s", component,
                                    std::strerror(errno));
            }
            next = ::openat(current.fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0 && errno != ENOENT)
        {
            VQC_LOG_DEBUG('W', "Not using %s: \"%s\" is not a directory (%s)", dbDir.c_str(), component,
                          std::strerror(errno));
        }
        ::close(current.fd);
        // The parent is closed and the child takes its place. After a failure this stores -1,
        // which ends the loop on its next turn and leaves FdCloser nothing to close.
        current.fd = next;
    }
    if (current.fd < 0)
    {
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    if (::fchown(current.fd, uid, gid) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "fchown", static_cast<unsigned>(errno), nullptr, "Failed to set owner for: %s",
                            dbDir.c_str());
        return CERTSTORE_ERROR_UNEXPECTED;
    }
    if (::fchmod(current.fd, 0700) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "fchmod", static_cast<unsigned>(errno), nullptr, "Failed to set permission for: %s",
                            dbDir.c_str());
        return CERTSTORE_ERROR_UNEXPECTED;
    }
    return 0;
}

long CNSSDatabasePath::FindFirefoxProfile(std::string& dir)
{
    const std::string iniPath = dir + "profiles.ini";
    CIniFile ini;
    CIniSection section;
    std::string profile;
    if (ini.LoadFile(iniPath) && findProfileSection(ini, section) && section.GetValue("Path", profile) &&
        !profile.empty())
    {
        // With IsRelative=1 the path is joined to the root, so "ab.default" under
        // "/home/u/.mozilla/firefox/" becomes "/home/u/.mozilla/firefox/ab.default". Otherwise the
        // path replaces the root entirely.
        std::string relative;
        if (section.GetValue("IsRelative", relative) && relative == "1")
        {
            dir += profile;
        }
        else
        {
            dir = profile;
        }
        VQC_LOG_DEBUG('I', "Firefox default profile directory: %s", dir.c_str());
        return 0;
    }
    VQC_LOG_DEBUG('W', "Unable to determine Firefox default profile directory from %s", iniPath.c_str());
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), &::closedir);
    if (!folder)
    {
        VQC_LOG_DEBUG('W', "Unable to determine Firefox default profile directory from %s", dir.c_str());
        return CERTSTORE_ERROR_CERTSTORE_NOT_FOUND;
    }
    // readdir promises no order, so with several matching names the one returned first is taken.
    while (const dirent* entry = ::readdir(folder.get()))
    {
        const std::string name = entry->d_name;
        if (!name.empty() && name.find(".default") != std::string::npos)
        {
            dir += name;
            VQC_LOG_DEBUG('I', "Firefox default profile directory: %s", dir.c_str());
            return 0;
        }
    }
    return CERTSTORE_ERROR_BAD_HANDLE;
}

/*
 * Covers a folder with an empty tmpfs or a bind of a replacement folder, then puts back the
 * entries that are neither hidden nor replaced. The constructor lists the folder beforehand and
 * throws on failure. Mount works from that list inside the namespace to be changed, reporting
 * through its result, the step text and errno. With a replacement, the mount points are made in
 * that folder itself, so RemoveMountPoints clears them afterwards.
 */
#include "PrivateFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vqc_test
{

PrivateFolder::PrivateFolder(const std::string& folder, const std::set<std::string>& hidden,
                             const std::string& replacement)
    : m_folder(folder), m_replacement(replacement)
{
    namespace fs = std::filesystem;
    struct stat status = {};
    if (::stat(folder.c_str(), &status) != 0)
    {
        throw std::runtime_error("cannot read " + folder + ": " + std::strerror(errno));
    }
    char options[64];
    // The tmpfs takes over the folder's owner and permissions, sticky bit included: mode 1777
    // owned by root gives "mode=1777,uid=0,gid=0".
    std::snprintf(options, sizeof(options), "mode=%04o,uid=%u,gid=%u", static_cast<unsigned>(status.st_mode & 07777),
                  static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_gid));
    m_tmpfsOptions = options;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error))
    {
        const std::string name = entries->path().filename().string();
        // symlink_status does not follow links, so even a dangling link in the replacement counts
        // as present.
        if (hidden.contains(name) ||
            (!replacement.empty() && fs::exists(fs::symlink_status(fs::path(replacement) / name))))
        {
            continue;
        }
        // A link to a directory counts as a link here, not as a folder; sockets and devices stay
        // Kind::File, as a plain file can be their mount point.
        const fs::file_type type = entries->symlink_status().type();
        Entry entry{name, Kind::File, folder + "/" + name, {}};
        if (type == fs::file_type::directory)
        {
            entry.kind = Kind::Folder;
        }
        else if (type == fs::file_type::symlink)
        {
            entry.kind = Kind::Link;
            entry.linkTarget = fs::read_symlink(entries->path(), error).string();
        }
        m_kept.push_back(entry);
    }
    if (error)
    {
        throw std::runtime_error("cannot list " + folder + ": " + error.message());
    }
}

// On failure, step names the action that failed and errno its cause; mounts already made stay.
bool PrivateFolder::Mount(const char*& step) const
{
    // Opened inside the child's namespace: a bind takes its source only from there.
    // Through it the machine's entries stay reachable once the folder is covered.
    const int machine = ::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (machine < 0)
    {
        step = "opening the machine's folder";
        return false;
    }
    step = "covering the folder";
    bool done =
        (m_replacement.empty() ? ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, m_tmpfsOptions.c_str())
                               : ::mount(m_replacement.c_str(), m_folder.c_str(), nullptr, MS_BIND, nullptr)) == 0;
    for (auto entry = m_kept.begin(); done && entry != m_kept.end(); ++entry)
    {
        done = restore(machine, *entry, step);
    }
    // close may change errno, which the caller reads for the cause.
    const int saved = errno;
    ::close(machine);
    errno = saved;
    return done;
}

bool PrivateFolder::restore(int machine, const Entry& entry, const char*& step)
{
    // Recreated rather than bound, since mount would follow the link to its target.
    if (entry.kind == Kind::Link)
    {
        step = "copying a symbolic link";
        return ::symlink(entry.linkTarget.c_str(), entry.target.c_str()) == 0;
    }
    step = "making a mount point";
    if (entry.kind == Kind::Folder)
    {
        if (::mkdir(entry.target.c_str(), 0755) != 0)
        {
            return false;
        }
    }
    else
    {
        // O_EXCL makes a name that already exists an error.
        const int file = ::open(entry.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0)
        {
            return false;
        }
        ::close(file);
    }
    step = "binding an entry back";
    char source[PATH_MAX];
    // With descriptor 5 and entry "lib" the source is "/proc/self/fd/5/lib"; the folder's own path
    // would now lead into the cover.
    if (std::snprintf(source, sizeof(source), "/proc/self/fd/%d/%s", machine, entry.name.c_str()) >=
        static_cast<int>(sizeof(source)))
    {
        errno = ENAMETOOLONG;
        return false;
    }
    // MS_REC brings along whatever is mounted below the entry.
    return ::mount(source, entry.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

void PrivateFolder::RemoveMountPoints() const
{
    if (m_replacement.empty())
    {
        return;
    }
    for (const Entry& entry : m_kept)
    {
        std::error_code ignored;
        // Not recursive: a folder that has content stays.
        std::filesystem::remove(std::filesystem::path(m_replacement) / entry.name, ignored);
    }
}

void PrivateFolder::MakePrivate(const std::string& folder, const std::set<std::string>& hidden)
{
    const PrivateFolder copy(folder, hidden);
    const char* step = nullptr;
    if (!copy.Mount(step))
    {
        throw std::runtime_error(std::string(step) + " in " + folder + ": " + std::strerror(errno));
    }
}

} // namespace vqc_test

/*
 * Writes new file content beside its target and swaps it in with a rename, so a reader opening the
 * target finds either the old bytes or the complete new ones. The calls go Open, Write as often as
 * needed, then Commit; ReplaceContents runs that sequence for one buffer. They share the
 * descriptor and the temporary path: a descriptor of -1 makes Write and Commit return EBADF, and a
 * non-empty path names a file that Discard still has to unlink.
 */
#include "Common/Foundation/Utility/CReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace
{

// The file a write to path lands in: the end of a chain of symbolic links, else path itself.
std::string resolveTarget(const std::string& path)
{
    struct stat info
    {
    };
    // rename replaces a link rather than its destination, so the link is resolved before the
    // temporary name is built from it.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr)
        {
            return resolved;
        }
    }
    return path;
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string suffix = ".tmp";
    // The four characters of ".tmp" plus 12 hex digits make 16, so 48 of the 64 random bits are
    // used.
    for (unsigned long long value = generator(); suffix.size() < 16; value >>= 4)
    {
        suffix += digits[value & 0xF];
    }
    return suffix;
}

} // namespace

CReplacementFile::~CReplacementFile()
{
    Discard();
}

int CReplacementFile::Open(const std::string& target)
{
    Discard();
    if (target.empty())
    {
        return EINVAL;
    }
    m_target = resolveTarget(target);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string tempPath = m_target + randomSuffix();
        m_fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
        {
            m_tempPath = std::move(tempPath);
            break;
        }
        if (errno != EEXIST)
        {
            return errno;
        }
    }
    if (m_fd < 0)
    {
        return EEXIST;
    }
    struct stat existing
    {
    };
    // The mode is set last because changing the owner can clear the set-user-ID and set-group-ID
    // bits.
    if (::stat(m_target.c_str(), &existing) == 0)
    {
        // Best effort: keep who owns the file and who may read it.
        (void)::fchown(m_fd, existing.st_uid, existing.st_gid);
        (void)::fchmod(m_fd, existing.st_mode & 07777);
    }
    return 0;
}

int CReplacementFile::Write(const void* data, size_t size)
{
    if (m_fd < 0)
    {
        return EBADF;
    }
    const char* next = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(m_fd, next, size);
        if (written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return errno;
        }
        next += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int CReplacementFile::Commit()
{
    if (m_fd < 0)
    {
        return EBADF;
    }
    int error = 0;
    // The data must be on disk before the rename makes it visible under the target name.
    if (::fsync(m_fd) != 0)
    {
        error = errno;
    }
    if (::close(m_fd) != 0 && error == 0)
    {
        error = errno;
    }
    // The descriptor is given up even when close fails, so that Discard does not close it twice.
    m_fd = -1;
    if (error == 0 && ::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
    {
        error = errno;
    }
    // After the rename the temporary name is gone; after a failure it stays set, and Discard
    // unlinks it.
    if (error == 0)
    {
        m_tempPath.clear();
    }
    Discard();
    return error;
}

int CReplacementFile::ReplaceContents(const std::string& target, const void* data, size_t size)
{
    CReplacementFile file;
    int error = file.Open(target);
    if (error == 0)
    {
        error = file.Write(data, size);
    }
    if (error == 0)
    {
        error = file.Commit();
    }
    return error;
}

void CReplacementFile::Discard()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty())
    {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

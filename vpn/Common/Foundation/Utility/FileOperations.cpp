/*
 * Tests, creates, copies and moves files by path with POSIX calls and streams, reporting failure
 * through return values. The three tests share one stat helper, which stays quiet about a missing
 * path. A move builds on the other operations: it settles the mode, creates the target's folder,
 * copies through a CReplacementFile, then sets mode and owner. Removing the source comes last, so
 * a failure in any earlier step leaves the source in place.
 */
#include "Common/Foundation/Utility/FileOperations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CReplacementFile.h"
#include "StatusCodes.h"

namespace
{

// stat of path; a failure other than ENOENT is logged with the given text form.
bool statLogged(const char* function, const std::string& path, const char* what, struct stat& info)
{
    if (::stat(path.c_str(), &info) == 0)
    {
        return true;
    }
    // Saved at once, because the calls made for logging may change errno.
    const int error = errno;
    if (error != ENOENT)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', "_tstat", error, nullptr, "%s: %s\nError: %s", what, path.c_str(),
                               std::strerror(error));
    }
    return false;
}

} // namespace

bool fileExists(const std::string& path)
{
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a regular file counts as one.
    return statLogged(__func__, path, "File", info) && S_ISREG(info.st_mode);
}

bool directoryExists(const std::string& path)
{
    struct stat info
    {
    };
    return statLogged(__func__, path, "Directory", info) && S_ISDIR(info.st_mode);
}

bool fileIsReadable(const std::string& path)
{
    struct stat info
    {
    };
    if (!statLogged(__func__, path, "File", info))
    {
        return false;
    }
    // The size is tested before the type, so an entry of size 0 is reported as empty whatever its
    // type.
    if (info.st_size == 0)
    {
        VQC_LOG_DEBUG('W', "File (%s) is empty.", path.c_str());
        return false;
    }
    if (!S_ISREG(info.st_mode) || (info.st_mode & S_IRUSR) == 0)
    {
        VQC_LOG_DEBUG('W', "File (%s) is not readable or is not a regular file.", path.c_str());
        return false;
    }
    return true;
}

int unlink_file(const char* path)
{
    if (path == nullptr)
    {
        return EINVAL;
    }
    return ::unlink(path) == 0 ? 0 : errno;
}

bool MakeSureDirectoryPathExists(const char* path)
{
    if (path == nullptr || path[0] != '/')
    {
        return false;
    }
    const std::string text(path);
    std::string prefix;
    size_t start = 0;
    // Builds the path one component at a time and skips empty ones. "/var//lib/" makes the
    // prefixes "/var" and "/var/lib": the leading, doubled and final slashes give end == start or
    // end the loop.
    while (start < text.size())
    {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        if (end > start)
        {
            prefix += '/';
            prefix.append(text, start, end - start);
            struct stat info
            {
            };
            // Any stat failure leads to mkdir, whose own result then decides whether the walk goes
            // on. Folders created before a later failure are left in place.
            if (::stat(prefix.c_str(), &info) != 0)
            {
                // Another thread or process may create the same folder at the same time.
                if (::mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && directoryExists(prefix)))
                {
                    return false;
                }
            }
            else if (!S_ISDIR(info.st_mode))
            {
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

bool FileCopy(const std::string& source, const std::string& target, bool failIfExists)
{
    struct stat info
    {
    };
    if (failIfExists && ::stat(target.c_str(), &info) == 0)
    {
        VQC_LOG_DEBUG('E', "File already exists: %s", target.c_str());
        return false;
    }
    std::ifstream in(source, std::ios::in | std::ios::binary);
    if (!in.is_open())
    {
        VQC_LOG_RETURN_CODE('E', "fstream::open", GLOBAL_ERROR_UNEXPECTED, nullptr, "%s", source.c_str());
        return false;
    }
    // The copy goes to a temporary file that replaces the target only when complete.
    CReplacementFile out;
    int error = out.Open(target);
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE('E', "fstream::open", GLOBAL_ERROR_UNEXPECTED, nullptr, "%s: %s", target.c_str(),
                            std::strerror(error));
        return false;
    }
    char block[4096];
    // The last read sets both eof and fail, so fail alone marks an error. A file of 5000 bytes is
    // written as 4096 and 904; one of exactly 4096 takes a second read, which yields 0 bytes.
    while (in)
    {
        in.read(block, sizeof(block));
        if (in.bad() || (in.fail() && !in.eof()))
        {
            VQC_LOG_RETURN_CODE('E', "fstream::read", GLOBAL_ERROR_UNEXPECTED, nullptr, "%s", source.c_str());
            return false;
        }
        error = out.Write(block, static_cast<size_t>(in.gcount()));
        if (error != 0)
        {
            VQC_LOG_RETURN_CODE('E', "fstream::write", error, nullptr, "%s", target.c_str());
            return false;
        }
    }
    error = out.Commit();
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE('E', "rename", error, nullptr, "%s", target.c_str());
        return false;
    }
    return true;
}

bool FileMove(const std::string& source, const std::string& target, int mode, bool removeSource)
{
    // With -1 the target's mode must be read before the copy, which puts a new file in its place.
    bool setMode = mode != -1;
    if (!setMode)
    {
        struct stat info
        {
        };
        if (::stat(target.c_str(), &info) == 0)
        {
            // The mask drops the file type and keeps the permission, set-id and sticky bits:
            // 0100644 becomes 0644.
            mode = static_cast<int>(info.st_mode & 07777);
            setMode = true;
        }
        else if (errno != ENOENT)
        {
            VQC_LOG_RETURN_CODE('E', "stat", errno, nullptr, nullptr);
            return false;
        }
        // No target yet: the copy keeps the mode it was created with.
    }
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos)
    {
        return false;
    }
    // For "/name" the part before the slash is empty, which MakeSureDirectoryPathExists would
    // refuse, so the root is named explicitly.
    const std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    if (!MakeSureDirectoryPathExists(folder.c_str()))
    {
        return false;
    }
    if (!FileCopy(source, target, false))
    {
        VQC_LOG_RETURN_CODE('E', "FileCopy", GLOBAL_ERROR_UNEXPECTED, nullptr, nullptr);
        return false;
    }
    if (setMode && ::chmod(target.c_str(), static_cast<mode_t>(mode)) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "chmod", errno, nullptr, nullptr);
        return false;
    }
    // Owner and group both become 0. A process without the privilege to change owners fails here,
    // with the target already replaced and the source kept.
    if (::chown(target.c_str(), 0, 0) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "chown", errno, nullptr, nullptr);
        return false;
    }
    if (removeSource && ::remove(source.c_str()) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "remove", errno, nullptr, nullptr);
        return false;
    }
    return true;
}

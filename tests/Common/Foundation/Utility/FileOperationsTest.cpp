/*
 * Tests file helpers on real files in a test folder: kind and readability checks, unlinking,
 * creating folders, copying, moving and replacing contents. Besides the result, the tests look at
 * the log lines, at the target's content and mode, and at the folder's entries, since a failed
 * operation must leave the old target and no temporary file. Some checks depend on the rights of
 * root.
 */
#include "Common/Foundation/Utility/FileOperations.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Common/Foundation/Utility/CReplacementFile.h"
#include "SysUtilsTestSupport.h"

namespace
{

using sysutils_test::SysUtilsTest;
using FileOperationsTest = SysUtilsTest;

// Keeps the permission bits along with set-user-ID, set-group-ID and sticky, and drops the file
// type. If stat fails, the zeroed structure gives mode 0.
mode_t modeOf(const std::string& file)
{
    struct stat info
    {
    };
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

TEST_F(FileOperationsTest, KindTestsTellFilesFromFoldersAndOtherNodes)
{
    const std::string file = write("file", "x");
    const std::string socketPath = path("sock");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, and filled with at most one byte less than the array holds, so the path always ends
    // with a NUL.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    // Binding creates the socket node in the file system that the checks below need.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(directoryExists(file));
    EXPECT_TRUE(directoryExists(m_dir.string()));
    EXPECT_FALSE(fileExists(m_dir.string()));
    // A socket's type bits include the regular-file bit; it is still no file.
    EXPECT_FALSE(fileExists(socketPath));
    EXPECT_FALSE(fileIsReadable(socketPath));
    ::close(fd);
    // Drops the lines logged so far, so the check for an empty log covers only the missing path.
    m_lines.clear();

    // A missing path is no error; a path through a file is.
    EXPECT_FALSE(fileExists(path("missing")));
    EXPECT_TRUE(m_lines.empty());
    // A regular file in the middle of a path gives ENOTDIR, which is logged, while a path that
    // simply does not exist is an ordinary answer.
    EXPECT_FALSE(fileExists(file + "/below"));
    EXPECT_TRUE(logged('E', "Invoked Function: _tstat"));
    EXPECT_TRUE(logged('E', "File: " + file + "/below\nError: Not a directory"));
}

TEST_F(FileOperationsTest, ReadableNeedsContentAndTheOwnerReadBit)
{
    const std::string good = write("good", "data");
    const std::string empty = write("empty", "");
    const std::string noOwnerRead = write("0044", "data");
    // Group and others may read, the owner may not. An attempt to open the file would tell nothing
    // under root, so the owner bit itself has to decide.
    ASSERT_EQ(::chmod(noOwnerRead.c_str(), 0044), 0);

    EXPECT_TRUE(fileIsReadable(good));
    EXPECT_FALSE(fileIsReadable(empty));
    EXPECT_TRUE(logged('W', "File (" + empty + ") is empty."));
    // Refused by the mode even when the process (root) could read it.
    EXPECT_FALSE(fileIsReadable(noOwnerRead));
    EXPECT_TRUE(logged('W', "File (" + noOwnerRead + ") is not readable or is not a regular file."));
}

TEST_F(FileOperationsTest, UnlinkReportsTheErrorNumber)
{
    const std::string file = write("gone", "x");
    EXPECT_EQ(unlink_file(file.c_str()), 0);
    // The error number is the return value itself, not -1 with errno set; a null path is answered
    // with EINVAL.
    EXPECT_EQ(unlink_file(file.c_str()), ENOENT);
    EXPECT_EQ(unlink_file(nullptr), EINVAL);
}

TEST_F(FileOperationsTest, MakeSureDirectoryPathExists)
{
    // A regular file in the way, so that the folder "plain/c" cannot be created.
    write("plain", "x");
    struct Case
    {
        std::string path;
        bool result;
        std::string created;
    };
    const std::string base = m_dir.string();
    // Only absolute paths are taken. Doubled and trailing slashes count as one separator, so both
    // spellings lead to "/a/b", and the second of them succeeds although the folder already
    // exists.
    const Case cases[] = {
        {"relative/a", false, ""},
        {"", false, ""},
        {"/", true, "/"},
        {base + "/a//b", true, base + "/a/b"},
        {base + "/a/b/", true, base + "/a/b"},
        {base + "/plain/c", false, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MakeSureDirectoryPathExists(c.path.c_str()), c.result) << c.path;
        if (!c.created.empty())
        {
            EXPECT_TRUE(directoryExists(c.created)) << c.path;
        }
    }
    EXPECT_FALSE(MakeSureDirectoryPathExists(nullptr));
    EXPECT_FALSE(directoryExists(base + "/relative"));
}

TEST_F(FileOperationsTest, FileCopyRefusesOrReplacesAnExistingTarget)
{
    const std::string source = write("source", std::string(10000, 's'));
    const std::string target = write("target", "old");

    // True as the third argument refuses an existing target, and false replaces it.
    EXPECT_FALSE(FileCopy(source, target, true));
    EXPECT_EQ(read(target), "old");
    EXPECT_TRUE(logged('E', "File already exists: " + target));

    EXPECT_TRUE(FileCopy(source, target, false));
    EXPECT_EQ(read(target), std::string(10000, 's'));
    // The exact list shows that no temporary file stays beside the target after the copy.
    EXPECT_EQ(entries(), (std::vector<std::string>{"source", "target"}));
}

TEST_F(FileOperationsTest, FailedFileCopyLeavesTheTargetAlone)
{
    const std::string target = write("target", "old");
    EXPECT_FALSE(FileCopy(path("missing"), target, false));
    EXPECT_EQ(read(target), "old");
    EXPECT_TRUE(logged('E', "Invoked Function: fstream::open"));

    // A source that fails while it is read: a folder opens but cannot be read.
    EXPECT_FALSE(FileCopy(m_dir.string(), target, false));
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"target"}));

    // FileCopy does not create the target's folder, unlike FileMove.
    EXPECT_FALSE(FileCopy(write("source", "new"), path("no-folder/target"), false));
}

TEST_F(FileOperationsTest, FileMoveCreatesTheFolderSetsModeAndOwner)
{
    const std::string source = write("source", "payload");
    // Neither "deep" nor "er" exists yet; FileMove has to create both.
    const std::string target = path("deep/er/target");

    EXPECT_TRUE(FileMove(source, target, 0640, false));
    EXPECT_EQ(read(target), "payload");
    EXPECT_EQ(modeOf(target), 0640u);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // An unprivileged process cannot give a file to root, so these two checks need root or a user
    // namespace mapped to it.
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    // With the last argument false the source stays, so the call acts as a copy.
    EXPECT_TRUE(fileExists(source));

    // Mode -1 keeps the existing target's mode; the flag removes the source.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // New content, so the check below cannot pass on what the first move wrote.
    write("source", "second");
    EXPECT_TRUE(FileMove(source, target, -1, true));
    EXPECT_EQ(read(target), "second");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_FALSE(fileExists(source));

    EXPECT_FALSE(FileMove(source, "no-slash", 0644, false));
    EXPECT_FALSE(FileMove(path("missing"), target, 0644, false));
    EXPECT_EQ(read(target), "second");
    EXPECT_TRUE(logged('E', "Invoked Function: FileCopy"));
}

TEST_F(FileOperationsTest, ReplacementFileKeepsModeAndWritesThroughLinks)
{
    const std::string target = write("target", "old");
    // An unusual mode that a newly created file would not get by default, so finding it later
    // means that it was carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    ASSERT_EQ(::symlink(target.c_str(), path("link").c_str()), 0);

    // The length excludes the terminating NUL. The content goes to the file behind the link, which
    // keeps its mode.
    EXPECT_EQ(CReplacementFile::ReplaceContents(path("link"), "new", 3), 0);
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(modeOf(target), 0604u);
    struct stat info
    {
    };
    // lstat looks at the link itself, where stat would follow it and hide that a regular file had
    // taken its place.
    ASSERT_EQ(::lstat(path("link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // Content that is never committed leaves the target as it was and no temporary file.
    {
        // Written but not committed: leaving the block discards the content, so the target still
        // reads "new".
        CReplacementFile file;
        ASSERT_EQ(file.Open(target), 0);
        ASSERT_EQ(file.Write("partial", 7), 0);
    }
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(entries(), (std::vector<std::string>{"link", "target"}));

    // A missing folder is reported by its error number and not created.
    EXPECT_EQ(CReplacementFile::ReplaceContents(path("missing/target"), "x", 1), ENOENT);
}

} // namespace

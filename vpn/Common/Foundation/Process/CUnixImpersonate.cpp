/*
 * Looks a user up in the password and group databases and moves the process to that user's
 * identity and back. LookupUser fills a UserRecord, which Start applies to the effective ids and
 * SwitchPermanently applies for good. Start first saves the current effective ids and
 * supplementary groups in the members that restoreSavedIdentity reads, both for Stop and for a
 * Start that fails halfway. Order matters throughout: the user id is switched last and restored
 * first, because the group calls need the privilege that goes with it.
 */
#include "Common/Foundation/Process/CUnixImpersonate.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
constexpr size_t kInitialBufferSize = 1024;
constexpr size_t kMaximumBufferSize = 1 << 20;

// Calls a reentrant database lookup, growing its buffer while it asks for more.
// Returns the lookup's error number; found is null when there is no entry.
template <typename Entry, typename Lookup>
int ReentrantLookup(Lookup lookup, Entry& entry, Entry*& found, std::vector<char>& buffer)
{
    // The strings of a found entry lie inside buffer, so the caller owns it and must keep it alive
    // and unresized while reading them.
    buffer.resize(kInitialBufferSize);
    while (true)
    {
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small. Doubling from 1024 reaches the 1 << 20 limit on
        // the tenth growth, so at most eleven tries are made before ERANGE itself is returned.
        if (error != ERANGE || buffer.size() >= kMaximumBufferSize)
        {
            return error;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool IsGroupMember(const char* groupName, const std::string& userName)
{
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer;
    ReentrantLookup([groupName](group* e, char* b, size_t s, group** f) { return getgrnam_r(groupName, e, b, s, f); },
                    entry, found, buffer);
    if (found == nullptr)
    {
        return false;
    }
    // gr_mem is a null-terminated list of the names in the group's own entry; a user who has the
    // group only as primary group need not be listed there.
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
    {
        if (userName == *member)
        {
            return true;
        }
    }
    return false;
}

long LogFailedCall(const char* function, unsigned line, const char* call, int error)
{
    CAppLog::LogReturnCode(function, VQC_LOG_FILE, line, 'E', call, error, nullptr, "%s", strerror(error));
    return GLOBAL_ERROR_UNEXPECTED;
}
} // namespace

CUnixImpersonate::CUnixImpersonate(const char* userName) : m_userName(userName != nullptr ? userName : "") {}

CUnixImpersonate::~CUnixImpersonate()
{
    if (m_bImpersonating && Stop() != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUnixImpersonate::Stop", GLOBAL_ERROR_UNEXPECTED, nullptr, nullptr);
    }
}

long CUnixImpersonate::LookupUser(const std::string& userName, UserRecord& record)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer;
    const int error = ReentrantLookup([&userName](passwd* e, char* b, size_t s, passwd** f)
                                      { return getpwnam_r(userName.c_str(), e, b, s, f); },
                                      entry, found, buffer);
    // found decides, not error: an unknown user can leave error at 0 with found null, hence the
    // two log texts.
    if (found == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "getpwnam", error, nullptr, "error: %s; username: %s",
                            error != 0 ? strerror(error) : "no such user", userName.c_str());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    record.uid = found->pw_uid;
    record.gid = found->pw_gid;
    record.name = found->pw_name;
    record.home = found->pw_dir != nullptr ? found->pw_dir : "";

    // getgrouplist returns -1 when the array is too small and puts the needed number in count.
    // With 40 groups the first call fails, count goes from 32 to 40 and the second succeeds; with
    // 5 the last resize trims the array to 5.
    int count = 32;
    record.groups.resize(count);
    while (getgrouplist(record.name.c_str(), record.gid, record.groups.data(), &count) < 0)
    {
        record.groups.resize(count);
    }
    record.groups.resize(count);
    return 0;
}

int CUnixImpersonate::SwitchPermanently(const UserRecord& record, const char*& failedCall)
{
    // The user id goes last: after setuid the process normally lacks the privilege for setgroups
    // and setgid. A failure leaves the earlier steps in force, and the caller gets errno and a
    // name for the call instead of a log line.
    if (setgroups(record.groups.size(), record.groups.data()) != 0)
    {
        failedCall = "initgroups";
        return errno;
    }
    if (setgid(record.gid) != 0)
    {
        failedCall = "setgid";
        return errno;
    }
    if (setuid(record.uid) != 0)
    {
        failedCall = "setuid";
        return errno;
    }
    return 0;
}

long CUnixImpersonate::Start()
{
    if (m_bImpersonating)
    {
        return GLOBAL_ERROR_ALREADY_INITIALIZED;
    }
    UserRecord user;
    if (LookupUser(m_userName, user) != 0)
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    m_savedEuid = geteuid();
    m_savedEgid = getegid();
    // With size 0, getgroups only returns the number of groups; the max below keeps a -1 from
    // becoming a huge size.
    const int groupCount = getgroups(0, nullptr);
    m_savedGroups.resize(std::max(groupCount, 0));
    if (groupCount < 0 || getgroups(groupCount, m_savedGroups.data()) < 0)
    {
        return LogFailedCall(__func__, __LINE__, "getgroups", errno);
    }

    // Nothing has changed yet if this call fails, so there is no identity to restore.
    if (setgroups(user.groups.size(), user.groups.data()) != 0)
    {
        return LogFailedCall(__func__, __LINE__, "initgroups", errno);
    }
    if (setregid(static_cast<gid_t>(-1), user.gid) != 0)
    {
        // Kept now, because the calls made while restoring can overwrite errno.
        const int error = errno;
        // Already failing: restoring logs its own failure and the first error is returned.
        static_cast<void>(restoreSavedIdentity());
        return LogFailedCall(__func__, __LINE__, "setregid", error);
    }
    // Only the effective user id changes; the real and saved ids stay, and through them the
    // process can get back to m_savedEuid.
    if (seteuid(user.uid) != 0)
    {
        const int error = errno;
        // Already failing: restoring logs its own failure and the first error is returned.
        static_cast<void>(restoreSavedIdentity());
        return LogFailedCall(__func__, __LINE__, "seteuid", error);
    }
    m_bImpersonating = true;
    return 0;
}

long CUnixImpersonate::Stop()
{
    if (!m_bImpersonating)
    {
        return 0;
    }
    const long result = restoreSavedIdentity();
    // After a failure the flag stays set, so Stop can be tried again and the destructor makes
    // another attempt.
    if (result == 0)
    {
        m_bImpersonating = false;
    }
    return result;
}

long CUnixImpersonate::restoreSavedIdentity()
{
    // The user id first: changing groups back needs the original privilege.
    if (seteuid(m_savedEuid) != 0)
    {
        return LogFailedCall(__func__, __LINE__, "seteuid", errno);
    }
    if (setgroups(m_savedGroups.size(), m_savedGroups.data()) != 0)
    {
        return LogFailedCall(__func__, __LINE__, "setgroups", errno);
    }
    if (setregid(static_cast<gid_t>(-1), m_savedEgid) != 0)
    {
        return LogFailedCall(__func__, __LINE__, "setregid", errno);
    }
    return 0;
}

long CUnixImpersonate::PermanentlyBecomeUser()
{
    UserRecord user;
    if (LookupUser(m_userName, user) != 0)
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    const char* failedCall = nullptr;
    const int error = SwitchPermanently(user, failedCall);
    if (error != 0)
    {
        return LogFailedCall(__func__, __LINE__, failedCall, error);
    }
    return 0;
}

long CUnixImpersonate::GetUsernameOwningProcess(unsigned int pid, std::string& userName)
{
    // The owner of the process's /proc directory is taken as its user: for pid 1234, the st_uid of
    // /proc/1234 is turned into a name. userName is written only on success.
    const std::string path = "/proc/" + std::to_string(pid);
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "stat", errno, nullptr, "%s", path.c_str());
        return GLOBAL_ERROR_BAD_HANDLE;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer;
    const int error = ReentrantLookup([uid = status.st_uid](passwd* e, char* b, size_t s, passwd** f)
                                      { return getpwuid_r(uid, e, b, s, f); },
                                      entry, found, buffer);
    if (found == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "getpwuid", error, nullptr, "uid: %u", static_cast<unsigned>(status.st_uid));
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (found->pw_name == nullptr || found->pw_name[0] == '\0')
    {
        return GLOBAL_ERROR_NULL_POINTER;
    }
    userName = found->pw_name;
    return 0;
}

bool CUnixImpersonate::UserHasAdminRights(const std::string& userName)
{
    return IsGroupMember("admin", userName) || IsGroupMember("wheel", userName);
}

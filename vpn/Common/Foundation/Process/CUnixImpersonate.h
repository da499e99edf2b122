#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Switches the identity of the whole process to a named user, for a while
// (Start/Stop) or for good (PermanentlyBecomeUser). Changing identity needs the
// privilege to do so.
class CUnixImpersonate
{
public:
    // A user's identity as the password and group databases give it.
    struct UserRecord
    {
        uid_t uid = 0;
        gid_t gid = 0;
        std::string name;
        std::string home;
        std::vector<gid_t> groups; // supplementary groups, the primary group included
    };

    // Stores the name (empty for null); switches nothing yet.
    explicit CUnixImpersonate(const char* userName);
    // Ends a temporary switch that is still in force.
    ~CUnixImpersonate();
    CUnixImpersonate(const CUnixImpersonate&) = delete;
    CUnixImpersonate& operator=(const CUnixImpersonate&) = delete;

    // Takes on the user's supplementary groups, effective group and effective user,
    // remembering the identity in force before. GLOBAL_ERROR_UNEXPECTED for an unknown
    // user or a failed switch (the previous identity is then restored);
    // GLOBAL_ERROR_ALREADY_INITIALIZED while a switch is already in force.
    [[nodiscard]] long Start();
    // Returns to the identity in force before Start; 0 when no switch is in force.
    [[nodiscard]] long Stop();
    // Takes on the user's groups, group id and user id for good (real, effective and
    // saved ids); nothing can be undone. GLOBAL_ERROR_UNEXPECTED on failure.
    [[nodiscard]] long PermanentlyBecomeUser();

    // The name of the user owning a process.
    [[nodiscard]] static long GetUsernameOwningProcess(unsigned int pid, std::string& userName);
    // True when the user is listed as a member of the group "admin", or else "wheel".
    static bool UserHasAdminRights(const std::string& userName);

    // Reads a user's entry and group list: 0, or GLOBAL_ERROR_UNEXPECTED for a user
    // without a password-database entry (logged naming "getpwnam").
    [[nodiscard]] static long LookupUser(const std::string& userName, UserRecord& record);
    // Takes on the record's identity for good. Uses only async-signal-safe calls, so a
    // forked child may call it. Returns 0, or the errno of the failed call, which is
    // named in failedCall.
    static int SwitchPermanently(const UserRecord& record, const char*& failedCall);

private:
    [[nodiscard]] long restoreSavedIdentity();

    std::string m_userName;
    bool m_bImpersonating = false;
    uid_t m_savedEuid = 0;
    gid_t m_savedEgid = 0;
    std::vector<gid_t> m_savedGroups;
};

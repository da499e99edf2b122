#include <sys/mount.h>

#include <gtest/gtest.h>

#include "Common/Foundation/Process/CUnixImpersonate.h"
#include "PrivateNamespace.h"

namespace
{

// Admin rights come from the member lists of the groups "admin" and "wheel"; each
// case runs against its own group database, mounted over /etc/group in a private
// mount namespace.
TEST(AdminRights, MembersOfAdminOrWheelAreAdministrators)
{
    const struct
    {
        const char* groups;
        const char* user;
        bool admin;
    } cases[] = {
        {"wheel:x:10:alice,bob\n", "alice", true},
        {"wheel:x:10:alice,bob\n", "bob", true},
        {"wheel:x:10:alice,bob\n", "carol", false},
        {"wheel:x:10:alice,bob\n", "ali", false},
        {"admin:x:20:carol\nwheel:x:10:alice\n", "carol", true},
        {"admin:x:20:carol\nwheel:x:10:alice\n", "alice", true},
        {"admin:x:20:carol\nwheel:x:10:alice\n", "dave", false},
        {"wheel:x:10:\nstaff:x:50:erin\n", "erin", false},
        {"staff:x:50:erin\n", "erin", false},
    };
    for (const auto& c : cases)
    {
        vqc_test::PrivateNamespace ns;
        ns.writeFile("/opt/group", c.groups);
        const std::string user = c.user;
        const vqc_test::RunResult result = ns.runFunction(
            [&user]
            {
                if (mount("/opt/group", "/etc/group", nullptr, MS_BIND, nullptr) != 0)
                {
                    perror("mount /etc/group");
                    return 2;
                }
                return CUnixImpersonate::UserHasAdminRights(user) ? 1 : 0;
            });
        EXPECT_EQ(result.exitStatus, c.admin ? 1 : 0) << c.user << " in " << c.groups << result.err;
    }
}

} // namespace

/*
 * Checks the per-user folders that CStoragePath builds. The lambda given to runFunction compares a
 * table of paths and returns 0 when they match, 1 on a mismatch and 2 when the singleton cannot be
 * created. The test outside sees only that status and the captured error text.
 */
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Common/Foundation/Utility/CStoragePath.h"
#include "PrivateNamespace.h"

namespace
{

// Per-user paths come from the password database; inside the namespace the
// current user's home directory is a fresh temporary one.
TEST(UserPaths, PerUserFoldersLieUnderTheHomeDirectory)
{
    vqc_test::PrivateNamespace ns;
    const std::string home = ns.home();
    const vqc_test::RunResult result = ns.runFunction(
        [&home]
        {
            CStoragePath* paths = nullptr;
            if (CStoragePath::CreateSingletonInstance(paths) != 0)
            {
                return 2;
            }
            const std::string user = getpwuid(getuid())->pw_name;
            // The current user's name gives the same folder as an empty name. A true last
            // argument, or a subpath value with no folder of its own such as 9, gives the home
            // directory alone.
            const struct
            {
                std::string actual;
                std::string expected;
            } cases[] = {
                {paths->GetUserProgramDataPath(""), home + "/"},
                {paths->GetUserProgramDataPath(user), home + "/"},
                {paths->GetUserDataPath(PREFERENCE_SUBPATH_VPN, "", false), home + "/.vpn/"},
                {paths->GetUserDataPath(PREFERENCE_SUBPATH_POSTURE, "", false), home + "/.orvidposture/"},
                {paths->GetUserDataPath(PREFERENCE_SUBPATH_UI, user, false), home + "/.ui/"},
                {paths->GetUserDataPath(PREFERENCE_SUBPATH_VPN, "", true), home + "/"},
                {paths->GetUserDataPath(static_cast<PreferenceSubpath>(9), "", false), home + "/"},
                {paths->GetPreferencePath(true, PREFERENCE_SUBPATH_VPN, "", false), home + "/.vpn/"},
            };
            int failures = 0;
            for (const auto& c : cases)
            {
                if (c.actual != c.expected)
                {
                    // Mismatches are printed instead of ending the loop, so one run reports them
                    // all through result.err.
                    fprintf(stderr, "got \"%s\", expected \"%s\"\n", c.actual.c_str(), c.expected.c_str());
                    ++failures;
                }
            }
            paths->releaseInstance();
            return failures == 0 ? 0 : 1;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.err;
}

} // namespace

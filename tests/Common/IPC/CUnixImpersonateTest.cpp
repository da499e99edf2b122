/*
 * Checks temporary and permanent switches of the process identity, and the lookup of a process
 * owner. Credentials belong to the whole process, so the switching tests run in a child that
 * returns 0 on success, leaving the test runner's own identity alone. They are skipped unless the
 * effective user is root. The owner lookup changes nothing and runs directly.
 */
#include "Common/Foundation/Process/CUnixImpersonate.h"

#include <grp.h>
#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>

#include "ProcessTestSupport.h"
#include "StatusCodes.h"

namespace
{

using process_test::RunInChild;

// Compared with group ids as well as user ids, so the tests expect the primary group of nobody to
// have the same number.
constexpr uid_t kNobody = 65534;

std::vector<gid_t> Groups()
{
    // With a size of 0, getgroups only returns the count; the second call fills the vector and
    // trims it to the number written.
    std::vector<gid_t> groups(getgroups(0, nullptr));
    groups.resize(getgroups(groups.size(), groups.data()));
    return groups;
}

class CUnixImpersonateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
        {
            GTEST_SKIP() << "switching identity needs privilege";
        }
    }
};

TEST_F(CUnixImpersonateTest, StopReturnsToTheIdentityInForceBeforeStart)
{
    EXPECT_EQ(RunInChild(
                  []
                  {
                      // Not root's own groups: Stop must bring back these, not root's.
                      const std::vector<gid_t> before = {4, 5};
                      CHILD_CHECK(setgroups(before.size(), before.data()) == 0 && setegid(5) == 0);
                      CUnixImpersonate impersonate("nobody");
                      CHILD_CHECK(impersonate.Start() == 0);
                      // The real user id stays 0 during a temporary switch; only the effective ids
                      // change.
                      CHILD_CHECK(geteuid() == kNobody && getegid() == kNobody && getuid() == 0);
                      // The second Start must not overwrite the remembered identity with that of
                      // nobody, or the Stop below would restore the wrong one.
                      CHILD_CHECK(impersonate.Start() == GLOBAL_ERROR_ALREADY_INITIALIZED);
                      CHILD_CHECK(impersonate.Stop() == 0);
                      CHILD_CHECK(geteuid() == 0 && getegid() == 5 && Groups() == before);
                      // Stopping with no switch in force counts as success.
                      CHILD_CHECK(impersonate.Stop() == 0);
                      return 0;
                  }),
              0);
}

TEST_F(CUnixImpersonateTest, DestructorEndsASwitchInForce)
{
    EXPECT_EQ(RunInChild(
                  []
                  {
                      {
                          // The inner scope ends without a Stop, so the identity checked after it
                          // can only have been restored by the destructor.
                          CUnixImpersonate impersonate("nobody");
                          CHILD_CHECK(impersonate.Start() == 0 && geteuid() == kNobody);
                      }
                      CHILD_CHECK(geteuid() == 0 && getegid() == 0);
                      return 0;
                  }),
              0);
}

TEST_F(CUnixImpersonateTest, UnknownUserChangesNothing)
{
    EXPECT_EQ(RunInChild(
                  []
                  {
                      const std::vector<gid_t> before = Groups();
                      CUnixImpersonate unknown("no-such-user-vqc");
                      CHILD_CHECK(unknown.Start() == GLOBAL_ERROR_UNEXPECTED);
                      CHILD_CHECK(unknown.PermanentlyBecomeUser() == GLOBAL_ERROR_UNEXPECTED);
                      // A null name gets through construction and is reported by Start, just like
                      // an unknown user.
                      CUnixImpersonate empty(nullptr);
                      CHILD_CHECK(empty.Start() == GLOBAL_ERROR_UNEXPECTED);
                      // Real and effective ids and the supplementary groups are all compared, so a
                      // switch abandoned halfway would show.
                      CHILD_CHECK(geteuid() == 0 && getuid() == 0 && getegid() == 0 && Groups() == before);
                      return 0;
                  }),
              0);
}

TEST_F(CUnixImpersonateTest, PermanentSwitchCannotBeUndone)
{
    EXPECT_EQ(RunInChild(
                  []
                  {
                      CUnixImpersonate impersonate("nobody");
                      CHILD_CHECK(impersonate.PermanentlyBecomeUser() == 0);
                      uid_t real = 0, effective = 0, saved = 0;
                      CHILD_CHECK(getresuid(&real, &effective, &saved) == 0);
                      // The saved id counts too: a process may set its effective id back to the
                      // saved one, so a leftover 0 there would let the seteuid below succeed.
                      CHILD_CHECK(real == kNobody && effective == kNobody && saved == kNobody);
                      CHILD_CHECK(getgid() == kNobody && getegid() == kNobody);
                      CHILD_CHECK(seteuid(0) != 0);
                      return 0;
                  }),
              0);
}

TEST(CUnixImpersonateOwner, OwnerOfAProcess)
{
    std::string name;
    ASSERT_EQ(CUnixImpersonate::GetUsernameOwningProcess(getpid(), name), 0);
    CUnixImpersonate::UserRecord record;
    // Looking the name up again gives a uid to compare, so the test needs no fixed user name.
    ASSERT_EQ(CUnixImpersonate::LookupUser(name, record), 0);
    EXPECT_EQ(record.uid, getuid());
    // INT_MAX lies above the highest pid Linux assigns, so no such process can exist.
    EXPECT_EQ(CUnixImpersonate::GetUsernameOwningProcess(INT_MAX, name), GLOBAL_ERROR_BAD_HANDLE);
}

} // namespace

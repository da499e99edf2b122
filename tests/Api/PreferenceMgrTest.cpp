/*
 * Checks what the preference manager answers before anything has been loaded, along with the
 * counting of its holders and the registration of callbacks. The fixture creates a fresh singleton
 * for each of its tests and releases it afterwards, so a test has to leave the holder count as it
 * found it. Most lookups are expected to fail with a specific code and to clear their output.
 */
#include "Api/Config/PreferenceMgr.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CountingPreferenceCallback.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

// A manager created without loading; nothing is loaded until a load runs.
class UnloadedManager : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, which is why it checks
    // the pointer for null.
    void SetUp() override
    {
        ASSERT_EQ(PreferenceMgr::createSingletonInstance(m_manager, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}),
                  0);
    }
    void TearDown() override
    {
        if (m_manager != nullptr)
        {
            m_manager->releaseInstance();
        }
    }

    // As a member it exists before SetUp and until after TearDown, so messages from creating and
    // releasing the manager are captured too.
    vqc_test::LogCapture m_log;
    PreferenceMgr* m_manager = nullptr;
};

TEST_F(UnloadedManager, SingletonCountsItsHolders)
{
    // Starts out pointing at the live manager to show that a refused creation resets the caller's
    // pointer to null.
    PreferenceMgr* second = m_manager;
    EXPECT_EQ(PreferenceMgr::createSingletonInstance(second, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}),
              PREFERENCEMGR_ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(second, nullptr);

    PreferenceMgr* acquired = PreferenceMgr::acquireInstance();
    ASSERT_EQ(acquired, m_manager);
    EXPECT_EQ(PreferenceMgr::GetAcquisitionCount(), 2u);
    acquired->releaseInstance();
    EXPECT_EQ(PreferenceMgr::GetAcquisitionCount(), 1u);
    // This acquisition raises the count to 2 again; the release after it brings it back to 1, and
    // the one after that ends the last hold.
    EXPECT_EQ(PreferenceMgr::acquireInstance(), m_manager);
    m_manager->releaseInstance();

    m_manager->releaseInstance();
    m_manager = nullptr;
    // Acquiring does not create a manager, so null is the answer once the last holder has gone.
    EXPECT_EQ(PreferenceMgr::acquireInstance(), nullptr);
    // Shows that a new manager can follow a released one, and gives TearDown an instance to
    // release.
    ASSERT_EQ(PreferenceMgr::createSingletonInstance(m_manager, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}), 0);
}

TEST_F(UnloadedManager, LookUpsReportWhatIsNotLoaded)
{
    std::string value = "stale";
    EXPECT_EQ(m_manager->getPreferenceValue(LocalLanAccess, value), PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED);
    EXPECT_EQ(value, "");

    std::shared_ptr<UserPreferences> file;
    EXPECT_EQ(m_manager->getParsedPreferenceFile(PreferenceScopeUser, file),
              PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED);
    // The value 5 names no scope. The error differs from the one above, so the scope is judged
    // before the question of whether anything is loaded.
    EXPECT_EQ(m_manager->getParsedPreferenceFile(static_cast<PreferenceScope>(5), file),
              PREFERENCEMGR_ERROR_UNEXPECTED);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(m_log.count("Unknown preference scope."), 1u);

    std::shared_ptr<ProfileMgr> profiles;
    EXPECT_EQ(m_manager->getProfileMgr(profiles), PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED);
    PreferenceInfo set;
    EXPECT_EQ(m_manager->getPreferenceInfo(PreferenceScopeBoth, set), PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED);
    EXPECT_EQ(m_manager->updatePreference(LocalLanAccess, "true", false), PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED);
    EXPECT_EQ(m_manager->savePreferences(PreferenceScopeUser), PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED);
    // A loaded manager without privileges refuses this call for lack of privileged mode; here the
    // missing load is reported first.
    EXPECT_EQ(m_manager->savePreferences(PreferenceScopeGlobal), PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED);
    EXPECT_EQ(m_manager->setAutomaticPreferenceValue(PreferenceScopeGlobal, AutoPreferenceHeadendSelectionCache, "x"),
              PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED);
    // This query returns a plain bool and has no error code, so "not loaded" looks the same as
    // "not stored".
    EXPECT_FALSE(m_manager->IsPrefStoredControllablePref(LocalLanAccess));
}

TEST_F(UnloadedManager, LocalPolicyQueriesBeforeAnyPolicy)
{
    std::string directory;
    std::string fileName;
    // The two calls report the absence of a policy with different codes, so callers cannot test
    // for a single one.
    EXPECT_EQ(m_manager->GetLocalPolicyLocation(directory, fileName), PREFERENCEMGR_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(m_manager->reloadLocalPolicy(), PREFERENCEMGR_ERROR_NULL_POINTER);
    EXPECT_FALSE(m_manager->FipsModeModifiedOnDisk());
    // Without a storage path there is no policy file: the defaults, with no servers.
    EXPECT_EQ(m_manager->GetAdministrativeDomain(), "Undefined");
}

TEST_F(UnloadedManager, CallbacksAreRegisteredOnce)
{
    CountingCallback callback;
    EXPECT_EQ(m_manager->AddPreferenceUpdateCB(nullptr), PREFERENCEMGR_ERROR_BAD_PARAMETER);
    EXPECT_EQ(m_manager->AddPreferenceUpdateCB(&callback), 0);
    EXPECT_EQ(m_manager->AddPreferenceUpdateCB(&callback), PREFERENCEMGR_ERROR_DUPLICATE_CB_IFC);
    EXPECT_EQ(m_manager->RemovePreferenceUpdateCB(&callback), 0);
    // Removing a callback that is no longer registered counts as success, unlike adding one twice.
    // The removal also matters for the fixture: the callback is a local that is gone before
    // TearDown releases the manager.
    EXPECT_EQ(m_manager->RemovePreferenceUpdateCB(&callback), 0);
    EXPECT_EQ(m_manager->RemovePreferenceUpdateCB(nullptr), PREFERENCEMGR_ERROR_BAD_PARAMETER);
}

TEST(PreferenceMgrNames, FileNameWithoutPath)
{
    EXPECT_EQ(PreferenceMgr::getFileNameNoPath("/opt/x/profile/corp.xml"), "corp.xml");
    EXPECT_EQ(PreferenceMgr::getFileNameNoPath("corp.xml"), "corp.xml");
    // A path that ends in a slash has no file name, so the result is empty rather than the
    // directory's name.
    EXPECT_EQ(PreferenceMgr::getFileNameNoPath("dir/"), "");
}

} // namespace

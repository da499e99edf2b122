/*
 * Checks how a ProfileMgr that was given no profiles answers look-ups. It logs the lack of a
 * profile once, still hands out a default entry carrying the requested host name, and answers the
 * name and address queries with an empty string or an error code.
 */
#include "Api/Config/ProfileMgr.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Api/Config/HostProfile.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

// Without a storage-path instance there is no profile folder, so no profile.
TEST(ProfileMgrWithoutProfiles, UnknownHostsGetAnEntryOfTheirOwnThread)
{
    vqc_test::LogCapture log;
    ProfileMgr manager({}, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
    EXPECT_EQ(log.count("No profile is available."), 1u);
    EXPECT_GE(log.count("CInstanceSmartPtr<StoragePath>"), 1u);

    // The pointer is held while another thread looks up a different host, so the checks after the
    // join can show that this entry kept its name.
    const HostProfile* mine = manager.getHostProfile("first.example.com");
    std::string seenByOtherThread;
    std::thread other([&] { seenByOtherThread = manager.getHostProfile("second.example.com")->getHostName(); });
    other.join();
    EXPECT_EQ(seenByOtherThread, "second.example.com");
    // The other thread's look-up did not rewrite the entry this thread holds.
    EXPECT_EQ(mine->getHostName(), "first.example.com");
    EXPECT_EQ(mine->getPrimaryProtocol(), "SSL");
    EXPECT_EQ(mine->getCertificatePolicy(), "Auto");
    EXPECT_FALSE(mine->isHostInProfile());
    EXPECT_EQ(manager.GetHostAddressFromName(""), "");
    EXPECT_EQ(manager.getProfileNameFromHost("first.example.com"), "");

    std::string profile;
    EXPECT_EQ(manager.GetProfileNameFromAddress("first.example.com", PROTOCOL_TYPE_SSL, profile),
              PROFILEMGR_ERROR_HOST_ADDRESS_NOT_FOUND_IN_ANY_PROFILE);
}

} // namespace

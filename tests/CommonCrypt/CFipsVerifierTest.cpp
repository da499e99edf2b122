/*
 * Drives the FIPS switch through a failed enable, checks which text a status maps to, and toggles
 * the strict flag. In the first test the log capture starts before the verifier is made, so the
 * failed enable and the later disable can both be counted in it. The strict flag is static and
 * outlives a test, so its test has to leave it cleared.
 */
#include "CommonCrypt/CFipsVerifier.h"

#include <gtest/gtest.h>

#include "CommonCrypt/CHash.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

// This machine has no FIPS provider, so switching FIPS mode on must fail and
// leave the library working as before.
TEST(FipsVerifierTest, SwitchingOnWithoutAProviderFailsAndChangesNothing)
{
    vqc_test::LogCapture log;
    CFipsVerifier verifier;
    ASSERT_FALSE(verifier.IsFipsEnabled());
    const long status = verifier.EnableFips();
    EXPECT_EQ(status, FIPSVERIFIER_ERROR_OPENSSL_VERIFICATION_FAILED);
    EXPECT_STREQ(CFipsVerifier::MapStatusToString(status),
                 "The FIPS verification of the OpenSSL libraries have failed. Reinstalling Varek Qorvel Client might "
                 "fix this issue.");
    EXPECT_EQ(log.count("FIPS_mode_set(1) failed with error"), 1u);
    EXPECT_FALSE(verifier.IsFipsEnabled());

    unsigned char data[] = "abc";
    std::string hex;
    // MD5 is not a FIPS-approved digest, so its success shows that the ordinary algorithms are
    // still reachable. The length 3 leaves out the array's terminating zero.
    EXPECT_EQ(CHash::GetHash(CHash::HASH_PROVIDER_OPENSSL, "md5", data, 3, hex), 0);

    EXPECT_EQ(verifier.DisableFips(), 0);
    EXPECT_EQ(log.count("FIPS mode already disabled"), 1u);
}

TEST(FipsVerifierTest, StatusTexts)
{
    struct Case
    {
        long status;
        const char* text;
    };
    // Zero and a status from the hash family both get the general text, so the lookup has an
    // answer for codes outside its own family.
    const Case cases[] = {
        {FIPSVERIFIER_ERROR_UNSUPPORTED_PLATFORM, "FIPS is not currently supported on this platform."},
        {FIPSVERIFIER_ERROR_REGISTRY_ACCESS, "Unable to verify the necessary registry keys for FIPS."},
        {FIPSVERIFIER_ERROR_BAD_FIPS_MODE_REGISTRY,
         "FIPS compliant algorithms for encryption, hashing, and signing have not been enabled on this system."},
        {0, "Failed to verify FIPS mode."},
        {HASH_ERROR_IO, "Failed to verify FIPS mode."},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(CFipsVerifier::MapStatusToString(c.status), c.text) << std::hex << c.status;
    }
}

TEST(FipsVerifierTest, StrictFlagIsOffUntilSet)
{
    EXPECT_FALSE(CFipsVerifier::IsStrict());
    CFipsVerifier::SetStrict(true);
    EXPECT_TRUE(CFipsVerifier::IsStrict());
    CFipsVerifier::SetStrict(false);
    EXPECT_FALSE(CFipsVerifier::IsStrict());
}

} // namespace

#include "CommonCrypt/COpensslUtility.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "StatusCodes.h"

namespace
{

TEST(OpensslUtilityTest, GenerateKeyNeedsRoomForTheTerminator)
{
    COpensslUtility::InitOpenSSL(true);
    char hex[33];
    EXPECT_EQ(COpensslUtility::GenerateKey(hex, 32, 16), OPENSSLUTILITY_ERROR_BAD_PARAMETER);
    EXPECT_EQ(COpensslUtility::GenerateKey(nullptr, 33, 16), OPENSSLUTILITY_ERROR_BAD_PARAMETER);
    ASSERT_EQ(COpensslUtility::GenerateKey(hex, 33, 16), 0);
    EXPECT_EQ(std::strlen(hex), 32u);
    for (const char c : std::string(hex))
    {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << c;
    }
    char other[33];
    ASSERT_EQ(COpensslUtility::GenerateKey(other, 33, 16), 0);
    EXPECT_STRNE(hex, other);
}

TEST(OpensslUtilityTest, LastErrorEmptiesTheQueueAndKeepsTheNewest)
{
    COpensslUtility::InitOpenSSL(false);
    unsigned long code = 1;
    char text[256];
    EXPECT_EQ(COpensslUtility::GetLastOpenSSLError(code, nullptr, 10), OPENSSLUTILITY_ERROR_BAD_PARAMETER);
    EXPECT_EQ(COpensslUtility::GetLastOpenSSLError(code, text, 0), OPENSSLUTILITY_ERROR_BAD_PARAMETER);

    ERR_clear_error();
    ASSERT_EQ(COpensslUtility::GetLastOpenSSLError(code, text, sizeof(text)), 0);
    EXPECT_EQ(code, 0u);
    EXPECT_STREQ(text, "unknown");

    // Two failing fetches queue errors; the newest one is reported.
    EXPECT_EQ(EVP_MD_fetch(nullptr, "no-such-digest", nullptr), nullptr);
    EXPECT_EQ(EVP_CIPHER_fetch(nullptr, "no-such-cipher", nullptr), nullptr);
    const unsigned long newest = ERR_peek_last_error();
    ASSERT_NE(newest, 0u);
    char small[12];
    ASSERT_EQ(COpensslUtility::GetLastOpenSSLError(code, small, sizeof(small)), 0);
    EXPECT_EQ(code, newest);
    EXPECT_LT(std::strlen(small), sizeof(small));
    EXPECT_EQ(ERR_peek_error(), 0u);

    EXPECT_EQ(EVP_MD_fetch(nullptr, "no-such-digest", nullptr), nullptr);
    EXPECT_NE(COpensslUtility::GetLastOpenSSLError().find("error:"), std::string::npos);
    ERR_clear_error();
}

} // namespace

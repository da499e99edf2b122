#include "CommonCrypt/COpensslUtility.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// libssl, which this library does not link, sets itself up on first use with
// its error strings, and reads no configuration once libcrypto was set up here.
// Each case runs in a fresh process (OpenSSL initialises once per process); a
// configuration that raises the minimum protocol shows whether it was read.
TEST(OpensslUtilityTest, SslSetsItselfUpWithoutTheConfiguration)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string conf = testing::TempDir() + "vqc_openssl_min_tls13.cnf";
    std::ofstream(conf) << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                           "[tls]\nMinProtocol = TLSv1.3\n";
    struct Case
    {
        const char* name;
        bool initFirst;
        int minimumVersion;
    };
    const Case cases[] = {{"set up here first", true, 0}, {"libssl alone reads the file", false, TLS1_3_VERSION}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                setenv("OPENSSL_CONF", conf.c_str(), 1);
                if (c.initFirst)
                {
                    COpensslUtility::InitOpenSSL(false);
                }
                SSL_CTX* context = SSL_CTX_new(TLS_client_method());
                const bool strings = ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_NO_CIPHERS_AVAILABLE));
                const bool expected =
                    context != nullptr && SSL_CTX_get_min_proto_version(context) == c.minimumVersion && strings;
                SSL_CTX_free(context);
                std::exit(expected ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// The error strings cost time and memory on every start: they are loaded when
// an error is first put into words, and the words come out all the same.
TEST(OpensslUtilityTest, ErrorStringsAreLoadedWhenFirstNeeded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            COpensslUtility::InitOpenSSL(true);
            const bool loadedEarly = ERR_lib_error_string(ERR_PACK(ERR_LIB_EVP, 0, 0)) != nullptr;
            const bool failed = EVP_MD_fetch(nullptr, "no-such-digest", nullptr) == nullptr;
            const std::string text = COpensslUtility::GetLastOpenSSLError();
            std::exit(!loadedEarly && failed && text.find("digital envelope routines") != std::string::npos ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

/*
 * Checks hashing against an independent reference, the openssl command line tool, and then checks
 * the refusals. The one-shot CHash calls and the stateful COpenSSLHash objects are fed the same
 * input and must agree with the tool's upper-case hex. A COpenSSLHash reports its construction
 * through a status argument, takes data, and gives its digest once, so the tests make a new object
 * for each digest.
 */
#include "CommonCrypt/CHash.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonCrypt/COpenSSLHash.h"
#include "OpensslCli.h"
#include "StatusCodes.h"

namespace
{

// What "openssl dgst" prints for a file, in upper case.
std::string DgstOf(const vqc_test::OpensslCli& cli, const std::string& name, const std::string& file)
{
    // With -r the tool prints the digest first, then a space and the file name, so cutting at the
    // first space leaves the bare hex.
    std::string text = cli.output("dgst -" + name + " -r " + file);
    text = text.substr(0, text.find(' '));
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string UpperHex(const unsigned char* data, unsigned int size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < size; ++i)
    {
        // The high half of the byte comes first, so 0xA9 becomes "A9", the order the tool prints.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

// The size is in bytes; the hex text is twice as long, for example 40 characters for sha1.
struct Algorithm
{
    const char* name;
    CHash::CommonHashAlgorithm number;
    unsigned int size;
};

const Algorithm kAlgorithms[] = {
    {"sha1", CHash::HASH_ALG_SHA1, 20},     {"md5", CHash::HASH_ALG_MD5, 16},
    {"sha256", CHash::HASH_ALG_SHA256, 32}, {"sha384", CHash::HASH_ALG_SHA384, 48},
    {"sha512", CHash::HASH_ALG_SHA512, 64},
};

TEST(HashTest, EveryFormMatchesOpensslDgst)
{
    vqc_test::OpensslCli cli;
    const std::string text = "The quick brown fox jumps over the lazy dog";
    cli.write("text.bin", text.data(), text.size());
    std::vector<unsigned char> data(text.begin(), text.end());
    const auto length = static_cast<unsigned int>(data.size());

    for (const Algorithm& algorithm : kAlgorithms)
    {
        SCOPED_TRACE(algorithm.name);
        const std::string expected = DgstOf(cli, algorithm.name, "text.bin");
        // Stops here if the tool gave no usable digest, since comparing against an empty or cut
        // text would mislead.
        ASSERT_EQ(expected.size(), 2u * algorithm.size);

        std::string hex;
        ASSERT_EQ(CHash::GetHash(CHash::HASH_PROVIDER_OPENSSL, algorithm.name, data.data(), length, hex), 0);
        EXPECT_EQ(hex, expected);

        unsigned char digest[64];
        // The length goes in as the capacity, 64 bytes for the largest digest in the table, and
        // comes back as the digest's real size, which UpperHex then relies on.
        unsigned int digestLength = sizeof(digest);
        ASSERT_EQ(
            CHash::GetHash(CHash::HASH_PROVIDER_OPENSSL, algorithm.number, data.data(), length, digest, digestLength),
            0);
        EXPECT_EQ(UpperHex(digest, digestLength), expected);

        long status = -1;
        COpenSSLHash forString(status, algorithm.name);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(forString.HashString(text, hex), 0);
        EXPECT_EQ(hex, expected);

        COpenSSLHash forFile(status, algorithm.name);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(forFile.HashFile(cli.path("text.bin"), hex), 0);
        EXPECT_EQ(hex, expected);
    }
}

TEST(HashTest, FilesAreReadWholeAroundTheBlockSize)
{
    vqc_test::OpensslCli cli;
    // The sizes cover an empty file, one byte either side of 1024, exactly 1024, and 5000, which
    // is four full blocks of 1024 and a rest of 904.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, std::size_t{5000}})
    {
        SCOPED_TRACE(size);
        std::vector<unsigned char> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            // Neighbouring bytes differ, and the value wraps at 256: byte 36 is 255 and byte 37 is
            // 6.
            bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        }
        cli.write("file.bin", bytes.data(), bytes.size());
        long status = -1;
        COpenSSLHash hash(status, "sha256");
        ASSERT_EQ(status, 0);
        std::string hex;
        ASSERT_EQ(hash.HashFile(cli.path("file.bin"), hex), 0);
        EXPECT_EQ(hex, DgstOf(cli, "sha256", "file.bin"));
    }

    long status = -1;
    COpenSSLHash hash(status, "sha1");
    std::string hex = "unchanged";
    // A file that cannot be opened gives the I/O status and leaves the caller's string as it was.
    EXPECT_EQ(hash.HashFile(cli.path("missing.bin"), hex), HASH_ERROR_IO);
    EXPECT_EQ(hex, "unchanged");
}

TEST(HashTest, UnknownProvidersAlgorithmsAndNamesAreRefused)
{
    unsigned char data[] = "x";
    const unsigned int length = 1;
    unsigned char digest[64];
    unsigned int digestLength = sizeof(digest);
    std::string hex;
    EXPECT_EQ(CHash::GetHash(CHash::HASH_PROVIDER_OPENSSL, static_cast<CHash::CommonHashAlgorithm>(5), data, length,
                             digest, digestLength),
              HASH_ERROR_BAD_PARAMETER);
    EXPECT_EQ(
        CHash::GetHash(CHash::HASH_PROVIDER_NOT_IMPLEMENTED, CHash::HASH_ALG_SHA1, data, length, digest, digestLength),
        HASH_ERROR_NOT_IMPLEMENTED);
    // A provider number outside the known ones is a bad parameter, while the named but unsupported
    // provider above has its own status.
    EXPECT_EQ(CHash::GetHash(static_cast<CHash::HashProvider>(2), "sha1", data, length, hex), HASH_ERROR_BAD_PARAMETER);
    EXPECT_EQ(CHash::GetHash(CHash::HASH_PROVIDER_OPENSSL, "no-such-digest", data, length, hex), HASH_ERROR_GET_DIGEST);
    EXPECT_EQ(CHash::GetHash(CHash::HASH_PROVIDER_OPENSSL, nullptr, data, length, hex), HASH_ERROR_NULL_POINTER);
    // The three failing calls of the string form have left the output untouched.
    EXPECT_TRUE(hex.empty());

    long status = 0;
    // A constructor cannot return a status, so the object exists after the failure and its later
    // calls answer that it is not initialized.
    COpenSSLHash unknown(status, "no-such-digest");
    EXPECT_EQ(status, HASH_ERROR_GET_DIGEST);
    EXPECT_EQ(unknown.Update(data, length), HASH_ERROR_NOT_INITIALIZED);
}

TEST(HashTest, DigestIsReadOnceAfterASizeQuery)
{
    long status = -1;
    COpenSSLHash hash(status, "sha1");
    ASSERT_EQ(status, 0);
    unsigned char data[] = "abc";
    ASSERT_EQ(hash.Update(data, 3), 0);

    unsigned char digest[20];
    // One byte short of a SHA-1 digest. The refusal writes 20 into length and keeps the hash
    // state, so the same call succeeds when repeated.
    unsigned int length = 19;
    EXPECT_EQ(hash.GetHash(digest, length), HASH_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 20u);
    ASSERT_EQ(hash.GetHash(digest, length), 0);
    EXPECT_EQ(UpperHex(digest, length), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // Reading the digest ends the object: it can neither be read again nor take more data.
    EXPECT_EQ(hash.GetHash(digest, length), HASH_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(hash.Update(data, 3), HASH_ERROR_NOT_INITIALIZED);

    // The one-shot byte form answers a short buffer with the size, so the caller can repeat.
    unsigned int shortLength = 10;
    // SHA-512 needs 64 bytes and the array has 20, so the refusal must come before anything is
    // written to it.
    EXPECT_EQ(CHash::GetHash(CHash::HASH_PROVIDER_OPENSSL, "sha512", data, 3, digest, shortLength),
              HASH_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(shortLength, 64u);
}

} // namespace

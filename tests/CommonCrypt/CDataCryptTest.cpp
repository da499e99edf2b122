/*
 * Tests the encryption of strings and raw data, with the openssl command line as an independent
 * peer. Suite setup creates the peer's RSA key, lets the manager generate a symmetric key and
 * export it enciphered for the peer, and recovers that key with the private key, so tests can
 * check records outside the library. Replaced array operators inspect a watched block just before
 * it is freed, which shows whether a wipe took place. The last test expects no manager to exist,
 * so the suite has to release its own at the end.
 */
#include "CommonCrypt/CDataCrypt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "OpensslCli.h"
#include "StatusCodes.h"

namespace
{

// The plaintext a test watches, and what its block held when it was released.
struct ReleaseWatch
{
    const unsigned char* data = nullptr; // the data handed out; its block starts at the length prefix
    std::size_t length = 0;
    // Tells a block released with zeroes from one whose release was never seen, since
    // releasedDirty is false in both cases.
    bool released = false;
    bool releasedDirty = false; // a byte of the data was not zero as its block went
};
// Null data means that nothing is watched. The initialisers are constants, so an array freed
// before main already finds the watch in that state.
ReleaseWatch g_watch;

void checkRelease(void* block)
{
    // The block handed to delete[] starts four bytes before the data, at the length prefix, so
    // that is the address to compare.
    if (g_watch.data == nullptr || block != g_watch.data - sizeof(std::uint32_t))
    {
        return;
    }
    g_watch.released = true;
    g_watch.releasedDirty =
        !std::all_of(g_watch.data, g_watch.data + g_watch.length, [](unsigned char byte) { return byte == 0; });
    // The watch fires once. The heap may hand out the same address again, and a stale pointer must
    // not be read then.
    g_watch.data = nullptr;
}
} // namespace

// The program's array blocks come from malloc, so that a block can be looked at
// while it is released (the crypt's buffers are arrays).
void* operator new[](std::size_t size)
{
    // malloc may return null for size zero, but this operator must return a usable pointer or
    // throw, so at least one byte is requested.
    if (void* block = std::malloc(size == 0 ? 1 : size); block != nullptr)
    {
        return block;
    }
    throw std::bad_alloc();
}
// Reports failure by returning null; throwing from a noexcept function would end the program.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
// The check comes before free, because reading the block afterwards would be undefined. All forms
// of delete[] here have to end in free to match the malloc above.
void operator delete[](void* block) noexcept
{
    checkRelease(block);
    std::free(block);
}
// The compiler may choose this sized form instead of the plain one, so it has to make the same
// check.
void operator delete[](void* block, std::size_t) noexcept
{
    checkRelease(block);
    std::free(block);
}
// Called when a constructor throws during a nothrow array new.
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    checkRelease(block);
    std::free(block);
}

namespace
{

// Zero padding keeps two digits per byte, so byte 10 becomes "0A" and a 32-byte key gives the 64
// digits that openssl expects after -K.
std::string Hex(const unsigned char* data, std::size_t size)
{
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < size; ++i)
    {
        std::snprintf(pair, sizeof(pair), "%02X", data[i]);
        text += pair;
    }
    return text;
}

// Copies the bytes because a record offset need not be aligned for a 32-bit read. The value is
// taken in host byte order.
std::uint32_t Field(const unsigned char* record, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

// The process-wide manager after a key exchange with an agent played by the
// openssl command line; the agent's copy of the key (recovered from the record
// with its private key) is kept for deciphering with openssl enc.
class DataCryptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sm_cli = new vqc_test::OpensslCli();
        ASSERT_TRUE(sm_cli->run("genrsa -out agent.pem 2048"));
        ASSERT_TRUE(sm_cli->run("rsa -in agent.pem -RSAPublicKey_out -outform DER -out agent.der"));
        const std::vector<unsigned char> agentKey = sm_cli->read("agent.der");
        // The manager takes the peer's public key as the DER bytes written just above.
        ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(sm_mgr, agentKey.data(),
                                                                    static_cast<unsigned int>(agentKey.size()), false),
                  0);
        // Fills in the key reference that the export below asks for.
        ASSERT_EQ(sm_mgr->GenerateSymmetricKey(sm_keyRef), 0);
        // A 2048-bit RSA key gives 2048 / 8 = 256 bytes of output.
        unsigned int length = 256;
        std::vector<unsigned char> record(length);
        ASSERT_EQ(sm_mgr->GetEncrKeyData(record.data(), length, sm_keyRef), 0);
        sm_cli->write("record.bin", record.data(), record.size());
        ASSERT_TRUE(sm_cli->run("pkeyutl -decrypt -inkey agent.pem -in record.bin -out key.bin"));
        const std::vector<unsigned char> keyData = sm_cli->read("key.bin");
        // Four leading bytes and 32 bytes of AES-256 key; only the key part is kept as hex.
        ASSERT_EQ(keyData.size(), 36u);
        sm_keyHex = Hex(keyData.data() + 4, 32);
    }
    static void TearDownTestSuite()
    {
        // Still null if an assertion stopped the setup before the manager was created.
        if (sm_mgr != nullptr)
        {
            sm_mgr->releaseInstance();
            sm_mgr = nullptr;
        }
        delete sm_cli;
        sm_cli = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(CDataCrypt::CreateDataCrypt(m_crypt), 0);
        ASSERT_NE(m_crypt, nullptr);
    }
    void TearDown() override { m_crypt->DestroyDataCrypt(); }

    static vqc_test::OpensslCli* sm_cli;
    static CSingletonObfuscationMgr* sm_mgr;
    // Names the generated key; each record checked below carries it as its first word.
    static unsigned int sm_keyRef;
    static std::string sm_keyHex;
    IDataCrypt* m_crypt = nullptr;
};

vqc_test::OpensslCli* DataCryptTest::sm_cli = nullptr;
CSingletonObfuscationMgr* DataCryptTest::sm_mgr = nullptr;
unsigned int DataCryptTest::sm_keyRef = 0;
std::string DataCryptTest::sm_keyHex;

TEST_F(DataCryptTest, StringsTravelWithTheirTerminator)
{
    unsigned char* enciphered = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(m_crypt->EncryptStringAlloc("abc", enciphered, length), 0);
    // The size is 28 bytes of header, the 4 bytes of "abc" with its terminator, and 16 spare: 48.
    // The word at offset 4 holds 4 + 16 = 20, the one at offset 8 the 16 cipher bytes.
    EXPECT_EQ(length, 48u);
    EXPECT_EQ(Field(enciphered - 4, 0), 48u) << "the length prefix precedes the data";
    EXPECT_EQ(Field(enciphered, 0), sm_keyRef);
    EXPECT_EQ(Field(enciphered, 4), 20u);
    EXPECT_EQ(Field(enciphered, 8), 16u);

    char* text = nullptr;
    unsigned int textLength = 0;
    ASSERT_EQ(m_crypt->DecryptStringAlloc(enciphered, length, text, textLength), 0);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(textLength, 4u);
    EXPECT_EQ(m_crypt->CryptMemFree(text, true), 0);
    EXPECT_EQ(m_crypt->CryptMemFree(enciphered, false), 0);

    ASSERT_EQ(m_crypt->EncryptStringAlloc(L"abc", enciphered, length), 0);
    // Wide characters take four bytes here, so the text is 16 bytes and the record 28 + 16 + 16 =
    // 60. The deciphered length is also counted in bytes, not characters.
    EXPECT_EQ(length, 60u);
    wchar_t* wide = nullptr;
    ASSERT_EQ(m_crypt->DecryptStringAlloc(enciphered, length, wide, textLength), 0);
    EXPECT_EQ(std::wstring(wide), L"abc");
    EXPECT_EQ(textLength, 16u);
    EXPECT_EQ(m_crypt->CryptMemFree(wide, true), 0);
    EXPECT_EQ(m_crypt->CryptMemFree(enciphered, false), 0);
    // Freeing null succeeds and does nothing visible.
    EXPECT_EQ(m_crypt->CryptMemFree(nullptr, true), 0);
}

TEST_F(DataCryptTest, SizeQueriesThenCallsWithThatSize)
{
    const unsigned char secret[] = "proxy-password";
    // A nonsense start value, so that the query has to replace it with the real need, 28 + 15 + 16
    // = 59.
    unsigned int length = 1234;
    EXPECT_EQ(m_crypt->EncryptData(secret, sizeof(secret), nullptr, length), DATACRYPT_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 28u + sizeof(secret) + 16);
    std::vector<unsigned char> enciphered(length);
    // One byte too few is refused like a null buffer, and the variable is corrected back to the
    // full 59.
    unsigned int shortLength = length - 1;
    EXPECT_EQ(m_crypt->EncryptData(secret, sizeof(secret), enciphered.data(), shortLength),
              DATACRYPT_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(shortLength, length);
    ASSERT_EQ(m_crypt->EncryptData(secret, sizeof(secret), enciphered.data(), length), 0);

    // Deciphering asks for the data length plus one block, not the plaintext length.
    unsigned int plainLength = 0;
    EXPECT_EQ(m_crypt->DecryptData(enciphered.data(), length, nullptr, plainLength),
              DATACRYPT_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(plainLength, 16u + 16u) << "15 bytes take one block";
    std::vector<char> plain(plainLength);
    ASSERT_EQ(m_crypt->DecryptString(enciphered.data(), length, plain.data(), plainLength), 0);
    // On success the length shrinks from the 32 bytes offered to the 15 of the text with its
    // terminator.
    EXPECT_EQ(plainLength, sizeof(secret));
    EXPECT_STREQ(plain.data(), "proxy-password");
}

TEST_F(DataCryptTest, BadInputsAreRefused)
{
    unsigned char buffer[64] = {};
    unsigned int length = sizeof(buffer);
    // Starts non-null so that a refused allocating call has to be seen resetting it.
    unsigned char* out = buffer;
    const unsigned char byte = 1;
    EXPECT_EQ(m_crypt->EncryptData(nullptr, 4, buffer, length), DATACRYPT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(m_crypt->EncryptData(&byte, 0, buffer, length), DATACRYPT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(m_crypt->EncryptDataAlloc(&byte, 0, out, length), DATACRYPT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m_crypt->EncryptString(static_cast<const char*>(nullptr), buffer, length), DATACRYPT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(m_crypt->DecryptData(nullptr, 0, buffer, length), DATACRYPT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(m_crypt->DecryptDataAlloc(&byte, 0, out, length), DATACRYPT_ERROR_BAD_PARAMETER);

    // Ten bytes whose header names a buffer size of 32: no record can be read.
    std::vector<unsigned char> truncated(10, 0);
    // The second header word begins at offset 4, and on a little-endian host this is its lowest
    // byte.
    truncated[4] = 32;
    length = sizeof(buffer);
    // Null or empty arguments get the DATACRYPT code above, whereas an unreadable record is
    // reported with the manager's own code.
    EXPECT_EQ(m_crypt->DecryptData(truncated.data(), 10, buffer, length), OBFUSCATIONMGR_ERROR_BAD_PARAMETER);
    out = nullptr;
    EXPECT_EQ(m_crypt->DecryptDataAlloc(truncated.data(), 10, out, length), OBFUSCATIONMGR_ERROR_BAD_PARAMETER);
    EXPECT_EQ(out, nullptr);
}

TEST_F(DataCryptTest, ValueRecordsMatchOpensslEnc)
{
    unsigned char* enciphered = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(m_crypt->EncryptStringAlloc("correct horse battery staple", enciphered, length), 0);
    // The cipher bytes start after the 28-byte header, and the word at offset 8 gives their count:
    // 32 here, as 29 bytes are padded to two blocks. Writing the whole record would feed header
    // and spare bytes to openssl.
    sm_cli->write("value.bin", enciphered + 28, Field(enciphered, 8));
    EXPECT_EQ(m_crypt->CryptMemFree(enciphered, false), 0);
    ASSERT_TRUE(sm_cli->run("enc -d -aes-256-ecb -K " + sm_keyHex + " -in value.bin -out value.txt"));
    const std::vector<unsigned char> plain = sm_cli->read("value.txt");
    // The explicit 29 includes the terminator, which was enciphered with the text.
    EXPECT_EQ(std::string(plain.begin(), plain.end()), std::string("correct horse battery staple", 29));

    // And the other way: a value the peer enciphered reads back through this library.
    const std::string peerValue = "enciphered by the peer, 33 bytes!";
    sm_cli->write("peer.txt", peerValue.data(), peerValue.size());
    ASSERT_TRUE(sm_cli->run("enc -aes-256-ecb -K " + sm_keyHex + " -in peer.txt -out peer.bin"));
    const std::vector<unsigned char> cipher = sm_cli->read("peer.bin");
    // Padding takes the 33 bytes up to three blocks of 16.
    ASSERT_EQ(cipher.size(), 48u);
    // Builds a record of 28 + 33 + 16 = 77 bytes by hand. The header words are the key reference,
    // 33 + 16 = 49 and 48, and the cipher fills bytes 28 to 75. The remaining bytes stay zero.
    std::vector<unsigned char> record(28 + peerValue.size() + 16, 0);
    const std::uint32_t header[3] = {sm_keyRef, static_cast<std::uint32_t>(peerValue.size() + 16),
                                     static_cast<std::uint32_t>(cipher.size())};
    std::memcpy(record.data(), header, sizeof(header));
    std::memcpy(record.data() + 28, cipher.data(), cipher.size());
    unsigned char* out = nullptr;
    ASSERT_EQ(m_crypt->DecryptDataAlloc(record.data(), static_cast<unsigned int>(record.size()), out, length), 0);
    // The peer's value has no terminator, so the string is built from the returned length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), peerValue);
    EXPECT_EQ(m_crypt->CryptMemFree(out, true), 0);
}

// A deciphered secret freed with the wipe leaves no byte of it in the block that
// goes back to the heap; freed without it, the block still holds it.
TEST_F(DataCryptTest, FreeingWithTheWipeLeavesNothingOfTheSecret)
{
    struct Case
    {
        const char* name;
        bool wide;
        bool wipe;
    };
    for (const Case& c : {Case{"text", false, true}, Case{"wide text", true, true}, Case{"unwiped", false, false}})
    {
        SCOPED_TRACE(c.name);
        unsigned char* enciphered = nullptr;
        unsigned int length = 0;
        // An untyped pointer lets the narrow and wide cases share the watch and the free below.
        void* plain = nullptr;
        unsigned int plainLength = 0;
        if (c.wide)
        {
            ASSERT_EQ(m_crypt->EncryptStringAlloc(L"correct horse battery staple", enciphered, length), 0);
            wchar_t* text = nullptr;
            ASSERT_EQ(m_crypt->DecryptStringAlloc(enciphered, length, text, plainLength), 0);
            plain = text;
        }
        else
        {
            ASSERT_EQ(m_crypt->EncryptStringAlloc("correct horse battery staple", enciphered, length), 0);
            char* text = nullptr;
            ASSERT_EQ(m_crypt->DecryptStringAlloc(enciphered, length, text, plainLength), 0);
            plain = text;
        }
        EXPECT_EQ(m_crypt->CryptMemFree(enciphered, false), 0);
        // Armed only now, with the enciphered block already gone, so the next matching release is
        // that of the plaintext. The length is in bytes, so the wide text is covered in full.
        g_watch = {static_cast<const unsigned char*>(plain), plainLength};

        EXPECT_EQ(m_crypt->CryptMemFree(plain, c.wipe), 0);

        EXPECT_TRUE(g_watch.released);
        // The unwiped case is the control: it has to find leftover bytes, which proves that the
        // watch can see them.
        EXPECT_EQ(g_watch.releasedDirty, !c.wipe);
        // Disarms the watch even if the release was not seen, so that no old address is compared
        // in a later round.
        g_watch = {};
    }
}

TEST(DataCryptWithoutKeyTest, NothingWorksBeforeTheManagerAndItsKeyExist)
{
    vqc_test::LogCapture log;
    // An arbitrary non-null value that is never dereferenced; the failed creation has to replace
    // it with null.
    IDataCrypt* crypt = reinterpret_cast<IDataCrypt*>(&log);
    EXPECT_EQ(CDataCrypt::CreateDataCrypt(crypt), OBFUSCATIONMGR_ERROR_NULL_POINTER);
    EXPECT_EQ(crypt, nullptr);
    EXPECT_EQ(log.count("CSingletonObfuscationMgr::acquireInstance returned NULL"), 1u);

    // The manager exists, but no key exchange has given it a key yet.
    CSingletonObfuscationMgr* mgr = nullptr;
    // No agent key is passed, which is enough to create a manager and then a crypt object, but
    // enciphering fails for want of a symmetric key.
    ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(mgr, nullptr, 0, false), 0);
    ASSERT_EQ(CDataCrypt::CreateDataCrypt(crypt), 0);
    // The output pointer and the length both start with junk, to show that the failure clears
    // them.
    unsigned char* out = reinterpret_cast<unsigned char*>(&log);
    unsigned int length = 5;
    EXPECT_EQ(crypt->EncryptStringAlloc("abc", out, length), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0u);
    crypt->DestroyDataCrypt();
    // With the crypt object destroyed and this reference given back, acquireInstance has no
    // manager left to return.
    mgr->releaseInstance();
    EXPECT_EQ(CSingletonObfuscationMgr::acquireInstance(), nullptr);
}

} // namespace

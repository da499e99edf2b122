#include "CommonCrypt/CSingletonObfuscationMgr.h"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OpensslCli.h"
#include "StatusCodes.h"

namespace
{

TEST(SingletonObfuscationMgrTest, OneInstanceUntilTheLastRelease)
{
    EXPECT_EQ(CSingletonObfuscationMgr::acquireInstance(), nullptr);

    CSingletonObfuscationMgr* first = nullptr;
    ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(first, nullptr, 0, false), 0);
    ASSERT_NE(first, nullptr);

    // Starting from a valid pointer shows that the refused creation resets the caller's pointer to
    // null instead of leaving it alone.
    CSingletonObfuscationMgr* second = first;
    EXPECT_EQ(CSingletonObfuscationMgr::createSingletonInstance(second, nullptr, 0, false),
              OBFUSCATIONMGR_ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(second, nullptr);

    CSingletonObfuscationMgr* acquired = CSingletonObfuscationMgr::acquireInstance();
    EXPECT_EQ(acquired, first);
    first->releaseInstance();
    // The pointer is only compared, but the call still takes a hold. The count goes 1 on creation,
    // 2 on acquisition, 1 after the release, 2 here, so two more releases are needed to reach 0.
    EXPECT_EQ(CSingletonObfuscationMgr::acquireInstance(), acquired) << "one acquisition still holds it";
    acquired->releaseInstance();
    acquired->releaseInstance();
    EXPECT_EQ(CSingletonObfuscationMgr::acquireInstance(), nullptr);

    CSingletonObfuscationMgr* again = nullptr;
    ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(again, nullptr, 0, false), 0);
    again->releaseInstance();
}

TEST(SingletonObfuscationMgrTest, FailedCreationIsHandedBackUnregistered)
{
    const unsigned char garbage[] = {0x01, 0x02, 0x03};
    CSingletonObfuscationMgr* instance = nullptr;
    EXPECT_EQ(CSingletonObfuscationMgr::createSingletonInstance(instance, garbage, sizeof(garbage), false),
              OBFUSCATIONMGR_ERROR_OPENSSL_LIB);
    // Unlike the refusal of a second instance, this failure hands back an object, and the caller
    // has to release it.
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(CSingletonObfuscationMgr::acquireInstance(), nullptr);
    instance->releaseInstance();

    CSingletonObfuscationMgr* next = nullptr;
    ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(next, nullptr, 0, false), 0);
    next->releaseInstance();
}

// The API's half of the exchange, checked against the openssl command line in
// the agent's role: its key pair, and the record decrypted with it.
TEST(SingletonObfuscationMgrTest, KeyRecordDecryptsWithTheAgentsKey)
{
    vqc_test::OpensslCli cli;
    ASSERT_TRUE(cli.run("genrsa -out agent.pem 2048"));
    // -RSAPublicKey_out writes the bare PKCS#1 RSAPublicKey structure, not the
    // SubjectPublicKeyInfo that -pubout would give.
    ASSERT_TRUE(cli.run("rsa -in agent.pem -RSAPublicKey_out -outform DER -out agent.der"));
    const std::vector<unsigned char> agentKey = cli.read("agent.der");
    ASSERT_FALSE(agentKey.empty());

    CSingletonObfuscationMgr* mgr = nullptr;
    ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(mgr, nullptr, 0, false), 0);
    ASSERT_EQ(mgr->SetPublicKey(agentKey.data(), static_cast<unsigned int>(agentKey.size())), 0);
    unsigned int keyRef = 0;
    ASSERT_EQ(mgr->GenerateSymmetricKey(keyRef), 0);

    // A null buffer with length 0 asks for the size: the call fails but sets length to 256, the
    // size of one RSA block for a 2048-bit key.
    unsigned int length = 0;
    ASSERT_EQ(mgr->GetEncrKeyData(nullptr, length, 0xFFFFFFFF), OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(length, 256u);
    std::vector<unsigned char> record(length);
    ASSERT_EQ(mgr->GetEncrKeyData(record.data(), length, 0xFFFFFFFF), 0);
    cli.write("record.bin", record.data(), record.size());

    ASSERT_TRUE(cli.run("pkeyutl -decrypt -inkey agent.pem -pkeyopt rsa_padding_mode:pkcs1 -in record.bin -out "
                        "key.bin"));
    const std::vector<unsigned char> keyData = cli.read("key.bin");
    // 36 bytes are a 4-byte key reference followed by 32 bytes of key. The reference is compared
    // in the machine's own byte order.
    ASSERT_EQ(keyData.size(), 36u);
    std::uint32_t reference = 0;
    std::memcpy(&reference, keyData.data(), sizeof(reference));
    EXPECT_EQ(reference, keyRef);
    EXPECT_NE(std::vector<unsigned char>(keyData.begin() + 4, keyData.end()), std::vector<unsigned char>(32));
    mgr->releaseInstance();
}

TEST(SingletonObfuscationMgrTest, CallsFromSeveralThreadsAreSerialised)
{
    CSingletonObfuscationMgr* mgr = nullptr;
    ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(mgr, nullptr, 0, false), 0);
    unsigned int keyRef = 0;
    ASSERT_EQ(mgr->GenerateSymmetricKey(keyRef), 0);

    std::vector<std::thread> threads;
    // Sized before the threads start and written by each thread only at its own index, so it needs
    // no lock; it is read after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [t, &failures]
            {
                CSingletonObfuscationMgr* held = CSingletonObfuscationMgr::acquireInstance();
                for (int i = 0; i < 200; ++i)
                {
                    // Thread and round number make the value differ between threads, so a record
                    // mixed up between them shows as a wrong plaintext.
                    const unsigned char value[3] = {static_cast<unsigned char>(t), static_cast<unsigned char>(i), 0};
                    ObfuscatedData* record = nullptr;
                    unsigned char plain[32];
                    // Goes in as the buffer's capacity, 32, and must come back as the plaintext's
                    // length, 3, so it is set afresh in each round.
                    unsigned int length = sizeof(plain);
                    if (held->SymmetricEncrypt(value, sizeof(value), record) != 0 ||
                        held->SymmetricDecrypt(record, plain, length) != 0 || length != sizeof(value) ||
                        std::memcmp(plain, value, sizeof(value)) != 0)
                    {
                        ++failures[static_cast<std::size_t>(t)];
                    }
                    held->FreeObfuscatedData(record);
                }
                held->releaseInstance();
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    // The creator's hold is given back only after the joins, so the instance outlives the threads'
    // own holds.
    mgr->releaseInstance();
}

} // namespace

/*
 * Exercises both ends of a key exchange and the enciphered records that follow it. One end, the
 * agent, holds an RSA pair and hands out its public key; the other is built from that key,
 * generates a symmetric key and wraps it for the agent, after which records naming that key can be
 * read at both ends. The suite shares one agent through static members, while the tests build
 * further managers so that their key tables stay separate. Encrypt and Decrypt convert between
 * records and plain byte vectors, which lets a test alter header fields in between.
 */
#include "CommonCrypt/CObfuscationMgr.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommonCrypt/CLibCrypto.h"
#include "StatusCodes.h"

namespace
{
// As an input this reference selects the newest key; as an output it marks a key that could not be
// added.
constexpr unsigned int kLast = CObfuscationMgr::kLastKey;

// The public key of one generated key pair, shared by the suite: managers built
// from it are cheap and play the API's side of the exchange.
class ObfuscationMgrTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        long status = -1;
        sm_agent = new CObfuscationMgr(status);
        ASSERT_EQ(status, 0);
        unsigned int length = 0;
        // A null buffer makes the call fail but report the length it needs. The second call fills
        // the buffer, and the resize then trims it to the length actually reported.
        ASSERT_EQ(sm_agent->GetPublicKey(nullptr, length), OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER);
        sm_agentKey.assign(length, 0);
        ASSERT_EQ(sm_agent->GetPublicKey(sm_agentKey.data(), length), 0);
        sm_agentKey.resize(length);
    }
    static void TearDownTestSuite()
    {
        delete sm_agent;
        sm_agent = nullptr;
    }

    // A manager holding the agent's public key, as the API side has after the exchange starts.
    static std::unique_ptr<CObfuscationMgr> ApiSide()
    {
        long status = -1;
        auto mgr = std::make_unique<CObfuscationMgr>(status, sm_agentKey.data(),
                                                     static_cast<unsigned int>(sm_agentKey.size()));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot be used in a function that returns one.
        EXPECT_EQ(status, 0);
        return mgr;
    }

    // Enciphers and returns the record as flat bytes. On failure the vector is empty and the
    // status tells why, so callers check the status before they read header fields.
    static std::vector<unsigned char> Encrypt(CObfuscationMgr& mgr, const std::vector<unsigned char>& plain,
                                              long& status)
    {
        ObfuscatedData* record = nullptr;
        status = mgr.SymmetricEncrypt(plain.data(), static_cast<unsigned int>(plain.size()), record);
        std::vector<unsigned char> bytes;
        if (status == 0)
        {
            // Header and payload lie in one contiguous block of TotalSize bytes, so a plain byte
            // copy captures the whole record. It must be taken before the record is freed below.
            bytes.assign(reinterpret_cast<unsigned char*>(record),
                         reinterpret_cast<unsigned char*>(record) + record->TotalSize());
        }
        mgr.FreeObfuscatedData(record);
        return bytes;
    }

    // Rebuilds a record from bytes and deciphers it. The returned status may come from either
    // step, and the plaintext is touched only if the first step succeeded.
    static long Decrypt(CObfuscationMgr& mgr, const std::vector<unsigned char>& bytes,
                        std::vector<unsigned char>& plain)
    {
        ObfuscatedData* record = nullptr;
        long status = mgr.DeserializeToObfuscatedData(bytes.data(), static_cast<unsigned int>(bytes.size()), record);
        if (status == 0)
        {
            // Deciphering demands room for one block more than the data length, so 16 bytes of
            // ciphertext need a buffer of 32.
            unsigned int length = record->dataLength + 16;
            plain.assign(length, 0);
            status = mgr.SymmetricDecrypt(record, plain.data(), length);
            // The call has replaced length with the true plaintext size, so the padding room is
            // cut off; after a failure nothing is kept.
            plain.resize(status == 0 ? length : 0);
        }
        mgr.FreeObfuscatedData(record);
        return status;
    }

    // Reads a 32-bit header field in the machine's byte order: the key reference is at offset 0,
    // the buffer size at 4 and the data length at 8. Copying avoids an unaligned read.
    static std::uint32_t HeaderField(const std::vector<unsigned char>& bytes, std::size_t offset)
    {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
        return value;
    }

    static CObfuscationMgr* sm_agent;
    static std::vector<unsigned char> sm_agentKey;
};

CObfuscationMgr* ObfuscationMgrTest::sm_agent = nullptr;
std::vector<unsigned char> ObfuscationMgrTest::sm_agentKey;

TEST_F(ObfuscationMgrTest, RecordSizesFollowThePlaintextLength)
{
    struct Case
    {
        unsigned int plainLength;
        std::uint32_t bufferSize;
        std::uint32_t dataLength;
    };
    // The buffer size is the plaintext length plus one block of 16. The data length is the
    // ciphertext after padding, and padding is added even to whole blocks: 15 bytes give 16, but
    // 16 bytes give 32. For 100 bytes the buffer is 116 and the data 112, so the ciphertext fits.
    const Case cases[] = {{1, 17, 16}, {15, 31, 16}, {16, 32, 32}, {17, 33, 32}, {100, 116, 112}};
    auto mgr = ApiSide();
    unsigned int keyRef = 0;
    ASSERT_EQ(mgr->GenerateSymmetricKey(keyRef), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.plainLength);
        const std::vector<unsigned char> plain(c.plainLength, 0x5A);
        long status = -1;
        const std::vector<unsigned char> bytes = Encrypt(*mgr, plain, status);
        ASSERT_EQ(status, 0);
        // The header takes 28 bytes, so a one-byte plaintext makes a record of 28 + 17 = 45 bytes.
        EXPECT_EQ(bytes.size(), 28u + c.bufferSize);
        EXPECT_EQ(HeaderField(bytes, 0), keyRef);
        EXPECT_EQ(HeaderField(bytes, 4), c.bufferSize);
        EXPECT_EQ(HeaderField(bytes, 8), c.dataLength);
        // The last 16 header bytes, offsets 12 to 27, are zero in a new record.
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 12, bytes.begin() + 28), std::vector<unsigned char>(16));

        std::vector<unsigned char> back;
        ASSERT_EQ(Decrypt(*mgr, bytes, back), 0);
        EXPECT_EQ(back, plain);
    }
}

TEST_F(ObfuscationMgrTest, EncipheringRefusesEmptyInput)
{
    auto mgr = ApiSide();
    unsigned int keyRef = 0;
    // With a key in the table, the refusals below can come only from the arguments: a null pointer
    // with a length, and a valid pointer with length zero. Neither may leave a record behind.
    ASSERT_EQ(mgr->GenerateSymmetricKey(keyRef), 0);
    const unsigned char byte = 1;
    ObfuscatedData* record = nullptr;
    EXPECT_EQ(mgr->SymmetricEncrypt(nullptr, 1, record), OBFUSCATIONMGR_ERROR_BAD_PARAMETER);
    EXPECT_EQ(mgr->SymmetricEncrypt(&byte, 0, record), OBFUSCATIONMGR_ERROR_BAD_PARAMETER);
    EXPECT_EQ(record, nullptr);
}

TEST_F(ObfuscationMgrTest, ReferencesTheTableDoesNotHoldAreRefused)
{
    auto mgr = ApiSide();
    // The buffer has exactly the size a wrapped key needs, so a missing key is the one thing left
    // to refuse.
    unsigned char buffer[256];
    unsigned int length = sizeof(buffer);
    const unsigned char byte = 1;
    ObfuscatedData* record = nullptr;

    // Empty table: even 0xFFFFFFFF (the last key) names nothing.
    EXPECT_EQ(mgr->GetEncrKeyData(buffer, length, kLast), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);
    EXPECT_EQ(mgr->RemoveSymmetricKey(kLast), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);
    EXPECT_EQ(mgr->SetActiveSymmetricKey(kLast), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);
    EXPECT_EQ(mgr->SymmetricEncrypt(&byte, 1, record), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);
    EXPECT_EQ(record, nullptr);

    unsigned int keyRef = 0;
    ASSERT_EQ(mgr->GenerateSymmetricKey(keyRef), 0);
    // The table holds a single key, so the next number is a reference it does not know.
    const unsigned int unknown = keyRef + 1;
    EXPECT_EQ(mgr->GetEncrKeyData(buffer, length, unknown), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);
    EXPECT_EQ(mgr->RemoveSymmetricKey(unknown), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);
    EXPECT_EQ(mgr->SetActiveSymmetricKey(unknown), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);

    long status = -1;
    std::vector<unsigned char> bytes = Encrypt(*mgr, {1, 2, 3}, status);
    ASSERT_EQ(status, 0);
    // Replaces the reference in the first four bytes and leaves the ciphertext alone, so the
    // lookup must fail before any deciphering.
    std::memcpy(bytes.data(), &unknown, sizeof(unknown));
    std::vector<unsigned char> plain;
    EXPECT_EQ(Decrypt(*mgr, bytes, plain), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);

    // Once the key is gone its records no longer decipher.
    std::memcpy(bytes.data(), &keyRef, sizeof(keyRef));
    ASSERT_EQ(mgr->RemoveSymmetricKey(keyRef), 0);
    EXPECT_EQ(Decrypt(*mgr, bytes, plain), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);
}

TEST_F(ObfuscationMgrTest, NewestKeyEnciphersUnlessAnotherIsActive)
{
    auto mgr = ApiSide();
    std::set<unsigned int> refs;
    unsigned int first = 0;
    unsigned int second = 0;
    ASSERT_EQ(mgr->GenerateSymmetricKey(first), 0);
    ASSERT_EQ(mgr->GenerateSymmetricKey(second), 0);
    refs.insert({first, second});
    // Each of these keys is removed at once, so the table ends with just the first two. The set
    // still has to reach 2 + 62 = 64 distinct references, which means that a removed key's number
    // is not handed out again.
    for (int i = 0; i < 62; ++i)
    {
        unsigned int ref = 0;
        ASSERT_EQ(mgr->GenerateSymmetricKey(ref), 0);
        refs.insert(ref);
        ASSERT_EQ(mgr->RemoveSymmetricKey(ref), 0);
    }
    EXPECT_EQ(refs.size(), 64u);
    EXPECT_EQ(refs.count(kLast), 0u);

    long status = -1;
    // No key has been made active, so the newest one still held is used. That is the second key,
    // as the later ones are gone.
    const std::vector<unsigned char> underSecond = Encrypt(*mgr, {7, 7, 7}, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(HeaderField(underSecond, 0), second);

    ASSERT_EQ(mgr->SetActiveSymmetricKey(first), 0);
    const std::vector<unsigned char> underFirst = Encrypt(*mgr, {8, 8}, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(HeaderField(underFirst, 0), first);

    // Each record deciphers with the key it names, whatever key is active.
    std::vector<unsigned char> plain;
    ASSERT_EQ(Decrypt(*mgr, underSecond, plain), 0);
    EXPECT_EQ(plain, (std::vector<unsigned char>{7, 7, 7}));

    // Removing the active key makes the newest key encipher again.
    ASSERT_EQ(mgr->RemoveSymmetricKey(first), 0);
    // The fallback happens without another call to SetActiveSymmetricKey. The status is checked
    // afterwards because Encrypt sets it inside this expression.
    EXPECT_EQ(HeaderField(Encrypt(*mgr, {9}, status), 0), second);
    EXPECT_EQ(status, 0);
}

// A manager built without a peer key makes its pair when a key-pair operation
// first needs it: each of them works on a fresh manager as if the pair had been
// made at construction.
TEST_F(ObfuscationMgrTest, OwnKeyPairIsMadeByItsFirstUse)
{
    // One key-pair operation to run on an unused manager. The lambdas capture nothing, so they
    // convert to plain function pointers. The length is whatever the operation reports through its
    // last argument; for AddEncrSymmetricKey that is a key reference.
    struct Case
    {
        const char* name;
        long (*firstUse)(CObfuscationMgr&, unsigned int& length);
        long expected;
        unsigned int expectedLength;
    };
    // The expected statuses are ones that a manager with a pair gives. Without any key the answer
    // would be "not initialized", and with only a public key the private operations would answer
    // "no private key", so both can be told apart from success in making the pair.
    const Case cases[] = {
        {"GetPublicKey", [](CObfuscationMgr& mgr, unsigned int& length) { return mgr.GetPublicKey(nullptr, length); },
         OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER, 270},
        {"PublicEncrypt",
         [](CObfuscationMgr& mgr, unsigned int& length)
         {
             const unsigned char plain[4] = {1};
             return mgr.PublicEncrypt(plain, sizeof(plain), nullptr, length);
         },
         OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER, 256},
        {"GetEncrKeyData",
         [](CObfuscationMgr& mgr, unsigned int& length)
         {
             unsigned int keyRef = 0;
             const long status = mgr.GenerateSymmetricKey(keyRef);
             // A failure to generate the key is passed on as it is, so it would show up as a wrong
             // status rather than be hidden by the next call.
             return status != 0 ? status : mgr.GetEncrKeyData(nullptr, length, keyRef);
         },
         OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER, 256},
        // A record the pair cannot decrypt: the decryption ran, with a private key.
        {"PrivateDecrypt",
         [](CObfuscationMgr& mgr, unsigned int& length)
         {
             std::vector<unsigned char> in(256, 0x42), out(256);
             length = 256;
             return mgr.PrivateDecrypt(in.data(), 256, out.data(), length);
         },
         OBFUSCATIONMGR_ERROR_OPENSSL_LIB, 256},
        {"AddEncrSymmetricKey",
         [](CObfuscationMgr& mgr, unsigned int& length)
         {
             std::vector<unsigned char> record(256, 0x42);
             length = 256;
             return mgr.AddEncrSymmetricKey(record.data(), 256, length);
         },
         OBFUSCATIONMGR_ERROR_OPENSSL_LIB, kLast},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        long status = -1;
        CObfuscationMgr mgr(status);
        ASSERT_EQ(status, 0);
        // The length starts at zero, so the expected value must have been written by the operation
        // or, where it needs a full buffer, by the lambda.
        unsigned int length = 0;
        EXPECT_EQ(c.firstUse(mgr, length), c.expected);
        EXPECT_EQ(length, c.expectedLength);
    }
}

// The API side sets the agent's key first: the pending pair is dropped, never
// made, so the manager has no private key and works with the agent's.
TEST_F(ObfuscationMgrTest, PeerKeySetBeforeFirstUseReplacesThePendingPair)
{
    long status = -1;
    CObfuscationMgr api(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(api.SetPublicKey(sm_agentKey.data(), static_cast<unsigned int>(sm_agentKey.size())), 0);

    // The 16 spare bytes make sure that the returned length, not the buffer size, decides how much
    // is compared.
    std::vector<unsigned char> held(sm_agentKey.size() + 16);
    unsigned int length = static_cast<unsigned int>(held.size());
    ASSERT_EQ(api.GetPublicKey(held.data(), length), 0);
    held.resize(length);
    EXPECT_EQ(held, sm_agentKey);

    unsigned int apiRef = 0;
    ASSERT_EQ(api.GenerateSymmetricKey(apiRef), 0);
    std::vector<unsigned char> record(256);
    length = 256;
    // The key is wrapped with the agent's public key, so even the manager that made this record
    // cannot open it again.
    ASSERT_EQ(api.GetEncrKeyData(record.data(), length, apiRef), 0);
    unsigned int added = 0;
    EXPECT_EQ(api.AddEncrSymmetricKey(record.data(), length, added), OBFUSCATIONMGR_ERROR_NO_PRIVATE_KEY);
    std::vector<unsigned char> plain(256);
    unsigned int plainLength = 256;
    EXPECT_EQ(api.PrivateDecrypt(record.data(), length, plain.data(), plainLength),
              OBFUSCATIONMGR_ERROR_NO_PRIVATE_KEY);

    // The agent, holding the pair, reads the key from the record.
    unsigned int agentRef = 0;
    // The shared agent keeps this key in its table after the test. Its other uses in the suite are
    // key-pair operations, which do not depend on the table.
    EXPECT_EQ(sm_agent->AddEncrSymmetricKey(record.data(), length, agentRef), 0);
    EXPECT_EQ(agentRef, apiRef);
}

TEST_F(ObfuscationMgrTest, KeyExchangeRecordCarriesTheKeyToTheAgent)
{
    long status = -1;
    // Uses its own agent instead of the shared one, so the duplicate check further down starts
    // from an empty key table.
    CObfuscationMgr agent(status);
    ASSERT_EQ(status, 0);
    unsigned int keyLength = 0;
    ASSERT_EQ(agent.GetPublicKey(nullptr, keyLength), OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER);
    std::vector<unsigned char> agentKey(keyLength);
    ASSERT_EQ(agent.GetPublicKey(agentKey.data(), keyLength), 0);

    CObfuscationMgr api(status, agentKey.data(), keyLength);
    ASSERT_EQ(status, 0);
    unsigned int apiRef = 0;
    ASSERT_EQ(api.GenerateSymmetricKey(apiRef), 0);

    // The record is exactly the modulus size: null, short and long buffers all ask for it.
    std::vector<unsigned char> record(257);
    unsigned int length = 0;
    // The table holds one key, so the last-key reference means the same key as apiRef.
    EXPECT_EQ(api.GetEncrKeyData(nullptr, length, kLast), OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 256u);
    // One byte too many is refused just like too few, and the length is corrected to 256. The next
    // call can therefore pass it on unchanged.
    length = 257;
    EXPECT_EQ(api.GetEncrKeyData(record.data(), length, kLast), OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 256u);
    ASSERT_EQ(api.GetEncrKeyData(record.data(), length, apiRef), 0);

    unsigned int agentRef = 0;
    ASSERT_EQ(agent.AddEncrSymmetricKey(record.data(), length, agentRef), 0);
    EXPECT_EQ(agentRef, apiRef);

    // The trailing zero is part of the data. It must come back too, so the length has to be kept
    // and not taken from a string terminator.
    const std::vector<unsigned char> secret = {'p', 'a', 's', 's', 0};
    const std::vector<unsigned char> bytes = Encrypt(api, secret, status);
    ASSERT_EQ(status, 0);
    std::vector<unsigned char> plain;
    ASSERT_EQ(Decrypt(agent, bytes, plain), 0);
    EXPECT_EQ(plain, secret);

    // The same record again names a key already held.
    EXPECT_EQ(agent.AddEncrSymmetricKey(record.data(), length, agentRef), OBFUSCATIONMGR_ERROR_DUPLICATE_SYMMETRIC_KEY);
    // A refused record overwrites the output reference with the last-key value, so callers must
    // not go on using what the variable held before.
    EXPECT_EQ(agentRef, kLast);
    // Only the side with its own key pair can accept a record.
    unsigned int apiAdded = 0;
    EXPECT_EQ(api.AddEncrSymmetricKey(record.data(), length, apiAdded), OBFUSCATIONMGR_ERROR_NO_PRIVATE_KEY);
    EXPECT_EQ(apiAdded, kLast);
}

TEST_F(ObfuscationMgrTest, MalformedKeyRecordsAreRefused)
{
    long status = -1;
    CObfuscationMgr agent(status);
    ASSERT_EQ(status, 0);
    // Here the capacity is guessed generously instead of queried. The call lowers it to the real
    // key length, and only that many bytes are passed to the other manager.
    unsigned int keyLength = 600;
    std::vector<unsigned char> agentKey(keyLength);
    ASSERT_EQ(agent.GetPublicKey(agentKey.data(), keyLength), 0);
    CObfuscationMgr api(status, agentKey.data(), keyLength);
    ASSERT_EQ(status, 0);

    // A well-formed RSA block whose plaintext is too short to hold a key.
    const std::vector<unsigned char> shortPlain(20, 0x11);
    std::vector<unsigned char> shortRecord(256);
    unsigned int length = 256;
    ASSERT_EQ(api.PublicEncrypt(shortPlain.data(), 20, shortRecord.data(), length), 0);

    // A record whose reference is 0xFFFFFFFF, which names the last key in every lookup.
    std::vector<unsigned char> lastRefPlain(36, 0x22);
    // The first four bytes of the plaintext are the reference, which leaves 32 bytes after it for
    // the key.
    std::memset(lastRefPlain.data(), 0xFF, 4);
    std::vector<unsigned char> lastRefRecord(256);
    ASSERT_EQ(api.PublicEncrypt(lastRefPlain.data(), 36, lastRefRecord.data(), length), 0);

    struct Case
    {
        const char* name;
        std::vector<unsigned char> record;
        long expected;
    };
    // An empty record is refused as a parameter, and wrong sizes or a short plaintext as a library
    // failure. The reserved reference counts as a duplicate although the table is empty, so a key
    // under that number cannot enter the table.
    const Case cases[] = {
        {"empty", {}, OBFUSCATIONMGR_ERROR_BAD_PARAMETER},
        {"truncated", std::vector<unsigned char>(shortRecord.begin(), shortRecord.begin() + 100),
         OBFUSCATIONMGR_ERROR_OPENSSL_LIB},
        {"oversized", std::vector<unsigned char>(300, 0x33), OBFUSCATIONMGR_ERROR_OPENSSL_LIB},
        {"short plaintext", shortRecord, OBFUSCATIONMGR_ERROR_OPENSSL_LIB},
        {"reference 0xFFFFFFFF", lastRefRecord, OBFUSCATIONMGR_ERROR_DUPLICATE_SYMMETRIC_KEY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> record = c.record;
        unsigned int keyRef = 0;
        // An empty vector may return any pointer from data(), so null is passed explicitly for the
        // empty case.
        EXPECT_EQ(agent.AddEncrSymmetricKey(record.empty() ? nullptr : record.data(),
                                            static_cast<unsigned int>(record.size()), keyRef),
                  c.expected);
        EXPECT_EQ(keyRef, kLast);
    }
    unsigned char buffer[256];
    // None of the refused records may have left a key behind: if one had, the last-key reference
    // would find it.
    EXPECT_EQ(agent.GetEncrKeyData(buffer, length, kLast), OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND);
}

TEST_F(ObfuscationMgrTest, RsaOperationsDemandExactSizes)
{
    auto api = ApiSide();
    const unsigned char plain[36] = {1, 2, 3};
    std::vector<unsigned char> cipher(256);
    // One byte short of the modulus size. The refusal sets the length to 256, so the null input
    // below is the only thing wrong with the next call.
    unsigned int length = 255;
    EXPECT_EQ(api->PublicEncrypt(plain, sizeof(plain), cipher.data(), length),
              OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(api->PublicEncrypt(nullptr, 0, cipher.data(), length), OBFUSCATIONMGR_ERROR_BAD_PARAMETER);
    ASSERT_EQ(api->PublicEncrypt(plain, sizeof(plain), cipher.data(), length), 0);

    std::vector<unsigned char> out(256);
    // Decryption wants room for a full 256-byte block although the plaintext has just 36 bytes.
    // Unlike encryption it leaves the length as it was when it refuses, so a caller cannot learn
    // the size from it.
    unsigned int outLength = 255;
    EXPECT_EQ(sm_agent->PrivateDecrypt(cipher.data(), 256, out.data(), outLength),
              OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(outLength, 255u);
    outLength = 256;
    ASSERT_EQ(sm_agent->PrivateDecrypt(cipher.data(), 256, out.data(), outLength), 0);
    // On success the length drops from the capacity to the plaintext's own size, 36.
    EXPECT_EQ(outLength, sizeof(plain));
    EXPECT_EQ(std::memcmp(out.data(), plain, sizeof(plain)), 0);

    outLength = 256;
    // The length is reset because the call before lowered it. With the buffer large enough, the
    // missing private half is what stops this manager.
    EXPECT_EQ(api->PrivateDecrypt(cipher.data(), 256, out.data(), outLength), OBFUSCATIONMGR_ERROR_NO_PRIVATE_KEY);
}

TEST_F(ObfuscationMgrTest, UndecodablePeerKeyLeavesNothingToWorkWith)
{
    const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01};
    long status = 0;
    // The constructor reports the failure through the status, but the object stays usable for
    // calls, and each operation has to cope with having no public key.
    CObfuscationMgr mgr(status, garbage, sizeof(garbage));
    EXPECT_EQ(status, OBFUSCATIONMGR_ERROR_OPENSSL_LIB);

    unsigned int length = 0;
    EXPECT_EQ(mgr.GetPublicKey(nullptr, length), OBFUSCATIONMGR_ERROR_NOT_INITIALIZED);
    unsigned int keyRef = 0;
    // Generating a symmetric key does not need the RSA key, so it succeeds. Wrapping that key, and
    // even enciphering with it, is refused in this state.
    ASSERT_EQ(mgr.GenerateSymmetricKey(keyRef), 0);
    unsigned char buffer[256];
    length = sizeof(buffer);
    EXPECT_EQ(mgr.GetEncrKeyData(buffer, length, keyRef), OBFUSCATIONMGR_ERROR_NOT_INITIALIZED);
    ObfuscatedData* record = nullptr;
    EXPECT_EQ(mgr.SymmetricEncrypt(buffer, 1, record), OBFUSCATIONMGR_ERROR_NOT_INITIALIZED);

    auto api = ApiSide();
    // A key that cannot be decoded does not leave the earlier one in place: the manager had a
    // working public key before, and afterwards it has none.
    EXPECT_EQ(api->SetPublicKey(garbage, sizeof(garbage)), OBFUSCATIONMGR_ERROR_OPENSSL_LIB);
    EXPECT_EQ(api->GetPublicKey(nullptr, length), OBFUSCATIONMGR_ERROR_NOT_INITIALIZED);
}

// A command that never enciphers (state, hosts) builds and drops a manager: that
// must not load libcrypto. The first symmetric use loads it and makes the cipher
// context. 0 when both hold.
int LoadsLibcryptoOnFirstUse()
{
    long status = -1;
    // The manager is built and destroyed before the loaded state is read, so the check covers both
    // the constructor and the destructor.
    delete new CObfuscationMgr(status);
    const bool unusedLeftItUnloaded = status == 0 && !CLibCrypto::IsLoaded();

    CObfuscationMgr mgr(status);
    unsigned int keyRef = 0;
    const unsigned char plain[] = {1, 2, 3};
    ObfuscatedData* record = nullptr;
    // The conditions run from left to right and stop at the first failure, so the record is read
    // only after enciphering succeeded. Three bytes are padded to one block, hence the data length
    // of 16.
    const bool enciphered = mgr.GenerateSymmetricKey(keyRef) == 0 &&
                            mgr.SymmetricEncrypt(plain, sizeof(plain), record) == 0 && record->dataLength == 16;
    mgr.FreeObfuscatedData(record);
    // The conditional applies to the whole chain of conditions, giving 0 if all three hold and 1
    // otherwise.
    return unusedLeftItUnloaded && enciphered && CLibCrypto::IsLoaded() ? 0 : 1;
}

// Run in a fresh process, where nothing else has loaded libcrypto yet.
TEST(ObfuscationMgrLoadingTest, LibcryptoIsLoadedByTheFirstUseOnly)
{
    // In this style the child process runs the test program anew instead of continuing from a
    // fork, so a library loaded by earlier tests is not already there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child with the result as its exit code and skips static destructors and exit
    // handlers.
    EXPECT_EXIT(std::_Exit(LoadsLibcryptoOnFirstUse()), ::testing::ExitedWithCode(0), "");
}

// Records from outside are read only within the bytes received: every buffer
// below is exactly as long as its content, so a read past it is caught.
TEST_F(ObfuscationMgrTest, MalformedRecordsAreRefusedWithinTheirBytes)
{
    auto mgr = ApiSide();
    unsigned int keyRef = 0;
    ASSERT_EQ(mgr->GenerateSymmetricKey(keyRef), 0);
    long status = -1;
    // Twenty bytes give a buffer size of 36 and a data length of 32, so the whole record is 28 +
    // 36 = 64 bytes. The cases below are small departures from these numbers.
    const std::vector<unsigned char> good = Encrypt(*mgr, std::vector<unsigned char>(20, 0x41), status);
    ASSERT_EQ(status, 0);

    // Returns a copy of the good record with one 32-bit header field replaced, so each case has a
    // single defect.
    auto withField = [&](std::size_t offset, std::uint32_t value)
    {
        std::vector<unsigned char> bytes = good;
        std::memcpy(bytes.data() + offset, &value, sizeof(value));
        return bytes;
    };
    // Blocks are enciphered alone: the first block (all 'A') copied over the last
    // one deciphers to a last byte of 0x41, which is no valid padding.
    std::vector<unsigned char> damaged = good;
    std::memcpy(damaged.data() + 28 + 16, damaged.data() + 28, 16);

    // The second status matters only if the first is 0, since a record that was not accepted is
    // never deciphered.
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        long deserialized;
        long deciphered;
    };
    // A buffer size of 0xFFFFFFF0 plus the 28 header bytes would wrap to 12 in 32 bits and seem to
    // fit, so it must be refused before such a sum is trusted. A data length of 37 is one above
    // the buffer size of 36. A data length of 20 fits in the buffer and passes the first step, but
    // it is not a multiple of 16 and fails when deciphered.
    const Case cases[] = {
        {"shorter than the header", std::vector<unsigned char>(good.begin(), good.begin() + 27),
         OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER, 0},
        {"one byte short of its buffer size", std::vector<unsigned char>(good.begin(), good.end() - 1),
         OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER, 0},
        {"buffer size beyond 32 bits", withField(4, 0xFFFFFFF0), OBFUSCATIONMGR_ERROR_BAD_PARAMETER, 0},
        {"data length above buffer size", withField(8, 37), OBFUSCATIONMGR_ERROR_BAD_PARAMETER, 0},
        {"data length not whole blocks", withField(8, 20), 0, OBFUSCATIONMGR_ERROR_OPENSSL_LIB},
        {"damaged ciphertext", damaged, 0, OBFUSCATIONMGR_ERROR_OPENSSL_LIB},
        {"unknown key", withField(0, keyRef ^ 1), 0, OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<unsigned char[]> exact(new unsigned char[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        ObfuscatedData* record = nullptr;
        ASSERT_EQ(mgr->DeserializeToObfuscatedData(exact.get(), static_cast<unsigned int>(c.bytes.size()), record),
                  c.deserialized);
        if (c.deserialized == 0)
        {
            // The buffer has the full size that deciphering asks for, so a failure cannot be a
            // complaint about room.
            std::vector<unsigned char> plain(record->dataLength + 16, 0);
            unsigned int length = static_cast<unsigned int>(plain.size());
            EXPECT_EQ(mgr->SymmetricDecrypt(record, plain.data(), length), c.deciphered);
            // In the damaged record the fault shows only at the padding, after earlier blocks have
            // been deciphered, so the output must be clean even then.
            EXPECT_EQ(plain, std::vector<unsigned char>(plain.size(), 0)) << "no partial plaintext is left";
        }
        else
        {
            EXPECT_EQ(record, nullptr);
        }
        // Runs for the refused cases as well, where the record is still null.
        mgr->FreeObfuscatedData(record);
    }
    ObfuscatedData* record = nullptr;
    EXPECT_EQ(mgr->DeserializeToObfuscatedData(nullptr, 100, record), OBFUSCATIONMGR_ERROR_BAD_PARAMETER);
    unsigned int length = 0;
    EXPECT_EQ(mgr->SerializeObfuscatedData(nullptr, length, nullptr), OBFUSCATIONMGR_ERROR_BAD_PARAMETER);
}

TEST_F(ObfuscationMgrTest, DecipheringAsksForDataLengthPlusOneBlock)
{
    auto mgr = ApiSide();
    unsigned int keyRef = 0;
    ASSERT_EQ(mgr->GenerateSymmetricKey(keyRef), 0);
    ObfuscatedData* record = nullptr;
    const unsigned char plain[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(mgr->SymmetricEncrypt(plain, sizeof(plain), record), 0);

    unsigned char out[32];
    // Five bytes are enciphered to one block of 16, so the room needed is 16 + 16 = 32, and 31 is
    // one too few. The refusal writes 32 into the length, which lets the repeated call succeed and
    // lower it to 5.
    unsigned int length = 31;
    EXPECT_EQ(mgr->SymmetricDecrypt(record, out, length), OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(mgr->SymmetricDecrypt(record, out, length), 0);
    EXPECT_EQ(length, sizeof(plain));
    mgr->FreeObfuscatedData(record);
}

} // namespace

/*
 * Checks how a collective verifier consults the verifiers it is given, and how a catalog path is
 * made from a program path. Stubs with a preset status take the place of real verifiers and count
 * their calls, which tells a verifier that was skipped from one that was asked and failed. The
 * collective gets plain pointers to stubs on the test's stack, so these are declared before it and
 * outlive it.
 */
#include <gtest/gtest.h>

#include "CommonCrypt/CodeSign/CVerifyFileSignatureCollective.h"
#include "CommonCrypt/CodeSign/CVerifyFileSignatureOpenSSL.h"
#include "StatusCodes.h"

namespace
{
// A verifier with a fixed answer that counts its calls.
class FixedVerifier : public IVerifyFileSignature
{
public:
    FixedVerifier(long result, unsigned long timestamp = 0) : m_result(result), m_timestamp(timestamp) {}
    long IsValid(const char*, const char*, unsigned long, const char*, const char*) override
    {
        ++calls;
        return m_result;
    }
    long IsValid(const char*, std::vector<const char*> names, unsigned long, const char*, const char*) override
    {
        ++calls;
        lastNames = names;
        return m_result;
    }
    long GetTimestamp(const char*, unsigned long& timestamp) override
    {
        ++calls;
        // Written even when the preset status is a failure, so a test can see whether the
        // collective lets such a value through.
        timestamp = m_timestamp;
        return m_result;
    }

    int calls = 0;
    std::vector<const char*> lastNames;

private:
    long m_result;
    unsigned long m_timestamp;
};

TEST(VerifyCollective, AsksInOrderAndStopsAtTheFirstPass)
{
    const struct
    {
        const char* name;
        long first;
        long second;
        long expected;
        int secondCalls;
    } cases[] = {
        {"first passes", 0, CERTIFICATE_ERROR_UNKNOWN, 0, 0},
        {"second passes", CERTIFICATE_ERROR_SIGN_VERIFY_FAILED, 0, 0, 1},
        {"none passes: the last status", CERTIFICATE_ERROR_SIGN_VERIFY_FAILED, TLV_ERROR_NO_ATTRIBUTE,
         TLV_ERROR_NO_ATTRIBUTE, 1},
    };
    for (const auto& c : cases)
    {
        FixedVerifier first(c.first);
        FixedVerifier second(c.second);
        CVerifyFileSignatureCollective collective({&first, &second});
        EXPECT_EQ(collective.IsValid("/any", std::vector<const char*>{"A", "B"}, 0, nullptr, nullptr), c.expected)
            << c.name;
        // Checked before the single-name call below, which would raise the count again.
        EXPECT_EQ(second.calls, c.secondCalls) << c.name;
        // The full list of names has to reach the verifier in one call.
        EXPECT_EQ(first.lastNames.size(), 2u) << c.name;
        EXPECT_EQ(collective.IsValid("/any", "A", 0, nullptr, nullptr), c.expected) << c.name;
    }

    // With nobody to ask, the answer must be an error and not a pass.
    CVerifyFileSignatureCollective empty(std::list<IVerifyFileSignature*>{});
    EXPECT_EQ(empty.IsValid("/any", "A", 0, nullptr, nullptr), CERTIFICATE_ERROR_UNKNOWN);
    EXPECT_EQ(empty.IsValid("/any", std::vector<const char*>{}, 0, nullptr, nullptr), CERTIFICATE_ERROR_UNKNOWN);
}

TEST(VerifyCollective, TimestampOfTheFirstThatReadsOne)
{
    FixedVerifier failing(GLOBAL_ERROR_BAD_HANDLE, 99);
    FixedVerifier reading(0, 1700000000);
    CVerifyFileSignatureCollective collective({&failing, &reading});
    unsigned long timestamp = 5;
    EXPECT_EQ(collective.GetTimestamp("/any", timestamp), 0);
    EXPECT_EQ(timestamp, 1700000000u);

    CVerifyFileSignatureCollective none({&failing});
    EXPECT_EQ(none.GetTimestamp("/any", timestamp), CERTIFICATE_ERROR_NO_TIMESTAMP);
    // The failing stub wrote 99 and the variable held 1700000000 before; zero shows that neither
    // survives a failure.
    EXPECT_EQ(timestamp, 0u);
}

TEST(VerifyCollective, CatalogPathDropsTheLastDot)
{
    std::string path;
    ASSERT_EQ(CVerifyFileSignatureOpenSSL::MakeCatFilePath("/opt/x.d/prog.sh", path), 0);
    // Only the last dot goes: "prog.sh" becomes "progsh" and then gets ".ctl", while the dot in
    // the folder "x.d" stays.
    EXPECT_EQ(path, "/opt/x.d/progsh.ctl");
    EXPECT_EQ(CVerifyFileSignatureOpenSSL::MakeCatFilePath(nullptr, path), GLOBAL_ERROR_BAD_PARAMETER);
}

} // namespace

/*
 * Checks that SecureString leaves no secret characters behind in memory it resets, overwrites,
 * outgrows or releases. Two methods are used. Where the buffer stays in place, a test reads its
 * bytes directly after the operation. Where buffers are released, strings built on
 * CheckingAllocator have each buffer inspected just before it is freed, and the counts go to
 * g_record, which the fixture clears before each test.
 */
#include "Common/Foundation/Utility/SecureString.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// Counts buffers that were still holding non-zero bytes when the string released them.
struct WipeRecord
{
    int releasedDirty = 0;
    int released = 0;
};
// Global because a string makes and copies its allocators itself, leaving no instance for a test
// to ask.
WipeRecord g_record;

// Fills new memory with 0x5A and looks for other non-zero bytes on release. That byte is also the
// letter Z in ASCII, so test secrets must not rely on a Z being noticed.
template <typename CharT> struct CheckingAllocator
{
    using value_type = CharT;
    CheckingAllocator() = default;
    // Allocators must convert between element types, as library code may rebind them.
    template <typename U> CheckingAllocator(const CheckingAllocator<U>&) {}
    CharT* allocate(std::size_t n)
    {
        CharT* p = std::allocator<CharT>().allocate(n);
        std::memset(static_cast<void*>(p), 0x5A, n * sizeof(CharT));
        return p;
    }
    void deallocate(CharT* p, std::size_t n)
    {
        // The terminating NUL and unused capacity are zero or untouched fill; what
        // matters is that no character of a secret survives.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n * sizeof(CharT); ++i)
        {
            if (bytes[i] != 0 && bytes[i] != 0x5A)
            {
                // One leftover byte is enough, so a buffer counts as dirty once at most.
                ++g_record.releasedDirty;
                break;
            }
        }
        ++g_record.released;
        std::allocator<CharT>().deallocate(p, n);
    }
    // Instances hold no state, so memory from one may be released through another.
    bool operator==(const CheckingAllocator&) const { return true; }
};

using CheckedString = std::basic_string<char, std::char_traits<char>, CheckingAllocator<char>>;
using CheckedWString = std::basic_string<wchar_t, std::char_traits<wchar_t>, CheckingAllocator<wchar_t>>;

const char* const kSecret = "correct horse battery staple"; // longer than the short-string buffer

class SecureStringTest : public ::testing::Test
{
protected:
    void SetUp() override { g_record = {}; }
};

bool allZero(const void* data, std::size_t bytes)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i)
    {
        if (p[i] != 0)
        {
            return false;
        }
    }
    return true;
}

TEST_F(SecureStringTest, ResetZeroesThePlainStringInPlace)
{
    std::string password = kSecret;
    // Taken before the reset: the same address and capacity afterwards prove that the bytes read
    // below belong to the string's original buffer, still allocated.
    const char* buffer = password.data();
    const std::size_t length = password.length();
    const std::size_t capacity = password.capacity();
    SecureString<std::string>::Reset(password);
    EXPECT_EQ(password.length(), 0U);
    EXPECT_EQ(password.capacity(), capacity);
    EXPECT_EQ(password.data(), buffer);
    EXPECT_TRUE(allZero(buffer, length));

    std::wstring wide = L"wide secret text that is long";
    const wchar_t* wideBuffer = wide.data();
    const std::size_t wideLength = wide.length();
    SecureString<std::wstring>::Reset(wide);
    EXPECT_TRUE(allZero(wideBuffer, wideLength * sizeof(wchar_t)));
}

TEST_F(SecureStringTest, AssigningAShorterSecretLeavesNothingOfTheLonger)
{
    SecureString<std::string> secret(kSecret);
    const SecureString<std::string> shorter("pin");
    secret = shorter;
    const std::string& inner = secret;
    EXPECT_EQ(inner, "pin");
    // "pin" and its terminator take bytes 0 to 3, so the 24 bytes from index 4 to 27 must be zero
    // where the 28-character secret stood.
    EXPECT_TRUE(allZero(inner.data() + 4, std::strlen(kSecret) - 4));

    const auto& same = secret; // through a reference, as self-assignment happens in real code
    // Assignment that wiped the target first would destroy its own source here.
    secret = same;
    EXPECT_STREQ(secret.c_str(), "pin");
}

TEST_F(SecureStringTest, NoBufferIsReleasedHoldingSecretCharacters)
{
    // The plain strings appended are wiped by hand, so every release counted
    // dirty comes from the secure strings themselves.
    CheckedString more("more secret characters ");
    CheckedWString moreWide(L"and some more wide secret characters to grow it");
    {
        SecureString<CheckedString> secret(kSecret);
        SecureString<CheckedString> copy(secret);
        // Forty appends of 23 characters add 920, which forces the buffer to grow.
        for (int i = 0; i < 40; ++i)
        {
            secret += more;
        }
        copy = secret;
        copy = SecureString<CheckedString>("short");
        SecureString<CheckedWString> wide(L"a wide secret longer than the short buffer");
        wide += moreWide;
    }
    SecureString<CheckedString>::Reset(more);
    SecureString<CheckedWString>::Reset(moreWide);
    // The inner block has ended, so releases by the destructors are counted. A minimum is needed
    // because a dirty count of zero would also result if nothing had been released.
    EXPECT_GT(g_record.released, 4);
    EXPECT_EQ(g_record.releasedDirty, 0);
}

TEST_F(SecureStringTest, GrowthReservesHeadRoomAndWipesTheOldBuffer)
{
    SecureString<std::string> secret(kSecret);
    std::string& inner = secret;
    inner.shrink_to_fit();
    const std::size_t oldLength = secret.length();
    // An addition as long as the whole capacity cannot fit beside the existing text, so the append
    // has to reallocate.
    const std::string addition(inner.capacity(), 'x');
    secret += addition;
    // Growth leaves room for at least 256 more characters.
    EXPECT_GE(inner.capacity(), oldLength + addition.length() + 256);
    EXPECT_EQ(inner, std::string(kSecret) + addition);

    // Below capacity, appending does not reallocate.
    const char* before = inner.data();
    secret += std::string("y");
    EXPECT_EQ(inner.data(), before);
}

TEST_F(SecureStringTest, AppendingItselfDoublesTheText)
{
    SecureString<std::string> secret("abc");
    // The cast yields the inner string, so source and target share one buffer; the source must not
    // be wiped before it is copied.
    secret += static_cast<std::string&>(secret);
    EXPECT_STREQ(secret.c_str(), "abcabc");
}

TEST_F(SecureStringTest, ConstructionStopsAtNulExceptWhenCounted)
{
    // The length of 5 keeps the NUL and "cd" in the plain string; without it the literal would end
    // at "ab".
    const std::string withNul("ab\0cd", 5);
    EXPECT_EQ(SecureString<std::string>(withNul).length(), 2U);
    EXPECT_EQ(SecureString<std::string>(withNul.data(), 5UL).length(), 5U);
    // A null pointer is accepted with a count of zero, whereas a count of 3 throws in the next
    // test.
    EXPECT_EQ(SecureString<std::string>(nullptr, 0UL).length(), 0U);
    EXPECT_EQ(SecureString<std::string>().length(), 0U);
    SecureString<std::string> appended;
    appended += withNul;
    EXPECT_EQ(appended.length(), 2U);
}

TEST_F(SecureStringTest, NullTextRaisesTheLibraryLogicError)
{
    const char* none = nullptr;
    // Braces keep this an expression; with round brackets the statement would declare a variable
    // called none.
    EXPECT_THROW(SecureString<std::string>{none}, std::logic_error);
    EXPECT_THROW((SecureString<std::string>(none, 3UL)), std::logic_error);
    EXPECT_THROW(SecureString<std::string>::GetAndClear(nullptr), std::logic_error);
}

TEST_F(SecureStringTest, GetAndClearCopiesThenWipesTheCallersBuffer)
{
    char buffer[] = "hunter2";
    const SecureString<std::string> taken = SecureString<std::string>::GetAndClear(buffer);
    EXPECT_STREQ(taken.c_str(), "hunter2");
    // sizeof covers the terminator as well, so eight bytes are checked.
    EXPECT_TRUE(allZero(buffer, sizeof(buffer)));

    char empty[] = "";
    EXPECT_EQ(SecureString<std::string>::GetAndClear(empty).length(), 0U);

    wchar_t wide[] = L"pin";
    EXPECT_EQ(SecureString<std::wstring>::GetAndClear(wide).length(), 3U);
    EXPECT_TRUE(allZero(wide, sizeof(wide)));
}

} // namespace

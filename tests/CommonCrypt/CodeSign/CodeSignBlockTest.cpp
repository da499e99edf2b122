/*
 * Checks how a code-signing block of type, length and value attributes is written, parsed,
 * validated and queried. Many cases describe a block as a list of attributes, turn it into bytes
 * with EncodeBlock, feed those to a CCodeSignTlv and compare the status that comes back. serialize
 * goes the other way, so a test can compare a whole block with expected bytes. The tests share no
 * state but the constant marker, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "CommonCrypt/CodeSign/CCodeSignTlv.h"
#include "StatusCodes.h"
#include "TestSigner.h"

namespace
{
using codesign_test::Attribute;
using codesign_test::Bytes;
using codesign_test::EncodeBlock;

// The marker as a byte vector, ready to be an attribute value. It has 43 bytes, the 0x2B in the
// first test below.
const Bytes kMarker(CCodeSignTlv::ms_Cookie.begin(), CCodeSignTlv::ms_Cookie.end());

// Asks twice: with a null buffer the block refuses but reports the size, then a buffer of that
// size is filled. The final resize takes the length from the second call, so a shorter write would
// show. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Bytes serialize(const CCodeSignTlv& block)
{
    unsigned int length = 0;
    EXPECT_EQ(block.GetCodeSignTlv(nullptr, length), TLV_ERROR_INSUFFICIENT_BUFFER);
    Bytes bytes(length);
    EXPECT_EQ(block.GetCodeSignTlv(bytes.data(), length), 0);
    bytes.resize(length);
    return bytes;
}

// A failed ASSERT leaves only this helper, so the calling test still goes on to its own check.
void parse(CCodeSignTlv& block, const std::vector<Attribute>& attributes)
{
    const Bytes bytes = EncodeBlock(attributes);
    ASSERT_EQ(block.SetCodeSignTlv(bytes.data(), static_cast<unsigned int>(bytes.size())), 0);
}

// Takes bytes by value, so shared constants such as kMarker stay as they are.
Bytes with(Bytes bytes, const Bytes& tail)
{
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(CodeSignBlock, NewBlockIsTheMarkerAloneAndValid)
{
    CCodeSignTlv block;
    // Type 1 and length 43, each in two bytes with the high byte first, then the marker: 47 bytes
    // in all.
    const Bytes expected = with({0x00, 0x01, 0x00, 0x2B}, kMarker);
    EXPECT_EQ(serialize(block), expected);
    EXPECT_EQ(block.IsValid(), 0);

    // Any ten bytes do as a certificate here; they give Clear something to drop.
    ASSERT_EQ(block.SetCert(kMarker.data(), 10), 0);
    ASSERT_EQ(block.Clear(), 0);
    EXPECT_EQ(serialize(block), expected) << "Clear gives a new block";
}

TEST(CodeSignBlock, WrittenBlockIsTheWireFormAndReadsBack)
{
    CCodeSignTlv written;
    const Bytes cert = {0x30, 0x01, 0x02};
    const Bytes first = {0xA1};
    const Bytes second = {0xA2, 0xA2};
    const Bytes signature = {0x55, 0x66};
    ASSERT_EQ(written.SetCert(cert.data(), 3), 0);
    ASSERT_EQ(written.AddImCert(first.data(), 1), 0);
    ASSERT_EQ(written.AddImCert(second.data(), 2), 0);
    // The type is given directly, so no file name is needed. In the next call the name chooses the
    // type: MIRVAKDOWNLOADER.SH gives 101, which therefore stands beside type 6 and does not
    // replace it.
    ASSERT_EQ(written.SetSignature(nullptr, signature.data(), 2, CCodeSignTlv::TLV_TYPE_SIGNATURE_SHA256), 0);
    ASSERT_EQ(
        written.SetSignature("/opt/x/MIRVAKDOWNLOADER.SH", signature.data(), 2, CCodeSignTlv::TLV_TYPE_BY_FILE_NAME),
        0);
    const Bytes bytes = serialize(written);
    // The marker comes first because a new block already has it. The two intermediates stay two
    // attributes of type 3, in the order they were added.
    EXPECT_EQ(bytes, EncodeBlock({{1, kMarker}, {2, cert}, {3, first}, {3, second}, {6, signature}, {101, signature}}));

    CCodeSignTlv read;
    ASSERT_EQ(read.SetCodeSignTlv(bytes.data(), static_cast<unsigned int>(bytes.size())), 0);
    unsigned char buffer[8] = {};
    unsigned int length = sizeof(buffer);
    ASSERT_EQ(read.GetImCert(buffer, length), 0);
    EXPECT_EQ(Bytes(buffer, buffer + length), first) << "the first intermediate";
    // length is capacity on the way in and size on the way out: 1 is too small for the 3-byte
    // certificate, so it comes back as 3.
    length = 1;
    EXPECT_EQ(read.GetCert(buffer, length), TLV_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 3u) << "a short buffer learns the size";

    CCodeSignTlv copy;
    ASSERT_EQ(copy.SetCodeSignTlv(read), 0);
    EXPECT_EQ(serialize(copy), bytes);
}

TEST(CodeSignBlock, ParsingReplacesEverythingAndRefusesBrokenBytes)
{
    CCodeSignTlv block;
    // A real pointer with length 0 is accepted and empties the block, marker included. The null
    // pointer at the end of this test is refused because its length is 4.
    const unsigned char empty = 0;
    ASSERT_EQ(block.SetCodeSignTlv(&empty, 0), 0);
    EXPECT_EQ(block.IsValid(), TLV_ERROR_NO_ATTRIBUTE) << "zero bytes leave no marker";

    const Bytes good = EncodeBlock({{1, kMarker}, {2, {1, 2, 3}}});
    // Each entry breaks off at another place. Three bytes are fewer than the 4-byte head; the
    // second declares 5 value bytes but has 1; the third holds two whole attributes before its
    // torn head.
    const struct
    {
        const char* name;
        Bytes bytes;
    } broken[] = {
        {"truncated head", {0x00, 0x02, 0x00}},
        {"value past the end", {0x00, 0x02, 0x00, 0x05, 0x01}},
        {"good attributes then a torn one", with(good, {0x00, 0x03})},
    };
    for (const auto& c : broken)
    {
        // A good block is loaded before each case. If a failed parse kept old attributes, or those
        // read before the tear, IsValid would give 0 below.
        ASSERT_EQ(block.SetCodeSignTlv(good.data(), static_cast<unsigned int>(good.size())), 0);
        EXPECT_EQ(block.SetCodeSignTlv(c.bytes.data(), static_cast<unsigned int>(c.bytes.size())),
                  TLV_ERROR_INVALID_BUFFER)
            << c.name;
        EXPECT_EQ(block.IsValid(), TLV_ERROR_NO_ATTRIBUTE) << c.name << ": the block is left empty";
    }
    EXPECT_EQ(block.SetCodeSignTlv(nullptr, 4), TLV_ERROR_INVALID_BUFFER);
}

TEST(CodeSignBlock, OnlyTheFirstMarkerDecides)
{
    const Bytes prefix(kMarker.begin(), kMarker.end() - 1);
    // The marker may have 43 bytes, or 44 if the last is NUL. A wrong 44th byte is an unexpected
    // value, while 45 bytes give the buffer status even though the extra bytes are NUL.
    const struct
    {
        const char* name;
        std::vector<Attribute> attributes;
        long expected;
    } cases[] = {
        {"marker", {{1, kMarker}}, 0},
        {"marker and NUL", {{1, with(kMarker, {0})}}, 0},
        {"marker and another byte", {{1, with(kMarker, {'x'})}}, TLV_ERROR_UNEXPECTED},
        {"45 bytes", {{1, with(kMarker, {0, 0})}}, TLV_ERROR_INSUFFICIENT_BUFFER},
        {"prefix of the marker", {{1, prefix}}, TLV_ERROR_UNEXPECTED},
        {"good first, bad second", {{1, kMarker}, {1, prefix}}, 0},
        {"bad first, good second", {{1, prefix}, {1, kMarker}}, TLV_ERROR_UNEXPECTED},
        {"no marker", {{2, {1}}}, TLV_ERROR_NO_ATTRIBUTE},
    };
    for (const auto& c : cases)
    {
        CCodeSignTlv block;
        parse(block, c.attributes);
        EXPECT_EQ(block.IsValid(), c.expected) << c.name;
    }

    // AddCookie appends to the marker of the new block and does not replace it.
    CCodeSignTlv twoMarkers;
    ASSERT_EQ(twoMarkers.AddCookie(), 0);
    EXPECT_EQ(serialize(twoMarkers), EncodeBlock({{1, kMarker}, {1, kMarker}}));
    EXPECT_EQ(twoMarkers.IsValid(), 0);
}

TEST(CodeSignBlock, HoldsOnlyWhatASignerWrites)
{
    const Bytes cert = {0x30};
    const Bytes signature = {0x01, 0x02};
    const std::vector<Attribute> signerBlock = {{1, kMarker}, {2, cert}, {3, cert}, {6, signature}};
    // Each case starts from a fresh copy of the accepted block, so its status comes from the added
    // attributes alone.
    const auto plus = [&signerBlock](std::vector<Attribute> extra)
    {
        std::vector<Attribute> all = signerBlock;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    // Types 2 and 6 may occur once; type 3 may repeat, and so may the marker if its value matches.
    // Signatures of types 100 and 112 pass, while 7 and 113 are refused for their type.
    const struct
    {
        const char* name;
        std::vector<Attribute> attributes;
        long expected;
    } cases[] = {
        {"a signer's block", signerBlock, 0},
        {"several intermediates and file-kind signatures", plus({{3, cert}, {100, signature}, {112, signature}}), 0},
        {"a second exact marker", plus({{1, with(kMarker, {0})}}), 0},
        {"a type no block holds", plus({{7, {'e', 'c', 'h', 'o'}}}), TLV_ERROR_INVALID_TYPE},
        {"a type past the file kinds", plus({{113, signature}}), TLV_ERROR_INVALID_TYPE},
        {"a second signer certificate", plus({{2, cert}}), TLV_ERROR_UNEXPECTED},
        {"a second signature", plus({{6, signature}}), TLV_ERROR_UNEXPECTED},
        {"a marker carrying other bytes", plus({{1, {'r', 'm'}}}), TLV_ERROR_UNEXPECTED},
    };
    for (const auto& c : cases)
    {
        CCodeSignTlv block;
        parse(block, c.attributes);
        EXPECT_EQ(block.HoldsOnlyCodeSignAttributes(), c.expected) << c.name;
    }

    // A basic (type-value) attribute: the type with bit 15 set and a 16-bit value.
    const Bytes basic = with(EncodeBlock(signerBlock), {0x80, 0x02, 0x00, 0x01});
    // The parser accepts this attribute, and the content check refuses it. 0x8002 is type 2 with
    // bit 15 set, yet the result is an invalid type, not a second certificate.
    CCodeSignTlv block;
    ASSERT_EQ(block.SetCodeSignTlv(basic.data(), static_cast<unsigned int>(basic.size())), 0);
    EXPECT_EQ(block.HoldsOnlyCodeSignAttributes(), TLV_ERROR_INVALID_TYPE);
}

TEST(CodeSignBlock, GettersOnMissingAndEmptyValues)
{
    CCodeSignTlv block;
    unsigned int length = 0;
    EXPECT_EQ(block.GetSignature("any", nullptr, length, CCodeSignTlv::TLV_TYPE_SIGNATURE_SHA256),
              TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(length, 0u);

    // A null pointer with length 0 stores an attribute with an empty value. GetCert then succeeds
    // with length 0, where a missing attribute would give TLV_ERROR_NO_ATTRIBUTE.
    ASSERT_EQ(block.SetCert(nullptr, 0), 0);
    EXPECT_EQ(block.GetCert(nullptr, length), 0) << "an empty value answers the size query";
    EXPECT_EQ(length, 0u);

    // One byte more than the 16-bit length field can express, whose largest value is 65535.
    const Bytes large(65536, 0x01);
    EXPECT_EQ(block.SetCert(large.data(), 65536), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    EXPECT_EQ(block.AddImCert(nullptr, 2), TLV_ERROR_INVALID_BUFFER);
}

TEST(CodeSignBlock, SignatureTypeFromTheFileName)
{
    // Put into the output before each call; if it is still there afterwards, the failed lookup
    // wrote nothing.
    constexpr int kUnchanged = 0xFFFF;
    // The folder is cut off before the lookup, so a path ending in a slash has no name left. The
    // extension counts: mirvakdownloader gives 100 with or without .exe but 101 with .SH, and
    // mirvak gives 103 while mirvak.sh gives nothing.
    const struct
    {
        const char* path;
        long status;
        int type;
    } cases[] = {
        {"/tmp/x/MIRVAKDOWNLOADER.SH", 0, 101},
        {"mirvakdownloader", 0, 100},
        {"mirvakdownloader.exe", 0, 100},
        {"mirvak", 0, 103},
        {"/opt/Varek Kestrelink VPN Client", 0, 104},
        {"libmirvakleaf.so", 0, 112},
        {"mirvak.sh", TLV_ERROR_NO_ATTRIBUTE, kUnchanged},
        {"/opt/mirvak/", TLV_ERROR_NO_ATTRIBUTE, kUnchanged},
        {nullptr, TLV_ERROR_BAD_PARAMETER, kUnchanged},
    };
    for (const auto& c : cases)
    {
        auto type = static_cast<CCodeSignTlv::TLV_TYPE>(kUnchanged);
        EXPECT_EQ(CCodeSignTlv::GetTlvFileTypeFromFile(c.path, type), c.status) << (c.path ? c.path : "(null)");
        EXPECT_EQ(static_cast<int>(type), c.type) << (c.path ? c.path : "(null)");
    }

    CCodeSignTlv block;
    const unsigned char signature[2] = {1, 2};
    // The status is 0 although no signature is stored, so a caller cannot tell an unknown name
    // from a stored signature by the status.
    EXPECT_EQ(block.SetSignature("/tmp/other.bin", signature, 2, CCodeSignTlv::TLV_TYPE_BY_FILE_NAME), 0);
    EXPECT_EQ(serialize(block), EncodeBlock({{1, kMarker}})) << "a name in no row adds nothing";
    EXPECT_EQ(block.SetSignature(nullptr, signature, 2, CCodeSignTlv::TLV_TYPE_BY_FILE_NAME), TLV_ERROR_BAD_PARAMETER);
}

} // namespace

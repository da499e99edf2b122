/*
 * Checks the TLV list: attributes are added or parsed, written to bytes and looked up by index or
 * by type and occurrence. An attribute is either basic, with a 16-bit value in place of the
 * length, or a byte string with a length and data. The two kinds have separate read overloads, and
 * using the wrong one is an error. Several tests fill a list beforehand to show whether a call
 * replaces, clears or keeps the old content.
 */
#include "Common/IPC/CTLV.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "StatusCodes.h"

namespace
{
using Bytes = std::vector<unsigned char>;

// Works in two calls: the first, without a buffer, learns the size, and the second fills a buffer
// of that size. An empty list gives size 0 and an empty result.
Bytes Serialize(const CTLV& list)
{
    unsigned size = 0;
    // A size query: it reports the size it sets.
    static_cast<void>(list.GetTLV(nullptr, size));
    Bytes out(size);
    EXPECT_EQ(list.GetTLV(out.data(), size), 0);
    out.resize(size);
    return out;
}

const unsigned char kAbc[] = {'a', 'b', 'c'};

TEST(CTLVTest, AttributesSerializeToTheirBigEndianWireForm)
{
    CTLV list;
    ASSERT_EQ(list.AddAttribute(3, static_cast<std::uint16_t>(1)), 0);
    ASSERT_EQ(list.AddAttribute(2, 3, kAbc), 0);
    // The top bit of the type marks a basic attribute: type 3 becomes 80 03, followed by its value
    // 00 01. Type 2 keeps the bit clear and is followed by length 00 03 and the data, so the total
    // is 4 + 7 = 11 bytes.
    EXPECT_EQ(Serialize(list), (Bytes{0x80, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x61, 0x62, 0x63}));
}

TEST(CTLVTest, SizeQueryReportsTheTotalWithoutWriting)
{
    CTLV list;
    unsigned size = 0;
    // An empty list needs no room, so the size query succeeds instead of asking for a larger
    // buffer.
    EXPECT_EQ(list.GetTLV(nullptr, size), 0);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(0, list.AddAttribute(3, static_cast<std::uint16_t>(1)));
    EXPECT_EQ(0, list.AddAttribute(2, 3, kAbc));
    size = 0;
    EXPECT_EQ(list.GetTLV(nullptr, size), TLV_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 11u);

    // One byte short of the 11 needed. The call must report the size and leave the buffer
    // untouched rather than write the part that fits.
    unsigned char small[10] = {};
    size = sizeof(small);
    EXPECT_EQ(list.GetTLV(small, size), TLV_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(Bytes(small, small + sizeof(small)), Bytes(10, 0));

    // A null buffer with a non-zero size contradicts itself, so it is a bad parameter and not a
    // size query.
    size = 4;
    EXPECT_EQ(list.GetTLV(nullptr, size), TLV_ERROR_BAD_PARAMETER);
}

TEST(CTLVTest, ParsedAttributesReadBackByKind)
{
    // Three attributes: basic type 3 with value 1, type 2 with abc, and type 7 with length 0.
    const Bytes wire{0x80, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x61, 0x62, 0x63, 0x00, 0x07, 0x00, 0x00};
    CTLV list;
    ASSERT_EQ(list.SetTLV(wire.data(), static_cast<unsigned>(wire.size())), 0);
    ASSERT_EQ(list.GetAttributeCount(), 3u);

    std::uint16_t type = 0;
    std::uint16_t value = 0;
    EXPECT_TRUE(list.IsBasicValue(0));
    EXPECT_EQ(list.GetAttribute(0, type, value), 0);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(value, 1);

    unsigned char buffer[8] = {};
    // Holds the capacity going in and the actual length coming out, here 8 and then 3.
    std::uint16_t length = sizeof(buffer);
    EXPECT_EQ(list.GetAttribute(1, type, length, buffer), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(Bytes(buffer, buffer + length), Bytes(kAbc, kAbc + 3));

    // A zero-length byte attribute is a byte attribute, and present.
    EXPECT_FALSE(list.IsBasicValue(2));
    EXPECT_TRUE(list.HasAttribute(7));
    // HasAttribute answers for byte attributes; type 3 is in the list but basic, so the result is
    // false.
    EXPECT_FALSE(list.HasAttribute(3)); // basic
    EXPECT_FALSE(list.HasAttribute(9)); // absent
    EXPECT_EQ(Serialize(list), wire);

    // Reading through the wrong form is refused.
    length = sizeof(buffer);
    EXPECT_EQ(list.GetAttribute(0, type, length, buffer), TLV_ERROR_NOT_TLV_FIELD);
    EXPECT_EQ(list.GetAttribute(1, type, value), TLV_ERROR_NOT_TV_FIELD);
    // Index 3 is one past the last of three attributes.
    EXPECT_EQ(list.GetAttribute(3, type, value), TLV_ERROR_NO_MORE_DATA);
}

TEST(CTLVTest, BadInputIsRefusedAllOrNothing)
{
    struct Case
    {
        const char* name;
        Bytes wire;
    };
    const Case cases[] = {
        {"length beyond the data", {0x00, 0x02, 0x00, 0x05, 0x61, 0x62}},
        {"valid attribute then a truncated one", {0x80, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x05, 0x61, 0x62}},
        {"single byte", {0x80}},
        {"basic head cut short", {0x80, 0x03, 0x00}},
        {"trailing byte", {0x80, 0x03, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases)
    {
        CTLV list;
        // Put in beforehand so that the count of 0 below shows a refused parse emptying the list.
        // In the second case the valid leading attribute must not stay behind either.
        EXPECT_EQ(0, list.AddAttribute(1, static_cast<std::uint16_t>(9)));
        EXPECT_EQ(list.SetTLV(c.wire.data(), static_cast<unsigned>(c.wire.size())), TLV_ERROR_INVALID_BUFFER) << c.name;
        EXPECT_EQ(list.GetAttributeCount(), 0u) << c.name;
    }

    CTLV list;
    EXPECT_EQ(0, list.AddAttribute(1, static_cast<std::uint16_t>(9)));
    // A null pointer is refused before the list is touched, so the old attribute stays, unlike
    // after a malformed buffer.
    EXPECT_EQ(list.SetTLV(nullptr, 4), TLV_ERROR_INVALID_BUFFER);
    EXPECT_EQ(list.GetAttributeCount(), 1u);
    const unsigned char any = 0;
    // Zero bytes behind a valid pointer is a well-formed empty list: the call succeeds and clears
    // the content.
    EXPECT_EQ(list.SetTLV(&any, 0), 0);
    EXPECT_EQ(list.GetAttributeCount(), 0u);
}

TEST(CTLVTest, MaximalByteAttributeRoundTrips)
{
    const Bytes value(0xFFFF, 0xA5);
    CTLV list;
    ASSERT_EQ(list.AddAttribute(1, 0xFFFF, value.data()), 0);
    const Bytes wire = Serialize(list);
    // The four-byte header brings the total to 65539, more than 16 bits can hold. List sizes
    // therefore need a wider type than attribute lengths.
    ASSERT_EQ(wire.size(), 4u + 0xFFFF);

    CTLV parsed;
    ASSERT_EQ(parsed.SetTLV(wire.data(), static_cast<unsigned>(wire.size())), 0);
    const unsigned char* data = nullptr;
    std::uint16_t length = 0;
    ASSERT_EQ(parsed.GetInfoByType(1, data, length), 0);
    EXPECT_EQ(Bytes(data, data + length), value);
}

TEST(CTLVTest, OccurrencesAreCountedPerType)
{
    CTLV list;
    const unsigned char first[] = {1};
    const unsigned char second[] = {2, 2};
    EXPECT_EQ(0, list.AddAttribute(5, 1, first));
    EXPECT_EQ(0, list.AddAttribute(6, static_cast<std::uint16_t>(4)));
    EXPECT_EQ(0, list.AddAttribute(5, 2, second));

    unsigned char buffer[4] = {};
    std::uint16_t size = sizeof(buffer);
    // Occurrences start at 0 and count attributes of the same type, so 1 means the second type 5
    // entry and skips the type 6 between them.
    EXPECT_EQ(list.GetInfoByType(5, buffer, size, 1), 0);
    EXPECT_EQ(Bytes(buffer, buffer + size), Bytes(second, second + 2));

    size = 3;
    // A missing occurrence leaves the size at 3, so it is not reported as a needed length.
    EXPECT_EQ(list.GetInfoByType(5, buffer, size, 2), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(size, 3);

    size = 0;
    // With no buffer and size 0 the call reports the length it needs, 2 for the second entry.
    EXPECT_EQ(list.GetInfoByType(5, static_cast<unsigned char*>(nullptr), size, 1), TLV_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 2);

    std::uint16_t value = 0;
    // Without an occurrence argument the first match is read.
    EXPECT_EQ(list.GetInfoByType(6, value), 0);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(list.GetInfoByType(5, value), TLV_ERROR_NOT_TV_FIELD);
    size = sizeof(buffer);
    EXPECT_EQ(list.GetInfoByType(6, buffer, size), TLV_ERROR_NOT_TLV_FIELD);
}

// The values of type 5, in order, read through the lookup by occurrence; the one
// past the last must be missing.
std::vector<std::uint16_t> valuesOfTypeFive(const CTLV& list)
{
    std::vector<std::uint16_t> values;
    // The loop ends only when the lookup says there is no such attribute. A byte attribute of type
    // 5 would fail the check below and add a 0 to the result, so lists holding one are not passed
    // in.
    for (unsigned occurrence = 0;; ++occurrence)
    {
        std::uint16_t value = 0;
        const long rc = list.GetInfoByType(5, value, occurrence);
        if (rc == TLV_ERROR_NO_ATTRIBUTE)
        {
            return values;
        }
        EXPECT_EQ(rc, 0) << occurrence;
        values.push_back(value);
    }
}

TEST(CTLVTest, OccurrencesFollowEveryWayTheListIsFilled)
{
    // Type 5 with values 10, 11, 12, between attributes of other types.
    const Bytes wire = {0x80, 0x05, 0x00, 0x0A, 0x80, 0x06, 0x00, 0x01, 0x80, 0x05,
                        0x00, 0x0B, 0x00, 0x05, 0x00, 0x00, 0x80, 0x05, 0x00, 0x0C};
    // A valid type 5 attribute, then one that announces nine bytes with none behind it.
    const Bytes truncated = {0x80, 0x05, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x09};
    const std::vector<std::uint16_t> expected = {10, 11, 12};

    CTLV added;
    for (std::uint16_t value : expected)
    {
        ASSERT_EQ(added.AddAttribute(5, value), 0);
        // Puts types 6, 7 and 8 between the type 5 entries, so position in the list and occurrence
        // differ.
        ASSERT_EQ(added.AddAttribute(static_cast<std::uint16_t>(value - 4), static_cast<std::uint16_t>(0)), 0);
    }
    EXPECT_EQ(valuesOfTypeFive(added), expected);

    // A parse replaces what the list held, also the occurrences of the same type.
    CTLV parsed;
    ASSERT_EQ(parsed.AddAttribute(5, static_cast<std::uint16_t>(99)), 0);
    ASSERT_EQ(parsed.SetTLV(wire.data(), static_cast<unsigned>(wire.size())), 0);
    std::uint16_t length = 0;
    const unsigned char* data = nullptr;
    // Both kinds count as occurrences of a type. The empty byte attribute is number 2, after 10
    // and 11, which moves the value 12 to number 3.
    EXPECT_EQ(parsed.GetInfoByType(5, data, length, 2), 0);
    EXPECT_EQ(length, 0);
    std::uint16_t value = 0;
    EXPECT_EQ(parsed.GetInfoByType(5, value, 2), TLV_ERROR_NOT_TV_FIELD);
    EXPECT_EQ(parsed.GetInfoByType(5, value, 3), 0);
    EXPECT_EQ(value, 12);

    CTLV copy;
    ASSERT_EQ(copy.AddAttribute(5, static_cast<std::uint16_t>(99)), 0);
    // Copying from another list must also drop the 99 held before, or it would show up as an extra
    // occurrence.
    ASSERT_EQ(copy.SetTLV(added), 0);
    EXPECT_EQ(valuesOfTypeFive(copy), expected);

    CTLV single;
    for (std::uint16_t each : expected)
    {
        auto attribute = std::make_unique<CSingleTLV>();
        ASSERT_EQ(attribute->SetAttribute(5, each), 0);
        // After release() the unique_ptr no longer frees the object; it is handed to the list.
        // Until then a failed assertion still frees it.
        ASSERT_EQ(single.AddSingleTLV(attribute.release()), 0);
    }
    EXPECT_EQ(valuesOfTypeFive(single), expected);
    CSingleTLV* first = nullptr;
    // Lookup by type gives the first occurrence, hence the value 10.
    ASSERT_EQ(single.GetSingleTLVByType(5, &first), 0);
    std::uint16_t type = 0;
    EXPECT_EQ(first->GetAttribute(type, value), 0);
    EXPECT_EQ(value, 10);

    // A refused parse and a clear leave nothing to find.
    EXPECT_EQ(added.SetTLV(truncated.data(), static_cast<unsigned>(truncated.size())), TLV_ERROR_INVALID_BUFFER);
    EXPECT_TRUE(valuesOfTypeFive(added).empty());
    EXPECT_FALSE(added.HasAttribute(5));
    single.Clear();
    EXPECT_TRUE(valuesOfTypeFive(single).empty());
    // This lookup reports the end of the data, where GetInfoByType reports a missing attribute for
    // the same empty list.
    EXPECT_EQ(single.GetSingleTLVByType(5, &first), TLV_ERROR_NO_MORE_DATA);
    // Counting starts again after a clear, so the new attribute is occurrence 0.
    ASSERT_EQ(single.AddAttribute(5, static_cast<std::uint16_t>(7)), 0);
    EXPECT_EQ(valuesOfTypeFive(single), std::vector<std::uint16_t>{7});
}

TEST(CTLVTest, IterationAdvancesAndReportsTheEnd)
{
    CTLV list;
    EXPECT_EQ(0, list.AddAttribute(1, static_cast<std::uint16_t>(7)));
    unsigned index = 0;
    std::uint16_t type = 0;
    std::uint16_t value = 0;
    // The last attribute is delivered together with the end code. A caller must use the value
    // before it stops on that code, or the last entry is lost.
    EXPECT_EQ(list.GetNextAttribute(index, type, value), TLV_ERROR_NO_MORE_DATA);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(value, 7);

    // A failing read leaves the index where it was.
    index = 0;
    std::uint16_t length = 0;
    const unsigned char* data = nullptr;
    // The attribute is basic, so reading it as bytes is refused.
    EXPECT_EQ(list.GetNextAttribute(index, type, length, &data), TLV_ERROR_NOT_TLV_FIELD);
    EXPECT_EQ(index, 0u);
}

TEST(CTLVTest, CopyReproducesEveryAttribute)
{
    CTLV source;
    EXPECT_EQ(0, source.AddAttribute(3, static_cast<std::uint16_t>(1)));
    EXPECT_EQ(0, source.AddAttribute(2, 3, kAbc));
    // A null pointer is accepted when the length is 0.
    EXPECT_EQ(0, source.AddAttribute(4, 0, nullptr));
    CTLV copy;
    // Type 9 is not in the source, so it would show in the serialized form if the copy merged
    // instead of replacing.
    EXPECT_EQ(0, copy.AddAttribute(9, static_cast<std::uint16_t>(9)));
    ASSERT_EQ(copy.SetTLV(source), 0);
    EXPECT_EQ(Serialize(copy), Serialize(source));

    CTLV empty;
    // An empty source is valid and leaves the target empty.
    EXPECT_EQ(copy.SetTLV(empty), 0);
    EXPECT_EQ(copy.GetAttributeCount(), 0u);
}

TEST(CTLVTest, ByteAttributeWithoutDataIsRefused)
{
    CTLV list;
    // Two bytes are promised without a pointer to them, so the call is refused and adds nothing.
    EXPECT_EQ(list.AddAttribute(1, 2, nullptr), TLV_ERROR_INVALID_BUFFER);
    EXPECT_EQ(list.GetAttributeCount(), 0u);
}

} // namespace

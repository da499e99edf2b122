/*
 * Checks the certificate record: typed fields written through setters, turned into TLV bytes and
 * read back by another record. Most cases look at the edges, such as an empty text against a
 * missing one, a stored field of the wrong width, a value too long for the length field, and empty
 * or damaged input. Tests that provoke errors capture the log, and some count its messages.
 */
#include "Common/TLV/CCertificateInfoTlv.h"

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using Bytes = std::vector<unsigned char>;

TEST(CCertificateInfoTlvTest, FieldsRoundTripThroughSerialization)
{
    CCertificateInfoTlv info;
    ASSERT_EQ(info.SetThumbprint("abc"), 0);
    ASSERT_EQ(info.SetCertStore(2u), 0);
    ASSERT_EQ(info.SetCertPKCS7(Bytes{1, 2, 3}), 0);
    // Its two halves differ, so a value cut to 32 bits on the way would come back as 0x55667788
    // and fail.
    ASSERT_EQ(info.SetProviderType(0x1122334455667788UL), 0);
    ASSERT_EQ(info.SetFromSmartcard(true), 0);

    Bytes wire;
    ASSERT_EQ(info.Serialize(wire), 0);
    // The thumbprint was set first and so leads the output: type 1 and length 3, two bytes each
    // with the high byte first, then the letters abc.
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 7), (Bytes{0x00, 0x01, 0x00, 0x03, 0x61, 0x62, 0x63}));

    CCertificateInfoTlv copy;
    ASSERT_EQ(copy.Deserialize(wire), 0);
    std::string thumbprint;
    unsigned store = 0;
    Bytes chain;
    unsigned long providerType = 0;
    bool smartcard = false;
    EXPECT_EQ(copy.GetThumbprint(thumbprint), 0);
    EXPECT_EQ(thumbprint, "abc");
    EXPECT_EQ(copy.GetCertStore(store), 0);
    EXPECT_EQ(store, 2u);
    EXPECT_EQ(copy.GetCertPKCS7(chain), 0);
    EXPECT_EQ(chain, (Bytes{1, 2, 3}));
    EXPECT_EQ(copy.GetProviderType(providerType), 0);
    EXPECT_EQ(providerType, 0x1122334455667788UL);
    EXPECT_EQ(copy.GetFromSmartcard(smartcard), 0);
    EXPECT_TRUE(smartcard);

    long status = -1;
    CCertificateInfoTlv assigned(status, info);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(assigned.HasCertPKCS7());
}

TEST(CCertificateInfoTlvTest, EmptyThumbprintIsPresentAndEmpty)
{
    CCertificateInfoTlv info;
    ASSERT_EQ(info.SetThumbprint(""), 0);
    EXPECT_TRUE(info.HasThumbprint());
    // The old text must be replaced by an empty one, which tells a present empty field from a
    // missing one.
    std::string value = "old";
    EXPECT_EQ(info.GetThumbprint(value), 0);
    EXPECT_EQ(value, "");
}

TEST(CCertificateInfoTlvTest, MissingFieldLeavesTargetUnchanged)
{
    vqc_test::LogCapture log;
    CCertificateInfoTlv info;
    std::string value = "keep";
    EXPECT_EQ(info.GetThumbprint(value), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(value, "keep");
}

TEST(CCertificateInfoTlvTest, FixedSizeReadsRefuseOtherWidths)
{
    vqc_test::LogCapture log;
    struct Case
    {
        Bytes field;
        long expected;
    };
    // The store is read into a four-byte unsigned. Two bytes are too few and eight too many, and
    // each has its own error code.
    const Case cases[] = {{Bytes{0, 0}, GLOBAL_ERROR_UNEXPECTED}, {Bytes(8, 0), GLOBAL_ERROR_INSUFFICIENT_BUFFER}};
    for (const auto& c : cases)
    {
        CCertificateInfoTlv info;
        // Stores raw bytes directly, because the typed setter would always write the right width.
        ASSERT_EQ(info.SetData(CCertificateInfoTlv::FIELD_CERT_STORE, c.field), 0);
        unsigned store = 0;
        EXPECT_EQ(info.GetCertStore(store), c.expected) << c.field.size();
    }
    // The capture spans both cases, yet one of them logs this text.
    EXPECT_EQ(log.count("Invalid size"), 1u);
}

TEST(CCertificateInfoTlvTest, ChainLongerThanAnAttributeIsRefused)
{
    vqc_test::LogCapture log;
    CCertificateInfoTlv info;
    // The length field has 16 bits, so 0xFFFF bytes is the longest value that fits and 0x10000 is
    // one too many.
    EXPECT_EQ(info.SetCertPKCS7(Bytes(0xFFFF, 1)), 0);
    EXPECT_EQ(info.SetCertPKCS7(Bytes(0x10000, 1)), TLV_ERROR_BAD_PARAMETER);
    EXPECT_EQ(log.count("Data is too large for TLV"), 1u);
    // The refused chain added no second attribute.
    EXPECT_EQ(info.GetAttributeCount(), 1u);
}

TEST(CCertificateInfoTlvTest, EmptyRecordDoesNotSerializeAndEmptyInputKeepsFields)
{
    vqc_test::LogCapture log;
    CCertificateInfoTlv info;
    // Holds a byte beforehand to show that the failed call empties the output.
    Bytes wire{9};
    EXPECT_EQ(info.Serialize(wire), CERTIFICATEINFO_ERROR_NO_DATA);
    EXPECT_TRUE(wire.empty());

    EXPECT_EQ(0, info.SetReaderName("r"));
    // Empty input succeeds and changes nothing, so the reader name survives.
    EXPECT_EQ(info.Deserialize(Bytes{}), 0);
    EXPECT_TRUE(info.HasReaderName());

    // The header announces five bytes and none follow. Unlike empty input, this failed parse also
    // drops the reader name.
    EXPECT_EQ(info.Deserialize(Bytes{0x00, 0x01, 0x00, 0x05}), TLV_ERROR_INVALID_BUFFER);
    EXPECT_EQ(info.GetAttributeCount(), 0u);
}

TEST(CCertificateInfoTlvTest, SmartcardInfoNeedsAllFourFields)
{
    CCertificateInfoTlv info;
    EXPECT_EQ(0, info.SetContainerName("c"));
    EXPECT_EQ(0, info.SetProviderName("p"));
    EXPECT_EQ(0, info.SetProviderType(1UL));
    // Three of the four fields are not enough; the reader name completes the set.
    EXPECT_FALSE(info.IsSmartcardInfoPopulated());
    EXPECT_EQ(0, info.SetReaderName("r"));
    EXPECT_TRUE(info.IsSmartcardInfoPopulated());
}

} // namespace

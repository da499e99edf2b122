/*
 * Checks the display texts for protocol types, protocol versions, ciphers and compression methods,
 * and what is returned for values that have no text. Types and versions share one overloaded
 * function, so the type of the argument picks the set of names. Numbers cast to an enum stand for
 * values that may arrive without a matching enumerator.
 */
#include "Common/Foundation/Utility/CProtocolTranslator.h"

#include <gtest/gtest.h>

namespace
{

TEST(CProtocolTranslatorTest, TextsAndTheirFallbacks)
{
    EXPECT_EQ(CProtocolTranslator::ProtocolVersionToString(PROTOCOL_TYPE_SSL), "SSL");
    EXPECT_EQ(CProtocolTranslator::ProtocolVersionToString(PROTOCOL_TYPE_IPSEC), "IPsec");
    EXPECT_EQ(CProtocolTranslator::ProtocolVersionToString(PROTOCOL_TYPE_UNKNOWN), "Unknown");
    // The value has no name among the protocol types and must still give a text.
    EXPECT_EQ(CProtocolTranslator::ProtocolVersionToString(static_cast<ConnectProtocolType>(3)), "Unknown");

    EXPECT_EQ(CProtocolTranslator::ProtocolVersionToString(PROTOCOL_VERSION_TLS_1_0), "TLSv1.0");
    EXPECT_EQ(CProtocolTranslator::ProtocolVersionToString(PROTOCOL_VERSION_IKEV2_IPSEC_NATT), "IKEv2/IPsec NAT-T");
    EXPECT_EQ(CProtocolTranslator::ProtocolVersionToString(PROTOCOL_VERSION_TLS_1_3), "TLSv1.3");
    EXPECT_EQ(CProtocolTranslator::ProtocolVersionToString(PROTOCOL_VERSION_UNKNOWN), "Unknown");
    EXPECT_EQ(CProtocolTranslator::ProtocolVersionToString(static_cast<ProtocolVersion>(10)), "Unknown");

    EXPECT_EQ(CProtocolTranslator::ProtocolCipherToString(static_cast<ProtocolCipher>(1)), "RSA_RC4_128_MD5");
    EXPECT_EQ(CProtocolTranslator::ProtocolCipherToString(static_cast<ProtocolCipher>(44)), "AEAD_AES_256_GCM");
    EXPECT_EQ(CProtocolTranslator::ProtocolCipherToString(static_cast<ProtocolCipher>(66)), "AES_128_CCM_SHA256");
    EXPECT_EQ(CProtocolTranslator::ProtocolCipherToString(PROTOCOL_CIPHER_UNKNOWN), "Unknown");
    // The cipher 66 just above still has a text, so this is the first value past it.
    EXPECT_EQ(CProtocolTranslator::ProtocolCipherToString(static_cast<ProtocolCipher>(67)), "Unknown");
    // A negative value needs a check of its own: if the number served as an index, an upper bound
    // alone would let it through.
    EXPECT_EQ(CProtocolTranslator::ProtocolCipherToString(static_cast<ProtocolCipher>(-1)), "Unknown");

    EXPECT_EQ(CProtocolTranslator::CompressionToString(COMPR_DEFLATE), "Deflate");
    EXPECT_EQ(CProtocolTranslator::CompressionToString(COMPR_LZS), "LZS");
    EXPECT_EQ(CProtocolTranslator::CompressionToString(COMPR_NONE), "None");
    // The fallback here is "None" and not "Unknown", so an unrecognised method reads the same as
    // no compression.
    EXPECT_EQ(CProtocolTranslator::CompressionToString(static_cast<COMPR_ALGORITHM>(3)), "None");
}

} // namespace

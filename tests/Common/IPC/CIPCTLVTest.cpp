/*
 * Tests messages made of typed attributes, mostly by a round trip: values are added to one
 * message, getIpcMessage turns it into a frame, and a second message is constructed from that
 * frame and read. Each constructor reports through its status argument. A message may be given a
 * factory for a data crypt, in which case values are stored enciphered and deciphered when read;
 * both ends then use the same factory. The remaining tests cover length limits, damaged frames and
 * a failing factory.
 */
#include "Common/IPC/CIPCTLV.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ReversibleDataCrypt.h"
#include "StatusCodes.h"

namespace
{
using Bytes = std::vector<unsigned char>;
using vqc_test::ReversibleDataCrypt;

// Exposes the list operations that message classes use.
class TestMessage : public CIPCTLV
{
public:
    using CIPCTLV::CIPCTLV;
    using CIPCTLV::GetAttributeCount;
    using CIPCTLV::GetInfoByType;
    using CIPCTLV::HasAttribute;
    using CTLV::GetTLV;
    using CTLV::SetTLV;

    // Gives SetTLV the base class view of the message.
    const CTLV& asList() const { return *this; }

    // Returns a copy of the bytes as they are held. The qualified call goes straight to CTLV's
    // version, bypassing the derived class, which offers no plain pointer for an enciphered value.
    Bytes stored(unsigned index) const
    {
        std::uint16_t type = 0;
        std::uint16_t length = 0;
        const unsigned char* data = nullptr;
        EXPECT_EQ(0, CTLV::GetAttribute(index, type, length, &data));
        return Bytes(data, data + length);
    }
};

// Owns the message that getIpcMessage stores in its pointer and destroys it at the end of the
// scope, even when an ASSERT leaves the test early. Must not be copied, as both copies would
// destroy the same message.
struct Frame
{
    CIpcMessage* message = nullptr;
    ~Frame()
    {
        if (message != nullptr)
        {
            message->destroyIpcMessage();
        }
    }
};

TEST(CIPCTLVTest, FrameCarriesIdTypeAndCorrelation)
{
    long status = -1;
    TestMessage plain(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, nullptr);
    ASSERT_EQ(status, 0);
    Frame frame;
    ASSERT_EQ(plain.getIpcMessage(frame.message), 0);
    // Without attributes the frame is just its 38-byte header, whose last two bytes are checked
    // next.
    EXPECT_EQ(frame.message->getFrameSize(), 38u);
    EXPECT_EQ(frame.message->getBytes()[36], 0x04);
    EXPECT_EQ(frame.message->getBytes()[37], 0x0F);

    const CIpcResponseInfo request(CIpcResponseInfo::GenericResponseCB(), 77, 5);
    TestMessage reply(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, request, nullptr);
    ASSERT_EQ(status, 0);
    Frame replyFrame;
    ASSERT_EQ(reply.getIpcMessage(replyFrame.message), 0);
    // Same two bytes as in the plain message except for the top bit: 0x04 | 0x80 is 0x84, which
    // marks the reply.
    EXPECT_EQ(replyFrame.message->getBytes()[36], 0x84);
    EXPECT_EQ(replyFrame.message->getBytes()[37], 0x0F);
    EXPECT_EQ(replyFrame.message->getResponseHandle(), ~std::uint64_t{0});
    EXPECT_EQ(replyFrame.message->getRequestId(), 77u);
    EXPECT_EQ(replyFrame.message->getUserContext(), 5u);

    // The cast selects the constructor taking a callback pointer; a null one is refused.
    TestMessage noHandle(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, static_cast<IIpcResponseCB*>(nullptr), nullptr);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
}

TEST(CIPCTLVTest, ParsedFrameGivesBackItsValues)
{
    long status = -1;
    TestMessage sent(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, nullptr);
    EXPECT_EQ(0, sent.addStringValue(1, std::string("hello")));
    EXPECT_EQ(0, sent.addStringValue(2, std::wstring(L"wide")));
    EXPECT_EQ(0, sent.addVectorValue(3, Bytes{9, 8, 7}));
    // The cast selects the 16-bit form, matching the variable that GetInfoByType fills below.
    EXPECT_EQ(0, sent.AddAttribute(4, static_cast<std::uint16_t>(42)));
    Frame frame;
    ASSERT_EQ(sent.getIpcMessage(frame.message), 0);

    TestMessage received(status, *frame.message, nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(received.getMessageId(), IPC_MSG_STATE);
    EXPECT_EQ(received.getMessageType(), IPC_MSG_TYPE_STATE);
    std::string text;
    std::wstring wide;
    Bytes vector;
    std::uint16_t value = 0;
    EXPECT_EQ(received.getStringValue(1, text), 0);
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(received.getStringValue(2, wide), 0);
    EXPECT_EQ(wide, L"wide");
    EXPECT_EQ(received.getVectorValue(3, vector), 0);
    EXPECT_EQ(vector, (Bytes{9, 8, 7}));
    EXPECT_EQ(received.GetInfoByType(4, value), 0);
    EXPECT_EQ(value, 42);
}

TEST(CIPCTLVTest, MalformedFramesAreRefused)
{
    vqc_test::LogCapture log;
    // A payload whose attribute is cut short.
    const unsigned char payload[] = {0x00, 0x02, 0x00, 0x05, 0x61, 0x62};
    CIpcMessage* frame = nullptr;
    // Only the last two payload bytes are value, while the length field before them, 00 05, asks
    // for more.
    ASSERT_EQ(CIpcMessage::buildIpcMessage(frame, sizeof(payload), IPC_MSG_STATE, IPC_MSG_TYPE_STATE,
                                           CIpcResponseInfo(), false),
              0);
    // The payload begins directly after the 38-byte header.
    std::memcpy(frame->getBytes() + 38, payload, sizeof(payload));
    long status = -1;
    TestMessage cut(status, *frame, nullptr);
    EXPECT_EQ(status, TLV_ERROR_INVALID_BUFFER);
    // A refused payload leaves no attributes behind in the message.
    EXPECT_EQ(cut.GetAttributeCount(), 0u);

    // A header length other than 38 would place the payload elsewhere: refused
    // before anything is read.
    frame->getBytes()[4] = 0x10;
    TestMessage shortHeader(status, *frame, nullptr);
    EXPECT_EQ(status, TLV_ERROR_INVALID_BUFFER);
    // 255 as header length would place the payload beyond the end of this frame, which has 38 + 6
    // = 44 bytes.
    frame->getBytes()[4] = 0xFF;
    TestMessage longHeader(status, *frame, nullptr);
    EXPECT_EQ(status, TLV_ERROR_INVALID_BUFFER);
    frame->destroyIpcMessage();
}

TEST(CIPCTLVTest, StringLimitsFollowTheSixteenBitLength)
{
    long status = -1;
    TestMessage message(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, nullptr);
    // Strings are stored with their terminator: 65534 + 1 is 65535, the largest 16-bit length, and
    // one more character would need 65536.
    EXPECT_EQ(message.addStringValue(1, std::string(65534, 'x')), 0);
    EXPECT_EQ(message.addStringValue(1, std::string(65535, 'x')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    // Wide characters take four bytes here: (16382 + 1) * 4 is 65532 and fits, while (16383 + 1) *
    // 4 is 65536 and does not.
    EXPECT_EQ(message.addStringValue(1, std::wstring(16382, L'x')), 0);
    EXPECT_EQ(message.addStringValue(1, std::wstring(16383, L'x')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    // Vectors get no terminator, so their own limit is 65535 bytes.
    EXPECT_EQ(message.addVectorValue(1, Bytes(65536, 0)), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    // Only the two accepted strings count. They share type 1, since a type may occur more than
    // once.
    EXPECT_EQ(message.GetAttributeCount(), 2u);
}

TEST(CIPCTLVTest, StringReadsStopAtTheLastByte)
{
    struct Case
    {
        const char* name;
        Bytes stored;
        const char* expected;
    };
    // The reader takes the last stored byte for the terminator without looking at it, so an
    // unterminated "abc" loses its c. An earlier NUL ends the text sooner.
    const Case cases[] = {
        {"with NUL", {'a', 'b', 'c', 0}, "abc"},
        {"without NUL", {'a', 'b', 'c'}, "ab"},
        {"empty", {}, ""},
        {"embedded NUL", {'a', 0, 'c', 0}, "a"},
    };
    for (const auto& c : cases)
    {
        long status = -1;
        TestMessage message(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, nullptr);
        // Stored as a vector because addStringValue would append the terminator itself.
        EXPECT_EQ(0, message.addVectorValue(1, c.stored));
        std::string text = "old";
        EXPECT_EQ(message.getStringValue(1, text), 0) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
    }
    long status = -1;
    TestMessage message(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, nullptr);
    std::string text = "old";
    EXPECT_EQ(message.getStringValue(1, text), TLV_ERROR_NO_ATTRIBUTE);
    // A missing attribute empties the caller's string instead of leaving the old text in it.
    EXPECT_EQ(text, "");
}

TEST(CIPCTLVTest, FrameSizeCheckKeepsTheFrameWithin65535Bytes)
{
    long status = -1;
    TestMessage message(status, IPC_MSG_SESSION_INFO, IPC_MSG_TYPE_SESSION_INFO, nullptr);
    // 65000 serialized bytes: one attribute of 4 + 64996.
    const Bytes filler(64996, 1);
    ASSERT_EQ(message.AddAttribute(1, static_cast<std::uint16_t>(filler.size()), filler.data(), true), 0);
    // Header 38, filler 65000 and attribute prefix 4 leave 65535 - 65042 = 493 bytes for the
    // value; 494 would make 65536.
    const Bytes fits(493, 2);
    const Bytes tooBig(494, 2);
    EXPECT_EQ(message.AddAttribute(2, static_cast<std::uint16_t>(tooBig.size()), tooBig.data(), true),
              TLV_ERROR_IPC_MSG_MAX_SIZE_EXCEEDED);
    // Succeeds only if the refused attempt above left the message unchanged.
    EXPECT_EQ(message.AddAttribute(2, static_cast<std::uint16_t>(fits.size()), fits.data(), true), 0);
    Frame frame;
    ASSERT_EQ(message.getIpcMessage(frame.message), 0);
    EXPECT_EQ(frame.message->getFrameSize(), 65535u);
}

TEST(CIPCTLVTest, EncryptedValuesAreStoredEncipheredAndReadPlain)
{
    vqc_test::LogCapture log;
    long status = -1;
    TestMessage sent(status, IPC_MSG_PROXYAUTH, IPC_MSG_TYPE_REQUEST, ReversibleDataCrypt::Create);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(sent.addStringValue(1, std::string("secret")), 0);
    ASSERT_EQ(sent.AddAttribute(2, static_cast<std::uint16_t>(0x1234)), 0);
    EXPECT_EQ(sent.stored(0).front(), ReversibleDataCrypt::MARKER);
    // The text takes 6 bytes, its terminator 1 and the leading marker 1, which makes 8.
    EXPECT_EQ(sent.stored(0).size(), 8u);

    Frame frame;
    ASSERT_EQ(sent.getIpcMessage(frame.message), 0);
    // The frame carries the enciphered bytes, so the receiver is given the same factory to read
    // them.
    TestMessage received(status, *frame.message, ReversibleDataCrypt::Create);
    ASSERT_EQ(status, 0);
    std::string text;
    EXPECT_EQ(received.getStringValue(1, text), 0);
    EXPECT_EQ(text, "secret");
    std::uint16_t value = 0;
    EXPECT_EQ(received.GetInfoByType(2, value), 0);
    EXPECT_EQ(value, 0x1234);

    // A plain value longer than two bytes is not a basic value; no plain pointer exists.
    std::uint16_t type = 0;
    EXPECT_EQ(received.GetAttribute(0, type, value), TLV_ERROR_NOT_TV_FIELD);
    std::uint16_t length = 0;
    const unsigned char* data = nullptr;
    EXPECT_EQ(received.GetAttribute(0, type, length, &data), TLV_ERROR_NOT_IMPLEMENTED);

    // Copying needs plain pointers, so an encrypting message cannot be copied.
    CTLV copy;
    EXPECT_EQ(copy.SetTLV(received.asList()), TLV_ERROR_NOT_IMPLEMENTED);

    // An empty value cannot be enciphered.
    EXPECT_EQ(sent.addVectorValue(4, Bytes{}), DATACRYPT_ERROR_BAD_PARAMETER);
}

TEST(CIPCTLVTest, RepeatedValuesReadBackByOccurrence)
{
    vqc_test::LogCapture log;
    // The cast gives both list elements the same function pointer type, without which the list
    // could not be deduced.
    for (const auto createCrypt : {static_cast<IDataCrypt::PFDataCryptCreate>(nullptr), &ReversibleDataCrypt::Create})
    {
        SCOPED_TRACE(createCrypt == nullptr ? "plain" : "enciphered");
        long status = -1;
        TestMessage sent(status, IPC_MSG_PROXYAUTH, IPC_MSG_TYPE_REQUEST, createCrypt);
        ASSERT_EQ(status, 0);
        // More than 256 repeats, so the byte stored for type 2 wraps: repeat 256 stores 0 and
        // repeat 299 stores 43.
        constexpr unsigned kRepeats = 300;
        // The three types are interleaved, so an occurrence number must count only attributes of
        // the requested type: repeat 1 of type 1 is the fourth attribute overall.
        for (unsigned i = 0; i < kRepeats; ++i)
        {
            ASSERT_EQ(sent.addStringValue(1, "text " + std::to_string(i)), 0);
            ASSERT_EQ(sent.addVectorValue(2, Bytes{static_cast<unsigned char>(i), 7}), 0);
            ASSERT_EQ(sent.addStringValue(3, std::wstring(i % 5 + 1, L'w')), 0);
        }
        Frame frame;
        ASSERT_EQ(sent.getIpcMessage(frame.message), 0);
        TestMessage received(status, *frame.message, createCrypt);
        ASSERT_EQ(status, 0);

        std::string text;
        Bytes vector;
        std::wstring wide;
        for (unsigned i = 0; i < kRepeats; ++i)
        {
            // Occurrences count from 0. The output variables are reused across repeats, so each
            // read has to replace the previous value, also when the wide text shrinks from five
            // characters to one.
            ASSERT_EQ(received.getStringValue(1, text, i), 0);
            EXPECT_EQ(text, "text " + std::to_string(i));
            ASSERT_EQ(received.getVectorValue(2, vector, i), 0);
            EXPECT_EQ(vector, (Bytes{static_cast<unsigned char>(i), 7}));
            ASSERT_EQ(received.getStringValue(3, wide, i), 0);
            EXPECT_EQ(wide, std::wstring(i % 5 + 1, L'w'));
        }
        // Past the last occurrence, and of a type the message lacks: nothing, and the value emptied.
        EXPECT_EQ(received.getStringValue(1, text, kRepeats), TLV_ERROR_NO_ATTRIBUTE);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(received.getVectorValue(4, vector), TLV_ERROR_NO_ATTRIBUTE);
        EXPECT_TRUE(vector.empty());
        EXPECT_EQ(received.getStringValue(3, wide, kRepeats), TLV_ERROR_NO_ATTRIBUTE);
        EXPECT_TRUE(wide.empty());
    }
}

TEST(CIPCTLVTest, FailingDataCryptFactoryFailsConstruction)
{
    vqc_test::LogCapture log;
    // Starts at 0, unlike elsewhere, so a constructor that ignored the failure would show up as
    // success.
    long status = 0;
    TestMessage message(status, IPC_MSG_PROXYAUTH, IPC_MSG_TYPE_REQUEST, ReversibleDataCrypt::CreateFails);
    EXPECT_EQ(status, OBFUSCATIONMGR_ERROR_NULL_POINTER);
    EXPECT_EQ(log.count("IDataCrypt::PFDataCryptCreate"), 1u);
}

} // namespace

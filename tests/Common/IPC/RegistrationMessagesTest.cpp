/*
 * Checks that the registration, acknowledgement, user message and closing classes turn their
 * values into IPC frames and refuse wrong input. In the round trips a test fills an object,
 * serializes it with getIpcMessage, then builds a second object from that frame and reads the
 * values back. Constructors report through a status reference, so status is checked after
 * construction. The refusal tests build bare frames with BuildFrame, which lets them pair an id
 * with a type that does not belong to it. Frame owns the message in both cases and destroys it
 * when the test ends.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Common/IPC/CAcknowledge.h"
#include "Common/IPC/CIpcClosingTlv.h"
#include "Common/IPC/CMessageTypeBitmapTlv.h"
#include "Common/IPC/CUserMessageTlv.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using Bytes = std::vector<unsigned char>;

// Owns a frame for the length of a test.
struct Frame
{
    // Stays null until buildIpcMessage or getIpcMessage fills it by reference; the destructor
    // relies on this when a build has failed.
    CIpcMessage* message = nullptr;
    ~Frame()
    {
        if (message != nullptr)
        {
            message->destroyIpcMessage();
        }
    }
    // The payload starts at offset 38 and runs to the end of the frame, because getFrameSize
    // counts the bytes before it too. The message must not be null here.
    Bytes payload() const { return Bytes(message->getBytes() + 38, message->getBytes() + message->getFrameSize()); }
};

Frame BuildFrame(IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type, const CIpcResponseInfo& info = CIpcResponseInfo(),
                 bool response = false)
{
    Frame frame;
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    // After a failed build the caller still gets the frame.
    EXPECT_EQ(0, CIpcMessage::buildIpcMessage(frame.message, 0, id, type, info, response));
    return frame;
}

TEST(CMessageTypeBitmapTlvTest, RegistrationSerializesToTheDocumentedPayload)
{
    long status = -1;
    // Uses two different bytes, so the payload check below also fixes the byte order of the value.
    const unsigned bitmap = 0x519;
    CMessageTypeBitmapTlv registration(status, bitmap);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(registration.SetApplicationName("abc"), 0);
    ASSERT_EQ(registration.SetPID(1000), 0);
    ASSERT_EQ(registration.SetAppOperatingMode(0x8000), 0);
    Frame frame;
    ASSERT_EQ(registration.getIpcMessage(frame.message), 0);
    EXPECT_EQ(frame.message->getBytes()[36], 0x05);
    EXPECT_EQ(frame.message->getBytes()[37], 0x00);
    // An attribute is a two-byte type and a two-byte length, both high byte first, then the value
    // with its low byte first. So 0x519 appears as type 1, length 4, bytes 19 05 00 00, and pid
    // 1000 (0x3E8) as E8 03 00 00. The name "abc" has length 4 because its terminating zero is
    // stored and counted.
    EXPECT_EQ(frame.payload(),
              (Bytes{0x00, 0x01, 0x00, 0x04, 0x19, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x61, 0x62, 0x63, 0x00,
                     0x00, 0x04, 0x00, 0x04, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x04, 0x00, 0x80, 0x00, 0x00}));

    CMessageTypeBitmapTlv parsed(status, *frame.message);
    ASSERT_EQ(status, 0);
    unsigned readBitmap = 0;
    std::string name;
    int pid = 0;
    unsigned mode = 0;
    EXPECT_EQ(parsed.GetMessageTypeBitmap(readBitmap), 0);
    EXPECT_EQ(readBitmap, 0x519u);
    EXPECT_EQ(parsed.GetApplicationName(name), 0);
    EXPECT_EQ(name, "abc");
    EXPECT_EQ(parsed.GetPID(pid), 0);
    EXPECT_EQ(pid, 1000);
    EXPECT_EQ(parsed.GetAppOperatingMode(mode), 0);
    EXPECT_EQ(mode, 0x8000u);

    // Two attributes that were not set fail in different ways: the flag is reset to false, while
    // the policy keeps the caller's value. The starting values true and 7 make the difference
    // visible.
    bool notification = true;
    EXPECT_EQ(parsed.GetNotificationFlag(notification), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_FALSE(notification);
    unsigned policy = 7;
    EXPECT_EQ(parsed.GetActiveClientPolicy(policy), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(policy, 7u);
}

TEST(CMessageTypeBitmapTlvTest, NameArgumentsAreChecked)
{
    long status = -1;
    CMessageTypeBitmapTlv registration(status, 1u);
    // The cast selects the overload that takes a C string.
    EXPECT_EQ(registration.SetApplicationName(static_cast<const char*>(nullptr)), TLV_ERROR_BAD_PARAMETER);
    // The length field has 16 bits and the terminating zero counts. 65535 characters need 65536
    // and do not fit; the 65534 of the next call need 65535, the largest length that does.
    EXPECT_EQ(registration.SetApplicationName(std::string(65535, 'n')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    EXPECT_EQ(registration.SetToken(std::string(65534, 't')), 0);
}

TEST(RegistrationMessagesTest, ParsingConstructorsCheckIdAndType)
{
    // One frame to build and the status that each of the three parsing constructors must give for
    // it.
    struct Case
    {
        const char* name;
        IPC_MESSAGE_ID id;
        IPC_MESSAGE_TYPE type;
        long bitmap;
        long closing;
        long user;
    };
    const Case cases[] = {
        {"registration", IPC_MSG_MESSAGE_TYPE_BITMAP, IPC_MSG_TYPE_REGISTRATION, 0, TLV_ERROR_BAD_PARAMETER,
         TLV_ERROR_BAD_PARAMETER},
        {"registration of type 4", IPC_MSG_MESSAGE_TYPE_BITMAP, IPC_MSG_TYPE_STATE, TLV_ERROR_BAD_PARAMETER,
         TLV_ERROR_BAD_PARAMETER, TLV_ERROR_BAD_PARAMETER},
        {"closing", IPC_MSG_IPC_CLOSING, IPC_MSG_TYPE_REGISTRATION, TLV_ERROR_BAD_PARAMETER, 0,
         TLV_ERROR_BAD_PARAMETER},
        {"user message", IPC_MSG_USER_MESSAGE, IPC_MSG_TYPE_USER_NOTICE, TLV_ERROR_BAD_PARAMETER,
         TLV_ERROR_BAD_PARAMETER, 0},
    };
    for (const auto& c : cases)
    {
        // The frame has no attributes, so id and type alone decide. Each frame suits one class at
        // most; the second row has the right id with the wrong type and suits none.
        const Frame frame = BuildFrame(c.id, c.type);
        long status = -1;
        CMessageTypeBitmapTlv bitmap(status, *frame.message);
        EXPECT_EQ(status, c.bitmap) << c.name;
        CIpcClosingTlv closing(status, *frame.message);
        EXPECT_EQ(status, c.closing) << c.name;
        CUserMessageTlv user(status, *frame.message);
        EXPECT_EQ(status, c.user) << c.name;
    }
}

// Ignores the response; the tests need only a non-null handle to pass.
class NullResponse : public IIpcResponseCB
{
public:
    void OnIpcResponse(CIpcMessage&) override {}
};

TEST(CAcknowledgeTest, OnlyAcknowledgementIdsAreAccepted)
{
    NullResponse handle;
    const CIpcResponseInfo info(&handle, 1, 2);
    for (const int id : {3, 9, 12, 18, 5, 0})
    {
        // The same verdict is expected from all three ways to make an acknowledgement: as a
        // request with a handle, as a reply to a request, and parsed from a frame.
        const long expected = (id == 3 || id == 9 || id == 12 || id == 18) ? 0 : TLV_ERROR_BAD_PARAMETER;
        const auto messageId = static_cast<IPC_MESSAGE_ID>(id);
        long status = -1;
        CAcknowledge request(status, messageId, &handle);
        EXPECT_EQ(status, expected) << id;
        CAcknowledge reply(status, messageId, info);
        EXPECT_EQ(status, expected) << id;
        // The frame has the right type even for ids 5 and 0, so a refusal can only come from the
        // id.
        const Frame frame = BuildFrame(messageId, IPC_MSG_TYPE_ACKNOWLEDGE);
        CAcknowledge parsed(status, *frame.message, messageId);
        EXPECT_EQ(status, expected) << id;
    }
    long status = -1;
    // A null handle is refused although the same id is accepted in the parsing test below.
    CAcknowledge noHandle(status, IPC_MSG_ACK_DEPOT_INCAPABLE, static_cast<IIpcResponseCB*>(nullptr));
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);

    // The frame's id must equal the id the caller expects, and after that its type must be an
    // acknowledgement.
    const Frame prefUpdate = BuildFrame(IPC_MSG_ACK_AGENT_PREFUPDT_RESULT, IPC_MSG_TYPE_ACKNOWLEDGE);
    CAcknowledge unexpected(status, *prefUpdate.message, IPC_MSG_ACK_AGENT_PRETUNNEL_RESULT);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
    const Frame wrongType = BuildFrame(IPC_MSG_ACK_DEPOT_INCAPABLE, IPC_MSG_TYPE_STATE);
    CAcknowledge typed(status, *wrongType.message, IPC_MSG_ACK_DEPOT_INCAPABLE);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
}

TEST(CAcknowledgeTest, ReplyCarriesTheRequestCorrelationAndValues)
{
    // 41 is the request id and 9 the user context; the reply must carry both so that the requester
    // can match it.
    const CIpcResponseInfo request(CIpcResponseInfo::GenericResponseCB(), 41, 9);
    long status = -1;
    CAcknowledge ack(status, IPC_MSG_ACK_DEPOT_INCAPABLE, request);
    ASSERT_EQ(status, 0);
    // A negative value shows that the sign survives the trip through the frame.
    ASSERT_EQ(ack.setAckValue(-3), 0);
    ASSERT_EQ(ack.setSystemErrorValue(22u), 0);
    Frame frame;
    ASSERT_EQ(ack.getIpcMessage(frame.message), 0);
    EXPECT_EQ(frame.message->getBytes()[36], 0x80);
    EXPECT_EQ(frame.message->getRequestId(), 41u);
    EXPECT_EQ(frame.message->getUserContext(), 9u);

    CAcknowledge parsed(status, *frame.message, IPC_MSG_ACK_DEPOT_INCAPABLE);
    ASSERT_EQ(status, 0);
    int value = 0;
    unsigned systemError = 0;
    EXPECT_EQ(parsed.getAckValue(value), 0);
    EXPECT_EQ(value, -3);
    EXPECT_EQ(parsed.getSystemErrorValue(systemError), 0);
    EXPECT_EQ(systemError, 22u);
}

TEST(CUserMessageTlvTest, KindMustBeOneToTen)
{
    // The nearest values outside the range on either side; the accepted 10 below is its upper end.
    for (const int kind : {0, 11})
    {
        long status = -1;
        CUserMessageTlv message(status, static_cast<USER_MESSAGE_TYPE>(kind));
        EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER) << kind;
    }
    long status = -1;
    CUserMessageTlv message(status, static_cast<USER_MESSAGE_TYPE>(10));
    ASSERT_EQ(status, 0);
    std::uint16_t kind = 0;
    EXPECT_EQ(message.getMessageType(kind), 0);
    EXPECT_EQ(kind, 10);
}

TEST(CUserMessageTlvTest, TextsReadBackByIndexWithTheirFlags)
{
    vqc_test::LogCapture log;
    long status = -1;
    CUserMessageTlv message(status, USER_MESSAGE_TYPE_FIRST);
    ASSERT_EQ(message.AddMessage("Translate me", true), 0);
    Frame frame;
    ASSERT_EQ(message.getIpcMessage(frame.message), 0);

    CUserMessageTlv parsed(status, *frame.message);
    ASSERT_EQ(status, 0);
    std::string text;
    // Starts as false, so a true result must come from the frame.
    bool translate = false;
    EXPECT_EQ(parsed.GetMessage(0, text, translate), 0);
    EXPECT_EQ(text, "Translate me");
    EXPECT_TRUE(translate);
    // Cleared again because the first read left it true; the read past the last text must not set
    // it.
    translate = false;
    EXPECT_EQ(parsed.GetMessage(1, text, translate), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_FALSE(translate);
}

TEST(CIpcClosingTlvTest, ExitStatusIsOptional)
{
    long status = -1;
    CIpcClosingTlv closing(status);
    ASSERT_EQ(status, 0);
    // A failed read leaves the caller's value alone, so 5 must still be there.
    int exitStatus = 5;
    EXPECT_EQ(closing.GetExitStatus(exitStatus), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(exitStatus, 5);
    ASSERT_EQ(closing.SetExitStatus(-1), 0);
    EXPECT_EQ(closing.GetExitStatus(exitStatus), 0);
    EXPECT_EQ(exitStatus, -1);
}

} // namespace

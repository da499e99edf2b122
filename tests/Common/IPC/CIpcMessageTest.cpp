/*
 * Pins the byte layout of IPC frames by building them through buildIpcMessage and comparing raw
 * bytes at fixed offsets. One builder form starts from a payload size, id and type; the other
 * grows a received partial header to a full frame. Both report a status and hand the frame back
 * through a reference. The caller then owns that frame and ends it with destroyIpcMessage, as does
 * the owner of a copy.
 */
#include "Common/IPC/CIpcMessage.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes FrameBytes(const CIpcMessage& frame)
{
    return Bytes(frame.getBytes(), frame.getBytes() + frame.getFrameSize());
}

TEST(CIpcMessageTest, ClosingFrameHasTheDocumentedHeader)
{
    CIpcMessage* frame = nullptr;
    ASSERT_EQ(CIpcMessage::buildIpcMessage(frame, 0, IPC_MSG_IPC_CLOSING, IPC_MSG_TYPE_REGISTRATION, CIpcResponseInfo(),
                                           false),
              0);
    // After four magic bytes comes the header length 0x26, which is 38 in little-endian order,
    // then a zero payload length. Zeros fill up to offset 36, and the last two bytes complete the
    // 38.
    Bytes expected{0x51, 0x4B, 0x52, 0x56, 0x26, 0x00, 0x00, 0x00};
    expected.resize(36, 0);
    expected.push_back(0x05);
    expected.push_back(0x0D);
    EXPECT_EQ(FrameBytes(*frame), expected);
    frame->destroyIpcMessage();

    ASSERT_EQ(CIpcMessage::buildIpcMessage(frame, 0, IPC_MSG_IPC_CLOSING, IPC_MSG_TYPE_REGISTRATION, CIpcResponseInfo(),
                                           true),
              0);
    // The response flag is the top bit of the byte at offset 36: 0x05 | 0x80 gives 0x85.
    EXPECT_EQ(frame->getBytes()[36], 0x85);
    EXPECT_TRUE(frame->isResponse());
    frame->destroyIpcMessage();
}

TEST(CIpcMessageTest, CorrelationFieldsGoToTheirOffsets)
{
    CIpcMessage* frame = nullptr;
    const CIpcResponseInfo info(CIpcResponseInfo::GenericResponseCB(), 0x01020304, 0x0A0B0C0D);
    ASSERT_EQ(CIpcMessage::buildIpcMessage(frame, 2, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, info, false), 0);
    const Bytes bytes = FrameBytes(*frame);
    ASSERT_EQ(bytes.size(), 40u);
    // Two 16-bit lengths, low byte first: 38 for the header and 2 for the payload, which add up to
    // the 40 bytes above.
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{0x26, 0x00, 0x02, 0x00}));
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 16), Bytes(8, 0xFF));
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 32), (Bytes{4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(frame->getResponseInfo().getResponseCB(), CIpcResponseInfo::GenericResponseCB());
    frame->destroyIpcMessage();
}

TEST(CIpcMessageTest, BuilderRefusesOutOfRangeArguments)
{
    vqc_test::LogCapture log;
    struct Case
    {
        unsigned payload;
        int id;
        unsigned type;
        long expected;
    };
    // The first row is the largest payload a 16-bit length can hold; each later row puts one
    // argument just past its limit.
    const Case cases[] = {
        {65535, 0, 5, 0},
        {65536, 0, 5, GLOBAL_ERROR_BAD_PARAMETER},
        {0, 256, 5, GLOBAL_ERROR_BAD_PARAMETER},
        {0, 0, 32, GLOBAL_ERROR_BAD_PARAMETER},
    };
    for (const auto& c : cases)
    {
        CIpcMessage* frame = nullptr;
        EXPECT_EQ(CIpcMessage::buildIpcMessage(frame, c.payload, static_cast<IPC_MESSAGE_ID>(c.id),
                                               static_cast<IPC_MESSAGE_TYPE>(c.type), CIpcResponseInfo(), false),
                  c.expected)
            << c.payload << " " << c.id << " " << c.type;
        // A refused build must leave the pointer null, so there is nothing to destroy.
        EXPECT_EQ(frame == nullptr, c.expected != 0);
        if (frame != nullptr)
        {
            frame->destroyIpcMessage();
        }
    }
    EXPECT_EQ(log.count("Invalid IPC message"), 3u);
}

TEST(CIpcMessageTest, CopyIsIndependent)
{
    CIpcMessage* frame = nullptr;
    ASSERT_EQ(CIpcMessage::buildIpcMessage(frame, 10, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, CIpcResponseInfo(), false), 0);
    std::memset(frame->getBytes() + 38, 0x42, 10);
    CIpcMessage* copy = nullptr;
    ASSERT_EQ(frame->copyIpcMessage(copy), 0);
    EXPECT_EQ(FrameBytes(*copy), FrameBytes(*frame));
    EXPECT_EQ(FrameBytes(*copy).size(), 48u);
    // Offset 40 lies inside the payload, which starts at 38, so a shared buffer would show the
    // change in the copy.
    frame->getBytes()[40] = 0;
    EXPECT_EQ(copy->getBytes()[40], 0x42);
    frame->destroyIpcMessage();
    copy->destroyIpcMessage();
}

TEST(CIpcMessageTest, GrowingAHeaderKeepsItsBytesAndZeroesTheRest)
{
    // Only the first 26 of 38 header bytes are present, but they already declare 38 + 3 = 41
    // bytes, the total size requested below.
    const unsigned char header[26] = {0x51, 0x4B, 0x52, 0x56, 0x26, 0x00, 0x03, 0x00};
    CIpcMessage* frame = nullptr;
    ASSERT_EQ(CIpcMessage::buildIpcMessage(frame, header, sizeof(header), 41), 0);
    EXPECT_EQ(frame->getMagic(), CIpcMessage::MAGIC);
    EXPECT_EQ(frame->getFrameSize(), 41u);
    EXPECT_TRUE(frame->isWellFormed());
    EXPECT_EQ(frame->getBytes()[40], 0);
    frame->destroyIpcMessage();

    EXPECT_EQ(CIpcMessage::buildIpcMessage(frame, header, sizeof(header), 26), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(CIpcMessage::buildIpcMessage(frame, nullptr, 26, 41), GLOBAL_ERROR_BAD_PARAMETER);
}

} // namespace

/*
 * Checks the larger session messages (start parameters, downloader arguments, certificate
 * enrollment) against golden frames and reads them back. Each golden test sets fields in a chosen
 * order, expects the attributes in that same order and then parses the frame with the same class.
 * Much of the value lies in how the classes differ on empty records, embedded zero bytes and
 * missing attributes, so a rule seen for one class should not be carried over to another. The last
 * test also watches the log while ids and types are refused.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/TLV/CDnldrArgsTlv.h"
#include "Common/TLV/CStartParameters.h"
#include "Common/TLV/NotifyAgentTlv.h"
#include "Common/TLV/SCEPTlv.h"
#include "LogCapture.h"
#include "MessageTestSupport.h"
#include "StatusCodes.h"

using namespace vqc_test;

namespace
{

// The expected bytes come from the record's own Serialize, so the goldens check that a record is
// embedded unchanged, not how it is laid out. It uses EXPECT_EQ because ASSERT_EQ cannot be used
// in a function that returns a value.
Bytes RecordBytes(const CCertificateInfoTlv& record)
{
    Bytes out;
    EXPECT_EQ(record.Serialize(out), 0);
    return out;
}

TEST(CStartParametersTest, GoldenFrameInTheOrderTheApiFillsIt)
{
    CCertificateInfoTlv certificate;
    ASSERT_EQ(certificate.SetThumbprint("abc"), 0);
    const unsigned char enPassword[] = {0xC5, 0x9E, 0x9D};
    const std::string cookie = "gatelet=secret";

    long status = -1;
    CStartParameters built(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(built.SetProfileName("p.xml"), 0);
    ASSERT_EQ(built.SetVpnType(PROTOCOL_TYPE_IPSEC), 0);
    // An empty module list is accepted but not sent: the golden payload goes straight from
    // attribute 17 to 22.
    ASSERT_EQ(built.SetCfgModules(""), 0);
    // Three characters with a zero byte in the middle. The host is cut at that byte, so only "h"
    // and its terminator are sent.
    ASSERT_EQ(built.SetProxyHost(std::string("h\0x", 3)), 0);
    ASSERT_EQ(built.SetProxyType(1), 0);
    ASSERT_EQ(built.SetProxyEnPswd(sizeof(enPassword), enPassword), 0);
    ASSERT_EQ(built.SetProxyUser("user"), 0);
    ASSERT_EQ(built.SetAuthMethod(5), 0);
    ASSERT_EQ(built.SetSGURL("https://vpn.example"), 0);
    ASSERT_EQ(built.SetSGCookie(cookie.c_str()), 0);
    // One call writes two attributes: the code as text in 15 and its number, 5 for "tc", in 12.
    ASSERT_EQ(built.SetInvokedByCode("tc"), 0);
    ASSERT_EQ(built.SetInitiatorPID(1000), 0);
    ASSERT_EQ(built.SetGUIDesktop("DISPLAY"), 0);
    ASSERT_EQ(built.SetCertificateInfo(certificate), 0);
    // A record without data returns 0 here but adds nothing, which is why the later read reports a
    // missing attribute. The downloader message refuses such a record instead.
    ASSERT_EQ(built.SetAggAuthCertificateInfo(CCertificateInfoTlv()), 0);

    Bytes golden;
    Attr(golden, 13, Text("p.xml"));
    Basic(golden, 17, 2);
    Attr(golden, 22, Text("h"));
    Basic(golden, 24, 1);
    Attr(golden, 31, Bytes(enPassword, enPassword + 3));
    Attr(golden, 27, Text("user"));
    Basic(golden, 18, 5);
    Attr(golden, 1, Text("https://vpn.example"));
    Attr(golden, 2, Text(cookie));
    Attr(golden, 15, Text("tc"));
    Attr(golden, 12, U32(5));
    Attr(golden, 3, U32(1000));
    Attr(golden, 6, Text("DISPLAY"));
    Attr(golden, 35, RecordBytes(certificate));
    OwnedFrame frame;
    FrameOf(built, frame);
    EXPECT_EQ((*frame).getBytes()[36], 1);
    EXPECT_EQ((*frame).getBytes()[37], 1);
    // Built without response info, the message carries a response handle with all bits set.
    EXPECT_EQ((*frame).getResponseHandle(), ~std::uint64_t{0});
    EXPECT_EQ(frame.payload(), golden);

    CStartParameters parsed(status, *frame);
    ASSERT_EQ(status, 0);
    std::string text;
    EXPECT_EQ(parsed.GetSGCookie(text), 0);
    EXPECT_EQ(text, cookie);
    EXPECT_EQ(parsed.GetProxyHost(text), 0);
    EXPECT_EQ(text, "h");
    unsigned char enBuffer[512] = {};
    // Holds the buffer size on the way in and the number of bytes read, 3, on the way out.
    unsigned enLength = sizeof(enBuffer);
    EXPECT_EQ(parsed.GetProxyEnPswd(enLength, enBuffer), 0);
    EXPECT_EQ(Bytes(enBuffer, enBuffer + enLength), Bytes(enPassword, enPassword + 3));
    CCertificateInfoTlv readCertificate;
    EXPECT_EQ(parsed.GetCertificateInfo(readCertificate), 0);
    EXPECT_EQ(readCertificate.GetThumbprint(text), 0);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(parsed.GetAggAuthCertificateInfo(readCertificate), TLV_ERROR_NO_ATTRIBUTE);
    ConnectProtocolType type = PROTOCOL_TYPE_UNKNOWN;
    EXPECT_EQ(parsed.GetVpnType(type), 0);
    EXPECT_EQ(type, PROTOCOL_TYPE_IPSEC);

    // "DISPLAY" needs 8 bytes with its terminator and only 4 are offered. The getter reports 8,
    // writes a terminator into the last byte and leaves the first untouched, so no partial text is
    // delivered.
    char desktop[4] = {'z', 'z', 'z', 'z'};
    unsigned length = sizeof(desktop);
    EXPECT_EQ(parsed.GetGUIDesktop(desktop, length), TLV_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(desktop[3], '\0');
    EXPECT_EQ(desktop[0], 'z');

    // Seeded with true because a missing flag must come back as false, together with the error.
    bool wait = true;
    EXPECT_EQ(parsed.GetWaitForGUI(wait), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_FALSE(wait);
    unsigned short proxyType = 9;
    EXPECT_EQ(parsed.GetProxyType(proxyType), 0);
    EXPECT_EQ(proxyType, 1);
}

TEST(CStartParametersTest, InvokedByCodesAndSetterLimits)
{
    // The text is sent as given, but a code that is not known gets the number 0. "tcx" shows that
    // the whole code must match, not just its beginning.
    const std::pair<const char*, std::uint32_t> codes[] = {{"ie", 1}, {"ff", 2}, {"sa", 3}, {"gc", 4},
                                                           {"tc", 5}, {"vg", 6}, {"mc", 0}, {"tcx", 0}};
    for (const auto& [code, number] : codes)
    {
        long status = -1;
        // A new message for each code keeps the frame down to the two attributes being compared.
        CStartParameters message(status);
        ASSERT_EQ(message.SetInvokedByCode(code), 0);
        Bytes golden;
        Attr(golden, 15, Text(code));
        Attr(golden, 12, U32(number));
        OwnedFrame frame;
        FrameOf(message, frame);
        EXPECT_EQ(frame.payload(), golden) << code;
    }

    long status = -1;
    CStartParameters message(status);
    EXPECT_EQ(message.SetSGURL(nullptr), TLV_ERROR_BAD_PARAMETER);
    // 65535 characters plus the terminator exceed the 16-bit length by one; 65534 characters fill
    // it exactly.
    EXPECT_EQ(message.SetSGURL(std::string(65535, 'u').c_str()), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    EXPECT_EQ(message.SetSGURL(std::string(65534, 'u').c_str()), 0);
    CStartParameters names(status);
    ASSERT_EQ(names.SetProfileName(std::string("a\0b", 3)), 0);
    Bytes golden;
    // Unlike the proxy host, the profile name keeps an embedded zero byte: three characters and
    // the terminator make four bytes.
    Attr(golden, 13, Bytes{'a', 0, 'b', 0});
    OwnedFrame frame;
    FrameOf(names, frame);
    EXPECT_EQ(frame.payload(), golden);

    OwnedFrame wrong;
    // The id is right but the type is not, and that alone makes the parsing constructor refuse the
    // frame.
    RawFrame(IPC_MSG_STARTPARMS, IPC_MSG_TYPE_REQUEST, {}, wrong);
    CStartParameters refused(status, *wrong);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
}

TEST(CDnldrArgsTlvTest, GoldenFrameWithClearCredentialsAndRecords)
{
    CCertificateInfoTlv certificate;
    ASSERT_EQ(certificate.SetThumbprint("t"), 0);
    long status = -1;
    CDnldrArgsTlv built(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(built.SetSessionToken("token"), 0);
    ASSERT_EQ(built.SetGatewayURL("https://vpn.example"), 0);
    ASSERT_EQ(built.SetOperatingMode(DNLDR_MODE_SESSION), 0);
    ASSERT_EQ(built.SetTunnelState(STATE_CONNECTING), 0);
    ASSERT_EQ(built.SetDetermineProxy(true), 0);
    // The password is cut at its zero byte and sent as "pw", while the configuration text set next
    // keeps all three of its characters.
    ASSERT_EQ(built.SetProxyPassword(std::string("pw\0x", 4)), 0);
    ASSERT_EQ(built.SetConfigXml(std::string("a\0b", 3)), 0);
    ASSERT_EQ(built.SetCertificateInfo(certificate), 0);
    // An empty record is an error here and must leave the attribute absent, so the matching Has
    // call still returns false.
    EXPECT_EQ(built.SetAggAuthCertificateInfo(CCertificateInfoTlv()), CERTIFICATEINFO_ERROR_NO_DATA);
    EXPECT_FALSE(built.HasAggAuthCertificateInfo());
    EXPECT_TRUE(built.HasCertificateInfo());
    // The refused cookie must not appear in the golden payload either.
    EXPECT_EQ(built.SetCfgCookie(std::string(65535, 'c')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);

    Bytes golden;
    Attr(golden, 2, Text("token"));
    Attr(golden, 4, Text("https://vpn.example"));
    Attr(golden, 15, U32(1));
    // STATE_CONNECTING is 0 on the wire and is still sent as a full four-byte attribute, so a
    // reader can tell it from a missing state.
    Attr(golden, 14, U32(0));
    Basic(golden, 17, 1);
    Attr(golden, 25, Text("pw"));
    Attr(golden, 1, Bytes{'a', 0, 'b', 0});
    Attr(golden, 30, RecordBytes(certificate));
    OwnedFrame frame;
    FrameOf(built, frame);
    EXPECT_EQ((*frame).getBytes()[36], 9);
    EXPECT_EQ((*frame).getBytes()[37], 26);
    EXPECT_EQ(frame.payload(), golden);

    CDnldrArgsTlv parsed(status, *frame);
    ASSERT_EQ(status, 0);
    std::string text;
    EXPECT_EQ(parsed.GetProxyPassword(text), 0);
    EXPECT_EQ(text, "pw");
    STATE state = STATE_UNDEFINED;
    EXPECT_EQ(parsed.GetTunnelState(state), 0);
    EXPECT_EQ(state, STATE_CONNECTING);
    // The two missing fields behave differently: the flag is set to false, while the connection
    // type keeps the value it had before the call.
    bool smartcard = true;
    EXPECT_EQ(parsed.GetUsingSmartcard(smartcard), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_FALSE(smartcard);
    ConnectProtocolType type = PROTOCOL_TYPE_SSL;
    EXPECT_EQ(parsed.GetConnectionType(type), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(type, PROTOCOL_TYPE_SSL);

    OwnedFrame wrong;
    RawFrame(IPC_MSG_DOWNLOADER_ARGS, IPC_MSG_TYPE_REQUEST, {}, wrong);
    CDnldrArgsTlv refused(status, *wrong);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
}

TEST(SCEPTlvTest, EnrollmentResponseGoldenFrameAndLimits)
{
    const CIpcResponseInfo request(CIpcResponseInfo::GenericResponseCB(), 12, 0);
    long status = -1;
    SCEPTlv response(status, IPC_MSG_SCEP, request);
    ASSERT_EQ(status, 0);
    const Bytes dn = {0x30, 0x00};
    ASSERT_EQ(response.SetMessageType(SCEPTlv::SCEP_TLV_INFO_REQUEST), 0);
    // The status travels as eight bytes, even when it is 0.
    ASSERT_EQ(response.SetMessageStatus(0), 0);
    ASSERT_EQ(response.SetDistName(dn), 0);
    ASSERT_EQ(response.SetCAPass("challenge"), 0);
    Bytes golden;
    Basic(golden, 1, 2);
    Attr(golden, 2, U64(0));
    Attr(golden, 7, dn);
    Attr(golden, 8, Text("challenge"));
    OwnedFrame frame;
    FrameOf(response, frame);
    // 0x80 | 12, as this message answers the request above.
    EXPECT_EQ((*frame).getBytes()[36], 0x8C);
    EXPECT_EQ(frame.payload(), golden);

    SCEPTlv parsed(status, *frame, IPC_MSG_SCEP);
    ASSERT_EQ(status, 0);
    std::string password;
    EXPECT_EQ(parsed.GetCAPass(password), 0);
    EXPECT_EQ(password, "challenge");
    long messageStatus = 5;
    EXPECT_EQ(parsed.GetMessageStatus(messageStatus), 0);
    EXPECT_EQ(messageStatus, 0);
    // A missing binary attribute leaves the vector as it was, so the caller's old content survives
    // the error.
    std::vector<unsigned char> p12 = {9};
    EXPECT_EQ(parsed.GetP12Data(p12), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(p12, std::vector<unsigned char>{9});
    SCEPTlv::SCEP_NOTIFICATION_TYPE notification = SCEPTlv::SCEP_NOTIFY_FAILED;
    EXPECT_EQ(parsed.GetNotificationID(notification), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(notification, SCEPTlv::SCEP_NOTIFY_FAILED);

    // Binary data has no terminator, so the full 65535 bytes fit, one more than the longest text.
    EXPECT_EQ(response.SetDistName(Bytes(65536, 1)), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    EXPECT_EQ(response.SetDistName(Bytes(65535, 1)), 0);
    SCEPTlv::SCEP_TLV_TYPE kind = SCEPTlv::SCEP_TLV_CERT_DELETE;
    Bytes notBasic;
    // The same type and value bytes as a message kind of 2, but written as a full attribute with a
    // length. The getter insists on the short form and leaves kind unchanged.
    Attr(notBasic, 1, {0, 2});
    OwnedFrame odd;
    RawFrame(IPC_MSG_SCEP, IPC_MSG_TYPE_REQUEST, notBasic, odd);
    SCEPTlv oddKind(status, *odd, IPC_MSG_SCEP);
    EXPECT_EQ(oddKind.GetMessageType(kind), TLV_ERROR_NOT_TV_FIELD);
    EXPECT_EQ(kind, SCEPTlv::SCEP_TLV_CERT_DELETE);
}

TEST(SCEPTlvTest, IdsAndTypesAreCheckedAndOnlyNotifyAgentLogsThem)
{
    LogCapture log;
    // Lines may already be present, so the test compares with this count rather than with zero.
    const std::size_t linesBefore = log.lines().size();
    long status = 0;
    SCEPTlv wrongScep(status, IPC_MSG_REDIRECT);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
    // SCEPTlv refuses the id without logging, while NotifyAgentTlv refuses one with exactly one
    // line that names the check.
    EXPECT_EQ(log.lines().size(), linesBefore);
    NotifyAgentTlv wrongNotify(status, IPC_MSG_CONNECT_FAILURE);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
    EXPECT_EQ(log.count("NotifyAgentTlv::validateMessageId"), 1u);

    OwnedFrame scepOfType7;
    RawFrame(IPC_MSG_SCEP, IPC_MSG_TYPE_PREFERENCE, {}, scepOfType7);
    SCEPTlv badType(status, *scepOfType7, IPC_MSG_SCEP);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
    OwnedFrame scep;
    RawFrame(IPC_MSG_SCEP, IPC_MSG_TYPE_REQUEST, {}, scep);
    // The frame itself is well formed. It is refused because of the expected id, which belongs to
    // the notify agent message.
    SCEPTlv badExpected(status, *scep, IPC_MSG_NAAT_SCEP_INITIATE);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);

    NotifyAgentTlv initiate(status, IPC_MSG_NAAT_SCEP_INITIATE);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(initiate.SetSCEPHostUrl("vpn.example"), 0);
    Bytes golden;
    Attr(golden, 2, Text("vpn.example"));
    OwnedFrame frame;
    FrameOf(initiate, frame);
    EXPECT_EQ((*frame).getBytes()[36], 7);
    EXPECT_EQ((*frame).getBytes()[37], 31);
    EXPECT_EQ(frame.payload(), golden);
    NotifyAgentTlv parsed(status, *frame, IPC_MSG_NAAT_SCEP_INITIATE);
    ASSERT_EQ(status, 0);
    std::string url;
    EXPECT_EQ(parsed.GetSCEPHostUrl(url), 0);
    EXPECT_EQ(url, "vpn.example");
}

} // namespace

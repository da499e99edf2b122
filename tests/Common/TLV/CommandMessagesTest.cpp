/*
 * Checks the connect, session and pre-tunnel messages by their exact frame bytes and by what can
 * be read back from them. The usual path is to call setters on a message, turn it into a frame
 * with FrameOf, compare the payload with a hand-built golden one, then pass the frame to the
 * parsing constructor and call the getters. Constructors report through their first argument, so
 * status is the only sign that an id or a frame was refused. Goldens list attributes in the order
 * the setters were called, so moving a setter call means moving its golden line too. Frames with
 * missing or malformed content come from RawFrame instead.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Common/TLV/CApiCommandTlv.h"
#include "Common/TLV/CConnectFailureTlv.h"
#include "Common/TLV/CEventNotificationTlv.h"
#include "Common/TLV/CKeyExchangeTLV.h"
#include "Common/TLV/CLocalLAN.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/TLV/CPreferenceUpdateTlv.h"
#include "Common/TLV/CProxyAuthentication.h"
#include "Common/TLV/CRedirectTlv.h"
#include "Common/TLV/CSessionCommandTlv.h"
#include "Common/TLV/CTerminateTlv.h"
#include "MessageTestSupport.h"
#include "StatusCodes.h"

using namespace vqc_test;

namespace
{

// The callback handed to messages that need a response target. The tests use it only to fill in
// response info and do not call it themselves.
IIpcResponseCB* const kGeneric = CIpcResponseInfo::GenericResponseCB();

TEST(CommandMessagesTest, ClassesAcceptOnlyTheirIdsAndTypes)
{
    // One row per class and id. The lambdas below capture nothing, so they convert to the plain
    // function pointer in construct and classes with different constructors can share one table.
    struct Case
    {
        const char* name;
        long (*construct)(IPC_MESSAGE_ID);
        IPC_MESSAGE_ID id;
        long expected;
    };
    auto api = [](IPC_MESSAGE_ID id)
    {
        // Starts at -1 so that a constructor that left status alone would fail the rows that
        // expect 0.
        long status = -1;
        CApiCommandTlv message(status, id);
        return status;
    };
    auto session = [](IPC_MESSAGE_ID id)
    {
        long status = -1;
        CSessionCommandTlv message(status, id);
        return status;
    };
    auto napt = [](IPC_MESSAGE_ID id)
    {
        long status = -1;
        CNotifyAgentPreTunnelTlv message(status, id, kGeneric);
        return status;
    };
    // By their labels, the api rows accept 20 and 34 but refuse 21, which lies between them. A
    // plain range check on the id would therefore not pass. The napt rows likewise accept 37 and
    // 44 and refuse 22.
    const Case cases[] = {
        {"api 20", api, IPC_MSG_API_CMD_INITIATE_CONNECT, 0},
        {"api 34", api, IPC_MSG_API_CMD_WARN_CERT_EXPIRY, 0},
        {"api 21", api, IPC_MSG_NAPT_CONNECT_FAILURE, TLV_ERROR_BAD_PARAMETER},
        {"session 11", session, IPC_MSG_CMD_DISCONNECT, 0},
        {"session 12", session, IPC_MSG_ACK_DEPOT_INCAPABLE, TLV_ERROR_BAD_PARAMETER},
        {"napt 44", napt, IPC_MSG_NAPT_SERVER_CERT_ACCEPTABLE, 0},
        {"napt 37", napt, IPC_MSG_NAPT_LOCAL_POLICY_UPDATE, 0},
        {"napt 22", napt, IPC_MSG_API_CMD_HOST_SELECTION, TLV_ERROR_BAD_PARAMETER},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.construct(c.id), c.expected) << c.name;
    }

    // The same idea for parsing: id and type go into the frame header, and parse tries to read
    // that frame as one fixed class and, where the class takes one, one expected id.
    struct FrameCase
    {
        const char* name;
        IPC_MESSAGE_ID id;
        IPC_MESSAGE_TYPE type;
        long (*parse)(const CIpcMessage&);
        long expected;
    };
    auto parseApi22 = [](const CIpcMessage& frame)
    {
        long status = -1;
        CApiCommandTlv message(status, frame, IPC_MSG_API_CMD_HOST_SELECTION);
        return status;
    };
    auto parseSession11 = [](const CIpcMessage& frame)
    {
        long status = -1;
        CSessionCommandTlv message(status, frame, IPC_MSG_CMD_DISCONNECT);
        return status;
    };
    auto parseNapt43 = [](const CIpcMessage& frame)
    {
        long status = -1;
        CNotifyAgentPreTunnelTlv message(status, frame, IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN);
        return status;
    };
    auto parseFailure = [](const CIpcMessage& frame)
    {
        long status = -1;
        CConnectFailureTlv message(status, frame);
        return status;
    };
    auto parseKey = [](const CIpcMessage& frame)
    {
        long status = -1;
        CKeyExchangeTLV message(status, frame);
        return status;
    };
    auto parseProxy = [](const CIpcMessage& frame)
    {
        long status = -1;
        CProxyAuthentication message(status, frame);
        return status;
    };
    auto parsePreferences = [](const CIpcMessage& frame)
    {
        long status = -1;
        CPreferenceUpdateTlv message(status, frame);
        return status;
    };
    auto parseEvent = [](const CIpcMessage& frame)
    {
        long status = -1;
        CEventNotificationTlv message(status, frame);
        return status;
    };
    // Refused rows have one header field wrong at a time. "api 20 as 22" has the right type but
    // not the expected id, while "session 11 type 3" has the right id but a type the class does
    // not take. The failure and key exchange rows return 0 although their ids belong to other
    // messages, so those two classes do not check the id. Proxy authentication does, and refuses
    // the local LAN id even with the request type.
    const FrameCase frames[] = {
        {"api 20 as 22", IPC_MSG_API_CMD_INITIATE_CONNECT, IPC_MSG_TYPE_REQUEST, parseApi22, TLV_ERROR_BAD_PARAMETER},
        {"api 22", IPC_MSG_API_CMD_HOST_SELECTION, IPC_MSG_TYPE_REQUEST, parseApi22, 0},
        {"session 11 type 3", IPC_MSG_CMD_DISCONNECT, IPC_MSG_TYPE_USER_NOTICE, parseSession11,
         TLV_ERROR_BAD_PARAMETER},
        {"napt 23 as 43", IPC_MSG_NAPT_CONNECT_HOST, IPC_MSG_TYPE_PRETUNNEL, parseNapt43, TLV_ERROR_BAD_PARAMETER},
        {"napt 43 type 12", IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN, IPC_MSG_TYPE_REQUEST, parseNapt43,
         TLV_ERROR_BAD_PARAMETER},
        {"failure of any id", IPC_MSG_STATE, IPC_MSG_TYPE_STATE, parseFailure, 0},
        {"key exchange of id 30", IPC_MSG_CONNECT_FAILURE, IPC_MSG_TYPE_USER_NOTICE, parseKey, 0},
        {"proxy auth of id 7", IPC_MSG_LOCALLAN, IPC_MSG_TYPE_REQUEST, parseProxy, TLV_ERROR_BAD_PARAMETER},
        {"preferences", IPC_MSG_PREFERENCE_UPDATE, IPC_MSG_TYPE_PREFERENCE, parsePreferences, 0},
        {"event of type 12", IPC_MSG_EVENT_NOTIFICATION, IPC_MSG_TYPE_REQUEST, parseEvent, TLV_ERROR_BAD_PARAMETER},
    };
    for (const FrameCase& c : frames)
    {
        OwnedFrame frame;
        // The payload is empty, so the result depends on the header alone. The rows expecting 0
        // also show that a frame without attributes still parses; a missing attribute is reported
        // later, by its getter.
        RawFrame(c.id, c.type, {}, frame);
        EXPECT_EQ(c.parse(*frame), c.expected) << c.name;
    }

    // A session command is its id alone.
    long status = -1;
    CSessionCommandTlv resetStats(status, IPC_MSG_CMD_RESETSTATS);
    ASSERT_EQ(status, 0);
    OwnedFrame frame;
    FrameOf(resetStats, frame);
    // A frame as long as its header has no payload at all.
    EXPECT_EQ((*frame).getFrameSize(), CIpcMessage::HEADER_SIZE);
    // Byte 36 of the header holds the message type and byte 37 the message id, here 6 and 10. In
    // replies the top bit of byte 36 is set as well.
    EXPECT_EQ((*frame).getBytes()[36], 6);
    EXPECT_EQ((*frame).getBytes()[37], 10);
    CSessionCommandTlv parsed(status, *frame, IPC_MSG_CMD_RESETSTATS);
    EXPECT_EQ(status, 0);
}

TEST(CommandMessagesTest, TerminateEventAndFailureGoldenFrames)
{
    long status = -1;
    CTerminateTlv terminate(status);
    ASSERT_EQ(terminate.SetReasonCode(CTerminateTlv::REASON_USER_LOGOFF), 0);
    ASSERT_EQ(terminate.SetDelayLimit(30), 0);
    Bytes golden;
    // The reason fits the short form with its value inside the head, while the delay takes a full
    // attribute with eight value bytes. The payload is thus 4 + 4 + 8 = 16 bytes long.
    Basic(golden, 1, 4);
    Attr(golden, 2, U64(30));
    OwnedFrame frame;
    FrameOf(terminate, frame);
    EXPECT_EQ(frame.payload(), golden);
    CTerminateTlv parsedTerminate(status, *frame);
    ASSERT_EQ(status, 0);
    // Both variables start with values other than the expected ones, so the checks pass only if
    // the getters really wrote to them.
    CTerminateTlv::REASON_CODE reason = CTerminateTlv::REASON_UNKNOWN;
    unsigned long delay = 0;
    EXPECT_EQ(parsedTerminate.GetReasonCode(reason), 0);
    EXPECT_EQ(reason, CTerminateTlv::REASON_USER_LOGOFF);
    EXPECT_EQ(parsedTerminate.GetDelayLimit(delay), 0);
    EXPECT_EQ(delay, 30u);
    EXPECT_STREQ(CTerminateTlv::GetReasonCodeText(CTerminateTlv::REASON_SBL_BYPASS), "SBL_BYPASS");
    // 9 has no text of its own, so the lookup falls back to a fixed string.
    EXPECT_STREQ(CTerminateTlv::GetReasonCodeText(static_cast<CTerminateTlv::REASON_CODE>(9)), "UNLISTED");

    CEventNotificationTlv event(status);
    ASSERT_EQ(event.SetEventCode(CEventNotificationTlv::EVENT_LOCAL_POLICY_CHANGED), 0);
    ASSERT_EQ(event.SetSystemRestartReason(CEventNotificationTlv::SYSTEM_RESTART_REQUIRED), 0);
    Bytes eventGolden;
    // Both event fields use the short form, and both enum values are 1 on the wire. Only the
    // attribute types 1 and 2 tell them apart.
    Basic(eventGolden, 1, 1);
    Basic(eventGolden, 2, 1);
    OwnedFrame eventFrame;
    FrameOf(event, eventFrame);
    EXPECT_EQ((*eventFrame).getBytes()[36], 10);
    EXPECT_EQ((*eventFrame).getBytes()[37], 45);
    EXPECT_EQ(eventFrame.payload(), eventGolden);
    CEventNotificationTlv parsedEvent(status, *eventFrame);
    ASSERT_EQ(status, 0);
    CEventNotificationTlv::EVENT_CODE code = CEventNotificationTlv::EVENT_TUNNEL_DISCONNECTED;
    EXPECT_EQ(parsedEvent.GetEventCode(code), 0);
    EXPECT_EQ(code, CEventNotificationTlv::EVENT_LOCAL_POLICY_CHANGED);

    // Basic getters of missing attributes store 0; number getters keep the value.
    OwnedFrame empty;
    RawFrame(IPC_MSG_BAD_VPN_CONFIG, IPC_MSG_TYPE_USER_NOTICE, {}, empty);
    CTerminateTlv bare(status, *empty);
    // The seeds differ from 0 so that the two kinds of getter can be told apart: the reason must
    // be overwritten, while the delay must still be 17 after the failed read.
    reason = CTerminateTlv::REASON_SBL_BYPASS;
    delay = 17;
    EXPECT_EQ(bare.GetReasonCode(reason), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(reason, CTerminateTlv::REASON_UNKNOWN);
    EXPECT_EQ(bare.GetDelayLimit(delay), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(delay, 17u);
    // Nothing was set on this message, so the getter finds no attribute. Getters work on a message
    // being built just as on a parsed one.
    CEventNotificationTlv bareEvent(status);
    CEventNotificationTlv::SYSTEM_RESTART_REASON restart = CEventNotificationTlv::SYSTEM_RESTART_REQUIRED;
    EXPECT_EQ(bareEvent.GetSystemRestartReason(restart), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(restart, CEventNotificationTlv::SYSTEM_RESTART_NONE);

    CConnectFailureTlv failure(status);
    ASSERT_EQ(failure.SetFailureReason(CONNECT_FAILURE_REASON_GENERIC), 0);
    Bytes failureGolden;
    // The failure reason is a full attribute with a four-byte value, unlike the terminate reason,
    // which uses the short form. The two encodings are not interchangeable, as the heads differ.
    Attr(failureGolden, 1, U32(1));
    OwnedFrame failureFrame;
    FrameOf(failure, failureFrame);
    EXPECT_EQ(failureFrame.payload(), failureGolden);
}

TEST(CommandMessagesTest, RedirectAndHostSelectionReplyRoundTrip)
{
    long status = -1;
    CRedirectTlv redirect(status);
    ASSERT_EQ(redirect.SetRedirectAddress("b.example"), 0);
    ASSERT_EQ(redirect.SetPrimaryIPAddress("192.0.2.1"), 0);
    // An empty address is still sent: attribute 3 has length 1 and holds only the terminator.
    // Reading it back therefore returns 0 and an empty string, not TLV_ERROR_NO_ATTRIBUTE.
    ASSERT_EQ(redirect.SetSecondaryIPAddress(""), 0);
    Bytes golden;
    Attr(golden, 1, Text("b.example"));
    Attr(golden, 2, Text("192.0.2.1"));
    Attr(golden, 3, Text(""));
    OwnedFrame frame;
    FrameOf(redirect, frame);
    EXPECT_EQ(frame.payload(), golden);
    CRedirectTlv parsed(status, *frame);
    ASSERT_EQ(status, 0);
    // The text is seeded so that an empty result proves the getter replaced it.
    std::string text = "stale";
    EXPECT_EQ(parsed.GetSecondaryIPAddress(text), 0);
    EXPECT_EQ(text, "");

    // Stands for the request being answered. Its id, 9, has to turn up in the header of the reply
    // so that the requester can match the two.
    const CIpcResponseInfo request(kGeneric, 9, 0);
    CApiCommandTlv reply(status, IPC_MSG_API_CMD_HOST_SELECTION, request);
    ASSERT_EQ(reply.SetStringParam("host"), 0);
    OwnedFrame replyFrame;
    FrameOf(reply, replyFrame);
    // 0x8C is 0x80 | 12: the reply bit plus the request type 12.
    EXPECT_EQ((*replyFrame).getBytes()[36], 0x8C);
    EXPECT_EQ((*replyFrame).getRequestId(), 9u);
    // The terminator counts towards the length, so 65535 characters need 65536 bytes, one more
    // than the 16-bit length field can express.
    EXPECT_EQ(reply.SetStringParam(std::string(65535, 'a')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
}

TEST(KeyExchangeTest, RequestAndReplyGoldenFrames)
{
    const Bytes der = {0x30, 0x0A, 0x02, 0x03, 0x01, 0x00, 0x01};
    long status = -1;
    CKeyExchangeTLV request(status, kGeneric);
    ASSERT_EQ(request.SetPublicKey(der.data(), static_cast<unsigned>(der.size())), 0);
    ASSERT_EQ(request.SetVpnTunnelScope(VPN_TUNNEL_SCOPE_MANAGEMENT), 0);
    // The value 2 is refused and the scope set just before stays as it was: the golden payload has
    // a single attribute 3 with the value 1.
    EXPECT_EQ(request.SetVpnTunnelScope(static_cast<VPN_TUNNEL_SCOPE>(2)), TLV_ERROR_BAD_PARAMETER);
    Bytes golden;
    // The key is binary, so it goes out without a terminator and its attribute length is exactly
    // 7.
    Attr(golden, 1, der);
    Basic(golden, 3, 1);
    OwnedFrame frame;
    FrameOf(request, frame);
    EXPECT_EQ(frame.payload(), golden);

    CKeyExchangeTLV parsed(status, *frame);
    ASSERT_EQ(status, 0);
    // Reading the key takes two calls. With no buffer the getter fails but stores the needed size,
    // 7, in length; the second call passes a buffer of that size.
    unsigned char* none = nullptr;
    unsigned length = 0;
    ASSERT_EQ(parsed.GetPublicKey(none, length), TLV_ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(length, der.size());
    Bytes key(length);
    unsigned char* buffer = key.data();
    ASSERT_EQ(parsed.GetPublicKey(buffer, length), 0);
    // The getter must fill the caller's buffer and leave the pointer itself alone, since the
    // caller still owns that memory.
    EXPECT_EQ(buffer, key.data());
    EXPECT_EQ(key, der);
    VPN_TUNNEL_SCOPE scope = VPN_TUNNEL_SCOPE_USER;
    EXPECT_EQ(parsed.GetVpnTunnelScope(scope), 0);
    EXPECT_EQ(scope, VPN_TUNNEL_SCOPE_MANAGEMENT);

    // A reply built from a parsed request does not take over its attributes. The scope that parsed
    // had is missing here, and there is no encrypted key until one is set.
    CKeyExchangeTLV reply(status, parsed);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(reply.GetVpnTunnelScope(scope), TLV_ERROR_NO_ATTRIBUTE);
    // When the scope is missing this getter stores 2, the value its setter refuses, so a caller
    // can tell "not given" from both real scopes. The Basic getters of the terminate and event
    // messages store 0 instead.
    EXPECT_EQ(scope, 2);
    EXPECT_EQ(reply.GetEncryptedKey(buffer, length), TLV_ERROR_NO_ATTRIBUTE);
}

TEST(PreferenceUpdateTest, PairsReadByOccurrence)
{
    long status = -1;
    CPreferenceUpdateTlv update(status, kGeneric);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(update.setPreferenceCount(3), 0);
    ASSERT_EQ(update.SetProfileName("p.xml"), 0);
    for (unsigned id = 0; id < 3; ++id)
    {
        // Writes the pairs 10/"x", 11/"true" and 12/"x". The middle value differs so that reading
        // the wrong occurrence shows up.
        ASSERT_EQ(update.addPreferenceSetting(10 + id, id == 1 ? "true" : "x"), 0);
    }
    ASSERT_EQ(update.setAutoPreferenceCount(0), 0);
    Bytes golden;
    Attr(golden, 1, U32(3));
    Attr(golden, 7, Text("p.xml"));
    // Each pair is an id attribute 2 followed directly by its value attribute 3. The types repeat
    // for every pair, so only their position links an id to its value.
    for (std::uint32_t id = 0; id < 3; ++id)
    {
        Attr(golden, 2, U32(10 + id));
        Attr(golden, 3, Text(id == 1 ? "true" : "x"));
    }
    Attr(golden, 4, U32(0));
    OwnedFrame frame;
    FrameOf(update, frame);
    EXPECT_EQ((*frame).getBytes()[36], 7);
    EXPECT_EQ((*frame).getBytes()[37], 17);
    EXPECT_EQ(frame.payload(), golden);

    CPreferenceUpdateTlv parsed(status, *frame);
    ASSERT_EQ(status, 0);
    unsigned id = 0;
    std::string value;
    // The index counts from 0 among the pairs, so 1 gives id 11 and "true". With three pairs the
    // last valid index is 2, and 3 finds nothing.
    EXPECT_EQ(parsed.getPreferenceSetting(1, id, value), 0);
    EXPECT_EQ(id, 11u);
    EXPECT_EQ(value, "true");
    EXPECT_EQ(parsed.getPreferenceSetting(3, id, value), TLV_ERROR_NO_ATTRIBUTE);
    // The automatic count was sent as 0 and no automatic pair was added, so even index 0 is
    // missing.
    EXPECT_EQ(parsed.getAutoPreferenceSetting(0, id, value), TLV_ERROR_NO_ATTRIBUTE);

    // 65535 characters plus the terminator come to 65536 bytes, one too many for the length field.
    EXPECT_EQ(update.addPreferenceSetting(20, std::string(65535, 'v')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    CPreferenceUpdateTlv unpaired(status, kGeneric);
    EXPECT_EQ(unpaired.addAutoPreferenceSetting(0, std::string(65535, 'v')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    // After the refused value there is no complete pair at index 0, so the read fails. The id must
    // come back as 0, the id passed to the failed call.
    EXPECT_EQ(unpaired.getAutoPreferenceSetting(0, id, value), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(id, 0u);
}

TEST(ProxyAuthenticationTest, RequestRepliesAndLocalLan)
{
    Bytes request;
    Attr(request, 1, Text("proxy.example"));
    OwnedFrame frame;
    // The response info gives the request the id 4, which the reply built further down has to
    // carry.
    RawFrame(IPC_MSG_PROXYAUTH, IPC_MSG_TYPE_REQUEST, request, frame, CIpcResponseInfo(kGeneric, 4, 2));
    long status = -1;
    CProxyAuthentication parsed(status, *frame);
    ASSERT_EQ(status, 0);
    std::string text = "stale";
    EXPECT_EQ(parsed.GetServerName(text), 0);
    EXPECT_EQ(text, "proxy.example");
    // The four getters have the same signature, so one loop over member pointers covers them. The
    // text is seeded again each time because a missing string attribute must clear it, not leave
    // the previous content.
    for (auto get : {&CProxyAuthentication::GetRealm, &CProxyAuthentication::GetScheme,
                     &CProxyAuthentication::GetErrorMessage, &CProxyAuthentication::GetSGDomainName})
    {
        text = "stale";
        EXPECT_EQ((parsed.*get)(text), TLV_ERROR_NO_ATTRIBUTE);
        EXPECT_EQ(text, "");
    }

    CProxyAuthentication reply(status, parsed);
    const unsigned char secret[] = {0xC5, 1, 2, 3};
    // A null pointer with a length and a valid pointer with length 0 are both refused. Neither
    // call leaves a trace in the golden payload below.
    EXPECT_EQ(reply.SetEnPassword(nullptr, 8), TLV_ERROR_BAD_PARAMETER);
    EXPECT_EQ(reply.SetEnPassword(secret, 0), TLV_ERROR_BAD_PARAMETER);
    // The same bytes go in with lengths 4, 3 and 1, so a setter that used the wrong attribute or
    // the wrong length would change the payload.
    ASSERT_EQ(reply.SetEnPrincipal(secret, 4), 0);
    ASSERT_EQ(reply.SetEnPassword(secret, 3), 0);
    ASSERT_EQ(reply.SetEnAuthority(secret, 1), 0);
    Bytes golden;
    Attr(golden, 4, Bytes(secret, secret + 4));
    Attr(golden, 5, Bytes(secret, secret + 3));
    Attr(golden, 6, Bytes(secret, secret + 1));
    OwnedFrame replyFrame;
    FrameOf(reply, replyFrame);
    EXPECT_EQ((*replyFrame).getBytes()[36], 0x8C);
    EXPECT_EQ((*replyFrame).getRequestId(), 4u);
    EXPECT_EQ(replyFrame.payload(), golden);
    // Two bytes are too few for the three stored ones. The getter reports that and replaces length
    // with the size needed.
    unsigned char small[2] = {};
    unsigned length = sizeof(small);
    EXPECT_EQ(reply.GetEnPassword(small, length), TLV_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 3u);

    // Building from response info makes this a reply too, so byte 36 is again 0x80 | 12. The flag
    // itself uses the short form.
    CLocalLAN lan(status, CIpcResponseInfo(kGeneric, 6, 0));
    ASSERT_EQ(lan.SetLocalLANFlag(true), 0);
    Bytes lanGolden;
    Basic(lanGolden, 1, 1);
    OwnedFrame lanFrame;
    FrameOf(lan, lanFrame);
    EXPECT_EQ((*lanFrame).getBytes()[36], 0x8C);
    EXPECT_EQ((*lanFrame).getBytes()[37], 7);
    EXPECT_EQ(lanFrame.payload(), lanGolden);
}

TEST(PreTunnelTest, ConnectHostReplyGoldenFrameAndMacList)
{
    long status = -1;
    CNotifyAgentPreTunnelTlv reply(status, IPC_MSG_NAPT_CONNECT_HOST, CIpcResponseInfo(kGeneric, 3, 0));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(reply.SetHostAddress("vpn.example"), 0);
    ASSERT_EQ(reply.SetProxyString(""), 0);
    ASSERT_EQ(reply.SetConnectContinue(true), 0);
    ASSERT_EQ(reply.SetUIProcessPID(1000), 0);
    // The addresses are given in reverse, but the expected list starts with "00:11". The order on
    // the wire is sorted by address and does not depend on the order given here.
    ASSERT_EQ(reply.SetMacAddresses({{"66:77:88:99:aa:bb", false}, {"00:11:22:33:44:55", true}}), 0);
    ASSERT_EQ(reply.SetVpnTunnelScope(VPN_TUNNEL_SCOPE_USER), 0);
    Bytes golden;
    Attr(golden, 1, Text("vpn.example"));
    Attr(golden, 13, Text(""));
    // This flag is a full attribute with a one-byte value, unlike the local LAN flag, which uses
    // the short form.
    Attr(golden, 4, {1});
    Attr(golden, 3, U32(1000));
    Attr(golden, 19, Text("00:11:22:33:44:55$true$66:77:88:99:aa:bb$false$"));
    // The scope here is a four-byte attribute of type 22, while the key exchange message sends its
    // scope as short attribute 3.
    Attr(golden, 22, U32(0));
    OwnedFrame frame;
    FrameOf(reply, frame);
    // 0x81 is 0x80 | 1: the reply bit plus the type of the pre-tunnel messages.
    EXPECT_EQ((*frame).getBytes()[36], 0x81);
    EXPECT_EQ(frame.payload(), golden);

    CNotifyAgentPreTunnelTlv parsed(status, *frame, IPC_MSG_NAPT_CONNECT_HOST);
    ASSERT_EQ(status, 0);
    std::map<std::string, bool> macs;
    ASSERT_EQ(parsed.GetMacAddresses(macs), 0);
    EXPECT_EQ(macs, (std::map<std::string, bool>{{"00:11:22:33:44:55", true}, {"66:77:88:99:aa:bb", false}}));
    std::string text = "stale";
    EXPECT_EQ(parsed.GetPlatformVersion(text), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(text, "");
    // On a missing attribute this getter leaves the flag as it was, whereas the platform version
    // string above is cleared. Callers must set the flag to their own default first.
    bool flag = true;
    EXPECT_EQ(parsed.GetHostRequiresProxyWithAlwaysOn(flag), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_TRUE(flag);

    // Rules for a list from a peer: a flag other than "true" reads as false, an address without a
    // flag is dropped, the first of two equal addresses wins, and an entry with an empty address
    // is skipped while reading goes on behind it.
    const std::pair<const char*, std::map<std::string, bool>> lists[] = {
        {"a$yes$b$true$", {{"a", false}, {"b", true}}},
        {"a$", {}},
        {"a$true$a$false$", {{"a", true}}},
        {"$$c$true$", {{"c", true}}},
    };
    for (const auto& [list, expected] : lists)
    {
        Bytes payload;
        Attr(payload, 19, Text(list));
        OwnedFrame peer;
        RawFrame(IPC_MSG_NAPT_CONNECT_HOST, IPC_MSG_TYPE_PRETUNNEL, payload, peer);
        CNotifyAgentPreTunnelTlv message(status, *peer, IPC_MSG_NAPT_CONNECT_HOST);
        // The map starts with an entry no list contains, so the call must clear it. "a$" then
        // leaves an empty map, yet still returns 0.
        macs = {{"stale", true}};
        EXPECT_EQ(message.GetMacAddresses(macs), 0) << list;
        EXPECT_EQ(macs, expected) << list;
    }
}

} // namespace

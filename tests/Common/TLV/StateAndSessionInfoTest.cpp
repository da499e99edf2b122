/*
 * Checks the state and session info messages from both sides. Setters must produce a payload that
 * equals, byte for byte, one assembled attribute by attribute, and getters must read values back
 * from a frame made out of such a hand-built payload. Since the expected bytes do not come from
 * the classes under test, a mistake shared by writer and reader still shows up. The session tests
 * parse through a fixture that holds frame and message together, while the state tests use local
 * objects. The refusal tests pin down the status code and what becomes of the caller's variable
 * when an attribute is missing.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "MessageTestSupport.h"
#include "StatusCodes.h"

using namespace vqc_test;

namespace
{

// The expected payload is built first and used twice: as the result the setters must reach, and as
// the input of the parsing half.
TEST(CStateTlvTest, GoldenFrameWithTwoTunnelsBuildsAndParses)
{
    Bytes golden;
    Attr(golden, 1, U32(1));
    Attr(golden, 2, U32(2));
    Attr(golden, 3, U32(1));
    // Each tunnel contributes one run of attributes 4 to 7, and the runs follow each other.
    // Nothing in a run names its tunnel, so the position among equal attribute numbers is what the
    // index of the getters selects.
    for (std::uint32_t tunnel = 0; tunnel < 2; ++tunnel)
    {
        Attr(golden, 4, U32(tunnel == 0 ? 1 : 2));
        Attr(golden, 5, U32(7 + tunnel));
        Attr(golden, 6, U32(42 + tunnel));
        Attr(golden, 7, U32(tunnel));
    }
    Attr(golden, 13, Text("ws"));
    Attr(golden, 17, {1});

    long status = -1;
    CStateTlv built(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(built.setSessionState(STATE_CONNECTED), 0);
    ASSERT_EQ(built.setTunnelCount(2), 0);
    ASSERT_EQ(built.setActiveTunnelIndex(1), 0);
    // The call order matters: state, version, cipher and compression are added per tunnel, in the
    // order of the golden runs. Adding all states first would give the same attributes in another
    // sequence and fail the byte comparison.
    for (int tunnel = 0; tunnel < 2; ++tunnel)
    {
        ASSERT_EQ(built.addTunnelState(tunnel == 0 ? STATE_CONNECTED : STATE_RECONNECTING), 0);
        ASSERT_EQ(built.addTunnelProtocolVersion(static_cast<ProtocolVersion>(7 + tunnel)), 0);
        ASSERT_EQ(built.addTunnelProtocolCipher(static_cast<ProtocolCipher>(42 + tunnel)), 0);
        ASSERT_EQ(built.addTunnelComprAlgorithm(static_cast<COMPR_ALGORITHM>(tunnel)), 0);
    }
    ASSERT_EQ(built.SetWURVHostAddr("ws"), 0);
    ASSERT_EQ(built.setUserTunnelStateOnly(true), 0);
    OwnedFrame frame;
    FrameOf(built, frame);
    // Bytes 36 and 37 are the last two of the 38-byte header, so they are checked apart from the
    // payload. A reply carries 0x84 in the first of them, which is this 0x04 with the high bit
    // set.
    EXPECT_EQ((*frame).getBytes()[36], 0x04);
    EXPECT_EQ((*frame).getBytes()[37], 0x0F);
    EXPECT_EQ(frame.payload(), golden);

    OwnedFrame peer;
    RawFrame(IPC_MSG_STATE, IPC_MSG_TYPE_STATE, golden, peer);
    CStateTlv parsed(status, *peer);
    ASSERT_EQ(status, 0);
    STATE state = STATE_UNDEFINED;
    ProtocolVersion version = PROTOCOL_VERSION_UNKNOWN;
    ProtocolCipher cipher = PROTOCOL_CIPHER_UNKNOWN;
    COMPR_ALGORITHM compression = COMPR_NONE;
    // Index 1 is the second tunnel, as indexes start at 0. Its values come from the loop with
    // tunnel = 1: version 7 + 1 = 8, cipher 42 + 1 = 43 and compression 1, which is COMPR_DEFLATE.
    EXPECT_EQ(parsed.getTunnelState(1, state), 0);
    EXPECT_EQ(state, STATE_RECONNECTING);
    EXPECT_EQ(parsed.getTunnelProtocolVersion(1, version), 0);
    EXPECT_EQ(version, 8);
    EXPECT_EQ(parsed.getTunnelProtocolCipher(1, cipher), 0);
    EXPECT_EQ(cipher, 43);
    EXPECT_EQ(parsed.getTunnelComprAlgorithm(1, compression), 0);
    EXPECT_EQ(compression, COMPR_DEFLATE);
    // With two tunnels stored, index 2 is one past the end. The getter reports a missing attribute
    // and leaves the variable at the value read for index 1.
    EXPECT_EQ(parsed.getTunnelState(2, state), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(state, STATE_RECONNECTING);
    std::string host;
    EXPECT_EQ(parsed.GetWURVHostAddr(host), 0);
    EXPECT_EQ(host, "ws");
    bool only = false;
    EXPECT_EQ(parsed.getUserTunnelStateOnly(only), 0);
    EXPECT_TRUE(only);

    // Optional attributes absent: outputs stay as they were.
    STATE aggregate = STATE_PAUSED;
    // The starting value is deliberately not STATE_UNDEFINED, so a getter that reset its output
    // would be noticed.
    EXPECT_EQ(parsed.getAggregateTunnelState(aggregate), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(aggregate, STATE_PAUSED);
    NETENV_STATE environment = NETENV_NETWORK_ACCESSIBLE;
    EXPECT_EQ(parsed.getNetEnvState(environment), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(environment, NETENV_NETWORK_ACCESSIBLE);
}

// Three kinds of refusal: a frame of the wrong type at construction, bad text in the setters, and
// a stored number that does not fit at the time it is read.
TEST(CStateTlvTest, RefusesWrongFramesEmptyHostsAndOverlongValues)
{
    OwnedFrame wrongType;
    // The message id is right and only the type differs, so the constructor has to compare the
    // type as well.
    RawFrame(IPC_MSG_STATE, IPC_MSG_TYPE_SESSION_INFO, {}, wrongType);
    long status = 0;
    CStateTlv parsed(status, *wrongType);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);

    CStateTlv message(status);
    EXPECT_EQ(message.SetWURVHostAddr(""), TLV_ERROR_BAD_PARAMETER);
    EXPECT_EQ(message.setMgmtTunSGHostName(""), TLV_ERROR_BAD_PARAMETER);
    // A value of 65535 characters is already over the limit for one attribute value.
    EXPECT_EQ(message.setMgmtTunSGHostName(std::string(65535, 'h')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
    OwnedFrame frame;
    FrameOf(message, frame);
    // A refused setter must leave no trace, not even an attribute header, so the payload is still
    // empty after three failures.
    EXPECT_TRUE(frame.payload().empty());

    // A number stored wider than its variable.
    Bytes wide;
    // The state is stored in 4 bytes in a well-formed message. Here it takes 8, and the read fails
    // without storing a truncated value, although the number 1 would fit.
    Attr(wide, 1, U64(1));
    OwnedFrame peer;
    RawFrame(IPC_MSG_STATE, IPC_MSG_TYPE_STATE, wide, peer);
    CStateTlv widened(status, *peer);
    STATE state = STATE_UNDEFINED;
    EXPECT_EQ(widened.getSessionState(state), TLV_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(state, STATE_UNDEFINED);
}

// A message built from a request's record is a reply and must repeat the request's id, user
// context and response handle, so that the requester can match it.
TEST(CStateTlvTest, ReplyCarriesTheRequestCorrelation)
{
    IIpcResponseCB* handle = CIpcResponseInfo::GenericResponseCB();
    const CIpcResponseInfo request(handle, 77, 5);
    long status = -1;
    CStateTlv reply(status, request);
    ASSERT_EQ(status, 0);
    OwnedFrame frame;
    FrameOf(reply, frame);
    // 0x84 is the 0x04 of an ordinary state message plus the bit 0x80.
    EXPECT_EQ((*frame).getBytes()[36], 0x84);
    EXPECT_EQ((*frame).getRequestId(), 77u);
    EXPECT_EQ((*frame).getUserContext(), 5u);
    // The generic callback appears in the header as a handle with all 64 bits set.
    EXPECT_EQ((*frame).getResponseHandle(), ~std::uint64_t{0});

    // The cast gives the null its pointer type, so that the constructor taking a callback is the
    // one tested.
    CStateTlv nullHandle(status, static_cast<IIpcResponseCB*>(nullptr));
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
}

// Members not set here are zero, so two routes differ only in the first address byte and the
// prefix length.
ROUTE MakeRoute(unsigned char firstByte, unsigned char prefix)
{
    ROUTE route{};
    route.address[0] = firstByte;
    route.prefixLength = prefix;
    return route;
}

// Copies the object representation of the route, which is the form a route attribute has in the
// payload. One route takes 18 bytes, as the size checks below show.
Bytes RouteBytes(const ROUTE& route)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&route);
    return Bytes(bytes, bytes + sizeof(route));
}

// Holds one parsed message per test. Parse may be called again within a test and then replaces
// both the frame and the message.
class SessionInfoFixture : public ::testing::Test
{
protected:
    void Parse(const Bytes& payload)
    {
        RawFrame(IPC_MSG_SESSION_INFO, IPC_MSG_TYPE_SESSION_INFO, payload, m_frame);
        long status = -1;
        m_message = std::make_unique<CSessionInfoTlv>(status, *m_frame);
        // A failing ASSERT_EQ leaves only Parse, not the test that called it. The message pointer
        // is set by then, so the caller can still dereference it.
        ASSERT_EQ(status, 0);
    }

    // Declared before the message, so it is destroyed after it: members go in reverse order of
    // declaration, and the message never outlives the frame it was parsed from.
    OwnedFrame m_frame;
    std::unique_ptr<CSessionInfoTlv> m_message;
};

// Shows how the address family picks the attribute number and how repeated routes are kept as
// repeated attributes in the order they were added.
TEST_F(SessionInfoFixture, GoldenFrameBuildsAndParsesWithFamiliesAndRepeatedRoutes)
{
    const ROUTE first = MakeRoute(10, 8);
    const ROUTE second = MakeRoute(172, 12);
    const ROUTE v6 = MakeRoute(0x20, 64);
    Bytes golden;
    Attr(golden, 1, Text("10.0.0.2"));
    Basic(golden, 7, 8080);
    // Only the IPv6 tunneling mode is present. The IPv4 one is left out on purpose, for the
    // missing-attribute check further down.
    Basic(golden, 9, 2);
    Attr(golden, 10, RouteBytes(first));
    Attr(golden, 10, RouteBytes(second));
    Attr(golden, 11, RouteBytes(v6));
    Attr(golden, 24, U32(0x9));
    Basic(golden, 35, 1);
    Attr(golden, 36, Text("gw"));

    long status = -1;
    CSessionInfoTlv built(status, CIpcResponseInfo::GenericResponseCB());
    ASSERT_EQ(status, 0);
    ASSERT_EQ(built.setClientIPv4Addr("10.0.0.2"), 0);
    ASSERT_EQ(built.setProxyPort(8080), 0);
    ASSERT_EQ(built.SetTunnelingMode(ADDR_FAMILY_IPV6, TUNNELING_MODE_SPLIT_EXCLUDE), 0);
    ASSERT_EQ(built.AddSecureRoute(ADDR_FAMILY_IPV4, first, true), 0);
    // ADDR_FAMILY_ANY is stored like IPv4: this route lands under attribute 10 behind the first
    // one, while the IPv6 route goes to attribute 11.
    ASSERT_EQ(built.AddSecureRoute(ADDR_FAMILY_ANY, second, false), 0);
    ASSERT_EQ(built.AddSecureRoute(ADDR_FAMILY_IPV6, v6, true), 0);
    ASSERT_EQ(built.SetClientOperatingMode(0x9), 0);
    ASSERT_EQ(built.SetSessionInfoScope(CSessionInfoTlv::SESSION_INFO_SCOPE_TND_ONLY), 0);
    // The string has 4 characters with a NUL in the middle. The golden payload holds just "gw", so
    // the text is cut at the first NUL and the "x" is dropped.
    ASSERT_EQ(built.SetSGFriendlyHostName(std::string("gw\0x", 4)), 0);
    OwnedFrame frame;
    FrameOf(built, frame);
    EXPECT_EQ(frame.payload(), golden);

    Parse(golden);
    std::string text = "stale";
    EXPECT_EQ(m_message->getClientIPv4Addr(text), 0);
    EXPECT_EQ(text, "10.0.0.2");
    TUNNELING_MODE mode = TUNNELING_MODE_BYPASS_ALL;
    EXPECT_EQ(m_message->GetTunnelingMode(ADDR_FAMILY_IPV6, mode), 0);
    EXPECT_EQ(mode, TUNNELING_MODE_SPLIT_EXCLUDE);
    // Asking for the absent IPv4 mode overwrites the variable: it held SPLIT_EXCLUDE from the read
    // above and falls back to TUNNEL_ALL. This getter differs here from the state getters, which
    // leave their output alone.
    EXPECT_EQ(m_message->GetTunnelingMode(ADDR_FAMILY_IPV4, mode), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(mode, TUNNELING_MODE_TUNNEL_ALL);
    CSessionInfoTlv::SESSION_INFO_SCOPE scope = CSessionInfoTlv::SESSION_INFO_SCOPE_FULL;
    EXPECT_EQ(m_message->GetSessionInfoScope(scope), 0);
    EXPECT_EQ(scope, CSessionInfoTlv::SESSION_INFO_SCOPE_TND_ONLY);

    unsigned size = 0;
    EXPECT_EQ(m_message->GetSecureRoutes(ADDR_FAMILY_IPV6, nullptr, size), TLV_ERROR_INSUFFICIENT_BUFFER);
    // Two bytes stand ahead of the routes, then comes one route of 18 bytes. The two IPv4 routes
    // are not counted.
    EXPECT_EQ(size, 2u + 18u);
}

// Getters treat a missing attribute in different ways, and callers depend on it: the proxy getters
// clear their output, the operating mode and protocol getters keep it, and the scope getter sets
// SESSION_INFO_SCOPE_FULL.
TEST_F(SessionInfoFixture, MissingProxyAttributesClearEarlierProxyValues)
{
    Bytes payload;
    // An attribute that none of the getters below reads, so that the payload is not simply empty.
    Attr(payload, 3, Text("192.0.2.1"));
    Parse(payload);
    std::string address = "198.51.100.7";
    std::string host = "proxy.example";
    unsigned short port = 3128;
    EXPECT_EQ(m_message->getProxyIPAddr(address), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(m_message->getProxyHostName(host), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(m_message->getProxyPort(port), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(address, "");
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 0);

    unsigned mode = 0x55;
    EXPECT_EQ(m_message->GetClientOperatingMode(mode), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(mode, 0x55u);
    ConnectProtocolType protocol = PROTOCOL_TYPE_SSL;
    EXPECT_EQ(m_message->GetVpnProtocol(protocol), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(protocol, PROTOCOL_TYPE_SSL);
    CSessionInfoTlv::SESSION_INFO_SCOPE scope = CSessionInfoTlv::SESSION_INFO_SCOPE_TND_ONLY;
    EXPECT_EQ(m_message->GetSessionInfoScope(scope), TLV_ERROR_NO_ATTRIBUTE);
    EXPECT_EQ(scope, CSessionInfoTlv::SESSION_INFO_SCOPE_FULL);
}

// The caller first asks with a null buffer and size 0, receives the needed size along with
// TLV_ERROR_INSUFFICIENT_BUFFER, allocates that much and calls again.
TEST_F(SessionInfoFixture, RouteReaderFollowsTheSizeQueryProtocol)
{
    Bytes payload;
    // An unrelated attribute in front makes the reader skip ahead to the first route.
    Attr(payload, 4, Text("gw"));
    for (unsigned char n = 1; n <= 3; ++n)
    {
        Attr(payload, 10, RouteBytes(MakeRoute(n, n)));
    }
    Parse(payload);

    unsigned size = 0;
    ASSERT_EQ(m_message->GetSecureRoutes(ADDR_FAMILY_IPV4, nullptr, size), TLV_ERROR_INSUFFICIENT_BUFFER);
    // For three routes this is 2 + 54 = 56 bytes.
    ASSERT_EQ(size, 2u + 3 * 18u);
    std::vector<unsigned char> buffer(size, 0xEE);
    auto* status = reinterpret_cast<ROUTES_STATUS*>(buffer.data());
    ASSERT_EQ(m_message->GetSecureRoutes(ADDR_FAMILY_IPV4, status, size), 0);
    EXPECT_EQ(status->count, 3);
    for (unsigned n = 0; n < 3; ++n)
    {
        EXPECT_EQ(status->routes[n].address[0], n + 1);
        EXPECT_EQ(status->routes[n].prefixLength, n + 1);
    }

    // Too small: only the records that fit are written, nothing beyond the buffer.
    std::vector<unsigned char> small(2 + 2 * 18 + 3, 0xEE);
    unsigned smallSize = static_cast<unsigned>(small.size() - 3);
    EXPECT_EQ(m_message->GetSecureRoutes(ADDR_FAMILY_IPV4, reinterpret_cast<ROUTES_STATUS*>(small.data()), smallSize),
              TLV_ERROR_INSUFFICIENT_BUFFER);
    // On a short buffer the size is replaced by the full need of 56, not by the amount written.
    EXPECT_EQ(smallSize, 2u + 3 * 18u);
    // Offset 20 is the first address byte of the second route, which proves that the second record
    // was still written.
    EXPECT_EQ(small[2 + 18], 2);
    EXPECT_EQ(small[small.size() - 3], 0xEE);

    unsigned badSize = 10;
    // A null buffer is accepted as a size query only together with size 0. Any claim of space
    // behind a null pointer, here 10 bytes, is a caller error.
    EXPECT_EQ(m_message->GetSecureRoutes(ADDR_FAMILY_IPV4, nullptr, badSize), TLV_ERROR_BAD_PARAMETER);
}

// Having no records is a success with count 0, not a missing attribute. It must hold both for an
// empty payload and for one with only unrelated attributes.
TEST_F(SessionInfoFixture, ReadersWithoutRecordsStoreACountOfZero)
{
    for (const bool empty : {true, false})
    {
        Bytes payload;
        if (!empty)
        {
            Attr(payload, 4, Text("gw"));
        }
        Parse(payload);
        unsigned size = 0;
        ASSERT_EQ(m_message->GetFwRules(nullptr, size), TLV_ERROR_INSUFFICIENT_BUFFER);
        // The rule list starts with 4 bytes before its first record, against 2 for the routes.
        ASSERT_EQ(size, 4u);
        FW_RULES_STATUS rules{};
        // A nonzero start value shows that the reader really stores the 0.
        rules.count = 99;
        EXPECT_EQ(m_message->GetFwRules(&rules, size), 0);
        EXPECT_EQ(rules.count, 0);
    }
}

TEST_F(SessionInfoFixture, RecordTextFieldsAreBoundedAndShortOrLongRecordsHandled)
{
    DYN_ROUTE dynamic{};
    dynamic.route = MakeRoute(10, 24);
    // Fills the whole field without a terminating NUL, so the reader has to supply one.
    std::memset(dynamic.hostNames, 'x', sizeof(dynamic.hostNames));
    FW_RULE rule{};
    rule.protocol = FW_PROTOCOL_TCP;
    rule.dstPortFirst = 443;
    rule.dstPortLast = 443;
    std::memset(rule.destination, 'd', sizeof(rule.destination));
    rule.destinationPrefixLength = 32;
    const auto* dynBytes = reinterpret_cast<const unsigned char*>(&dynamic);
    const auto* ruleBytes = reinterpret_cast<const unsigned char*>(&rule);

    Bytes payload;
    Attr(payload, 12, Bytes(dynBytes, dynBytes + sizeof(dynamic)));
    // 20 bytes are the 18 of the route plus the first two bytes of the name field.
    Attr(payload, 12, Bytes(dynBytes, dynBytes + 20));
    Attr(payload, 29, Bytes(ruleBytes, ruleBytes + sizeof(rule)));
    Parse(payload);

    // Room for two full-size records, because a short stored record still takes up a whole
    // DYN_ROUTE in the output.
    std::vector<unsigned char> dynBuffer(2 + 2 * sizeof(DYN_ROUTE), 0xEE);
    unsigned size = static_cast<unsigned>(dynBuffer.size());
    auto* routes = reinterpret_cast<DYN_ROUTES_STATUS*>(dynBuffer.data());
    ASSERT_EQ(m_message->GetDynamicSecureRoutes(ADDR_FAMILY_IPV4, routes, size), 0);
    ASSERT_EQ(routes->count, 2);
    // The length is one less than the field, as its last byte gives way to the terminating NUL.
    EXPECT_EQ(std::strlen(routes->routes[0].hostNames), sizeof(dynamic.hostNames) - 1);
    // The 20-byte record: its route and two name bytes, the rest zero-filled.
    EXPECT_EQ(routes->routes[1].route.prefixLength, 24);
    EXPECT_STREQ(routes->routes[1].hostNames, "xx");

    std::vector<unsigned char> ruleBuffer(4 + sizeof(FW_RULE));
    size = static_cast<unsigned>(ruleBuffer.size());
    auto* rules = reinterpret_cast<FW_RULES_STATUS*>(ruleBuffer.data());
    ASSERT_EQ(m_message->GetFwRules(rules, size), 0);
    ASSERT_EQ(rules->count, 1);
    EXPECT_EQ(rules->rules[0].dstPortFirst, 443);
    EXPECT_EQ(rules->rules[0].destinationPrefixLength, 32u);
    EXPECT_EQ(std::strlen(rules->rules[0].destination), sizeof(rule.destination) - 1);

    // A stored record longer than its type ends the read.
    Bytes overlong;
    // Just one byte more than FW_RULE. The output buffer has room for a record, so the error comes
    // from the length of the stored value and not from the caller's size.
    Attr(overlong, 29, Bytes(sizeof(FW_RULE) + 1, 0));
    Parse(overlong);
    size = static_cast<unsigned>(ruleBuffer.size());
    EXPECT_EQ(m_message->GetFwRules(rules, size), TLV_ERROR_INSUFFICIENT_BUFFER);
}

TEST(CSessionInfoTlvTest, SettersRefuseBadInputAndCheckTheFrameSize)
{
    long status = -1;
    CSessionInfoTlv message(status, CIpcResponseInfo::GenericResponseCB());
    ASSERT_EQ(status, 0);
    EXPECT_EQ(message.SetProfileName(""), TLV_ERROR_BAD_PARAMETER);
    EXPECT_EQ(message.SetDAPUserMessage(""), TLV_ERROR_BAD_PARAMETER);
    // The cast selects the overload for C strings, which must turn the null down instead of
    // reading it.
    EXPECT_EQ(message.setSGAddr(static_cast<const char*>(nullptr)), TLV_ERROR_BAD_PARAMETER);
    EXPECT_EQ(message.setSGHostName(std::string(65535, 'h')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);

    const ROUTE route{};
    long rc = 0;
    unsigned added = 0;
    // Routes are added until the frame is full, so the loop ends only because AddNonsecureRoute
    // checks the total size.
    while ((rc = message.AddNonsecureRoute(ADDR_FAMILY_IPV4, route, true)) == 0)
    {
        ++added;
    }
    EXPECT_EQ(rc, TLV_ERROR_IPC_MSG_MAX_SIZE_EXCEEDED);
    // 38-byte header plus 22 bytes per route within 65535.
    EXPECT_EQ(added, (65535u - 38u) / 22u);
    OwnedFrame frame;
    // Turning the full message into a frame must still work after the refused add.
    FrameOf(message, frame);

    OwnedFrame wrong;
    // The counterpart of the wrong-type check for state messages: here the type fits and the id
    // does not.
    RawFrame(IPC_MSG_STATISTICS, IPC_MSG_TYPE_SESSION_INFO, {}, wrong);
    CSessionInfoTlv parsed(status, *wrong);
    EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
}

} // namespace

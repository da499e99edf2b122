/*
 * Checks how the agent's state, statistics and session messages become the client's statistics
 * record, and how that record prints. Small builders make the messages in memory,
 * AgentStatsDecoder applies them to a VPNStats, and the tests read back single values, the route
 * and protocol lists or the whole text. Other tests fill the record and its route, firewall and
 * protocol entries directly. Order matters where several messages reach one record: a connecting
 * state, for instance, wipes the session values set before it. The last test opens its golden file
 * by a relative path, so it depends on the working directory.
 */
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Engine/AgentStatsDecoder.h"
#include "Api/Model/VPNStats.h"
#include "Common/IPC/IIpcResponseCB.h"
#include "Common/TLV/CExtensibleStats.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "Common/TLV/CStatisticsTlv.h"
#include "LogCapture.h"

namespace
{

// Prints through operator<<, which gives the full form with protocols, routes and firewall rules;
// StreamStats called directly gives the short one.
std::string text(VPNStatsBase& stats)
{
    std::ostringstream out;
    out << stats;
    return out.str();
}

// ---- Messages as the agent sends them ------------------------------------------

struct Tunnel
{
    STATE state;
    ProtocolVersion version;
    // A plain int, cast in stateMessage(), so that tests can give a cipher by number.
    int cipher;
    COMPR_ALGORITHM compression;
};

// Builds a state message. The announced tunnel count is written as given and not taken from the
// list, so a test can announce 3 tunnels and supply attributes for 2. The active index counts from
// 0.
std::unique_ptr<CStateTlv> stateMessage(STATE session, const std::vector<Tunnel>& tunnels, unsigned announced,
                                        unsigned active = 0, VPNCON_SUBSTATE subState = VPNCON_SUBSTATE_NORMAL)
{
    long rc = 0;
    auto message = std::make_unique<CStateTlv>(rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(0, message->setSessionState(session));
    EXPECT_EQ(0, message->setSessionSubState(subState));
    EXPECT_EQ(0, message->setTunnelCount(announced));
    EXPECT_EQ(0, message->setActiveTunnelIndex(active));
    // Every tunnel adds one attribute of each of the four kinds, so the n-th state, version,
    // cipher and compression belong together.
    for (const Tunnel& tunnel : tunnels)
    {
        EXPECT_EQ(0, message->addTunnelState(tunnel.state));
        EXPECT_EQ(0, message->addTunnelProtocolVersion(tunnel.version));
        EXPECT_EQ(0, message->addTunnelProtocolCipher(static_cast<ProtocolCipher>(tunnel.cipher)));
        EXPECT_EQ(0, message->addTunnelComprAlgorithm(tunnel.compression));
    }
    return message;
}

// Records of a statistics attribute: 32-bit key, 4 padding bytes, 64-bit value.
std::unique_ptr<CStatisticsTlv> statisticsMessage(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& values)
{
    long rc = 0;
    CExtensibleStats stats(rc);
    // The buffer starts zeroed, which also settles the padding bytes that the loop below never
    // writes.
    std::vector<unsigned char> records(values.size() * 16, 0);
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Record 1, for example, has its key at byte 16 and its value at byte 24. The bytes are
        // copied in the machine's own order.
        std::memcpy(&records[i * 16], &values[i].first, 4);
        std::memcpy(&records[i * 16 + 8], &values[i].second, 8);
    }
    // With no values there is no buffer to hand over, and the message is built from the set as
    // constructed.
    if (!records.empty())
    {
        EXPECT_EQ(stats.DeSerialize(records.data(), static_cast<unsigned>(records.size())), 0);
    }
    auto message = std::make_unique<CStatisticsTlv>(rc);
    EXPECT_EQ(message->SetStatisticsInfo(stats), 0);
    return message;
}

// Fixes the sub-category to the total, so that tests name only the category and the counter.
std::uint32_t key(StatCategory category, StatType type)
{
    return CExtensibleStats::MakeKey(category, STAT_SUBCATEGORY_TOTAL, type);
}

// The receiver that a session-information request names; never called here.
class NoReply : public IIpcResponseCB
{
public:
    void OnIpcResponse(CIpcMessage&) override {}
};

std::unique_ptr<CSessionInfoTlv> sessionMessage()
{
    // Static because the message is given this object's address and outlives the function; a local
    // receiver would be gone by the time the message is used.
    static NoReply noReply;
    long rc = 0;
    auto message = std::make_unique<CSessionInfoTlv>(rc, &noReply);
    EXPECT_EQ(rc, 0);
    return message;
}

// The length of the address decides its kind: 16 bytes set addressKind to 1, any other length to
// 0. The bytes must fit the address field, as the copy takes its length from the vector; the
// callers here pass 4 or 16.
ROUTE route(std::vector<unsigned char> address, unsigned char prefix)
{
    ROUTE r{};
    std::memcpy(r.address, address.data(), address.size());
    r.addressKind = address.size() == 16 ? 1 : 0;
    r.prefixLength = prefix;
    return r;
}

DYN_ROUTE dynamicRoute(std::vector<unsigned char> address, unsigned char prefix, const std::string& hosts)
{
    DYN_ROUTE r{};
    r.route = route(std::move(address), prefix);
    // The copy stops at the size of the field and adds no terminator. Shorter texts end in the
    // zeros of the initialised record, but one that fills the field has no zero behind it, which
    // is the case FullHostNameFieldIsBounded is about.
    std::memcpy(r.hostNames, hosts.data(), std::min(hosts.size(), sizeof(r.hostNames)));
    return r;
}

FW_RULE rule(FW_Interface fwInterface, FW_Permission permission, FW_Protocol protocol, std::uint16_t srcFrom,
             std::uint16_t srcTo, std::uint16_t dstFrom, std::uint16_t dstTo, const char* destination,
             std::uint32_t prefix)
{
    FW_RULE r{};
    r.fwInterface = fwInterface;
    r.permission = permission;
    r.protocol = protocol;
    r.srcPortFirst = srcFrom;
    r.srcPortLast = srcTo;
    r.dstPortFirst = dstFrom;
    r.dstPortLast = dstTo;
    // Copying one byte less than the field holds leaves its last byte at the zero set above, so
    // the destination is terminated at any length.
    std::strncpy(r.destination, destination, sizeof(r.destination) - 1);
    r.destinationPrefixLength = prefix;
    return r;
}

// Sixteen bytes long, so route() marks it with address kind 1.
const std::vector<unsigned char> kV6Net = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Receives the seven results of setStateInfo. The start values differ from the ones
// UnreadableStateReportsDisconnected expects, so a result that the decoder leaves unwritten shows
// up as a failure.
struct Outputs
{
    STATE state = STATE_UNDEFINED;
    VPNCON_SUBSTATE subState = VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING;
    STATE mgmtState = STATE_UNDEFINED;
    VPNCON_SUBSTATE mgmtSubState = VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING;
    NETENV_STATE netEnv = NETENV_DNS_FAILURE;
    NETCTRL_STATE netCtrl = NETCTRL_BLOCKED;
    NETWORK_TYPE netType = NETWORK_TRUSTED;

    // Makes a new decoder for each message, so what has to last from one message to the next must
    // be kept in the stats record and not in the decoder object.
    bool apply(VPNStatsBase& stats, CStateTlv& message)
    {
        return AgentStatsDecoder(stats).setStateInfo(&message, state, subState, mgmtState, mgmtSubState, netEnv,
                                                     netCtrl, netType);
    }
};

// ---- The record itself ----------------------------------------------------------

TEST(VPNStats, LookupFallsBackToSessionValuesThenNotAvailable)
{
    // The lookup goes to the statistics map first, then to the session map, and ends at "Not
    // Available".
    VPNStats stats;
    EXPECT_EQ(stats.getStatValue(VPNStats::BytesSent), "Not Available");
    // An empty session value counts as missing, while an empty value in the statistics map, set
    // next, is returned as it is.
    stats.setStatValue(stats.getSessionStatsMap(), VPNStats::ProxyPort, "");
    EXPECT_EQ(stats.getStatValue(VPNStats::ProxyPort), "Not Available");
    stats.setStatValue(VPNStats::BytesSent, "");
    EXPECT_EQ(stats.getStatValue(VPNStats::BytesSent), "");
    stats.setStatValue(stats.getSessionStatsMap(), VPNStats::ServerAddress, "192.0.2.1");
    stats.setStatValue(VPNStats::ServerAddress, "from statistics");
    EXPECT_EQ(stats.getStatValue(VPNStats::ServerAddress), "from statistics");
    // Setting a value again must replace it. A second entry under the same key would leave the
    // lookup with two candidates.
    stats.setStatValue(VPNStats::ServerAddress, "second");
    EXPECT_EQ(stats.getStatsMap().count(VPNStats::ServerAddress), 1u);
    EXPECT_EQ(stats.getStatValue(VPNStats::ServerAddress), "second");
    // Pins the position of a label in the table, because code that indexes it would print the
    // wrong label after an insertion.
    EXPECT_EQ(std::string(VPNStats::getVpnStatsStringTable()[46]), "Management Connection State: ");
}

// New records are made on one thread while another reads the shared
// not-available text through its own record (meant to run under the thread
// sanitizer as well).
TEST(VPNStats, ConstructionDoesNotDisturbConcurrentReaders)
{
    VPNStats reader;
    std::thread maker(
        []
        {
            for (int i = 0; i < 200; ++i)
            {
                VPNStats made;
            }
        });
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_EQ(reader.getStatValue(VPNStats::ProfileName), "Not Available");
    }
    // The thread must be joined before its object goes out of scope, or the program is terminated.
    // The loop above uses EXPECT, which does not return early, so this line is reached even after
    // a mismatch.
    maker.join();
}

TEST(VPNStats, NewRecordTextForm)
{
    VPNStats stats;
    // The connection state, the tunnel modes and the section headings appear even in a record
    // without values; other unset statistics are left out.
    EXPECT_EQ(text(stats), "Varek Qorvel Client Version 5.1.15.287release\n"
                           "\n"
                           "VPN Stats\n"
                           "    Connection State:  Not Available\n"
                           "\n"
                           "Protocol Info\n"
                           "\n"
                           "Tunnel Mode (IPv4): Not Available\n"
                           "Tunnel Mode (IPv6): Not Available\n"
                           "\n"
                           "Routes\n"
                           "Firewall Rules\n");
    stats.setStatValue(VPNStats::BytesSent, "12");
    std::ostringstream shortForm;
    // The short form stops after the statistics and also drops the line for the unset connection
    // state, so only the value just set remains.
    stats.StreamStats(shortForm);
    EXPECT_EQ(shortForm.str(), "Varek Qorvel Client Version 5.1.15.287release\n\nVPN Stats\n    Bytes Sent:  12\n\n");
}

TEST(VPNStats, CopiesAreIndependentAndSkipNullEntries)
{
    VPNStats stats;
    stats.setStatValue(VPNStats::BytesSent, "5");
    std::string network = "10.0.0.0";
    std::string subnet = "8";
    stats.getSecureRoutes().push_back(new RouteInfo(network, subnet));
    // The lists hold raw pointers and may contain null. Copying has to skip such entries: two
    // routes here become one in the copy, and the lone null firewall rule leaves an empty list.
    stats.getSecureRoutes().push_back(nullptr);
    stats.getFirewallInfo().push_back(nullptr);

    VPNStats copy(stats);
    EXPECT_EQ(copy.getSecureRoutes().size(), 1u);
    EXPECT_TRUE(copy.getFirewallInfo().empty());
    EXPECT_EQ(copy.getStatValue(VPNStats::BytesSent), "5");
    copy.setStatValue(VPNStats::BytesSent, "6");
    EXPECT_EQ(stats.getStatValue(VPNStats::BytesSent), "5");

    const std::string before = text(stats);
    const auto& same = stats; // through a reference, as self-assignment happens in real code
    // Assigning a record to itself must do nothing. Clearing first would lose the routes, and
    // rebuilding the list would drop its null entry, which is why the size is still expected to be
    // 2.
    stats = same;
    EXPECT_EQ(text(stats), before);
    EXPECT_EQ(stats.getSecureRoutes().size(), 2u);
}

TEST(VPNStats, FirewallComparison)
{
    // Adds a rule whose destination range is the single given port, so that two rules differ in
    // nothing but that port.
    const auto add = [](VPNStats& stats, std::uint16_t port)
    {
        stats.getFirewallInfo().push_back(new FirewallInfo(FW_INTERFACE_PUBLIC, FW_PERMISSION_ALLOW, FW_PROTOCOL_TCP, 0,
                                                           65535, port, port, "10.0.0.0", 8));
    };
    VPNStats a;
    VPNStats b;
    EXPECT_TRUE(a.IsFirewallInfoEqual(b));
    add(a, 443);
    EXPECT_FALSE(a.IsFirewallInfoEqual(b));
    add(b, 443);
    EXPECT_TRUE(a.IsFirewallInfoEqual(b));
    // The lists now have equal length and an equal first rule, so only a comparison that goes on
    // to the second entry finds 80 against 8080.
    add(a, 80);
    add(b, 8080);
    EXPECT_FALSE(a.IsFirewallInfoEqual(b));

    VPNStats withNull;
    VPNStats withRule;
    withNull.getFirewallInfo().push_back(nullptr);
    add(withRule, 1);
    // A null entry differs from a real rule whichever side it is on, and equals only another null.
    // Both orders are tried because either side may be the one dereferenced.
    EXPECT_FALSE(withNull.IsFirewallInfoEqual(withRule));
    EXPECT_FALSE(withRule.IsFirewallInfoEqual(withNull));
    VPNStats otherNull;
    otherNull.getFirewallInfo().push_back(nullptr);
    EXPECT_TRUE(withNull.IsFirewallInfoEqual(otherNull));
}

// ---- Route, protocol and firewall records ----------------------------------------

TEST(StatsRecords, RouteTextForms)
{
    const std::string v6Max = "2001:DB8:1234:5678:9ABC:DEF0:1234:5678"; // 38 characters
    // A network may have up to 39 characters and a subnet up to 3. Adding "0" to the 38 characters
    // gives 39 and still prints; "00" gives 40 and yields an empty text, as does the four-digit
    // subnet.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
        {"10.0.0.0", "8", "", "10.0.0.0                                8"},
        {"10.1.0.0", "16", "a.example b.example", "10.1.0.0                                16  (a.example b.example)"},
        {v6Max + "0", "128", "", v6Max + "0 128"},
        {v6Max + "00", "128", "", ""},
        {"10.0.0.0", "1234", "", ""},
    };
    for (const auto& [network, subnet, hosts, expected] : cases)
    {
        // The rows are const, so RouteInfo is given modifiable local copies of their strings.
        std::string n = network;
        std::string s = subnet;
        std::string h = hosts;
        std::ostringstream out;
        out << RouteInfo(n, s, h);
        EXPECT_EQ(out.str(), expected) << network;
    }

    std::string n = "10.0.0.0";
    std::string s = "8";
    RouteInfo one(n, s);
    RouteInfo same(&one);
    // A null source gives an empty record instead of a crash, with a hash that differs from that
    // of a filled one.
    RouteInfo none(nullptr);
    EXPECT_EQ(one.getHashCode(), same.getHashCode());
    EXPECT_NE(one.getHashCode(), none.getHashCode());
    EXPECT_EQ(none.getNetwork(), "");
    // Null pointers add nothing to the combined hash, so a list with a null entry hashes like the
    // list without it.
    EXPECT_EQ(RouteInfo::HashCombine({&one, nullptr}), RouteInfo::HashCombine({&same}));
}

TEST(StatsRecords, FirewallTexts)
{
    FirewallInfo single(FW_INTERFACE_PRIVATE, FW_PERMISSION_DENY, FW_PROTOCOL_ICMP, 443, 443, 1024, 65535, "192.0.2.0",
                        24);
    // A range whose two ends are equal prints as one port; otherwise both ends are joined by a
    // hyphen.
    EXPECT_EQ(single.getSrcPortRange(), "443");
    EXPECT_EQ(single.getDstPortRange(), "1024-65535");
    std::ostringstream out;
    out << single;
    // The space at the end belongs to the format and has to stay for the comparison to hold.
    EXPECT_EQ(out.str(), "Private Deny ICMP 443 192.0.2.0/24 1024-65535 ");

    // The three casts make values that have no text, to reach the fallback of each getter; the one
    // for the protocol is in capitals.
    FirewallInfo unknown(static_cast<FW_Interface>(0), static_cast<FW_Permission>(3), static_cast<FW_Protocol>(5), 1, 2,
                         3, 3, "::", 0);
    EXPECT_EQ(unknown.getInterface(), "Uknown");
    EXPECT_EQ(unknown.getPermission(), "Uknown");
    EXPECT_EQ(unknown.getProtocol(), "UKNOWN");
}

TEST(StatsRecords, ProtocolValues)
{
    ProtocolInfo protocol(STATE_CONNECTED, PROTOCOL_VERSION_TLS_1_2, PROTOCOL_CIPHER_UNKNOWN, COMPR_DEFLATE, true);
    EXPECT_TRUE(protocol.isActive());
    EXPECT_EQ(protocol.getProtocolValue(ProtocolInfo::State), "Connected");
    EXPECT_EQ(protocol.getProtocolValue(ProtocolInfo::Compression), "Deflate");
    // An unknown label gives an empty string here, not the "Not Available" of VPNStats.
    EXPECT_EQ(protocol.getProtocolValue("Protocol Speed: "), "");
    EXPECT_EQ(std::string(ProtocolInfo::getProtocolInfoStringTable()[3]), "Protocol Compression: ");
    ProtocolInfo copy(&protocol);
    EXPECT_EQ(copy.getProtocolMap(), protocol.getProtocolMap());
}

// ---- Statistics messages ------------------------------------------------------------

struct TimeCase
{
    // False leaves the counter out of the message altogether, which reads "None"; a counter that
    // is present with 0 reads "Session Expiring".
    bool hasDisconnect;
    // Seconds until the session ends; used only when hasDisconnect is set.
    std::uint64_t remaining;
    std::uint64_t connected;
    std::string disconnectText;
    std::string connectedText;
};

TEST(VPNStatsFromMessages, TimesOfAStatisticsMessage)
{
    // Connected time gains a day field from 86400 seconds on: 90061 is 1 day, 1 hour, 1 minute and
    // 1 second, so "01:01:01:01". Remaining time drops small units: 86400 + 7200 + 184 reads "1
    // Day 2 Hours", and the 60 seconds after two full days vanish.
    const std::vector<TimeCase> cases = {
        {false, 0, 3725, "None", "01:02:05"},
        {true, 0, 86399, "Session Expiring", "23:59:59"},
        {true, 30, 86400, "Less Than 1 Minute Remaining", "01:00:00:00"},
        {true, 120, 90061, "2 Minutes Remaining", "01:01:01:01"},
        {true, 86400, 0, "1 Day Remaining", "00:00:00"},
        {true, 86400 + 7200 + 184, 0, "1 Day 2 Hours Remaining", "00:00:00"},
        {true, 3660, 0, "1 Hour 1 Minute Remaining", "00:00:00"},
        {true, 59, 0, "Less Than 1 Minute Remaining", "00:00:00"},
        {true, 2 * 86400 + 60, 0, "2 Days Remaining", "00:00:00"},
    };
    for (const TimeCase& c : cases)
    {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> values = {
            {key(STAT_CATEGORY_USER_VISIBLE, STAT_TIME_CONNECTED), c.connected}};
        if (c.hasDisconnect)
        {
            values.emplace_back(key(STAT_CATEGORY_USER_VISIBLE, STAT_SESSION_DISCONNECT), c.remaining);
        }
        VPNStats stats;
        // The temporary message lives until the end of this statement, so the raw pointer stays
        // valid for the whole call.
        AgentStatsDecoder(stats).setConnectionStatistics(statisticsMessage(values).get());
        EXPECT_EQ(stats.getStatValue(VPNStats::SessionDisconnect), c.disconnectText) << c.remaining;
        EXPECT_EQ(stats.getStatValue(VPNStats::TimeConnected), c.connectedText) << c.connected;
        // Counters the set does not hold read as zero.
        EXPECT_EQ(stats.getStatValue(VPNStats::OutboundBypassed), "0");
    }
}

TEST(VPNStatsFromMessages, NullStatisticsChangeNothing)
{
    vqc_test::LogCapture log;
    VPNStats stats;
    AgentStatsDecoder(stats).setIndividualStats(nullptr);
    EXPECT_EQ(log.count("NULL input parameter"), 1u);
    // The map stays empty: a null message does not even write the zeros that a message lacking
    // those counters would produce.
    EXPECT_TRUE(stats.getStatsMap().empty());
}

// ---- State messages ------------------------------------------------------------------

TEST(VPNStatsFromMessages, AggregateStateOverridesConnected)
{
    // Each row gives the aggregate state sent, then the state and sub-state expected. The session
    // itself is always connected and expiring. An aggregate of reconnecting replaces the state and
    // resets the sub-state to normal, while a disconnected one is ignored.
    const std::vector<std::tuple<STATE, STATE, VPNCON_SUBSTATE>> cases = {
        {STATE_RECONNECTING, STATE_RECONNECTING, VPNCON_SUBSTATE_NORMAL},
        {STATE_DISCONNECTED, STATE_CONNECTED, VPNCON_SUBSTATE_SESSION_EXPIRING},
        {STATE_CONNECTED, STATE_CONNECTED, VPNCON_SUBSTATE_SESSION_EXPIRING},
    };
    for (const auto& [aggregate, expectedState, expectedSubState] : cases)
    {
        auto message = stateMessage(STATE_CONNECTED, {}, 0, 0, VPNCON_SUBSTATE_SESSION_EXPIRING);
        EXPECT_EQ(0, message->setAggregateTunnelState(aggregate));
        VPNStats stats;
        Outputs out;
        EXPECT_TRUE(out.apply(stats, *message));
        EXPECT_EQ(out.state, expectedState) << aggregate;
        EXPECT_EQ(out.subState, expectedSubState) << aggregate;
        // The message says nothing about a management tunnel, and the decoder must report it as
        // disconnected instead of leaving the start values.
        EXPECT_EQ(out.mgmtState, STATE_DISCONNECTED);
        EXPECT_EQ(out.mgmtSubState, VPNCON_SUBSTATE_NORMAL);
    }
}

TEST(VPNStatsFromMessages, UnreadableStateReportsDisconnected)
{
    long rc = 0;
    // None of the attributes is set. The call still succeeds and has to fill every output with a
    // default.
    CStateTlv empty(rc);
    VPNStats stats;
    Outputs out;
    EXPECT_TRUE(out.apply(stats, empty));
    EXPECT_EQ(out.state, STATE_DISCONNECTED);
    EXPECT_EQ(out.subState, VPNCON_SUBSTATE_NORMAL);
    EXPECT_EQ(out.netEnv, NETENV_NETWORK_ACCESSIBLE);
    EXPECT_EQ(out.netCtrl, NETCTRL_AVAILABLE);
    EXPECT_EQ(out.netType, NETWORK_UNDEFINED);
    EXPECT_EQ(stats.getStatValue(VPNStats::State), "Disconnected");
    EXPECT_EQ(stats.getStatValue(VPNStats::NetworkStatus), "Available");
    // Web security absent: unconfirmed, no host, no warning.
    EXPECT_EQ(stats.getStatValue(VPNStats::WURVStatus), "Unconfirmed");
    EXPECT_EQ(stats.getStatValue(VPNStats::WURVHost), "Not Available");
}

TEST(VPNStatsFromMessages, MissingTunnelAttributesSkipTheTunnel)
{
    const Tunnel tls{STATE_CONNECTED, PROTOCOL_VERSION_TLS_1_2, 0, COMPR_NONE};
    struct Case
    {
        // The tunnel count the message claims, independent of how many tunnels it describes.
        unsigned announced;
        size_t present;
        bool result;
        // Tunnels with complete attributes are kept even when the call as a whole returns false.
        size_t entries;
    };
    // With 3 announced and 2 present, the call fails but two entries remain. The count of
    // 4000000000 with one tunnel must also end with one entry, so the announced number may not
    // decide how much is stored.
    for (const Case& c :
         {Case{3, 2, false, 2}, Case{0, 0, true, 0}, Case{2, 2, true, 2}, Case{4000000000u, 1, false, 1}})
    {
        auto message = stateMessage(STATE_CONNECTED, std::vector<Tunnel>(c.present, tls), c.announced);
        VPNStats stats;
        Outputs out;
        EXPECT_EQ(out.apply(stats, *message), c.result) << c.announced;
        EXPECT_EQ(stats.getProtocolInfo().size(), c.entries) << c.announced;
    }
}

TEST(VPNStatsFromMessages, ConnectingClearsSessionValuesAndQuarantineIsKept)
{
    VPNStats stats;
    auto session = sessionMessage();
    EXPECT_EQ(0, session->setProxyHostName("proxy.example"));
    EXPECT_EQ(0, session->SetQuarantineState(QUARANTINE_STATE_QUARANTINED));
    AgentStatsDecoder(stats).setSessionInfo(session.get());
    // Quarantine takes the place of the network text, and later state messages must not overwrite
    // it while the session lasts.
    EXPECT_EQ(stats.getStatValue(VPNStats::NetworkStatus), "Remediation Required");

    Outputs out;
    out.apply(stats, *stateMessage(STATE_CONNECTED, {}, 0));
    EXPECT_EQ(stats.getStatValue(VPNStats::NetworkStatus), "Remediation Required");
    EXPECT_EQ(stats.getStatValue(VPNStats::ProxyHostName), "proxy.example");

    // Connecting starts a new session, so the quarantine and the proxy are dropped. The network
    // status falls back to "Available", the default for a message that names no environment.
    out.apply(stats, *stateMessage(STATE_CONNECTING, {}, 0));
    EXPECT_EQ(stats.getStatValue(VPNStats::NetworkStatus), "Available");
    EXPECT_EQ(stats.getStatValue(VPNStats::ProxyHostName), "Not Available");
}

// ---- Session information ---------------------------------------------------------

TEST(VPNStatsFromMessages, SessionValuesAndModes)
{
    auto session = sessionMessage();
    EXPECT_EQ(0, session->SetTunnelingMode(ADDR_FAMILY_IPV4, static_cast<TUNNELING_MODE>(7)));
    EXPECT_EQ(0, session->SetTunnelingMode(ADDR_FAMILY_IPV6, TUNNELING_MODE_NOT_APPLICABLE));
    EXPECT_EQ(0, session->setProxyPort(8080));
    EXPECT_EQ(0, session->SetDynamicSplitTunDomains(DYN_SPLIT_TUN_INCLUDE, ""));
    EXPECT_EQ(0, session->SetClientOperatingMode(0x9));
    VPNStats stats;
    // Capturing starts before the decoder runs, so that the notice about the missing server
    // address, counted below, is caught.
    vqc_test::LogCapture log;
    AgentStatsDecoder(stats).setSessionInfo(session.get());
    EXPECT_TRUE(stats.hasSessionInfo());
    EXPECT_EQ(stats.getStatValue(VPNStats::TunnelingMode), "Undefined");
    EXPECT_EQ(stats.getStatValue(VPNStats::TunnelingModeV6), "N/A");
    EXPECT_EQ(stats.getStatValue(VPNStats::ProxyPort), "8080");
    EXPECT_EQ(stats.getStatValue(VPNStats::DynamicTunnelExclusion), "None");
    // Read from the map directly, because getStatValue treats an empty session value as missing
    // and would not show that it was stored.
    EXPECT_EQ(stats.getSessionStatsMap().at(VPNStats::DynamicTunnelInclusion), "");
    // Without the always-on attribute the modes are not applied.
    EXPECT_EQ(stats.getStatValue(VPNStats::FipsMode), "Not Available");
    EXPECT_EQ(log.count("Server IP address not available"), 1u);

    // The same message is applied again with one attribute more; the operating modes set earlier
    // take effect only now.
    EXPECT_EQ(0, session->SetAlwaysOnVPN(ALWAYS_ON_VPN_ON));
    AgentStatsDecoder(stats).setSessionInfo(session.get());
    EXPECT_EQ(stats.getStatValue(VPNStats::FipsMode), "Enabled");
    EXPECT_EQ(stats.getStatValue(VPNStats::TrustedNetworkDetectionMode), "Enabled");
    EXPECT_EQ(stats.getStatValue(VPNStats::AlwaysOnMode), "Enabled");

    auto trustedOnly = sessionMessage();
    EXPECT_EQ(0, trustedOnly->SetClientOperatingMode(0x1));
    // setTNDInfo may touch only the trusted network mode. The other two keep the values of the
    // earlier session message, although this one carries different operating modes.
    AgentStatsDecoder(stats).setTNDInfo(*trustedOnly);
    EXPECT_EQ(stats.getStatValue(VPNStats::TrustedNetworkDetectionMode), "Disabled");
    EXPECT_EQ(stats.getStatValue(VPNStats::AlwaysOnMode), "Enabled");
    EXPECT_EQ(stats.getStatValue(VPNStats::FipsMode), "Enabled");

    stats.setDisconnected();
    EXPECT_FALSE(stats.hasSessionInfo());
}

TEST(VPNStatsFromMessages, FullHostNameFieldIsBounded)
{
    auto session = sessionMessage();
    EXPECT_EQ(0, session->AddDynamicSecureRoute(ADDR_FAMILY_IPV4,
                                                dynamicRoute({10, 9, 0, 0}, 16, std::string(100, 'h')), false));
    VPNStats stats;
    AgentStatsDecoder(stats).setSessionInfo(session.get());
    ASSERT_EQ(stats.getSecureRoutes().size(), 1u);
    const std::string& hosts = stats.getSecureRoutes().front()->getHostNames();
    // At most 100 characters, all of them 'h', shows that reading stopped at the end of the field
    // and did not run on into the bytes behind it.
    EXPECT_LE(hosts.size(), 100u);
    EXPECT_EQ(hosts.find_first_not_of('h'), std::string::npos);
}

TEST(VPNStatsFromMessages, RouteNoteWhenFewerRoutesThanApplied)
{
    // The first number is how many routes are listed, the second whether the note is expected.
    for (const auto& [listed, notePresent] : {std::pair{6, true}, std::pair{8, false}})
    {
        auto session = sessionMessage();
        for (int i = 0; i < listed; ++i)
        {
            // The second address byte is the loop index, which keeps the routes distinct so that
            // none can be taken for a duplicate.
            EXPECT_EQ(0, session->AddSecureRoute(ADDR_FAMILY_IPV4, route({10, static_cast<unsigned char>(i), 0, 0}, 16),
                                                 false));
        }
        // The applied counts of both families are added up: 5 + 3 = 8. Six listed routes fall
        // short of that and bring the note; eight do not.
        EXPECT_EQ(0, session->SetAppliedSecureRouteCount(ADDR_FAMILY_IPV4, 5));
        EXPECT_EQ(0, session->SetAppliedSecureRouteCount(ADDR_FAMILY_IPV6, 3));
        VPNStats stats;
        AgentStatsDecoder(stats).setSessionInfo(session.get());
        const bool found = text(stats).find("    Note: 6 of 8 routes shown\n") != std::string::npos;
        EXPECT_EQ(found, notePresent) << listed;
    }
}

TEST(VPNStatsFromMessages, ClearingASessionKeepsHostAndState)
{
    VPNStats stats;
    auto session = sessionMessage();
    EXPECT_EQ(0, session->setSGHostName("vpn.example.com"));
    EXPECT_EQ(0, session->setClientIPv4Addr("10.8.0.2"));
    EXPECT_EQ(0, session->AddSecureRoute(ADDR_FAMILY_IPV4, route({10, 0, 0, 0}, 8), false));
    Outputs out;
    // The record gets state, session and statistics in turn, so that clearing has something of
    // each kind to remove or keep.
    out.apply(stats, *stateMessage(STATE_CONNECTED, {}, 0));
    AgentStatsDecoder(stats).setSessionInfo(session.get());
    AgentStatsDecoder(stats).setConnectionStatistics(
        statisticsMessage({{key(STAT_CATEGORY_TOTALS, STAT_BYTES_SENT), 99}}).get());

    ASSERT_TRUE(AgentStatsDecoder(stats).ClearVPNSessionStats());
    // Counters and times go back to their zero texts and are not removed, or they would read "Not
    // Available" as the client address does.
    EXPECT_EQ(stats.getStatValue(VPNStats::BytesSent), "0");
    EXPECT_EQ(stats.getStatValue(VPNStats::TimeConnected), "00:00:00");
    EXPECT_EQ(stats.getStatValue(VPNStats::SessionDisconnect), "None");
    EXPECT_EQ(stats.getStatValue(VPNStats::ClientAddress), "Not Available");
    EXPECT_EQ(stats.getStatValue(VPNStats::ServerHostName), "vpn.example.com");
    EXPECT_EQ(stats.getStatValue(VPNStats::State), "Connected");
    EXPECT_TRUE(stats.getSecureRoutes().empty());
    // The state message described no tunnel, so this one entry, active but disconnected, was put
    // there by the clearing. The assertion also guards the front() below.
    ASSERT_EQ(stats.getProtocolInfo().size(), 1u);
    const ProtocolInfo& protocol = *stats.getProtocolInfo().front();
    EXPECT_TRUE(protocol.isActive());
    EXPECT_EQ(protocol.getProtocolValue(ProtocolInfo::State), "Disconnected");
}

// The text form of a record filled from a full set of messages, compared byte for
// byte with the golden file.
TEST(VPNStatsFromMessages, GoldenTextForm)
{
    VPNStats stats;
    // Two tunnels are announced and described; active index 1 makes the second one, over DTLS, the
    // active one.
    auto state = stateMessage(STATE_CONNECTED,
                              {{STATE_CONNECTED, PROTOCOL_VERSION_TLS_1_2, 0, COMPR_NONE},
                               {STATE_CONNECTED, PROTOCOL_VERSION_DTLS_1_2, 0, COMPR_LZS}},
                              2, 1);
    EXPECT_EQ(0, state->setNetEnvState(NETENV_NETWORK_ACCESSIBLE));
    EXPECT_EQ(0, state->setNetCtrlState(NETCTRL_AVAILABLE));
    EXPECT_EQ(0, state->setNetType(NETWORK_UNTRUSTED));
    EXPECT_EQ(0, state->SetWURVStatus(WURV_STATUS_ENABLED));
    EXPECT_EQ(0, state->SetWURVHostAddr("198.51.100.7"));
    Outputs out;
    ASSERT_TRUE(out.apply(stats, *state));

    // 93784 seconds are 1 day, 2 hours, 3 minutes and 4 seconds, and 7380 are 2 hours and 3
    // minutes, so each unit has a digit of its own in the text.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> values = {
        {key(STAT_CATEGORY_USER_VISIBLE, STAT_TIME_CONNECTED), 93784},
        {key(STAT_CATEGORY_USER_VISIBLE, STAT_SESSION_DISCONNECT), 7380},
    };
    for (int type = STAT_ENCRYPTED_BYTES_SENT; type <= STAT_OUTBOUND_BYPASSED; ++type)
    {
        // Each counter gets a value made from its own type number, so two counters swapped in the
        // decoder or in the output would change the text.
        values.emplace_back(key(STAT_CATEGORY_TOTALS, static_cast<StatType>(type)), 1000u * type + 7);
    }
    // The last counter becomes the largest 64-bit value, which prints correctly only if it is kept
    // unsigned at full width all the way.
    values.back().second = 18446744073709551615ull;
    AgentStatsDecoder(stats).setConnectionStatistics(statisticsMessage(values).get());

    auto session = sessionMessage();
    EXPECT_EQ(0, session->setClientIPv4Addr("10.8.0.2"));
    EXPECT_EQ(0, session->setSGAddr("203.0.113.10"));
    EXPECT_EQ(0, session->setSGHostName("vpn.example.com"));
    EXPECT_EQ(0, session->SetTunnelingMode(ADDR_FAMILY_IPV4, TUNNELING_MODE_SPLIT_INCLUDE));
    EXPECT_EQ(0, session->SetTunnelingMode(ADDR_FAMILY_IPV6, TUNNELING_MODE_DROP_ALL));
    EXPECT_EQ(0, session->AddSecureRoute(ADDR_FAMILY_IPV4, route({10, 0, 0, 0}, 8), false));
    EXPECT_EQ(0, session->AddSecureRoute(ADDR_FAMILY_IPV4, route({172, 16, 0, 0}, 12), false));
    EXPECT_EQ(0, session->AddDynamicSecureRoute(ADDR_FAMILY_IPV4,
                                                dynamicRoute({192, 0, 2, 0}, 24, "intranet.example.com"), false));
    EXPECT_EQ(0, session->AddSecureRoute(ADDR_FAMILY_IPV6, route(kV6Net, 32), false));
    // Six secure routes are applied in total (5 + 1), but only four are listed, counting the
    // dynamic one. The non-secure side has two of each.
    EXPECT_EQ(0, session->SetAppliedSecureRouteCount(ADDR_FAMILY_IPV4, 5));
    EXPECT_EQ(0, session->SetAppliedSecureRouteCount(ADDR_FAMILY_IPV6, 1));
    EXPECT_EQ(0, session->AddNonsecureRoute(ADDR_FAMILY_IPV4, route({192, 168, 1, 0}, 24), false));
    EXPECT_EQ(0, session->AddDynamicNonsecureRoute(ADDR_FAMILY_IPV4,
                                                   dynamicRoute({198, 51, 100, 0}, 25, "cdn.example.net"), false));
    EXPECT_EQ(0, session->SetAppliedNonsecureRouteCount(ADDR_FAMILY_IPV4, 2));
    // The first rule pairs a full source range with a single destination port, the second a
    // partial range with another, so both ways of printing ports are used.
    EXPECT_EQ(0, session->AddFwRule(rule(FW_INTERFACE_PUBLIC, FW_PERMISSION_ALLOW, FW_PROTOCOL_TCP, 0, 65535, 443, 443,
                                         "0.0.0.0", 0)));
    EXPECT_EQ(0, session->AddFwRule(rule(FW_INTERFACE_PRIVATE, FW_PERMISSION_DENY, FW_PROTOCOL_UDP, 1024, 2048, 53, 53,
                                         "192.168.1.0", 24)));
    AgentStatsDecoder(stats).setSessionInfo(session.get());

    // Binary mode keeps line ends from being translated, which a byte-for-byte comparison needs.
    std::ifstream golden("data/vpnstats_full.txt", std::ios::binary);
    // Stops here if the file cannot be opened, so that the failure names the cause and not a
    // difference from an empty text.
    ASSERT_TRUE(golden.is_open());
    std::ostringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(text(stats), expected.str());
}

} // namespace

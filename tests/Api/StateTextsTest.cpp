/*
 * Table-driven checks of the texts that StateTexts gives for connection states, network conditions
 * and notice types, and of its conversions from the agent's state numbers to the client's. The
 * rows hold plain integers or take their number from a position, and are cast to the enumeration
 * at the call, so values outside the named ones can be tried too. Each test builds its own tables,
 * and nothing is shared between them.
 */
#include "Api/Model/StateTexts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// One row of the state table: the four arguments of getStateText and the text expected for them.
struct StateCase
{
    // Held as int so that a row can carry a number such as 42, which must come out as "Unknown".
    int state;
    int subState;
    // In this table the environment changes the text only for RECONNECTING with
    // VPNSS_INDEFINITE_DELAY: 2 asks for a usable interface, 1 for connectivity, and 4 gives an
    // empty text.
    int netEnv;
    // An empty detail adds nothing. A filled one goes into the parentheses, before " - " when the
    // session is also expiring.
    std::string detail;
    std::string text;
};

// Covers the plain states, the sub-states that add a remark in parentheses, and the fallback for
// state numbers without a text.
TEST(StateTexts, StateTextTable)
{
    // A disconnected sub-state must equal a known value to add its remark: 4 gives "(disabled)"
    // and 8 "(trusted network)", while 12, which is 4 + 8, gives plain "Disconnected".
    const std::vector<StateCase> cases = {
        {CONNECTING, 0, 32, "", "Connecting"},
        {CONNECTED, VPNSS_NORMAL, 32, "", "Connected"},
        {CONNECTED, VPNSS_SESSION_EXPIRING, 32, "", "Connected (session expiring soon)"},
        {CONNECTED, VPNSS_NORMAL, 32, "vpn.example.com", "Connected (vpn.example.com)"},
        {CONNECTED, VPNSS_SESSION_EXPIRING, 32, "vpn.example.com",
         "Connected (vpn.example.com - session expiring soon)"},
        // A detail that looks like a format stays as it is.
        {CONNECTED, VPNSS_NORMAL, 32, "%s%n", "Connected (%s%n)"},
        {RECONNECTING, VPNSS_MTU_ADJUSTMENT_PENDING, 32, "", "Reconnecting (optimizing connection)"},
        {RECONNECTING, VPNSS_INDEFINITE_DELAY, 2, "", "Reconnecting (waiting for a usable network interface)"},
        {RECONNECTING, VPNSS_INDEFINITE_DELAY, 1, "", "Reconnecting (waiting for network connectivity)"},
        {RECONNECTING, VPNSS_INDEFINITE_DELAY, 4, "", ""},
        {RECONNECTING, VPNSS_NORMAL, 1, "", "Reconnecting"},
        {DISCONNECTING, 0, 32, "", "Disconnecting"},
        {DISCONNECTED, 4, 32, "", "Disconnected (disabled)"},
        {DISCONNECTED, 8, 32, "", "Disconnected (trusted network)"},
        {DISCONNECTED, 16, 32, "", "Disconnected (user tunnel active)"},
        {DISCONNECTED, 32, 32, "", "Disconnected (process launch failed)"},
        {DISCONNECTED, 64, 32, "", "Disconnected (connect failed)"},
        {DISCONNECTED, 128, 32, "", "Disconnected (invalid VPN configuration)"},
        {DISCONNECTED, 256, 32, "", "Disconnected (software update pending)"},
        // Sub-states are compared whole, not bit by bit.
        {DISCONNECTED, 12, 32, "", "Disconnected"},
        {PAUSING, 0, 32, "", "Pausing"},
        {PAUSED, 0, 32, "", "Paused"},
        {SSOPOLLING, 0, 32, "", "Single sign-on waiting"},
        {7, 0, 32, "", "Unknown"},
        {UNKNOWN, 0, 32, "", "Unknown"},
        {42, 0, 32, "", "Unknown"},
    };
    for (const StateCase& c : cases)
    {
        // The numbers are streamed into the failure message because the loop goes on after a
        // mismatch, and the text alone would not tell which row failed.
        EXPECT_EQ(StateTexts::getStateText(static_cast<VPNState>(c.state), static_cast<VPNSubState>(c.subState),
                                           static_cast<NETENV_STATE>(c.netEnv), c.detail),
                  c.text)
            << "state " << c.state << " sub-state " << c.subState << " environment " << c.netEnv;
    }
}

TEST(StateTexts, NetworkTexts)
{
    // Several environments share a text: 1 and 2 both read as no connectivity, 32 and 64 both as
    // accessible, and 0 falls back to the same unknown text as 3.
    const std::vector<std::tuple<int, std::string, std::string>> environments = {
        {1, "No Network Connectivity", "Unavailable"},  {2, "No Network Connectivity", "Unavailable"},
        {3, "Network Access: Unknown", "Unknown"},      {4, "Limited Access - DNS Failure", "No DNS"},
        {8, "Web Authentication Required", "Web Auth"}, {16, "Authenticating Proxy Detected", "Auth Proxy"},
        {32, "Network Accessible", "Available"},        {64, "Network Accessible", "Available"},
        {0, "Network Access: Unknown", "Unknown"},
    };
    for (const auto& [env, longText, shortText] : environments)
    {
        // The second argument picks the form: false gives the long sentence, true the short label.
        EXPECT_EQ(StateTexts::getNetEnvText(static_cast<NETENV_STATE>(env), false), longText) << env;
        EXPECT_EQ(StateTexts::getNetEnvText(static_cast<NETENV_STATE>(env), true), shortText) << env;
    }

    // Both 3 and the out-of-range -1 must give the unknown text, so a negative number may not be
    // used as a table index unchecked.
    const std::vector<std::pair<int, std::string>> controls = {{0, "Network Access: Restricted"},
                                                               {1, "Network Access: Blocked"},
                                                               {2, "Network Access: Available"},
                                                               {3, "Network Access: Unknown"},
                                                               {-1, "Network Access: Unknown"}};
    for (const auto& [ctrl, text] : controls)
    {
        EXPECT_EQ(StateTexts::getNetCtrlText(static_cast<NETCTRL_STATE>(ctrl)), text) << ctrl;
    }

    const std::vector<std::pair<int, std::string>> types = {
        {0, "Trusted"}, {1, "Untrusted"}, {2, "Undefined"}, {3, "Unknown"}};
    for (const auto& [type, text] : types)
    {
        EXPECT_EQ(StateTexts::getNetTypeText(static_cast<NETWORK_TYPE>(type)), text) << type;
    }

    // The environment stays at 8 while the control state varies. With control 2 (available) the
    // environment's short label shows; otherwise the control text wins, so 8 with 1 gives "Network
    // Access: Blocked" and not "Web Auth".
    const std::vector<std::tuple<int, int, std::string>> simple = {{8, 2, "Web Auth"},
                                                                   {8, 1, "Network Access: Blocked"},
                                                                   {8, 0, "Network Access: Restricted"},
                                                                   {8, 7, "Network Access: Unknown"}};
    for (const auto& [env, ctrl, text] : simple)
    {
        EXPECT_EQ(
            StateTexts::getNetworkStatusSimpleText(static_cast<NETENV_STATE>(env), static_cast<NETCTRL_STATE>(ctrl)),
            text);
    }
    EXPECT_EQ(StateTexts::getQuarantinedStatusText(), "Remediation Required");
}

TEST(StateTexts, NoticeTypeNames)
{
    // The position in this list is the numeric message type: 0 is "error" and 8 is "critical".
    // Inserting a name in the middle would shift each one after it.
    const std::vector<std::string> names = {"error",     "alert",        "warning",         "information", "status",
                                            "url_error", "announcement", "ephemeral_alert", "critical"};
    for (int type = 0; type < static_cast<int>(names.size()); ++type)
    {
        EXPECT_EQ(StateTexts::getNoticeTypeText(static_cast<MessageType>(type)), names[type]);
    }
    // 9 is one past the last name and -1 one before the first, the two edges at which a lookup by
    // index would leave the table.
    EXPECT_EQ(StateTexts::getNoticeTypeText(static_cast<MessageType>(9)), "unknown");
    EXPECT_EQ(StateTexts::getNoticeTypeText(static_cast<MessageType>(-1)), "unknown");
}

TEST(StateTexts, AgentStateConversions)
{
    // Agent state 7 has no counterpart of its own and folds into DISCONNECTED, like 4. Numbers
    // from 8 up and negative ones become UNKNOWN.
    const std::vector<std::pair<int, int>> states = {
        {0, CONNECTING}, {1, CONNECTED},    {2, RECONNECTING}, {3, DISCONNECTING}, {4, DISCONNECTED}, {5, PAUSING},
        {6, PAUSED},     {7, DISCONNECTED}, {8, UNKNOWN},      {9, UNKNOWN},       {-3, UNKNOWN}};
    for (const auto& [agent, api] : states)
    {
        EXPECT_EQ(StateTexts::convertToVPNState(static_cast<STATE>(agent)), api) << agent;
    }
    // Known sub-states keep their number. Anything else becomes 0, including sums of known values
    // such as 3 (1 + 2), so the conversion may not simply cast or mask.
    const std::vector<std::pair<int, int>> subStates = {{0, 0}, {1, 1},    {2, 2},  {256, 256}, {512, 512},
                                                        {3, 0}, {1024, 0}, {12, 0}, {-2, 0}};
    for (const auto& [agent, api] : subStates)
    {
        EXPECT_EQ(StateTexts::convertToVPNSubState(static_cast<VPNCON_SUBSTATE>(agent)), api) << agent;
    }
}

} // namespace

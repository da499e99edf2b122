// The values a posture run is given: the legacy stub's argument vector (every
// value one argument, nothing dropped, secrets masked in the log) and the
// library's derived texts.

#include "Api/Posture/NimbrelArguments.h"

#include <gtest/gtest.h>

#include "PostureFakes.h"

namespace
{
using posture_test::FakeHost;

// NimbrelArguments derives its texts anew on each call from the attempt's data and the host it was
// built on, so a later change to either shows in the next result. The fixture fills in a complete
// attempt, and each test removes or changes single inputs to see which arguments follow. The same
// data yields the stub's argument list, its masked form for the log, and the gateway's address and
// host name.
class NimbrelArgumentsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        posture_test::fillPostureAttempt(m_data, "ticket with blanks");
        // The path of this URL is where the group comes from: /engineering gives "engineering",
        // and a bare / gives an empty group.
        m_data.setOrigURL("https://gw.example:8443/engineering");
    }
    ConnectIfcData m_data;
    FakeHost m_host;
};

TEST_F(NimbrelArgumentsTest, StubArgumentsKeepEveryValueWholeAndInOrder)
{
    // Start before logon is what adds "-protection zenprobe", both as a switch of its own and
    // inside the -vpnclient value. With the default modes neither appears.
    m_host.modes = OM_START_BEFORE_LOGON;
    m_host.clientThumbprint = "0102";
    const std::vector<std::string> expected = {
        "-ticket",
        "ticket with blanks",
        "-stub",
        "0",
        "-group",
        "engineering",
        "-server-certhash",
        "sha1:AABBCC",
        "-client-certhash",
        "sha1:0102",
        "-url",
        "https://gw.example:8443/+VRKQE+/nimbrelkit/install/result.htm",
        "-vpnclient",
        "/opt/varek/qorvelclient/bin/mirvakui -connect https://gw.example:8443/engineering -connectparam "
        "#nimbreltoken=tok-SECRET -protection zenprobe",
        "-protection",
        "zenprobe",
        "-langselen",
    };
    EXPECT_EQ(NimbrelArguments(m_data, m_host).buildStubArguments(), expected)
        << "more than 17 values: none is dropped";
}

TEST_F(NimbrelArgumentsTest, OptionalSwitchesAndGroups)
{
    const struct
    {
        const char* origin;
        bool thumbprint;
        const char* group;
    } cases[] = {
        {"https://gw.example/", true, ""},
        {"https://gw.example/sales", false, "sales"},
    };
    for (const auto& c : cases)
    {
        m_data.setOrigURL(c.origin);
        // The data is shared by the cases and the thumbprint is not put back, so the case that
        // needs it has to come first.
        if (!c.thumbprint)
        {
            m_data.clearServerCertHash();
        }
        const std::vector<std::string> arguments = NimbrelArguments(m_data, m_host).buildStubArguments();
        // The group's value follows -ticket, its value, -stub, 0 and -group, which puts it at
        // index 5. The optional switches come later and cannot shift it.
        ASSERT_GE(arguments.size(), 6u) << c.origin;
        EXPECT_EQ(arguments[5], c.group) << c.origin << ": an empty group stays an argument";
        const bool hasHash = std::find(arguments.begin(), arguments.end(), "-server-certhash") != arguments.end();
        EXPECT_EQ(hasHash, c.thumbprint) << c.origin;
        EXPECT_EQ(std::find(arguments.begin(), arguments.end(), "-protection"), arguments.end());
        EXPECT_EQ(arguments.back(), "-langselen");
    }
}

TEST_F(NimbrelArgumentsTest, StubArgumentsNeedTicketAndResultURL)
{
    // Works on copies, so that each list lacks exactly one of the two required values.
    ConnectIfcData withoutTicket = m_data;
    withoutTicket.setNimbrelTicket("");
    EXPECT_TRUE(NimbrelArguments(withoutTicket, m_host).buildStubArguments().empty());
    ConnectIfcData withoutResult = m_data;
    withoutResult.setNimbrelResultUrl("");
    EXPECT_TRUE(NimbrelArguments(withoutResult, m_host).buildStubArguments().empty());
}

TEST_F(NimbrelArgumentsTest, LoggedArgumentsHideTicketAndToken)
{
    // The ticket is an argument of its own, but the token sits inside the longer -vpnclient value,
    // so hiding whole arguments after a switch would not be enough for both.
    const std::string logged =
        NimbrelArguments::loggableStubArguments(NimbrelArguments(m_data, m_host).buildStubArguments());
    EXPECT_EQ(logged.find("ticket with blanks"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("tok-SECRET"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"-group\" \"engineering\""), std::string::npos) << logged;
}

TEST_F(NimbrelArgumentsTest, GatewayAddressFollowsTheAddressInUse)
{
    // One object is used throughout. Its URL follows the address in use and keeps port 8443, first
    // with the host name, then with each of the two addresses.
    const NimbrelArguments arguments(m_data, m_host);
    EXPECT_EQ(arguments.gatewayAddressURL(), "https://gw.example:8443/");
    EXPECT_EQ(arguments.gatewayHostName(), "gw.example");
    ASSERT_EQ(m_data.updateHostAddresses("192.0.2.1", "192.0.2.2"), 0);
    EXPECT_EQ(arguments.gatewayAddressURL(), "https://192.0.2.1:8443/");
    m_data.setUsePrimaryAddress(false);
    EXPECT_EQ(arguments.gatewayAddressURL(), "https://192.0.2.2:8443/");
    m_data.setHost("https://192.0.2.9/");
    EXPECT_EQ(arguments.gatewayHostName(), "") << "an address literal is no host name";
}
} // namespace

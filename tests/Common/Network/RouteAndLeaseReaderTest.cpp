/*
 * Feeds text held in memory to the parsers that find the default gateway of an interface and the
 * DHCP server of a leased address, and checks the return code, the address given back and, for
 * leases, the logged messages. Small builders produce route and lease text, and tables of cases
 * combine them, with a label that is printed when a check fails. In the table tests a null
 * expected address means that the result must be zero, whatever the return code says. No test
 * opens a real file: even the read error comes from a stream buffer that throws.
 */
#include <ios>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Network/CDhcpLeaseReader.h"
#include "Common/Network/CRouteTableReader.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

// An IPv4 table starts with this line, which is how a table without routes is told from one that
// could not be read: the header alone gives 0, an empty text gives the read error. IPv6 tables
// have no header, so their first line is already a route.
const std::string kIPv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Fields are separated by tabs in the order of the header, so the mask comes eighth, after the
// metric. Addresses and masks are eight hex digits with the bytes reversed: 00FFFFFF is
// 255.255.255.0.
std::string ipv4Route(const std::string& name, const char* destination, const char* gateway, const char* mask)
{
    return name + "\t" + destination + "\t" + gateway + "\t0003\t0\t0\t100\t" + mask + "\t0\t0\t0\n";
}

// Fields are separated by spaces and the interface name comes last. The prefix length is
// hexadecimal, so "40" is a 64-bit prefix, and addresses are 32 digits in reading order without
// colons.
std::string ipv6Route(const std::string& name, const std::string& destination, const char* prefix,
                      const std::string& nextHop)
{
    return destination + " " + prefix + " 00000000000000000000000000000000 00 " + nextHop +
           " 00000400 00000001 00000000 00000003 " + name + "\n";
}

const std::string kZero6(32, '0');
const std::string kGateway6 = "20010db8000000000000000000000001";

struct RouteCase
{
    const char* what;
    bool ipv6;
    std::string table;
    const char* name;
    // Finding no default route is no error: the code is 0 and only the gateway tells the caller.
    long expected;
    const char* gateway; // null: left unset
};

TEST(CRouteTableReaderTest, FindsTheDefaultGatewayOfExactlyThatInterface)
{
    const RouteCase cases[] = {
        // The kernel prints 192.0.2.1 as the native number of its network-order bytes.
        {"default route", false, kIPv4Header + ipv4Route("eth0", "00000000", "010200C0", "00000000"), "eth0", 0,
         "192.0.2.1"},
        {"a route of eth10 is no route of eth1", false,
         kIPv4Header + ipv4Route("eth10", "00000000", "016433C6", "00000000") +
             ipv4Route("eth1", "00000000", "010200C0", "00000000"),
         "eth1", 0, "192.0.2.1"},
        {"only eth10 has a default route", false, kIPv4Header + ipv4Route("eth10", "00000000", "016433C6", "00000000"),
         "eth1", 0, nullptr},
        {"not a default route", false,
         kIPv4Header + ipv4Route("eth0", "000200C0", "00000000", "00FFFFFF") +
             ipv4Route("eth0", "00000000", "010200C0", "0000FFFF"),
         "eth0", 0, nullptr},
        {"malformed lines are skipped", false,
         kIPv4Header + "eth0 00000000 zz\n" + ipv4Route("eth0", "00000000", "010200C0", "00000000"), "eth0", 0,
         "192.0.2.1"},
        {"header only", false, kIPv4Header, "eth0", 0, nullptr},
        {"empty IPv4 table", false, "", "eth0", NETINTERFACE_ERROR_ROUTE_FILE_READ_FAILED, nullptr},
        {"IPv6 default route", true, ipv6Route("eth0", kZero6, "00", kGateway6), "eth0", 0, "2001:db8::1"},
        {"IPv6 route of eth10", true, ipv6Route("eth10", kZero6, "00", kGateway6), "eth1", 0, nullptr},
        {"IPv6 next hop of zeros", true, ipv6Route("eth0", kZero6, "00", kZero6), "eth0", 0, nullptr},
        {"IPv6 prefix route", true, ipv6Route("eth0", "20010db8000000000000000000000000", "40", kGateway6), "eth0", 0,
         nullptr},
        {"empty IPv6 table", true, "", "eth0", NETINTERFACE_ERROR_ROUTE_FILE_READ_FAILED, nullptr},
    };
    vqc_test::LogCapture log;
    for (const RouteCase& c : cases)
    {
        std::istringstream table(c.table);
        long rc = 0;
        // Starts as an address that occurs in no table, so the zero check below proves that the
        // readers reset it, also when they return an error.
        CIPAddr gateway(rc, "203.0.113.9");
        const long result = c.ipv6 ? CRouteTableReader::FindIPv6DefaultGateway(table, c.name, gateway)
                                   : CRouteTableReader::FindIPv4DefaultGateway(table, c.name, gateway);
        EXPECT_EQ(result, c.expected) << c.what;
        if (c.gateway == nullptr)
        {
            EXPECT_TRUE(gateway.isZero()) << c.what << " gave " << gateway.getIPAddrStr();
        }
        else
        {
            EXPECT_TRUE(gateway == CIPAddr(rc, c.gateway)) << c.what << " gave " << gateway.getIPAddrStr();
        }
    }
}

// A null argument leaves its line out. The fixed address is written before the server, so the
// reverse order needs a text of its own.
std::string lease(const char* fixed, const char* server)
{
    std::string text = "lease {\n  interface \"eth0\";\n";
    if (fixed != nullptr)
    {
        text += std::string("  fixed-address ") + fixed + ";\n";
    }
    if (server != nullptr)
    {
        text += std::string("  option dhcp-server-identifier ") + server + ";\n";
    }
    return text + "  renew 4 2030/01/01 00:00:00;\n}\n";
}

// Only a name for the log message; the content comes from the stream passed with it.
const std::string kLeaseFile = "/var/lib/dhcp/dhclient.leases";

TEST(CDhcpLeaseReaderTest, TakesTheServerOfTheLastLeaseOfTheAddress)
{
    // With the server first, it is not yet known whether the lease is for the wanted address, so
    // the reader has to hold the server until the address is seen.
    const std::string serverFirst =
        "lease {\n  option dhcp-server-identifier 192.0.2.67;\n  fixed-address 192.0.2.5;\n}\n";
    struct Case
    {
        const char* what;
        std::string file;
        long expected;
        const char* server;
    };
    const Case cases[] = {
        {"one lease", lease("192.0.2.5", "192.0.2.67"), 0, "192.0.2.67"},
        {"the later of two leases", lease("192.0.2.5", "192.0.2.67") + lease("192.0.2.5", "192.0.2.68"), 0,
         "192.0.2.68"},
        {"a later lease of another address is ignored",
         lease("192.0.2.5", "192.0.2.67") + lease("192.0.2.6", "192.0.2.68"), 0, "192.0.2.67"},
        {"server identifier before the fixed address", serverFirst, 0, "192.0.2.67"},
        {"a lease left open at the end", lease("192.0.2.5", "192.0.2.67").substr(0, 80),
         NETINTERFACE_ERROR_DHCP_SERVER_NOT_FOUND, nullptr},
        {"no fixed address", lease(nullptr, "192.0.2.67"), NETINTERFACE_ERROR_DHCP_SERVER_NOT_FOUND, nullptr},
        {"fixed address that is no address", lease("192.0.2.x", "192.0.2.67"), NETINTERFACE_ERROR_DHCP_SERVER_NOT_FOUND,
         nullptr},
        {"server of the other family", lease("192.0.2.5", "2001:db8::67"), NETINTERFACE_ERROR_DHCP_SERVER_NOT_FOUND,
         nullptr},
        {"empty file", "", NETINTERFACE_ERROR_DHCP_SERVER_NOT_FOUND, nullptr},
    };
    vqc_test::LogCapture log;
    long rc = 0;
    const CIPAddr address(rc, "192.0.2.5");
    for (const Case& c : cases)
    {
        std::istringstream file(c.file);
        CIPAddr server;
        EXPECT_EQ(CDhcpLeaseReader::FindServer(file, kLeaseFile, address, server), c.expected) << c.what;
        if (c.server != nullptr)
        {
            EXPECT_TRUE(server == CIPAddr(rc, c.server)) << c.what << " gave " << server.getIPAddrStr();
        }
        else
        {
            EXPECT_TRUE(server.isZero()) << c.what;
        }
    }
    // The capture spans the whole loop, so the cases together may log this message only once.
    EXPECT_EQ(log.count("DHCP lease record line"), 1u);
}

// A lease file whose reading fails after its first lease.
class FailingLeases : public std::streambuf
{
public:
    explicit FailingLeases(std::string text) : m_text(std::move(text))
    {
        // The get area points straight into m_text, so the object has to own the text for as long
        // as it is read.
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
    }

protected:
    // Called once the text is used up. The stream's input functions catch the exception and set
    // badbit, which the reader has to tell apart from a normal end of file.
    int_type underflow() override { throw std::ios_base::failure("read error"); }

private:
    std::string m_text;
};

TEST(CDhcpLeaseReaderTest, AFailedReadIsNoAnswer)
{
    vqc_test::LogCapture log;
    long rc = 0;
    const CIPAddr address(rc, "192.0.2.5");
    FailingLeases leases(lease("192.0.2.5", "192.0.2.67"));
    std::istream file(&leases);
    CIPAddr server;
    // The matching lease was complete before the failure, yet it is not returned: the unread rest
    // could hold a later lease of the same address.
    EXPECT_EQ(CDhcpLeaseReader::FindServer(file, kLeaseFile, address, server), NETINTERFACE_ERROR_UNEXPECTED);
    EXPECT_TRUE(server.isZero());
    EXPECT_EQ(log.count("Failed to read from file " + kLeaseFile), 1u);
}

TEST(CDhcpLeaseReaderTest, ExtractsTheAddressAfterAKey)
{
    CIPAddr address;
    EXPECT_EQ(CDhcpLeaseReader::ExtractIPAddrFromString("  fixed-address 10.1.2.3;", "fixed-address", ";", address), 0);
    EXPECT_STREQ(address.getIPAddrStr(), "10.1.2.3");
    // Without the closing ";" the address runs to the end of the text.
    EXPECT_EQ(CDhcpLeaseReader::ExtractIPAddrFromString("fixed-address 10.1.2.4", "fixed-address", ";", address), 0);
    EXPECT_STREQ(address.getIPAddrStr(), "10.1.2.4");
    EXPECT_EQ(CDhcpLeaseReader::ExtractIPAddrFromString("renew 4;", "fixed-address", ";", address),
              NETINTERFACE_ERROR_NOT_APPLICABLE);
    vqc_test::LogCapture log;
    EXPECT_NE(CDhcpLeaseReader::ExtractIPAddrFromString("fixed-address nowhere;", "fixed-address", ";", address), 0);
    EXPECT_TRUE(address.isZero());
    EXPECT_EQ(log.count("invalid IP address nowhere"), 1u);
}

} // namespace

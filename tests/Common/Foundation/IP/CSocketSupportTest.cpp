#include "Common/Foundation/IP/CSocketSupport.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "StatusCodes.h"

TEST(CSocketSupportTest, IPv4TextConversionReportsMalformedText)
{
    struct Case
    {
        const char* text;
        long rc;
        unsigned int hostOrder;
    };
    const Case cases[] = {
        {"10.1.2.3", 0, 0x0A010203u},
        {"255.255.255.255", 0, 0xFFFFFFFFu},
        {"0x7f.1", 0, 0x7F000001u},
        {"010.0.0.1", 0, 0x08000001u},
        {"300.1.1.1", SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, 0x01020304u},
        {"10.1.2.3:443", SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, 0x01020304u},
        {"gateway", SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, 0x01020304u},
        {"", SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, 0x01020304u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        in_addr out{htonl(0x01020304u)};
        EXPECT_EQ(CSocketSupport::stringToAddress(c.text, out), c.rc);
        EXPECT_EQ(ntohl(out.s_addr), c.hostOrder);
    }
    in_addr out{};
    EXPECT_EQ(CSocketSupport::stringToAddress(nullptr, out), SOCKETSUPPORT_ERROR_BAD_PARAMETER);
}

TEST(CSocketSupportTest, IPv6TextConversion)
{
    in6_addr out{};
    ASSERT_EQ(CSocketSupport::stringToAddress("FE80::1", out), 0);
    EXPECT_EQ(out.s6_addr[0], 0xFE);
    EXPECT_EQ(out.s6_addr[15], 0x01);

    const long expected = CSocketSupport::ipv6Installed() == 0 ? SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS
                                                               : SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED;
    in6_addr unchanged = in6addr_loopback;
    EXPECT_EQ(CSocketSupport::stringToAddress("zz::1", unchanged), expected);
    EXPECT_EQ(unchanged.s6_addr[15], 1);
    EXPECT_EQ(CSocketSupport::stringToAddress(static_cast<const char*>(nullptr), unchanged),
              SOCKETSUPPORT_ERROR_BAD_PARAMETER);
}

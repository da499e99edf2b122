/*
 * Exercises name resolution, descriptor closing and the choice of a source address, with literal
 * addresses that need no outside network. Captured log lines are checked beside return codes, so a
 * test can tell input refused up front from a system call that failed. The source-address test
 * runs in a private network namespace and reports through its exit status.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CSocketSupport.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"

namespace
{

TEST(CSocketSupportLookupTest, NameLookupChecksItsInputAndRefusesMappedAddresses)
{
    vqc_test::LogCapture log;
    CIPAddr address;
    EXPECT_EQ(CSocketSupportBase::getHostIPAddrByName("", address, false), SOCKETSUPPORT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(CSocketSupportBase::getHostIPAddrByName(nullptr, address, true), SOCKETSUPPORT_ERROR_BAD_PARAMETER);
    // The empty and the null name must be turned down without leaving a getaddrinfo entry in the
    // log.
    EXPECT_EQ(log.count("getaddrinfo"), 0u);

    EXPECT_EQ(CSocketSupportBase::getHostIPAddrByName("127.0.0.1", address, false), 0);
    EXPECT_STREQ(address.getIPAddrStr(), "127.0.0.1");

    EXPECT_EQ(CSocketSupportBase::getHostIPAddrByName("::ffff:10.1.2.3", address, true),
              SOCKETSUPPORT_ERROR_GETADDRINFO);
    // The return code alone could also mean an ordinary lookup failure; the log line shows that
    // the mapped form was the reason.
    EXPECT_EQ(log.count("unacceptable IPv4-mapped IPv6 address"), 1u);

    std::vector<CIPAddr> all;
    EXPECT_EQ(CSocketSupportBase::getHostIPAddrByName("127.0.0.1", all, false), SOCKETSUPPORT_ERROR_NOT_IMPLEMENTED);
}

TEST(CSocketSupportLookupTest, NumericResolutionSetsThePort)
{
    sockaddr_storage out{};
    ASSERT_EQ(CSocketSupportBase::resolveAddress("127.0.0.1", 29754, out, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP), 0);
    // The family is asserted first because the storage may be read as sockaddr_in only when it
    // holds an IPv4 address.
    ASSERT_EQ(out.ss_family, AF_INET);
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&out)->sin_port), 29754);
    std::string text;
    EXPECT_EQ(CSocketSupportBase::stringFromAddress(out, text), 0);
    EXPECT_EQ(text, "127.0.0.1");
    EXPECT_EQ(CSocketSupportBase::resolveAddress("", 1, out, AF_UNSPEC, 0, 0), SOCKETSUPPORT_ERROR_BAD_PARAMETER);
}

TEST(CSocketSupportLookupTest, ClosingAnInvalidDescriptor)
{
    vqc_test::LogCapture log;
    EXPECT_EQ(CSocketSupport::CloseSocket(-1), SOCKETSUPPORT_ERROR_BAD_HANDLE);
    EXPECT_EQ(log.count("CloseSocket"), 0u);
    // Unlike -1, 100000 is not negative, so it gets as far as the close, which fails and is logged
    // once.
    EXPECT_EQ(CSocketSupport::CloseSocket(100000), SOCKETSUPPORT_ERROR_CLOSE_FAILURE);
    EXPECT_EQ(log.count("CloseSocket"), 1u);
}

// Only loopback exists in a private network namespace: another destination has no route.
TEST(CSocketSupportLookupTest, SourceAddressTowardLoopbackAndNowhere)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        []
        {
            long rc = 0;
            CIPAddr source(rc, "10.9.9.9");
            // Each step returns its own non-zero code, so the exit status names the check that
            // failed: 2 for loopback, 3 for the unroutable destination, 4 for the state left
            // behind.
            if (CSocketSupportBase::DetermineSourceAddress(CIPAddr(rc, "127.0.0.1"), source) != 0 ||
                std::string(source.getIPAddrStr()) != "127.0.0.1")
            {
                return 2;
            }
            // A non-zero address is put back so that the isZero check below proves the failed call
            // cleared it.
            EXPECT_EQ(0, source.setIPAddress("10.9.9.9"));
            if (CSocketSupportBase::DetermineSourceAddress(CIPAddr(rc, "10.1.2.3"), source) !=
                SOCKETSUPPORT_ERROR_CONNECT)
            {
                return 3;
            }
            return source.isZero() && !source.isIPv6() ? 0 : 4;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

} // namespace

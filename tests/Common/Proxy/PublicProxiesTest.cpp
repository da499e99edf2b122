// The public-proxies singleton: its reference count and its answers from a
// callback or, without one, from a preference manager that is not there.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Proxy/CPublicProxies.h"
#include "Common/Proxy/IPublicProxiesCB.h"
#include "LogCapture.h"
#include "ProxyTestSupport.h"
#include "StatusCodes.h"

using proxy_test::describe;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// Stands in for a real callback with fixed answers that the tests can recognise: one DNS server,
// one refused address and IPv6 as the sole protocol.
class Callback : public IPublicProxiesCB
{
public:
    long GetDnsServersForNameResolution(CIPAddrList& servers) override
    {
        long result = 0;
        servers.push_back(CIPAddr(result, "192.0.2.53"));
        return 0;
    }
    bool IsProxyConnectionFeasible(const CIPAddr& address) override
    {
        // The comparison is on text, so it relies on getIPAddrStr writing IPv6 in upper case. The
        // entry typed as 2001:db8::2 below is looked up as 2001:DB8::2 and turned down.
        return std::string(address.getIPAddrStr()) != "2001:DB8::2";
    }
    long GetProxySupportedIPProtocols(ADDR_FAMILY& primary, ADDR_FAMILY& secondary) override
    {
        primary = ADDR_FAMILY_IPV6;
        secondary = ADDR_FAMILY_NONE;
        return 0;
    }
};

TEST(PublicProxiesSingleton, CountsItsReferencesAndRefusesASecondInstance)
{
    CPublicProxies* first = nullptr;
    ASSERT_EQ(CPublicProxies::CreateSingletonInstance(first, nullptr), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CPublicProxiesCommon::GetAcquisitionCount(), 1u);

    vqc_test::LogCapture log;
    // Starts as a valid pointer, so the null check below proves that the refused call overwrites
    // it.
    CPublicProxies* second = first;
    EXPECT_EQ(CPublicProxies::CreateSingletonInstance(second, nullptr), PUBLICPROXIES_ERROR_INSTANCE_ALREADY_EXISTS);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(log.count("CPublicProxies"), 1u);

    {
        // The holder takes its own reference for the length of the block: the count goes from 1 to
        // 2 and back to 1.
        const CInstanceSmartPtr<CPublicProxies> held;
        EXPECT_EQ(held.get(), first);
        EXPECT_EQ(CPublicProxiesCommon::GetAcquisitionCount(), 2u);
    }
    EXPECT_EQ(CPublicProxiesCommon::GetAcquisitionCount(), 1u);

    // The list lives in the instance for every holder.
    ASSERT_EQ(first->AddProxyServersToList("p1:81", false), PREFERENCEMGR_ERROR_NO_INSTANCE);
    // Gives back the last reference, 1 to 0. From here first must not be used until a later create
    // call fills it again.
    first->releaseInstance();
    EXPECT_EQ(CPublicProxiesCommon::GetAcquisitionCount(), 0u);
    // Acquiring does not create: with no instance the answer is null.
    EXPECT_EQ(CPublicProxies::acquireInstance(), nullptr);
    const CInstanceSmartPtr<CPublicProxies> none;
    EXPECT_FALSE(none);

    // With the first one gone a new instance can be made.
    ASSERT_EQ(CPublicProxies::CreateSingletonInstance(first, nullptr), 0);
    first->releaseInstance();
}

TEST(PublicProxiesSingleton, APrivateObjectNeitherTouchesNorBlocksTheInstance)
{
    Callback callback;
    // Made before the singleton exists, while the object named during is made after it, so both
    // orders are covered.
    CPublicProxies::PrivateInstance before = CPublicProxies::CreatePrivateInstance(&callback);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(CPublicProxies::acquireInstance(), nullptr);

    CPublicProxies* instance = nullptr;
    ASSERT_EQ(CPublicProxies::CreateSingletonInstance(instance, &callback), 0);
    ASSERT_EQ(instance->AddProxyServersToList("[2001:db8::1]:1", false), 0);
    {
        const CPublicProxies::PrivateInstance during = CPublicProxies::CreatePrivateInstance(&callback);
        ASSERT_EQ(during->AddProxyServersToList("[2001:db8::3]:3", false), 0);
        // Still 1, because a private object is not counted as a reference.
        EXPECT_EQ(CPublicProxiesCommon::GetAcquisitionCount(), 1u);
        const CInstanceSmartPtr<CPublicProxies> held;
        EXPECT_EQ(held.get(), instance);
    }
    // The entry for 2001:db8::3 is missing here: it went into the private object's own list, which
    // the singleton does not share.
    EXPECT_THAT(describe(*instance), ElementsAre("2001:db8::1|2001:DB8::1|1|R"));
    // Destroying a private object must not release the singleton, so the count stays at 1.
    before.reset();
    EXPECT_EQ(CPublicProxiesCommon::GetAcquisitionCount(), 1u);
    instance->releaseInstance();
    EXPECT_EQ(CPublicProxies::acquireInstance(), nullptr);
}

TEST(PublicProxiesAnswers, ComeFromTheCallback)
{
    Callback callback;
    CPublicProxies* proxies = nullptr;
    ASSERT_EQ(CPublicProxies::CreateSingletonInstance(proxies, &callback), 0);

    ASSERT_EQ(proxies->AddProxyServersToList("10.0.0.1:1;[2001:db8::1]:2;[2001:db8::2]:3", false), 0);
    EXPECT_THAT(describe(*proxies), ElementsAre("2001:db8::1|2001:DB8::1|2|R"));

    CIPAddrList servers;
    EXPECT_EQ(proxies->GetDnsServersForNameResolution(servers), 0);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_STREQ(servers.front().getIPAddrStr(), "192.0.2.53");
    proxies->releaseInstance();
}

TEST(PublicProxiesAnswers, WithoutCallbackOrPreferencesNothingIsKnown)
{
    CPublicProxies* proxies = nullptr;
    ASSERT_EQ(CPublicProxies::CreateSingletonInstance(proxies, nullptr), 0);
    vqc_test::LogCapture log;

    CIPAddrList servers;
    long result = 0;
    // Filled beforehand so that the empty list below shows the failing call clearing it.
    servers.push_back(CIPAddr(result, "192.0.2.53"));
    EXPECT_EQ(proxies->GetDnsServersForNameResolution(servers), GLOBAL_ERROR_NOT_IMPLEMENTED);
    EXPECT_THAT(servers, IsEmpty());

    long addressResult = 0;
    // With nobody to ask, the answer is yes, so a missing callback does not block the connection.
    EXPECT_TRUE(proxies->IsProxyConnectionFeasible(CIPAddr(addressResult, "192.0.2.1")));

    // Neither start value is an expected result. The call reports an error and still writes its
    // fallback, IPv4 with no secondary.
    ADDR_FAMILY primary = ADDR_FAMILY_ANY;
    ADDR_FAMILY secondary = ADDR_FAMILY_ANY;
    EXPECT_EQ(proxies->GetProxySupportedIPProtocols(primary, secondary), PREFERENCEMGR_ERROR_NO_INSTANCE);
    EXPECT_EQ(primary, ADDR_FAMILY_IPV4);
    EXPECT_EQ(secondary, ADDR_FAMILY_NONE);

    // An explicit override succeeds without preferences. It gives the failing call below something
    // to undo: the preference must go from override back to ignore.
    ASSERT_EQ(proxies->ObtainProxySettings("p1:81", CProxyCommonInfo::PROXY_PREFERENCE_OVERRIDE, false), 0);
    EXPECT_EQ(proxies->ObtainProxySettings(false), PREFERENCEMGR_ERROR_NO_INSTANCE);
    EXPECT_EQ(proxies->GetSettingsType(), CProxyCommonInfo::PROXY_SETTINGS_NOT_DETERMINED);
    EXPECT_EQ(proxies->GetProxyPreference(), CProxyCommonInfo::PROXY_PREFERENCE_IGNORE);
    EXPECT_EQ(proxies->GetProxyState(), CProxyCommonInfo::PROXY_STATE_RESET);
    // A lower bound, since both calls that return the no-instance error look for the preference
    // manager and further lookups may log too.
    EXPECT_GE(log.count("CInstanceSmartPtr<PreferenceMgr>"), 2u);
    proxies->releaseInstance();
}

} // namespace

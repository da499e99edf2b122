// NetworkManager's questions asked as the HTTP module asks them: through
// libvqc_netmgr_module.so, loaded from beside this program on the first question,
// against the stand-in of tests/peers on a private bus.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Network/CNetworkManagerQueries.h"
#include "NetworkManagerStandin.h"
#include "StatusCodes.h"

using vqc_test::Checks;
using vqc_test::PrivateSystemBus;
using vqc_test::runInNamespace;

TEST(NetworkManagerModuleTest, AnswersThroughTheLoadedModuleAndFailsWithoutNetworkManager)
{
    runInNamespace(
        [](Checks& checks)
        {
            CNetworkManagerQueries queries;
            std::string domain;
            std::vector<CIPAddr> servers;
            std::string dhcp;
            const long noBus = queries.GetDNSConfig("eth1", ADDR_FAMILY_ANY, domain, servers);
            // A nonzero code is not enough: DBUSNMHELPER_ERROR_NOT_INITIALIZED fails this check
            // too.
            checks.check(noBus != 0 && noBus != DBUSNMHELPER_ERROR_NOT_INITIALIZED,
                         "no bus: NetworkManager's own failure, " + std::to_string(noBus));

            // The constructor points DBUS_SYSTEM_BUS_ADDRESS at the new socket, so the same
            // queries object must now succeed despite its earlier failure.
            PrivateSystemBus bus;
            bus.startNetworkManager(R"({"devices": [
              {"interface": "eth1", "ip4": {"nameservers": ["192.0.2.53"], "searches": ["nm.test"]},
               "dhcp4": {"dhcp_server_identifier": "192.0.2.67"}}]})");
            const long dns = queries.GetDNSConfig("eth1", ADDR_FAMILY_ANY, domain, servers);
            // The vector is reused from the failed call, so a size of 1 also shows that no stale
            // entry remains.
            checks.check(dns == 0 && servers.size() == 1 &&
                             std::string(servers.front().getIPAddrStr()) == "192.0.2.53" && domain == "nm.test",
                         "DNS of eth1: " + std::to_string(dns) + " " + domain);
            checks.check(queries.GetDHCP4ServerAddress("eth1", dhcp) == 0 && dhcp == "192.0.2.67",
                         "DHCP server of eth1: " + dhcp);
            // The fixture lists only eth1; just the return code is checked, as domain and servers
            // were filled by the earlier answer.
            checks.check(queries.GetDNSConfig("eth9", ADDR_FAMILY_ANY, domain, servers) ==
                             DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND,
                         "an unknown device");
        });
}

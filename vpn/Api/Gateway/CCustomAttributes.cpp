#include "Api/Gateway/CCustomAttributes.h"

namespace
{
const char* const kPostTunnelAttributes[] = {"circumvent-host-filtering",     "tunnel-from-any-source",
                                             "no-dhcp-server-route",          "dynamic-split-exclude-domains",
                                             "dynamic-split-include-domains", "BypassDstCnameCorrelation",
                                             "split-dns-exclude-domains",     "perapp",
                                             "ManagementTunnelAllAllowed",    "OMtuCachingEnabled",
                                             "SplitExcludeFailoverEnabled",   "BypassVirtualSubnetsOnlyV4",
                                             "BypassVirtualSubnetsOnlyV6"};
} // namespace

void CCustomAttributes::GetPostTunnelCustomAttributes(std::list<std::string>& names)
{
    names.assign(std::begin(kPostTunnelAttributes), std::end(kPostTunnelAttributes));
}

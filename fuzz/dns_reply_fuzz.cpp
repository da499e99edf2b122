// Feeds arbitrary datagrams to the DNS message parser as the own DNS client and an
// inspector of intercepted traffic read them. Parsing must end with a status, never
// read beyond the input; a message that parses must write back to exactly the size
// it reports and parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Common/Foundation/Utility/CNetworkList.h"
#include "Common/Network/CIPNextHeader.h"
#include "Common/Network/CUDPDNS.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<unsigned>(size);
    CUDPDNS reply(0, false);
    const long parsed = reply.Unflatten(data, length);
    DnsResponseList records;
    unsigned char rcode = 0;
    for (unsigned type : {1u, 12u, 16u, 28u})
    {
        (void)reply.ExtractResponse(type, records, rcode);
    }
    CNetworkList ipv4;
    (void)ipv4.AddNetwork("192.0.2.0", "255.255.255.0");
    (void)reply.IsSplitDnsMatch({"corp.test"}, ipv4, CNetworkList());
    (void)reply.IsSelectTypeQuery(true);

    if (parsed == 0)
    {
        std::vector<unsigned char> out(reply.GetSize());
        unsigned written = 0;
        if (reply.Flatten(out.data(), static_cast<unsigned>(out.size()), written) == 0)
        {
            if (written + 8 != reply.GetSize())
            {
                std::abort();
            }
            CUDPDNS again(0, false);
            if (again.Unflatten(out.data(), written) != 0)
            {
                std::abort();
            }
        }
    }

    CUDPDNS strict(0, true);
    (void)strict.Unflatten(data, length);

    std::unique_ptr<CIPNextHeader> header;
    unsigned offset = 0;
    (void)CIPNextHeader::InstantiateNextHeader(17, data, length, offset, header);
    return 0;
}

/*
 * Chooses the parser for what follows an IP header by its protocol number: 17 goes to CUDP, and
 * anything else returns IPPACKET_ERROR_PASSTHRU with offset and header left untouched.
 */
#include "Common/Network/CIPNextHeader.h"

#include "Common/Network/CUDP.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned char kProtocolUdp = 17;
}

long CIPNextHeader::InstantiateNextHeader(unsigned char protocol, const void* packet, unsigned length, unsigned& offset,
                                          std::unique_ptr<CIPNextHeader>& header)
{
    if (protocol != kProtocolUdp)
    {
        return IPPACKET_ERROR_PASSTHRU;
    }
    return CUDP::InstantiateUDP(packet, length, offset, header);
}

bool CIPNextHeader::IsNextHeaderRelevant(unsigned char protocol)
{
    return protocol == kProtocolUdp;
}

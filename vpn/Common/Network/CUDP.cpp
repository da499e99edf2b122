/*
 * Reads and writes the UDP header at a given offset and hands the payload to the subclass hooks.
 * Parse and Format both take the length of the whole buffer, not of the rest, and advance the
 * caller's offset past the header before the hook continues from there. InstantiateUDP chooses the
 * subclass by destination port and gives the object away only after a complete parse.
 */
#include "Common/Network/CUDP.h"

#include "Common/Network/CUDPDNS.h"
#include "StatusCodes.h"

namespace
{
std::uint16_t readWord(const unsigned char* at)
{
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

void writeWord(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value & 0xFF);
}

bool hasRoom(unsigned length, unsigned offset, unsigned needed)
{
    // The sum is formed in 64 bits because it could wrap in 32: offset 0xFFFFFFFC plus 8 would
    // become 4 and seem to fit.
    return static_cast<unsigned long long>(offset) + needed <= length;
}
} // namespace

long CUDP::SetSrcPort(unsigned short port)
{
    m_srcPort = port;
    return 0;
}

long CUDP::SetDestPort(unsigned short port)
{
    m_destPort = port;
    return 0;
}

long CUDP::SetLength(unsigned short length)
{
    m_length = length;
    return 0;
}

long CUDP::SetChecksum(unsigned short checksum)
{
    m_checksum = checksum;
    return 0;
}

long CUDP::Parse(const void* packet, unsigned length, unsigned& offset)
{
    if (packet == nullptr || length == 0 || !hasRoom(length, offset, HEADER_SIZE))
    {
        return IPPACKET_ERROR_BAD_PARAMETER;
    }
    const auto* at = static_cast<const unsigned char*>(packet) + offset;
    m_srcPort = readWord(at);
    m_destPort = readWord(at + 2);
    m_length = readWord(at + 4);
    m_checksum = readWord(at + 6);
    offset += HEADER_SIZE;
    return ParseSubclassSpecific(packet, length, offset);
}

long CUDP::Format(unsigned char* buffer, unsigned length, unsigned& offset)
{
    if (buffer == nullptr || length == 0 || !hasRoom(length, offset, HEADER_SIZE))
    {
        return IPPACKET_ERROR_BAD_PARAMETER;
    }
    // The start is kept because the length field can be computed only after the payload has moved
    // offset.
    m_offset = offset;
    unsigned char* at = buffer + offset;
    writeWord(at, m_srcPort);
    writeWord(at + 2, m_destPort);
    writeWord(at + 6, m_checksum);
    offset += HEADER_SIZE;
    const long result = FormatSubclassSpecific(buffer, length, offset);
    // Header and payload together: 29 payload bytes give 37. This replaces a value set through
    // SetLength.
    m_length = static_cast<std::uint16_t>(offset - m_offset);
    writeWord(at + 4, m_length);
    return result;
}

long CUDP::InstantiateUDP(const void* packet, unsigned length, unsigned& offset, std::unique_ptr<CIPNextHeader>& header)
{
    if (packet == nullptr || !hasRoom(length, offset, HEADER_SIZE))
    {
        return IPPACKET_ERROR_BAD_PARAMETER;
    }
    // Bytes 2 and 3 are the destination port. The source port is not looked at, so a reply coming
    // from port 53 to another port is passed through.
    if (readWord(static_cast<const unsigned char*>(packet) + offset + 2) != DNS_PORT)
    {
        return IPPACKET_ERROR_PASSTHRU;
    }
    auto message = std::make_unique<CUDPDNS>(offset, false);
    const long result = message->Parse(packet, length, offset);
    if (result != 0)
    {
        // The message is destroyed here and header keeps its old value, but offset has already
        // moved past what was parsed.
        return result;
    }
    header = std::move(message);
    return 0;
}

bool CUDP::IsDnsRequestPacket(const void* udpHeader, unsigned length)
{
    // A datagram of exactly 8 bytes has no payload and so cannot carry a request.
    return udpHeader != nullptr && length > HEADER_SIZE &&
           readWord(static_cast<const unsigned char*>(udpHeader) + 2) == DNS_PORT;
}

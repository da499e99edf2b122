#pragma once

#include <cstdint>
#include <memory>

#include "Common/Network/CIPNextHeader.h"

// The 8-byte UDP header (source port, destination port, length, checksum, each
// big-endian on the wire, held in host order). The payload is the subclass's.
// The checksum is written as stored; nothing here computes it.
class CUDP : public CIPNextHeader
{
public:
    static constexpr unsigned HEADER_SIZE = 8;
    static constexpr std::uint16_t DNS_PORT = 53;

    CUDP() { m_bUDP = true; }
    ~CUDP() override = default;

    unsigned GetSize() const override = 0;
    unsigned char GetNextHeader() const override { return 255; }
    // IPPACKET_ERROR_BAD_PARAMETER without packet or when length < offset + 8; else
    // reads the header, advances offset by 8 and parses the payload.
    [[nodiscard]] long Parse(const void* packet, unsigned length, unsigned& offset) override;
    // IPPACKET_ERROR_BAD_PARAMETER without buffer or when length < offset + 8; else
    // writes the header and the payload, then the length field (bytes from the UDP
    // header to the final offset, written even when the payload failed), and returns
    // the payload's result.
    [[nodiscard]] long Format(unsigned char* buffer, unsigned length, unsigned& offset) override;

    unsigned GetHeaderSize() const { return HEADER_SIZE; }
    long SetSrcPort(unsigned short port);
    long SetDestPort(unsigned short port);
    long SetLength(unsigned short length);
    long SetChecksum(unsigned short checksum);
    unsigned short GetSrcPort() const { return m_srcPort; }
    unsigned short GetDestPort() const { return m_destPort; }
    unsigned short GetLength() const { return m_length; }
    unsigned short GetChecksum() const { return m_checksum; }

    // The parsed DNS message of a datagram addressed to port 53 (IPPACKET_ERROR_PASSTHRU
    // for another port, IPPACKET_ERROR_BAD_PARAMETER without 8 bytes at offset); on a
    // parse failure nothing is handed out and the failure is returned.
    [[nodiscard]] static long InstantiateUDP(const void* packet, unsigned length, unsigned& offset,
                                             std::unique_ptr<CIPNextHeader>& header);
    // True for a UDP header of more than 8 bytes addressed to port 53.
    static bool IsDnsRequestPacket(const void* udpHeader, unsigned length);

protected:
    [[nodiscard]] virtual long ParseSubclassSpecific(const void* packet, unsigned length, unsigned& offset) = 0;
    [[nodiscard]] virtual long FormatSubclassSpecific(unsigned char* buffer, unsigned length, unsigned& offset) = 0;

private:
    std::uint16_t m_srcPort = 0;
    std::uint16_t m_destPort = 0;
    std::uint16_t m_length = 0;
    std::uint16_t m_checksum = 0;
};
